/*
 * Paints one frame of play into the back buffer, reading PlayState without changing it. The order
 * is back to front, since later draws cover earlier ones: opaque background, then keyed blocks,
 * balloon and score row.
 */
#include "game/scenes.h"
#include "kit/kit.h"

namespace {

// The view climbs the picture as the score grows, and starts a little lower.
std::int32_t BackgroundRow(std::int32_t score) {
  if (score > kBgTopScore) {
    return 0;
  }
  const std::int32_t lead = score < kBgLeadScore ? (kBgLeadScore - score) / kBgLeadDivisor : 0;
  // Multiplying first matters: score / kBgTopScore alone would be 0 in integer division until the
  // top score.
  return kBgRows - (score * kBgRows) / kBgTopScore + lead;
}

void DrawGlyph(std::int32_t x, std::int32_t sheetX, std::int32_t image) {
  DrawImageRegion(x, kScoreY, sheetX, 0, kGlyph, kGlyph, image, 1, 0);
}

}  // namespace

void DrawPlay(const PlayState& play) {
  DrawImageRegion(0, 0, 0, BackgroundRow(play.score), kScreenWidth, kScreenHeight, play.bgImage, 0,
                  0);
  for (const Block& block : play.blocks) {
    DrawImage(block.x, block.yMilli / kMilli, play.blockImage, 1);
  }
  if (play.crashed == 0) {
    DrawImage(play.x, play.y, play.balloonImage, 1);
  }
  DrawImageRegion(kScoreLabelX, kScoreY, kScoreLabelSheetX, kScoreLabelSheetY, kRowWidth, kGlyph,
                  play.textImage, 1, 0);
  // Seven positions for 10^7 down to 10^1; the ones digit's place holds the closing glyph.
  std::int32_t power = 10000000;
  for (std::int32_t position = 0; position < kDigitPositions; ++position, power /= 10) {
    const std::int32_t x = kDigitsX + kGlyph * position;
    const std::int32_t q = play.score / power;
    // Testing the whole quotient blanks leading zeros but keeps inner ones: score 10250 gives q =
    // 10 at 1000, so a 0 is drawn.
    if (q == 0) {
      DrawGlyph(x, kBlankGlyphX, play.textImage);
    } else {
      DrawDigit(x, q % 10, play);
    }
  }
  DrawGlyph(kClosingX, kClosingGlyphX, play.textImage);
}

void DrawDigit(std::int32_t x, std::int32_t digit, const PlayState& play) {
  // A negative score yields negative remainders, which become blanks instead of sheet columns left
  // of the image.
  const std::int32_t sheetX = digit >= 0 && digit <= 9 ? kGlyph * digit : kBlankGlyphX;
  DrawGlyph(x, sheetX, play.textImage);
}
