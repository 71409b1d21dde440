// Balloon steering: the horizontal speed, the screen edges and the bob.
#include <utility>
#include <vector>

#include "game/scenes.h"
#include "tests/game/recording_kit.h"

namespace {

// Leaves the balloon at rest at xMilli 304000 and yMilli 362000, with PlayInit's calls dropped.
// Image handles stay zero, since steering draws nothing.
PlayState RunStart() {
  PlayState p{};
  PlayInit(p);
  Kit().Reset();
  return p;
}

// One steering step with the right test's read and the left test's read given separately.
void Steer(PlayState& p, int rightRead, int leftRead) {
  // The order matters: SteerBalloon takes the right test's read first. Both values are used up by
  // one step, so nothing is left over for the next.
  Kit().input.Queue({rightRead, leftRead});
  SteerBalloon(p);
}

void Steer(PlayState& p, int mask) { Steer(p, mask, mask); }

class SteeringTest : public KitTest {};

TEST_F(SteeringTest, EachStepReadsTheMaskTwiceAndTestsEachReadOnce) {
  struct Case {
    int rightRead, leftRead, vx;
  };
  const Case cases[] = {
      {kInputRight, 0, 5},
      {0, kInputLeft, -5},
      {kInputRight, kInputLeft, 0},
      {kInputLeft, kInputRight, 0},  // each test looks only at its own read
      {kInputRight | kInputLeft, 0, 5},
      {kInputConfirm | 0x01, kInputConfirm, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rightRead << "/" << c.leftRead);
    PlayState p = RunStart();
    Steer(p, c.rightRead, c.leftRead);
    EXPECT_TRUE(SameCalls({kReadInput, kReadInput}, Kit().calls));
    EXPECT_EQ(p.vx, c.vx);
    // The speed changes before the balloon moves, so the first step already shifts it by 5.
    EXPECT_EQ(p.xMilli, 304000 + c.vx);
  }
}

TEST_F(SteeringTest, HeldDirectionReachesFullSpeedAtStep132) {
  for (const int dir : {1, -1}) {
    SCOPED_TRACE(dir);
    PlayState p = RunStart();
    const int mask = dir > 0 ? kInputRight : kInputLeft;
    for (int step = 1; step <= 132; ++step) {
      Steer(p, mask);
      ASSERT_EQ(p.vx, dir * 5 * step) << "step " << step;
    }
    // The speeds 5, 10, ... 660 add up to 5 * (132 * 133 / 2) = 43890.
    EXPECT_EQ(p.xMilli, 304000 + dir * 43890);
    Steer(p, mask);
    // One more step at 660 adds nothing to the speed.
    EXPECT_EQ(p.vx, dir * 660);
    // The opposite direction brings it back to rest in 132 steps.
    const int back = p.xMilli;
    for (int step = 0; step < 132; ++step) Steer(p, dir > 0 ? kInputLeft : kInputRight);
    EXPECT_EQ(p.vx, 0);
    // While braking the balloon still moves the old way, at speeds 655 down to 0: 5 * (131 * 132 /
    // 2) = 43230.
    EXPECT_EQ(p.xMilli, back + dir * 43230);
  }
}

TEST_F(SteeringTest, BothDirectionsHeld) {
  struct Case {
    int vxBefore, vxAfter;
  };
  // These values show that the right test runs first. At 660 it can add nothing, then the left
  // test takes 5, giving 655; at -660 it gives -655 and the left test brings back -660. In the
  // reverse order 660 would stay and -660 would become -655.
  for (const Case c : {Case{660, 655}, Case{655, 655}, Case{-660, -660}, Case{100, 100}}) {
    SCOPED_TRACE(c.vxBefore);
    PlayState p = RunStart();
    p.vx = c.vxBefore;
    Steer(p, kInputLeft | kInputRight);
    EXPECT_EQ(p.vx, c.vxAfter);
  }
}

TEST_F(SteeringTest, NoDirectionKeepsTheSpeed) {
  PlayState p = RunStart();
  p.vx = -235;
  for (int i = 0; i < 3; ++i) Steer(p, 0);
  EXPECT_EQ(p.vx, -235);
  EXPECT_EQ(p.xMilli, 304000 - 3 * 235);
}

TEST_F(SteeringTest, ScreenEdgesHoldTheBalloon) {
  struct Case {
    const char* what;
    int xMilli, vx, mask;
    int xMilliAfter, xAfter, vxAfter;
  };
  // Passing an edge stops the balloon, landing on it doesn't: 607800 + 300 = 608100 is pulled back
  // to 608000 with speed 0, while 607700 + 300 = 608000 keeps its 300. The last case truncates 999
  // to x 0 although the balloon hasn't reached the edge.
  const Case cases[] = {
      {"past the right edge", 607800, 300, 0, 608000, 608, 0},
      {"onto the right edge", 607700, 300, 0, 608000, 608, 300},
      {"past the left edge", 100, -300, 0, 0, 0, 0},
      {"onto the left edge", 300, -300, 0, 0, 0, -300},
      {"right held at the right edge", 608000, 0, kInputRight, 608000, 608, 0},
      {"left held at the left edge", 0, 0, kInputLeft, 0, 0, 0},
      {"just inside on the left", 1999, -1000, 0, 999, 0, -1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayState p = RunStart();
    p.xMilli = c.xMilli;
    p.vx = c.vx;
    Steer(p, c.mask);
    EXPECT_EQ(p.xMilli, c.xMilliAfter);
    EXPECT_EQ(p.x, c.xAfter);
    EXPECT_EQ(p.vx, c.vxAfter);
  }
}

TEST_F(SteeringTest, HeldDirectionReachesTheEdges) {
  PlayState p = RunStart();
  int step = 0;
  while (p.xMilli != 608000) {
    Steer(p, kInputRight);
    ++step;
  }
  // Getting up to speed covers 43890 of the 304000 in 132 steps. The other 260110 take 395 steps
  // at 660, the last one cut short by the edge.
  EXPECT_EQ(step, 527);
  // From a standstill at the right edge to the left edge.
  Steer(p, 0);
  ASSERT_EQ(p.vx, 0);
  step = 0;
  while (p.xMilli != 0) {
    Steer(p, kInputLeft);
    ++step;
  }
  // The same count over the full width: 132 steps, then 855 at 660 for the remaining 564110.
  EXPECT_EQ(step, 987);
}

TEST_F(SteeringTest, BobPullsTowardTheRestRow) {
  struct Case {
    int y, vyAfter;
  };
  for (const Case c : {Case{359, 11}, Case{360, 10}, Case{361, 9}}) {
    SCOPED_TRACE(c.y);
    PlayState p = RunStart();
    p.y = c.y;
    // The last thousandth of the row, so each case also crosses into the next one: 359999 + 11 =
    // 360010 reads as row 360. The pull is chosen from the row before the move.
    p.yMilli = c.y * 1000 + 999;
    p.vy = 10;
    Steer(p, 0);
    EXPECT_EQ(p.vy, c.vyAfter);
    EXPECT_EQ(p.yMilli, c.y * 1000 + 999 + c.vyAfter);
    EXPECT_EQ(p.y, p.yMilli / 1000);
  }
}

TEST_F(SteeringTest, BobRepeatsEvery224Steps) {
  PlayState p = RunStart();
  std::vector<std::pair<int, int>> runs;  // (row, steps in a row)
  for (int step = 1; step <= 224; ++step) {
    Steer(p, 0);
    if (!runs.empty() && runs.back().first == p.y) {
      ++runs.back().second;
    } else {
      runs.push_back({p.y, 1});
    }
  }
  const std::vector<std::pair<int, int>> expected = {{361, 44}, {360, 22}, {359, 40}, {358, 10},
                                                     {359, 40}, {360, 22}, {361, 44}, {362, 2}};
  // The bob is back at its start. The last two steps both end on 362000, the first with speed 1
  // and the second with speed 0.
  EXPECT_EQ(runs, expected);
  EXPECT_EQ(p.yMilli, 362000);
  EXPECT_EQ(p.vy, 0);
}

}  // namespace
