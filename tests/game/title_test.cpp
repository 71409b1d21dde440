// The title scene: its start values, the confirm edge, the three motions and its six draws.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "game/scenes.h"
#include "tests/game/recording_kit.h"

namespace {

using Runs = std::vector<std::pair<int, int>>;  // (value, calls in a row)

// Fills the record with a non-zero pattern, so a field that TitleInit leaves unset shows up in the
// checks. The handles are set after the fill and differ from one another, so a draw with the wrong
// image is caught; -1 is what a failed load returns.
TitleState Garbage() {
  TitleState t;
  std::memset(&t, 0x5A, sizeof t);
  t.bgImage = 1;
  t.balloonImage = -1;
  t.textImage = 3;
  t.logoImage = 4;
  return t;
}

TitleState Started() {
  TitleState t = Garbage();
  // Uses up one input read. With nothing scripted that read is 0, so the scene starts with confirm
  // up.
  TitleInit(t);
  return t;
}

// Runs `calls` moving steps and encodes what `field` reads after each as runs.
template <typename Field>
Runs Trace(TitleState& t, int calls, Field field) {
  // Encodes the values as they stand after each call, leaving out the one before the first: 67,
  // 67, 66 becomes {67, 2}, {66, 1}. The record keeps its state, so a second trace goes on where
  // the first stopped. Confirm must not be freshly pressed, since each call is expected to return
  // 0.
  Runs runs;
  for (int i = 0; i < calls; ++i) {
    EXPECT_EQ(TitleUpdate(t), 0);
    const int v = field(t);
    if (!runs.empty() && runs.back().first == v) {
      ++runs.back().second;
    } else {
      runs.push_back({v, 1});
    }
  }
  return runs;
}

// Gathers the moving fields into one comparable value. confirmHeld is left out because it may
// change while the motion stands still.
std::array<std::int32_t, 9> Motion(const TitleState& t) {
  return {t.logoX,     t.logoXMilli, t.logoVX,        t.logoY,    t.logoYMilli,
          t.logoVY,    t.cursorBob,  t.cursorBobMilli, t.cursorBobVel};
}

class TitleTest : public KitTest {};

TEST_F(TitleTest, InitSetsStartValuesSamplesConfirmAndKeepsHandles) {
  for (const int mask : {0, kInputConfirm, kInputConfirm | kInputLeft, kInputLeft | kInputRight}) {
    SCOPED_TRACE(mask);
    // The loop runs inside one test, so calls of the previous mask would otherwise still be
    // listed.
    Kit().Reset();
    Kit().input.Queue({mask});
    TitleState t = Garbage();
    TitleInit(t);
    EXPECT_TRUE(SameCalls({kReadInput}, Kit().calls));
    EXPECT_EQ(t.logoXMilli, 68000);
    EXPECT_EQ(t.logoX, 68);
    EXPECT_EQ(t.logoYMilli, 46000);
    EXPECT_EQ(t.logoY, 46);
    EXPECT_EQ(t.logoVX, 0);
    EXPECT_EQ(t.logoVY, 0);
    EXPECT_EQ(t.cursorBobMilli, -2000);
    EXPECT_EQ(t.cursorBob, -2);
    EXPECT_EQ(t.cursorBobVel, 0);
    // A press that is already down when the scene starts counts as held, so it can't start a run
    // until it has been released.
    EXPECT_EQ(t.confirmHeld, (mask & kInputConfirm) != 0 ? 1 : 0);
    EXPECT_EQ(t.bgImage, 1);
    EXPECT_EQ(t.balloonImage, -1);
    EXPECT_EQ(t.textImage, 3);
    EXPECT_EQ(t.logoImage, 4);
  }
}

TEST_F(TitleTest, ConfirmEdgeStartsARunAndFreezesTheMotion) {
  struct Case {
    int mask;
    std::uint8_t heldBefore;
    std::uint8_t result;
    std::uint8_t heldAfter;
  };
  const Case cases[] = {
      {kInputConfirm, 0, 1, 1},
      {kInputConfirm | kInputLeft | kInputRight, 0, 1, 1},
      {kInputConfirm, 1, 0, 1},
      {0, 1, 0, 0},
      {0, 0, 0, 0},
      {kInputLeft | kInputRight | 0x01, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " held " << int(c.heldBefore));
    TitleState t = Started();
    TitleUpdate(t);  // away from the start values, mid-motion
    // Set after the warm-up step, because that step's own read overwrites confirmHeld.
    t.confirmHeld = c.heldBefore;
    const auto before = Motion(t);
    Kit().Reset();
    Kit().input.Queue({c.mask});
    EXPECT_EQ(TitleUpdate(t), c.result);
    EXPECT_TRUE(SameCalls({kReadInput}, Kit().calls));
    EXPECT_EQ(t.confirmHeld, c.heldAfter);
    // A fresh press returns before any motion, so the nine values stay equal; every other case
    // must change at least one.
    EXPECT_EQ(Motion(t) == before, c.result == 1) << "the motion moves exactly when no run starts";
  }
}

TEST_F(TitleTest, HeldPressStartsOnceUntilReleased) {
  TitleState t = Started();
  const int on = kInputConfirm;
  // Call 1 is a fresh press, calls 2 and 3 find it held, call 4 reads it up, and call 5 is fresh
  // again.
  const int masks[] = {on, on, on, 0, on, on};
  const std::uint8_t results[] = {1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) {
    Kit().input.Queue({masks[i]});
    EXPECT_EQ(TitleUpdate(t), results[i]) << "call " << i + 1;
  }
}

TEST_F(TitleTest, VelocitiesChangeOnlyOutsideTheirBands) {
  struct Case {
    const char* what;
    std::int32_t TitleState::*pixel;
    std::int32_t TitleState::*milli;
    std::int32_t TitleState::*velocity;
    int pixelValue;
    int velocityAfter;  // from a velocity of 10 (the logo's drift is set, not changed)
  };
  // The drift is set to 25 at 60 and to -25 at 68, and kept in between. The swing gains 2 above
  // row 50, loses 2 below it and keeps its speed on it. The cursor is uneven: it gains 2 under 0
  // but loses only 1 over 0.
  const Case cases[] = {
      {"logo x 60", &TitleState::logoX, &TitleState::logoXMilli, &TitleState::logoVX, 60, 25},
      {"logo x 61", &TitleState::logoX, &TitleState::logoXMilli, &TitleState::logoVX, 61, 10},
      {"logo x 67", &TitleState::logoX, &TitleState::logoXMilli, &TitleState::logoVX, 67, 10},
      {"logo x 68", &TitleState::logoX, &TitleState::logoXMilli, &TitleState::logoVX, 68, -25},
      {"logo y 49", &TitleState::logoY, &TitleState::logoYMilli, &TitleState::logoVY, 49, 12},
      {"logo y 50", &TitleState::logoY, &TitleState::logoYMilli, &TitleState::logoVY, 50, 10},
      {"logo y 51", &TitleState::logoY, &TitleState::logoYMilli, &TitleState::logoVY, 51, 8},
      {"cursor -1", &TitleState::cursorBob, &TitleState::cursorBobMilli,
       &TitleState::cursorBobVel, -1, 12},
      {"cursor 0", &TitleState::cursorBob, &TitleState::cursorBobMilli,
       &TitleState::cursorBobVel, 0, 10},
      {"cursor 1", &TitleState::cursorBob, &TitleState::cursorBobMilli,
       &TitleState::cursorBobVel, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleState t = Started();
    t.confirmHeld = 0;
    t.*c.pixel = c.pixelValue;
    // Shows that the pixel field decides, not the fine position: for cursor -1 this gives -500,
    // which would truncate to 0 and leave the speed at 10, yet 12 is expected.
    t.*c.milli = c.pixelValue * 1000 + 500;
    t.*c.velocity = 10;
    TitleUpdate(t);
    EXPECT_EQ(t.*c.velocity, c.velocityAfter);
    EXPECT_EQ(t.*c.milli, c.pixelValue * 1000 + 500 + c.velocityAfter);
  }
}

TEST_F(TitleTest, FirstMovingStepFromTheStartValues) {
  TitleState t = Started();
  EXPECT_EQ(TitleUpdate(t), 0);
  // At x 68 the drift turns to -25 before the move, so the first step is already 68000 - 25.
  EXPECT_EQ(t.logoXMilli, 67975);
  EXPECT_EQ(t.logoX, 67);
  EXPECT_EQ(t.logoVX, -25);
  EXPECT_EQ(t.logoYMilli, 46002);
  EXPECT_EQ(t.logoY, 46);
  EXPECT_EQ(t.logoVY, 2);
  EXPECT_EQ(t.cursorBobMilli, -1998);
  EXPECT_EQ(t.cursorBob, -1);  // truncated toward zero, not down to -2
  EXPECT_EQ(t.cursorBobVel, 2);
}

TEST_F(TitleTest, LogoDriftCycleOf562Calls) {
  TitleState t = Started();
  Runs expected;
  // At 25 a call a pixel lasts 1000 / 25 = 40 calls, here 67975 down to 67000. Call 281 reaches
  // 60975, which reads as 60 and turns the drift, so call 282 is back at 61000. The other end is
  // also touched for one call, and the cycle is 2 * (7 * 40 + 1) = 562.
  for (int x = 67; x >= 61; --x) expected.push_back({x, 40});
  expected.push_back({60, 1});
  for (int x = 61; x <= 67; ++x) expected.push_back({x, 40});
  expected.push_back({68, 1});
  EXPECT_EQ(Trace(t, 562, [](const TitleState& s) { return s.logoX; }), expected);
  EXPECT_EQ(t.logoXMilli, 68000);
  EXPECT_EQ(Trace(t, 1, [](const TitleState& s) { return s.logoXMilli; }), (Runs{{67975, 1}}));
}

TEST_F(TitleTest, LogoSwingCycleOf268Calls) {
  TitleState t = Started();
  // The way back mirrors the way out, except that the last run has two more calls: both end on
  // 46000, the start position, which the first run doesn't count.
  const Runs expected = {{46, 31}, {47, 13}, {48, 10}, {49, 8}, {50, 8},  {51, 9},
                         {52, 10}, {53, 13}, {54, 62}, {53, 13}, {52, 10}, {51, 9},
                         {50, 8},  {49, 8},  {48, 10}, {47, 13}, {46, 33}};
  int lowest = 0;
  int vMin = 0, vMax = 0;
  EXPECT_EQ(Trace(t, 268,
                  [&](const TitleState& s) {
                    // Rows grow downward, so the lowest point on the screen is the largest value.
                    lowest = std::max(lowest, s.logoYMilli);
                    vMin = std::min(vMin, s.logoVY);
                    vMax = std::max(vMax, s.logoVY);
                    return s.logoY;
                  }),
            expected);
  EXPECT_EQ(lowest, 54946);
  EXPECT_EQ(vMin, -126);
  // The start and the 62 calls that end on rows 46 to 49 each lead to a gain of 2: 63 * 2 = 126.
  EXPECT_EQ(vMax, 126);
  EXPECT_EQ(t.logoYMilli, 46000);
  EXPECT_EQ(t.logoY, 46);
  EXPECT_EQ(t.logoVY, 0);
}

TEST_F(TitleTest, CursorBobCycleOf254Calls) {
  TitleState t = Started();
  // Truncation toward zero makes pixel 0 cover -999 to 999, nearly two pixels' worth, which the
  // cursor crosses at a steady 64 in 31 calls.
  const Runs expected = {{-1, 31}, {0, 31}, {1, 18}, {2, 35}, {3, 22},
                         {2, 35},  {1, 18}, {0, 31}, {-1, 31}, {-2, 2}};
  std::vector<int> milli;
  int vMin = 0, vMax = 0;
  EXPECT_EQ(Trace(t, 254,
                  [&](const TitleState& s) {
                    milli.push_back(s.cursorBobMilli);
                    vMin = std::min(vMin, s.cursorBobVel);
                    vMax = std::max(vMax, s.cursorBobVel);
                    return s.cursorBob;
                  }),
            expected);
  // Index 125 is call 126. The speed is 1 there and 0 in call 127, so both end on the same value.
  EXPECT_EQ(milli[125], 3056);  // the lowest point, after calls 126 and 127
  EXPECT_EQ(milli[126], 3056);
  EXPECT_EQ(*std::max_element(milli.begin(), milli.end()), 3056);
  EXPECT_EQ(vMin, -64);
  // The start at -2 and the 31 calls that end on -1 each lead to a gain of 2: 32 * 2 = 64. The
  // slower loss of 1 then takes 64 calls to bring it to rest.
  EXPECT_EQ(vMax, 64);
  EXPECT_EQ(t.cursorBobMilli, -2000);
  EXPECT_EQ(t.cursorBob, -2);
  EXPECT_EQ(t.cursorBobVel, 0);
}

TEST_F(TitleTest, DrawsTheSixPartsInOrder) {
  struct Case {
    int logoX, logoY, bob, logoImage;
  };
  // The last case is partly off the screen and has no logo image: position and handle -1 must
  // reach the draw call unchanged.
  for (const Case c : {Case{68, 46, 0, 4}, Case{60, 54, -2, 4}, Case{-30, 470, 3, -1}}) {
    SCOPED_TRACE(c.bob);
    TitleState t = Started();
    t.logoX = c.logoX;
    t.logoY = c.logoY;
    t.cursorBob = c.bob;
    t.logoImage = c.logoImage;
    // Drops the input read made by TitleInit, so the list below also shows that drawing reads no
    // input.
    Kit().Reset();
    TitleDraw(t);
    EXPECT_TRUE(SameCalls({DrawImageCall(0, 0, 1, 1), DrawImageCall(c.logoX, c.logoY, c.logoImage, 1),
                           DrawRegionCall(260, 280, 0, 32, 256, 16, 3, 1),
                           DrawRegionCall(260, 330, 0, 48, 256, 16, 3, 1),
                           DrawRegionCall(260, 380, 0, 64, 256, 16, 3, 1),
                           DrawImageCall(225, 270 + c.bob, -1, 1)},
                          Kit().calls));
  }
}

}  // namespace
