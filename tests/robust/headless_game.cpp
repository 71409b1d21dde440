/*
 * Gives the game a throwaway folder to run in without a display, turns held keys into injected key
 * changes, and checks the game's records against fixed limits. The folder object changes the
 * working directory and environment of the whole process, so it must exist before the kit starts
 * and outlast its use. Failures come back as text, where empty means none.
 */
#include "tests/robust/headless_game.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <sstream>
#include <system_error>

#include "kit/kit_testing.h"

namespace robust {

namespace fs = std::filesystem;

HeadlessFolder::HeadlessFolder() {
  char pattern[] = "/tmp/altivane-robust-XXXXXX";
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
  // Remembered before the switch, since the destructor needs it to go back.
  if (!error) previous_ = fs::current_path(error);
  if (!error) fs::current_path(work, error);
  if (error) {
    failure_ = "cannot set up " + root_.string() + ": " + error.message();
    return;
  }
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The dummy driver's window never has the focus, and SDL drops joypad events without it.
  setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
}

HeadlessFolder::~HeadlessFolder() {
  std::error_code ignored;
  // Leaves the folder before deleting it. remove_all deletes the graph link itself, not the
  // pictures it points to.
  if (!previous_.empty()) fs::current_path(previous_, ignored);
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

void Keys::Set(int scanCode, bool down) {
  // The code indexes held_ unchecked and must be 0 to 255.
  if (held_[scanCode] == down) return;
  held_[scanCode] = down;
  KitTestInjectKey(scanCode, down ? 1 : 0);
}

void Keys::ReleaseAll() {
  for (int code = 0; code < 256; ++code) Set(code, false);
}

void Keys::Forget() {
  // Injects nothing, so the next Set with down true is sent again.
  for (bool& held : held_) held = false;
}

namespace {

struct Check {
  std::ostringstream out;
  bool broken = false;

  void Within(const char* field, long value, long low, long high) {
    // Once a field has failed, later ones are ignored, so the text names the first.
    if (broken || (value >= low && value <= high)) return;
    broken = true;
    out << field << " is " << value << ", outside " << low << ".." << high;
  }
};

}  // namespace

std::string OutOfRange(const GameRecords& game) {
  Check check;
  // The ranges are written out rather than taken from the game's constants, so that a
  // changed constant cannot move them.
  check.Within("scene", game.scene, 0, 1);
  check.Within("title.confirmHeld", game.title.confirmHeld, 0, 1);
  check.Within("play.confirmHeld", game.play.confirmHeld, 0, 1);
  check.Within("play.xMilli", game.play.xMilli, 0, 608000);
  check.Within("play.speed", game.play.speed, 300, 3000);
  for (std::size_t i = 0; i < game.play.blocks.size(); ++i) {
    const std::string field = "play.blocks[" + std::to_string(i) + "].x";
    check.Within(field.c_str(), game.play.blocks[i].x, 0, 608);
  }
  return check.out.str();
}

}  // namespace robust
