/*
 * Advances and draws one run of a balloon dodging falling blocks, all held in a PlayState.
 * PlayInit resets the run, then each PlayStep steers, moves the blocks, draws and scores. A hit
 * sets crashed, which stops steering and scoring while the blocks keep falling, until a new
 * confirm press makes PlayStep return 1.
 */
#include <limits>

#include "game/input.h"
#include "game/motion.h"
#include "game/scenes.h"
#include "kit/kit.h"

namespace {

// Saturates instead of overflowing; only an endless run could get there.
void AddPoints(PlayState& play, std::int32_t points) {
  // Comparing against the maximum less points keeps the test itself from overflowing.
  constexpr std::int32_t kMaxScore = std::numeric_limits<std::int32_t>::max();
  play.score = play.score > kMaxScore - points ? kMaxScore : play.score + points;
}

void SpeedUp(PlayState& play) {
  play.speed += kSpeedUp;
  if (play.speed > kMaxSpeed) {
    play.speed = kMaxSpeed;
  }
}

bool Touches(const PlayState& play, const Block& block) {
  const std::int32_t top = block.yMilli / kMilli;
  // Strict comparisons, so edges that merely meet do not count: with play.y at 360, block tops 336
  // to 379 overlap vertically.
  return top < play.y + kHitTop + kHitHeight && top + kBlockSize > play.y + kHitTop &&
         block.x < play.x + kHitLeft + kHitWidth && block.x + kBlockSize > play.x + kHitLeft;
}

// The balloon at its starting place and the blocks stacked above the screen, block 0 lowest.
void PlaceAtStart(PlayState& play) {
  play.xMilli = kBalloonStartXMilli;
  play.yMilli = kBalloonStartYMilli;
  play.x = kBalloonStartXMilli / kMilli;
  play.y = kBalloonStartYMilli / kMilli;
  play.speed = kStartSpeed;
  std::int32_t yMilli = kBlockTopMilli;
  for (Block& block : play.blocks) {
    block.yMilli = yMilli;
    yMilli -= kBlockGapMilli;
  }
}

}  // namespace

// A fast-forward pass can run PlayStep before PlayInit; crashed keeps it from scoring, and
// confirmHeld keeps the held button from returning to the title.
void SetFinishedRun(PlayState& play) {
  PlaceAtStart(play);
  play.crashed = 1;
  play.confirmHeld = 1;
}

void PlayInit(PlayState& play) {
  PlaceAtStart(play);
  play.vx = 0;
  play.vy = 0;
  play.score = 0;
  play.crashed = 0;
  for (Block& block : play.blocks) {
    block.x = RandomUpTo(kBlockMaxX);  // block 0 takes the first value
  }
}

void SteerBalloon(PlayState& play) {
  // Two separate reads: the left test never sees the mask of the right test.
  if ((ReadInputMask(kInputSource) & kInputRight) != 0 && play.vx < kMaxSteerSpeed) {
    play.vx += kSteerAccel;
  }
  if ((ReadInputMask(kInputSource) & kInputLeft) != 0 && play.vx > -kMaxSteerSpeed) {
    play.vx -= kSteerAccel;
  }
  play.xMilli += play.vx;
  if (play.xMilli > kBalloonMaxXMilli) {
    play.xMilli = kBalloonMaxXMilli;
    // Dropping the speed lets the balloon leave the edge at once when steered back.
    play.vx = 0;
  } else if (play.xMilli < 0) {
    play.xMilli = 0;
    play.vx = 0;
  }
  play.x = play.xMilli / kMilli;

  PullTowardRow(play.y, play.yMilli, play.vy, kBobRestRow, kBobPull, kBobPull);
}

void UpdateBlocks(PlayState& play) {
  for (Block& block : play.blocks) {
    block.yMilli += play.speed;
    if (block.yMilli / kMilli > kBlockLeaveRow) {
      block.x = RandomUpTo(kBlockMaxX);
      block.yMilli = kBlockTopMilli;
      if (play.crashed == 0) {
        AddPoints(play, kBlockPoints);
        // 100 points reach or pass a thousand exactly when the remainder falls below 100.
        if (play.score % kSpeedUpEvery < kBlockPoints) {
          SpeedUp(play);
        }
      }
    }
    if (Touches(play, block)) {
      // Set inside the loop, so blocks after this one earn no points in the same step.
      play.crashed = 1;
    }
  }
}

std::uint8_t PlayStep(PlayState& play) {
  std::uint8_t backToTitle = 0;
  if (play.crashed == 0) {
    SteerBalloon(play);
  }
  UpdateBlocks(play);
  DrawPlay(play);
  if (play.crashed == 1) {
    if (play.y < kCrashDropLimit) {
      // Only the pixel copy falls; yMilli stays put until the next PlaceAtStart.
      play.y += kCrashDrop;
    }
    DrawImageRegion(play.x, play.y + kStripTop, 0, kStripTop, kStripWidth, kStripHeight,
                    play.balloonImage, 1, 0);
    DrawImageRegion(kMessageX, kMessageY, 0, kMessageSheetY, kRowWidth, kGlyph, play.textImage,
                    1, 0);
    if (ConfirmDown() && play.confirmHeld == 0) {
      backToTitle = 1;
    }
  } else {
    AddPoints(play, kStepPoints);
    // Steps add one point, so they hit each thousand exactly: 999 becomes 1000 here, while a
    // block's 950 to 1050 was handled in UpdateBlocks.
    if (play.score % kSpeedUpEvery == 0) {
      SpeedUp(play);
    }
  }
  // Stored after the test above, so a button held through the crash must be released for a step
  // first.
  play.confirmHeld = ConfirmDown() ? 1 : 0;
  return backToTitle;
}
