// Falling blocks: the fall, leaving and respawning, points, speed-ups and the touch test.
#include <cstdint>
#include <limits>
#include <vector>

#include "game/scenes.h"
#include "tests/game/recording_kit.h"

namespace {

// The balloon at its starting place and every block parked high up, far from it.
PlayState Parked() {
  PlayState p{};
  PlayInit(p);
  // yMilli counts thousandths of a row, so -400000 is row -400. A single fall in these tests is at
  // most three rows, so a parked block can neither leave nor touch.
  for (Block& b : p.blocks) {
    b.x = 0;
    b.yMilli = -400000;
  }
  // Drops whatever PlayInit made the kit record, so the call lists checked later hold
  // UpdateBlocks' calls alone.
  Kit().Reset();
  return p;
}

// A block whose top will be at `top` after falling by `speed`.
void PlaceAfterFall(Block& b, int x, int top, int speed) {
  b.x = x;
  // With top 200 and speed 300 the block starts at 199700 and falls to exactly 200000.
  b.yMilli = top * 1000 - speed;
}

class BlocksTest : public KitTest {};

TEST_F(BlocksTest, BlockLeavesOnlyWithItsTopBelowRow480) {
  struct Case {
    int yMilliAfterFall;
    bool leaves;
  };
  for (const Case c : {Case{480999, false}, Case{481000, true}, Case{483999, true}}) {
    SCOPED_TRACE(c.yMilliAfterFall);
    PlayState p = Parked();
    // PlayInit leaves the speed at 300, so starting 300 short lands the block on the case's value:
    // 480999 is still row 480, 481000 begins row 481.
    p.blocks[3] = {500, c.yMilliAfterFall - 300};
    Kit().random.Queue({77});
    UpdateBlocks(p);
    if (c.leaves) {
      EXPECT_EQ(p.blocks[3].x, 77);
      EXPECT_EQ(p.blocks[3].yMilli, -40000);  // the distance past the edge is dropped
      EXPECT_EQ(p.score, 100);
      EXPECT_TRUE(SameCalls({"RandomUpTo(608)"}, Kit().calls));
    } else {
      EXPECT_EQ(p.blocks[3].x, 500);
      EXPECT_EQ(p.blocks[3].yMilli, c.yMilliAfterFall);
      EXPECT_EQ(p.score, 0);
      EXPECT_TRUE(Kit().calls.empty());
    }
    EXPECT_EQ(p.crashed, 0);
  }
}

TEST_F(BlocksTest, EveryThousandReachedByPointsGivesOneCappedSpeedUp) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t score, speed;
    int leaving;
    std::int32_t scoreAfter, speedAfter;
  };
  // Each block gives 100 points, and a new thousand adds 21 to the speed, up to 3000. From 850
  // three blocks make 950, 1050 and 1150, so only the second speeds up; 2988 + 21 is cut to 3000.
  const Case cases[] = {
      {999, 300, 1, 1099, 321},   {900, 300, 1, 1000, 321},   {1000, 300, 1, 1100, 300},
      {950, 300, 2, 1150, 321},   {850, 300, 3, 1150, 321},   {0, 300, 1, 100, 300},
      {1950, 2988, 1, 2050, 3000}, {2950, 2979, 1, 3050, 3000}, {3950, 3000, 1, 4050, 3000},
      {kMax - 50, 3000, 1, kMax, 3000},  // saturates rather than overflowing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.score << " + " << c.leaving << " blocks");
    PlayState p = Parked();
    p.score = c.score;
    p.speed = c.speed;
    for (int i = 0; i < c.leaving; ++i) p.blocks[i].yMilli = 481000;
    UpdateBlocks(p);
    EXPECT_EQ(p.score, c.scoreAfter);
    EXPECT_EQ(p.speed, c.speedAfter);
  }
}

TEST_F(BlocksTest, BlocksAreHandledInIndexOrderWithinOneCall) {
  // Block 2 leaves and earns a speed-up, block 5 touches, block 6 leaves after the touch.
  PlayState p = Parked();
  p.score = 900;
  p.blocks[2].yMilli = 481000 - 300;
  // Block 2 falls by 300, then its points raise the speed to 321 before block 5 moves, so blocks 5
  // and 6 are placed for a fall of 321.
  PlaceAfterFall(p.blocks[5], p.x, p.y, 321);
  p.blocks[6].yMilli = 481000 - 321;
  Kit().random.Queue({22, 66});
  UpdateBlocks(p);
  // Block 6 leaves after block 5 has caused the crash, so it adds nothing: 1000, not 1100.
  EXPECT_EQ(p.score, 1000);
  EXPECT_EQ(p.speed, 321);
  EXPECT_EQ(p.crashed, 1);
  EXPECT_EQ(p.blocks[1].yMilli, -400000 + 300);
  EXPECT_EQ(p.blocks[3].yMilli, -400000 + 321);
  EXPECT_EQ(p.blocks[7].yMilli, -400000 + 321);
  EXPECT_EQ(p.blocks[2].x, 22);
  EXPECT_EQ(p.blocks[6].x, 66);
  EXPECT_EQ(p.blocks[6].yMilli, -40000);
  EXPECT_TRUE(SameCalls({"RandomUpTo(608)", "RandomUpTo(608)"}, Kit().calls));
}

TEST_F(BlocksTest, WhileCrashedBlocksRespawnWithoutPoints) {
  PlayState p = Parked();
  p.crashed = 1;
  // One award would pass 1000, so a wrongly counted block would show in both score and speed.
  p.score = 999;
  p.blocks[0].yMilli = 481000;
  UpdateBlocks(p);
  EXPECT_EQ(p.blocks[0].yMilli, -40000);
  EXPECT_EQ(p.score, 999);
  EXPECT_EQ(p.speed, 300);
  EXPECT_EQ(p.crashed, 1);
  EXPECT_TRUE(SameCalls({"RandomUpTo(608)"}, Kit().calls));
}

TEST_F(BlocksTest, TouchNeedsTheBoxesToShareAPixel) {
  struct Case {
    int dx, dy;
    bool touches;
  };
  // Offsets from -22 to 22 across and -24 to 19 down touch. Both axes must overlap: (23, 19) fits
  // down but not across, so it misses.
  const Case cases[] = {
      {22, 0, true},  {23, 0, false}, {-22, 0, true},  {-23, 0, false},
      {0, 19, true},  {0, 20, false}, {0, -24, true},  {0, -25, false},
      {22, 19, true}, {-22, -24, true}, {23, 19, false}, {0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "block at balloon + (" << c.dx << ", " << c.dy << ")");
    PlayState p = Parked();
    p.x = 300;
    p.y = 200;  // the test reads the pixel fields only
    PlaceAfterFall(p.blocks[4], p.x + c.dx, p.y + c.dy, p.speed);
    UpdateBlocks(p);
    EXPECT_EQ(p.crashed, c.touches ? 1 : 0);
  }
}

TEST_F(BlocksTest, RespawnedBlockIsTestedAtItsNewPlace) {
  PlayState p = Parked();
  p.x = 100;
  p.y = -50;  // hit box rows -43 to -31, which a block at -40 reaches
  p.blocks[0].yMilli = 481000;
  // The new x equals the balloon's, so the touch depends on the new row alone.
  Kit().random.Queue({100});
  UpdateBlocks(p);
  EXPECT_EQ(p.blocks[0].yMilli, -40000);
  EXPECT_EQ(p.crashed, 1);
}

}  // namespace
