// The whole program on the real kit, in-process, with SDL's dummy video driver.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kit/kit.h"
#include "kit/kit_testing.h"

namespace {

constexpr int kEscape = 1;
constexpr int kEscapeAfter = 300;

void PressEscapeLate(int presentCount, void* user) {
  *static_cast<int*>(user) = presentCount;
  if (presentCount == kEscapeAfter) KitTestInjectKey(kEscape, 1);
}

TEST(Headless, RunsTitleFramesAndExitsOnEscape) {
  // A folder of our own: the kit's lock, its Log.txt and the graph link stay out of other tests' way.
  char pattern[] = "/tmp/altivane-headless-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  const std::filesystem::path runtime = root / "runtime";
  const std::filesystem::path work = root / "work";
  std::filesystem::create_directory(runtime);
  std::filesystem::create_directory(work);
  chmod(runtime.c_str(), 0700);
  std::filesystem::create_directory_symlink(ALTIVANE_GRAPH_DIR, work / "graph");
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ASSERT_EQ(chdir(work.c_str()), 0);

  int presents = 0;
  KitTestSetPresentHook(PressEscapeLate, &presents);
  EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
  KitTestSetPresentHook(nullptr, nullptr);
  EXPECT_EQ(presents, kEscapeAfter);  // Escape ends the loop at the next frame's start
  EXPECT_TRUE(std::filesystem::exists(work / "Log.txt"));

  std::filesystem::remove_all(root);
}

}  // namespace
