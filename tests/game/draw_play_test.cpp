// The play screen: background scroll, draw order and the score display.
#include <string>
#include <vector>

#include "game/scenes.h"
#include "tests/game/recording_kit.h"

namespace {

PlayState Screen() {
  PlayState p = PlayRecordWithHandles();
  p.x = 304;
  p.y = 361;
  // Blocks stand 70 pixels apart, each 60 rows above the last (block 3 at 210, -220), so no two
  // draws look alike and a swapped order shows.
  for (int i = 0; i < kBlockCount; ++i) p.blocks[i] = {i * 70, -40000 - 60000 * i};
  return p;
}

// The result refers to the recorder's own list, which the next call resets and fills again, so
// read it before drawing another score.
const std::vector<std::string>& DrawnAtScore(int score) {
  Kit().Reset();
  PlayState p = Screen();
  p.score = score;
  DrawPlay(p);
  return Kit().calls;
}

class DrawPlayTest : public KitTest {};

TEST_F(DrawPlayTest, BackgroundClimbsWithTheScore) {
  struct Case {
    int score, row;
  };
  // The rows fit a climb of 1470 rows over 100000 points plus 50 more over the first 1000, each
  // part rounded down: 980 gives 1470 - 14 + 1 = 1457, 981 gives 1470 - 14 + 0 = 1456. From 100000
  // on the row stays 0.
  const Case cases[] = {{0, 1520},     {20, 1519},    {100, 1514},   {980, 1457},
                        {981, 1456},   {999, 1456},   {1000, 1456},  {10000, 1323},
                        {50000, 735},  {99999, 1},    {100000, 0},   {100001, 0},
                        {2147483647, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    const std::vector<std::string>& calls = DrawnAtScore(c.score);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), DrawRegionCall(0, 0, 0, c.row, 640, 480, kBg, 0));
  }
}

TEST_F(DrawPlayTest, DrawsEverythingInOrder) {
  for (const std::uint8_t crashed : {0, 1}) {
    SCOPED_TRACE(int(crashed));
    Kit().Reset();
    PlayState p = Screen();
    p.crashed = crashed;
    // Division by 1000 cuts toward zero, so -999 gives row 0, not -1, and 470500 gives 470.
    p.blocks[1].yMilli = -999;  // drawn at row 0
    p.blocks[2].yMilli = 470500;
    DrawPlay(p);
    std::vector<std::string> expected = {DrawRegionCall(0, 0, 0, 1520, 640, 480, kBg, 0),
                                         DrawImageCall(0, -40, kBlock, 1),
                                         DrawImageCall(70, 0, kBlock, 1),
                                         DrawImageCall(140, 470, kBlock, 1)};
    for (int i = 3; i < kBlockCount; ++i) {
      expected.push_back(DrawImageCall(i * 70, (-40000 - 60000 * i) / 1000, kBlock, 1));
    }
    if (crashed == 0) expected.push_back(DrawImageCall(304, 361, kBalloon, 1));
    expected.push_back(DrawRegionCall(400, 5, 48, 16, 256, 16, kText, 1));
    // At score 0 all seven positions show the blank at sheet column 160; the glyph after them
    // comes from column 176.
    for (int x = 500; x <= 596; x += 16) expected.push_back(DrawRegionCall(x, 5, 160, 0, 16, 16, kText, 1));
    expected.push_back(DrawRegionCall(612, 5, 176, 0, 16, 16, kText, 1));
    EXPECT_TRUE(SameCalls(expected, Kit().calls));
  }
}

TEST_F(DrawPlayTest, ScoreShowsTensAndUpWithoutLeadingZeros) {
  struct Case {
    int score;
    const char* shown;  // the seven positions, '-' for the blank glyph
  };
  // The units are dropped and the last seven digits of the rest are shown: 2147483647 becomes
  // 214748364, then 4748364. Zeros stay when a higher digit exists, as in 100000000.
  const Case cases[] = {
      {0, "-------"},         {9, "-------"},         {10, "------1"},
      {100, "-----10"},       {1234567, "-123456"},   {99999999, "9999999"},
      {100000000, "0000000"}, {2147483647, "4748364"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    const std::vector<std::string>& calls = DrawnAtScore(c.score);
    std::vector<std::string> expected;
    for (int i = 0; i < 7; ++i) {
      const int sheetX = c.shown[i] == '-' ? 160 : 16 * (c.shown[i] - '0');
      expected.push_back(DrawRegionCall(500 + 16 * i, 5, sheetX, 0, 16, 16, kText, 1));
    }
    // Background, eight blocks, balloon, label, seven positions and the closing glyph make 19. The
    // range below takes the seven and leaves out the closing glyph; the check also keeps its
    // iterators inside the list.
    ASSERT_EQ(calls.size(), 19u);
    EXPECT_TRUE(SameCalls(expected, {calls.end() - 8, calls.end() - 1}));
  }
}

TEST_F(DrawPlayTest, DigitGlyphsAndTheBlankForAnythingElse) {
  struct Case {
    int digit, sheetX;
  };
  // The lowest int is written as a subtraction because 2147483648 does not fit an int literal.
  const Case cases[] = {{0, 0},   {1, 16},  {2, 32},   {3, 48},  {4, 64},  {5, 80},  {6, 96},
                        {7, 112}, {8, 128}, {9, 144}, {10, 160}, {-1, 160}, {-2147483647 - 1, 160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digit);
    Kit().Reset();
    DrawDigit(548, c.digit, Screen());
    EXPECT_TRUE(SameCalls({DrawRegionCall(548, 5, c.sheetX, 0, 16, 16, kText, 1)}, Kit().calls));
  }
}

}  // namespace
