/*
 * Builds a temporary folder tree, moves the process into its work folder and points environment
 * variables at it, so the game runs away from the user's files. The set-up steps share one error
 * code and stop at the first failure, which callers read through Failure() before starting the
 * game. The key half remembers what is held and passes only real changes on to the kit.
 */
#include "tests/support/headless_game.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <system_error>

#include "kit/kit_testing.h"

namespace headless {

namespace fs = std::filesystem;

HeadlessFolder::HeadlessFolder(bool dummyVideo) {
  char pattern[] = "/tmp/altivane-headless-XXXXXX";
  if (!mkdtemp(pattern)) {
    failure_ = "cannot make a temporary folder";
    return;
  }
  root_ = pattern;
  std::error_code error;
  const fs::path runtime = root_ / "runtime";
  const fs::path work = root_ / "work";
  fs::create_directory(runtime, error);
  if (!error) fs::create_directory(work, error);
  if (!error) fs::permissions(runtime, fs::perms::owner_all, error);
  if (!error) fs::create_directory_symlink(ALTIVANE_GRAPH_DIR, work / "graph", error);
  if (!error) previous_ = fs::current_path(error);
  if (!error) fs::current_path(work, error);
  if (error) {
    failure_ = "cannot set up " + root_.string() + ": " + error.message();
    return;
  }
  if (dummyVideo) setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The dummy driver's window never has the focus, and SDL drops joypad events without it.
  setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
}

HeadlessFolder::~HeadlessFolder() {
  std::error_code ignored;
  // Step out before deleting the folder the process stands in. Either path may still be empty
  // after a failed set-up, and then its step is skipped.
  if (!previous_.empty()) fs::current_path(previous_, ignored);
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

void Keys::Set(int scanCode, bool down) {
  if (held_[scanCode] == down) return;
  held_[scanCode] = down;
  KitTestInjectKey(scanCode, down ? 1 : 0);
}

void Keys::ReleaseAll() {
  for (int code = 0; code < 256; ++code) Set(code, false);
}

void Keys::Forget() {
  for (bool& held : held_) held = false;
}

}  // namespace headless
