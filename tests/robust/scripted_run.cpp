// The real game, headless and unpaced, through WinMain's own steps for 2000 frames of scripted
// input: the title, a start, steering both ways, fast-forward into a crash, back to the title,
// and again, by arrows, keypad or joypad in turn; a focus loss on the way; Escape at the end.
// Seeded, so every run is the same. Exits 1 when the script did not get through its rounds.
// CTest runs it under valgrind.
#include <cstdio>

#include "game/scenes.h"
#include "kit/kit.h"
#include "kit/kit_testing.h"
#include "tests/support/headless_game.h"

namespace {

using namespace headless;

constexpr int kFrames = 2000;
constexpr unsigned kSeed = 20240611;
constexpr int kWantedRounds = 3;

// The lowest block that still comes down toward the balloon: the one to fly into.
const Block* NextBlock(const PlayState& play) {
  const Block* next = nullptr;
  for (const Block& block : play.blocks) {
    if (block.yMilli / 1000 + 32 < play.y) continue;
    if (!next || block.yMilli > next->yMilli) next = &block;
  }
  return next;
}

class Player {
 public:
  explicit Player(GameRecords& game) : game_(game) {}

  // Sets the input for the coming frame.
  void Plan(int frame) {
    direction_ = 0;
    confirm_ = false;
    Decide(frame);
    Apply();
  }

  // Follows the scene changes the frame made.
  void Saw(int frame) {
    if (game_.scene == scene_) return;
    if (game_.scene == 0) ++round_;
    scene_ = game_.scene;
    sceneSince_ = frame;
  }

  void LetGo() {
    keys_.ReleaseAll();
    if (padAttached_) KitTestDetachJoypad();
    padAttached_ = false;
  }

  int Rounds() const { return round_; }
  int DeafSteering() const { return deafSteering_; }

 private:
  void Decide(int frame) {
    const int inScene = frame - sceneSince_;
    if (game_.scene == 0) {
      // Let the title run a while, then a fresh press starts the run.
      confirm_ = inScene >= 40 && inScene < 42;
      return;
    }
    const PlayState& play = game_.play;
    if (play.crashed) {
      if (crashedSince_ < 0) crashedSince_ = frame;
      // Let go, look at the crash screen, then a fresh press leads back to the title.
      const int crashed = frame - crashedSince_;
      confirm_ = crashed >= 20 && crashed < 22;
      return;
    }
    crashedSince_ = -1;
    // Each way of steering must reach the balloon: right speeds it up, left slows it again.
    if (inScene == 60) {
      rightSpeed_ = play.vx;
      if (rightSpeed_ <= 0) ++deafSteering_;
    } else if (inScene == 120 && play.vx >= rightSpeed_) {
      ++deafSteering_;
    }
    if (round_ == 1 && inScene == 90) {
      KitTestInjectFocus(0);
      KitTestInjectFocus(1);
      keys_.Forget();  // the kit let go of everything
    }
    if (inScene < 60) {
      direction_ = 1;
    } else if (inScene < 120) {
      direction_ = -1;
    } else {
      // Fast-forward and fly into the next block.
      confirm_ = true;
      const Block* block = NextBlock(play);
      const int gap = block ? block->x - play.x : 0;
      direction_ = gap > 4 ? 1 : gap < -4 ? -1 : 0;
    }
  }

  // Arrows and X in the first round, the keypad and X in the second, the joypad's stick and
  // second button in the third, and so on.
  void Apply() {
    const int style = round_ % 3;
    keys_.Set(kLeft, style == 0 && direction_ < 0);
    keys_.Set(kRight, style == 0 && direction_ > 0);
    keys_.Set(kPad4, style == 1 && direction_ < 0);
    keys_.Set(kPad6, style == 1 && direction_ > 0);
    keys_.Set(kX, style != 2 && confirm_);
    if (style == 2 && !padAttached_) padAttached_ = KitTestAttachJoypad(1) == 0;
    if (padAttached_) {
      KitTestSetJoypad(style == 2 ? direction_ * 30000 : 0, style == 2 && confirm_ ? 1 : 0);
    }
  }

  GameRecords& game_;
  Keys keys_;
  int direction_ = 0;  // -1 left, 1 right
  bool confirm_ = false;
  int scene_ = 0;
  int sceneSince_ = 1;
  int crashedSince_ = -1;
  int round_ = 0;
  bool padAttached_ = false;
  int rightSpeed_ = 0;
  int deafSteering_ = 0;
};

}  // namespace

int main() {
  HeadlessFolder folder;
  if (!folder.Failure().empty()) {
    std::fprintf(stderr, "%s\n", folder.Failure().c_str());
    return 1;
  }
  KitTestSeedRandom(kSeed);
  KitTestSetUnpaced(1);
  GameRecords game{};
  if (StartGame(game) == -1) {
    std::fprintf(stderr, "the kit did not start\n");
    return 1;
  }
  Player player(game);
  int frame = 0;
  if (PumpMessages() == 0) {
    bool goesOn = true;
    while (goesOn && frame < kFrames) {
      ++frame;
      player.Plan(frame);
      goesOn = RunFrame(game);
      player.Saw(frame);
    }
    player.LetGo();
    KitTestInjectKey(kEscape, 1);
    while (goesOn && RunFrame(game)) {
    }
  }
  ShutdownRuntime();
  std::printf("%d frames, %d rounds from the title to a crash and back\n", frame, player.Rounds());
  if (frame != kFrames || player.Rounds() < kWantedRounds || player.DeafSteering() != 0) {
    std::fprintf(stderr, "wanted %d frames and %d rounds, every run steering; %d did not steer\n",
                 kFrames, kWantedRounds, player.DeafSteering());
    return 1;
  }
  return 0;
}
