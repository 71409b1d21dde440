/*
 * Makes a throwaway folder under /tmp and moves the process into it, so relative paths such as
 * ./graph/ resolve there.
 */
#include "bench/bench_support.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

std::filesystem::path EnterScratchFolder(bool headless) {
  char pattern[] = "/tmp/altivane-bench-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so pattern must be a writable array, not a
  // literal.
  if (!mkdtemp(pattern)) return {};
  const std::filesystem::path root = pattern;
  const std::filesystem::path runtime = root / "runtime";
  std::error_code error;
  std::filesystem::create_directory(runtime, error);
  chmod(runtime.c_str(), 0700);
  std::filesystem::create_directory_symlink(ALTIVANE_GRAPH_DIR, root / "graph", error);
  if (error || chdir(root.c_str()) != 0) return {};
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  if (headless) setenv("SDL_VIDEODRIVER", "dummy", 1);
  return root;
}

}  // namespace bench
