// Every tuning value of the game, in one place. Positions and speeds are in
// milli-pixels (thousandths of a pixel) unless the name says otherwise.
#pragma once

#include <cstdint>

// Kit settings and input.
inline constexpr int kWindowed = 1;
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kColorBits = 16;
inline constexpr int kRefreshRate = 60;
inline constexpr const char* kWindowTitle = "Altivane Ver0.3";
inline constexpr int kBackBuffer = -2;
inline constexpr int kKeyEscape = 1;
inline constexpr int kInputSource = 0x1001;  // keyboard and first joypad
inline constexpr int kInputLeft = 0x02;
inline constexpr int kInputRight = 0x04;
inline constexpr int kInputConfirm = 0x20;

inline constexpr std::int32_t kMilli = 1000;

// Frame loop.
inline constexpr std::int32_t kTitleScene = 0;
inline constexpr std::int32_t kPlayScene = 1;
inline constexpr std::int32_t kMaxPasses = 3;

// Title scene.
inline constexpr std::int32_t kLogoStartXMilli = 68000;
inline constexpr std::int32_t kLogoStartYMilli = 46000;
inline constexpr std::int32_t kCursorStartMilli = -2000;
inline constexpr std::int32_t kLogoLeftTurn = 61;   // logoX below this turns right
inline constexpr std::int32_t kLogoRightTurn = 67;  // logoX above this turns left
inline constexpr std::int32_t kLogoDrift = 25;
inline constexpr std::int32_t kLogoSwingRow = 50;
inline constexpr std::int32_t kLogoSwingPull = 2;
inline constexpr std::int32_t kCursorPullDown = 2;  // while above the rest row
inline constexpr std::int32_t kCursorPullUp = 1;    // while below it
inline constexpr std::int32_t kTitleRowX = 260;
inline constexpr std::int32_t kTitleRowY[] = {280, 330, 380};
inline constexpr std::int32_t kTitleRowSheetY[] = {32, 48, 64};
inline constexpr std::int32_t kCursorX = 225;
inline constexpr std::int32_t kCursorRestY = 270;

// Play scene: the balloon.
inline constexpr std::int32_t kBalloonStartXMilli = 304000;
inline constexpr std::int32_t kBalloonStartYMilli = 362000;
inline constexpr std::int32_t kSteerAccel = 5;
inline constexpr std::int32_t kMaxSteerSpeed = 660;
inline constexpr std::int32_t kBalloonMaxXMilli = 608000;  // 640 less the balloon's 32 pixels
inline constexpr std::int32_t kBobRestRow = 360;
inline constexpr std::int32_t kBobPull = 1;

// Play scene: blocks, score and speed.
inline constexpr std::int32_t kBlockCount = 8;
inline constexpr std::int32_t kBlockMaxX = 608;
inline constexpr std::int32_t kBlockTopMilli = -40000;  // where block 0 starts and every block respawns
inline constexpr std::int32_t kBlockGapMilli = 60000;
inline constexpr std::int32_t kBlockLeaveRow = 480;  // a top below this row has left the screen
inline constexpr std::int32_t kBlockSize = 32;
inline constexpr std::int32_t kHitLeft = 9;  // the balloon's hit box within its picture
inline constexpr std::int32_t kHitTop = 7;
inline constexpr std::int32_t kHitWidth = 14;
inline constexpr std::int32_t kHitHeight = 13;
inline constexpr std::int32_t kStartSpeed = 300;
inline constexpr std::int32_t kSpeedUp = 21;
inline constexpr std::int32_t kMaxSpeed = 3000;
inline constexpr std::int32_t kSpeedUpEvery = 1000;  // points
inline constexpr std::int32_t kBlockPoints = 100;
inline constexpr std::int32_t kStepPoints = 1;

// Play scene: the crash screen.
inline constexpr std::int32_t kCrashDrop = 2;           // pixels per step
inline constexpr std::int32_t kCrashDropLimit = 100000;  // far below the screen; y stops there
inline constexpr std::int32_t kStripTop = 26;  // the balloon's bottom strip
inline constexpr std::int32_t kStripWidth = 32;
inline constexpr std::int32_t kStripHeight = 6;
inline constexpr std::int32_t kMessageX = 250;
inline constexpr std::int32_t kMessageY = 300;

// Play scene: the screen.
inline constexpr std::int32_t kBgTopScore = 100000;  // the picture's top row is reached here
inline constexpr std::int32_t kBgRows = 1470;        // rows scrolled over scores 0 to kBgTopScore
inline constexpr std::int32_t kBgLeadScore = 1000;   // below it the view starts lower
inline constexpr std::int32_t kBgLeadDivisor = 20;
inline constexpr std::int32_t kScoreLabelX = 400;
inline constexpr std::int32_t kScoreY = 5;
inline constexpr std::int32_t kDigitsX = 500;
inline constexpr std::int32_t kDigitPositions = 7;  // 10^7 down to 10^1
inline constexpr std::int32_t kClosingX = 612;

// Text sheet layout.
inline constexpr std::int32_t kGlyph = 16;
inline constexpr std::int32_t kBlankGlyphX = 160;
inline constexpr std::int32_t kClosingGlyphX = 176;
inline constexpr std::int32_t kRowWidth = 256;
inline constexpr std::int32_t kScoreLabelSheetX = 48;
inline constexpr std::int32_t kScoreLabelSheetY = 16;
inline constexpr std::int32_t kMessageSheetY = 96;
