// The real game, headless and unpaced, under random input: keys held and let go, taps shorter
// than a frame, the focus lost and given back. After every frame the records must be in range
// and a run's score must not have fallen. A failure names its seed; ALTIVANE_MONKEY_SEED=<seed>
// replays it exactly (the same seed drives the input and the game's own random numbers).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "game/scenes.h"
#include "kit/kit.h"
#include "kit/kit_testing.h"
#include "tests/robust/record_ranges.h"
#include "tests/support/headless_game.h"

namespace {

using namespace headless;
using namespace robust;

constexpr int kFrames = 100000;
constexpr int kKeys[] = {kLeft, kRight, kX, kPad4, kPad6};

unsigned ChooseSeed() {
  if (const char* text = std::getenv("ALTIVANE_MONKEY_SEED")) {
    return static_cast<unsigned>(std::strtoul(text, nullptr, 0));
  }
  return std::random_device{}();
}

// How a focus loss comes: taken in by the frame's first read together with its return; lasting
// the whole frame and ending as the frame is shown; or arriving as the frame is shown, so that
// the kit waits in the background until another thread gives the focus back.
enum class FocusLoss { None, Blink, WholeFrame, Waited };

struct Presented {
  FocusLoss loss = FocusLoss::None;
  std::thread waker;
};

void OnPresent(int, void* user) {
  Presented& presented = *static_cast<Presented*>(user);
  if (presented.loss == FocusLoss::WholeFrame) {
    KitTestInjectFocus(1);
  } else if (presented.loss == FocusLoss::Waited) {
    KitTestInjectFocus(0);
    presented.waker = std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      KitTestInjectFocus(1);
    });
  }
  presented.loss = FocusLoss::None;
}

class Monkey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(folder_.Failure(), "");
    seed_ = ChooseSeed();
    random_.seed(seed_);
    std::printf("seed %u (replay with ALTIVANE_MONKEY_SEED=%u)\n", seed_, seed_);
    KitTestSeedRandom(seed_);
    KitTestSetUnpaced(1);
    ASSERT_EQ(StartGame(game_), 0);
    ASSERT_EQ(PumpMessages(), 0);
    KitTestSetPresentHook(OnPresent, &presented_);
  }

  void TearDown() override {
    if (presented_.waker.joinable()) presented_.waker.join();
    KitTestSetPresentHook(nullptr, nullptr);
    KitTestSetUnpaced(0);
    ShutdownRuntime();
  }

  bool OneIn(int n) { return std::uniform_int_distribution<int>(1, n)(random_) == 1; }

  void ShakeInput() {
    for (int key : kKeys) {
      if (OneIn(key == kX ? 10 : 15)) keys_.Set(key, !keys_.Held(key));
    }
    if (OneIn(40)) {
      const int key = kKeys[std::uniform_int_distribution<int>(0, 4)(random_)];
      if (!keys_.Held(key)) {
        KitTestInjectKey(key, 1);  // down and up before the frame reads it
        KitTestInjectKey(key, 0);
      }
    }
    if (OneIn(300)) {
      const auto loss = static_cast<FocusLoss>(std::uniform_int_distribution<int>(1, 3)(random_));
      if (loss != FocusLoss::Waited) KitTestInjectFocus(0);
      if (loss == FocusLoss::Blink) KitTestInjectFocus(1);
      presented_.loss = loss;
      keys_.Forget();  // the kit lets go of every key on a focus loss
      ++focusLosses_;
    }
  }

  HeadlessFolder folder_;
  unsigned seed_ = 0;
  std::mt19937 random_;
  Keys keys_;
  GameRecords game_{};
  Presented presented_;
  int focusLosses_ = 0;
};

TEST_F(Monkey, RandomInputKeepsEveryRecordInRange) {
  int runs = 0, crashes = 0;
  std::int32_t lastScore = game_.play.score;
  bool wasCrashed = true;
  for (int frame = 1; frame <= kFrames; ++frame) {
    ShakeInput();
    // A frame that starts in play with the scene just changed begins a new run.
    const bool newRun = game_.scene == 1 && game_.sceneFrame == 0;
    const bool goesOn = RunFrame(game_);
    if (presented_.waker.joinable()) presented_.waker.join();
    const auto where = [&] {
      return "frame " + std::to_string(frame) + ", seed " + std::to_string(seed_) + ": ";
    };
    ASSERT_TRUE(goesOn) << where() << "the frame loop ended without Escape or a close";
    const std::string broken = OutOfRange(game_);
    ASSERT_EQ(broken, "") << where() << broken;
    if (newRun) {
      ++runs;
      lastScore = 0;
    }
    ASSERT_GE(game_.play.score, lastScore) << where() << "play.score fell from " << lastScore;
    lastScore = game_.play.score;
    if (game_.play.crashed && !wasCrashed) ++crashes;
    wasCrashed = game_.play.crashed != 0;
  }
  std::printf("%d frames: %d runs, %d crashes, %d focus losses\n", kFrames, runs, crashes,
              focusLosses_);
  // Otherwise the input never got the game far enough for the checks to mean much.
  EXPECT_GE(runs, 20) << "seed " << seed_;
  EXPECT_GE(crashes, 20) << "seed " << seed_;
}

}  // namespace
