// One whole game on the recording kit: title, a run to a crash, back to the title, a second run.
#include <string>
#include <vector>

#include "game/scenes.h"
#include "kit/kit.h"
#include "tests/game/recording_kit.h"

namespace {

const std::string kTitleBg = DrawImageCall(0, 0, LoadHandle(0), 1);
const std::string kMessage = DrawRegionCall(250, 300, 0, 96, 256, 16, LoadHandle(7), 1);

std::size_t Count(const std::vector<std::string>& calls, const std::string& call) {
  return Only(calls, {call.c_str()}).size();
}

// Frames are numbered from 1; crash is the first frame that shows the crash screen.
int Input(int frame, int readInFrame, int crash) {
  const int on = kInputConfirm;
  if (frame == 6 || frame == 7) return on;  // the first start, held through its first play frame
  if (frame == crash + 4) return readInFrame >= 2 ? on : 0;  // first seen by a pass's second step
  if (frame == crash + 5) return on;
  if (frame == crash + 7 || frame == crash + 8) return on;  // back to the title, held
  if (frame == crash + 13 || frame == crash + 14) return on;  // the second start, held
  return 0;
}

// Runs the game with Escape at `escapeFrame` and returns its exit code.
int Play(int crash, int escapeFrame) {
  Kit().Reset();
  Kit().random.Always(304);  // every block falls on the balloon's column
  Kit().keyDown.Use([escapeFrame] { return Kit().presents + 1 >= escapeFrame ? 1 : 0; });
  Kit().input.Use([crash, frameSeen = -1, reads = 0]() mutable {
    const int frame = Kit().presents + 1;
    if (frame != frameSeen) {
      frameSeen = frame;
      reads = 0;
    }
    return Input(frame, reads++, crash);
  });
  return WinMain(nullptr, nullptr, nullptr, 0);
}

int FirstCrashFrame() {
  for (int frame = 8; frame <= Kit().frames; ++frame) {
    if (Count(Kit().CallsOfFrame(frame), kMessage) != 0) return frame;
  }
  return 0;
}

TEST(WholeGame, TitleRunCrashTitleAndASecondRun) {
  Play(1 << 20, 1000);
  const int crash = FirstCrashFrame();
  ASSERT_GT(crash, 100) << "the run should last a while before block 0 reaches the balloon";

  EXPECT_EQ(Play(crash, crash + 20), 0);
  const auto frame = [](int f) { return Kit().CallsOfFrame(f); };
  ASSERT_EQ(FirstCrashFrame(), crash);

  // The first start edge: the title draws once, then two passes of play without PlayInit.
  EXPECT_EQ(Count(frame(6), kTitleBg), 1u);
  EXPECT_EQ(Count(frame(6), "RandomUpTo"), 0u);
  EXPECT_EQ(Count(frame(6), kMessage), 4u);
  EXPECT_EQ(Count(frame(7), "RandomUpTo"), 24u);
  for (int f = 8; f < crash; ++f) ASSERT_EQ(Count(frame(f), kMessage), 0u) << "frame " << f;

  // A press first seen by a pass's second step is lost, and so is holding it.
  for (int f = crash + 1; f < crash + 7; ++f) {
    EXPECT_EQ(Count(frame(f), kTitleBg), 0u) << "frame " << f;
    EXPECT_EQ(Count(frame(f), kMessage), f == crash + 4 || f == crash + 5 ? 6u : 2u)
        << "frame " << f;
  }

  // The fresh press goes back: the pass's second step still runs, then two title passes
  // without TitleInit; the next frame inits the title in each of its three passes.
  EXPECT_EQ(Count(frame(crash + 7), kMessage), 2u);
  EXPECT_EQ(Count(frame(crash + 7), kTitleBg), 2u);
  EXPECT_EQ(Count(frame(crash + 7), kReadInput), 4u + 1u + 2u * 2u);
  EXPECT_EQ(Count(frame(crash + 8), kTitleBg), 3u);
  EXPECT_EQ(Count(frame(crash + 8), kReadInput), 3u * 3u);
  for (int f = crash + 9; f <= crash + 12; ++f) EXPECT_EQ(Count(frame(f), kTitleBg), 1u);

  // The second start finds the finished run and starts exactly as the first one did.
  EXPECT_EQ(Count(frame(crash + 13), kTitleBg), 1u);
  EXPECT_EQ(Count(frame(crash + 13), kMessage), 4u);
  EXPECT_TRUE(SameCalls(frame(7), frame(crash + 14)));
  EXPECT_EQ(Count(frame(crash + 19), kMessage), 0u);

  EXPECT_TRUE(SameCalls({"IsKeyDown(1)", "ShutdownRuntime()"}, frame(crash + 20)));
}

}  // namespace
