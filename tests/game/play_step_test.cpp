// The play step: score tick, crash branch, confirm edge, and the timeline of a whole run.
#include <algorithm>
#include <vector>

#include "game/scenes.h"
#include "tests/game/recording_kit.h"

namespace {

// Parks every block at x 0, clear of the balloon at x 304, so a crash needs a test to place a
// block. The reset comes last so that PlayInit's own calls and random draws don't count in the
// step under test.
PlayState RunStart() {
  PlayState p = PlayRecordWithHandles();
  PlayInit(p);
  for (Block& b : p.blocks) b.x = 0;
  Kit().Reset();
  return p;
}

// A record on the crash screen: crashed, with the blocks high above the balloon.
PlayState Crashed(int y, std::uint8_t confirmHeld) {
  PlayState p = RunStart();
  p.crashed = 1;
  p.y = y;
  p.confirmHeld = confirmHeld;
  return p;
}

// Rows 26 to 31 of the balloon image, drawn at y + 26, so the strip sits where those rows would be
// on a whole balloon drawn at y.
std::vector<std::string> Strip(int x, int y) {
  return {DrawRegionCall(x, y + 26, 0, 26, 32, 6, kBalloon, 1)};
}

const std::string kMessage = DrawRegionCall(250, 300, 0, 96, 256, 16, kText, 1);

class PlayStepTest : public KitTest {};

TEST_F(PlayStepTest, RunningStepSteersDrawsAndTicks) {
  PlayState p = RunStart();
  Kit().input.Always(kInputConfirm);  // confirm counts for nothing while the run goes on
  EXPECT_EQ(PlayStep(p), 0);
  EXPECT_EQ(p.score, 1);
  // The row is yMilli divided by 1000 and truncated: 362000 - 1 = 361999 already reads as 361.
  EXPECT_EQ(p.y, 361);  // the first step's bob from row 362
  EXPECT_EQ(p.confirmHeld, 1);
  const std::vector<std::string> calls = Kit().calls;
  // Two steering reads, 19 draws and the closing read that sets confirmHeld. Calls 3 to 10 are the
  // blocks, between the background at 2 and the balloon at 11; the nine draws after the balloon
  // are the score line.
  ASSERT_EQ(calls.size(), 2u + 19u + 1u);
  EXPECT_EQ(calls[0], kReadInput);
  EXPECT_EQ(calls[1], kReadInput);
  EXPECT_EQ(calls[2], DrawRegionCall(0, 0, 0, 1520, 640, 480, kBg, 0));
  EXPECT_EQ(calls[11], DrawImageCall(304, 361, kBalloon, 1));
  EXPECT_EQ(calls.back(), kReadInput);
}

TEST_F(PlayStepTest, TickSpeedsUpOnEveryThousand) {
  struct Case {
    int score, speed, scoreAfter, speedAfter;
  };
  // The thousand is tested after the tick: 999 becomes 1000 and gains 21, while 1000 becomes 1001
  // and gains nothing. The limit cuts the last raise short, as 2988 + 21 = 3009 is held at 3000.
  const Case cases[] = {{999, 300, 1000, 321},   {1999, 321, 2000, 342},   {1000, 321, 1001, 321},
                        {128999, 2988, 129000, 3000}, {130999, 3000, 131000, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    PlayState p = RunStart();
    p.score = c.score;
    p.speed = c.speed;
    PlayStep(p);
    EXPECT_EQ(p.score, c.scoreAfter);
    EXPECT_EQ(p.speed, c.speedAfter);
  }
}

TEST_F(PlayStepTest, TheCrashStepSteersThenTakesTheCrashBranch) {
  PlayState p = RunStart();
  // Block 7 lands on the balloon's row after the fall; the steering moves it to row 361 first.
  p.blocks[7] = {304, 361000 - 300};
  p.score = 57;
  // The first two values go to the steering reads. The third is the crash branch's read, a fresh
  // press because confirm was up before, so the step returns 1. The fourth becomes the new
  // confirmHeld.
  Kit().input.Queue({0, 0, kInputConfirm, kInputConfirm});
  EXPECT_EQ(PlayStep(p), 1);
  EXPECT_EQ(p.crashed, 1);
  EXPECT_EQ(p.score, 57);  // no tick
  EXPECT_EQ(p.yMilli, 361999);
  // The bob brought both fields to row 361; the crash branch then adds 2 to y alone.
  EXPECT_EQ(p.y, 363);
  EXPECT_EQ(p.confirmHeld, 1);

  std::vector<std::string> expected = {kReadInput, kReadInput,
                                       DrawRegionCall(0, 0, 0, 1517, 640, 480, kBg, 0)};
  // Read after the step, so the expected draws use the positions the blocks have fallen to.
  for (const Block& b : p.blocks) expected.push_back(DrawImageCall(b.x, b.yMilli / 1000, kBlock, 1));
  // No balloon: the label, seven blanks but one, the closing glyph.
  expected.push_back(DrawRegionCall(400, 5, 48, 16, 256, 16, kText, 1));
  for (int x = 500; x < 596; x += 16) expected.push_back(DrawRegionCall(x, 5, 160, 0, 16, 16, kText, 1));
  expected.push_back(DrawRegionCall(596, 5, 80, 0, 16, 16, kText, 1));
  expected.push_back(DrawRegionCall(612, 5, 176, 0, 16, 16, kText, 1));
  expected.push_back(Strip(304, 363)[0]);
  expected.push_back(kMessage);
  expected.push_back(kReadInput);
  expected.push_back(kReadInput);
  EXPECT_TRUE(SameCalls(expected, Kit().calls));
}

TEST_F(PlayStepTest, CrashedStepsDropTheStripWithoutSteering) {
  PlayState p = Crashed(363, 1);
  const int yMilli = p.yMilli;
  for (int step = 1; step <= 3; ++step) {
    // Cleared for each step, so that the first call below belongs to this step.
    Kit().Reset();
    PlayStep(p);
    EXPECT_EQ(p.y, 363 + 2 * step);
    const std::vector<std::string> calls = Kit().calls;
    EXPECT_NE(calls.front(), kReadInput) << "no steering once crashed";
    EXPECT_TRUE(SameCalls({Strip(304, p.y)[0], kMessage, kReadInput, kReadInput},
                          {calls.end() - 4, calls.end()}));
  }
  EXPECT_EQ(p.yMilli, yMilli);
  EXPECT_EQ(p.score, 0);
}

TEST_F(PlayStepTest, StripStopsFarBelowTheScreen) {
  // A step adds 2 until y reaches 100000: from 99996 both steps count, from 99998 one does, from
  // 100000 none.
  for (const int y : {99996, 99998, 100000}) {
    SCOPED_TRACE(y);
    PlayState p = Crashed(y, 1);
    PlayStep(p);
    PlayStep(p);
    EXPECT_EQ(p.y, std::min(y + 4, 100000));
  }
}

TEST_F(PlayStepTest, ConfirmEdgeOnTheCrashScreen) {
  struct Case {
    std::uint8_t heldBefore;
    int crashRead, endRead;
    std::uint8_t flag, heldAfter;
  };
  const int on = kInputConfirm;
  // The crash read against heldBefore gives the flag; the end read alone sets heldAfter. In the
  // fourth case the press first shows at the end read, so it is stored as held without having
  // returned 1, and a next step would see no edge.
  const Case cases[] = {
      {0, on, on, 1, 1}, {0, on, 0, 1, 0}, {1, on, on, 0, 1},
      {0, 0, on, 0, 1},  {1, 0, 0, 0, 0},  {0, kInputLeft | kInputRight, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "held " << int(c.heldBefore) << ", reads " << c.crashRead
                                    << "/" << c.endRead);
    PlayState p = Crashed(400, c.heldBefore);
    Kit().input.Queue({c.crashRead, c.endRead});
    EXPECT_EQ(PlayStep(p), c.flag);
    EXPECT_EQ(p.confirmHeld, c.heldAfter);
  }
}

TEST_F(PlayStepTest, ConfirmHeldThroughTheCrashNeedsAReleaseFirst) {
  PlayState p = RunStart();
  p.blocks[0] = {304, 361000 - 300};
  p.confirmHeld = 1;  // as the step before the crash sampled it
  const int on = kInputConfirm;
  // Steering reads, then crash and end reads of each step.
  Kit().input.Queue({on, on, on, on, /*step 2*/ on, on, /*step 3*/ 0, 0, /*step 4*/ on, on});
  // Steps 1 and 2 find confirm already held. Step 3 reads it up at both reads, which clears
  // confirmHeld, so step 4 sees a fresh press and returns 1.
  const std::uint8_t flags[] = {0, 0, 0, 1};
  for (int step = 0; step < 4; ++step) EXPECT_EQ(PlayStep(p), flags[step]) << "step " << step + 1;
}

// A run in which no block touches the balloon follows one timeline.
TEST_F(PlayStepTest, UntouchedRunTimeline) {
  PlayState p{};
  // Saves storing a string for each call of 43000 steps. The random count is kept outside Record,
  // so it still moves.
  Kit().recording = false;
  Kit().random.Always(608);  // far right of the balloon, which stays at x 304
  PlayInit(p);
  int firstSpeedUp = 0, firstLeave = 0, leaver = -1, score100k = 0, fullSpeed = 0;
  int scoreAtFullSpeed = 0;
  for (int step = 1; step <= 43000; ++step) {
    const int speed = p.speed, randoms = Kit().randoms;
    ASSERT_EQ(PlayStep(p), 0);
    ASSERT_EQ(p.crashed, 0) << "step " << step;
    if (firstSpeedUp == 0 && p.speed != speed) {
      firstSpeedUp = step;
      EXPECT_EQ(p.speed, 321);
    }
    // A changed random count marks the step in which a block left and was put back; yMilli -40000
    // tells which block it was.
    if (firstLeave == 0 && Kit().randoms != randoms) {
      firstLeave = step;
      for (int i = 0; i < kBlockCount; ++i) {
        if (p.blocks[i].yMilli == -40000) leaver = i;
      }
    }
    // Tested with >= because the score outruns the step count, so some steps add more than one
    // point and could pass 100000 without landing on it.
    if (score100k == 0 && p.score >= 100000) score100k = step;
    if (fullSpeed == 0 && p.speed == 3000) {
      fullSpeed = step;
      scoreAtFullSpeed = p.score;
    }
  }
  EXPECT_EQ(firstSpeedUp, 1000);
  EXPECT_EQ(firstLeave, 1689);
  EXPECT_EQ(leaver, 0);
  EXPECT_EQ(score100k, 36900);
  // From 300, 128 raises of 21 give 2988, and the 129th is held at 3000. That step ends at 129086,
  // past the thousand that brought the raise.
  EXPECT_EQ(fullSpeed, 42586);
  EXPECT_EQ(scoreAtFullSpeed, 129086);
}

}  // namespace
