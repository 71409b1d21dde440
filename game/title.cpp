#include "game/input.h"
#include "game/motion.h"
#include "game/scenes.h"
#include "kit/kit.h"

void TitleInit(TitleState& title) {
  title.logoXMilli = kLogoStartXMilli;
  title.logoX = kLogoStartXMilli / kMilli;
  title.logoYMilli = kLogoStartYMilli;
  title.logoY = kLogoStartYMilli / kMilli;
  title.logoVY = 0;
  title.logoVX = 0;
  title.cursorBob = kCursorStartMilli / kMilli;
  title.cursorBobMilli = kCursorStartMilli;
  title.cursorBobVel = 0;
  // A button already down as the visit begins must be released before it starts a run.
  title.confirmHeld = ConfirmDown() ? 1 : 0;
}

std::uint8_t TitleUpdate(TitleState& title) {
  const bool confirm = ConfirmDown();
  if (confirm && title.confirmHeld == 0) {
    title.confirmHeld = 1;
    return 1;
  }
  if (!confirm) {
    title.confirmHeld = 0;
  }

  if (title.logoX < kLogoLeftTurn) {
    title.logoVX = kLogoDrift;
  } else if (title.logoX > kLogoRightTurn) {
    title.logoVX = -kLogoDrift;
  }
  title.logoXMilli += title.logoVX;
  title.logoX = title.logoXMilli / kMilli;

  PullTowardRow(title.logoY, title.logoYMilli, title.logoVY, kLogoSwingRow, kLogoSwingPull,
                kLogoSwingPull);
  // The pull is unequal on purpose: the bob hangs lower than it rises.
  PullTowardRow(title.cursorBob, title.cursorBobMilli, title.cursorBobVel, 0, kCursorPullUp,
                kCursorPullDown);
  return 0;
}

void TitleDraw(const TitleState& title) {
  // Keyed, not opaque: where the background leaves pixels out the previous picture stays.
  DrawImage(0, 0, title.bgImage, 1);
  DrawImage(title.logoX, title.logoY, title.logoImage, 1);
  for (int row = 0; row < 3; ++row) {
    DrawImageRegion(kTitleRowX, kTitleRowY[row], 0, kTitleRowSheetY[row], kRowWidth, kGlyph,
                    title.textImage, 1, 0);
  }
  DrawImage(kCursorX, kCursorRestY + title.cursorBob, title.balloonImage, 1);
}
