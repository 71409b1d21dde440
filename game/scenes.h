// The two scene records and the operations that work on them. WinMain owns
// one of each record for the whole run; nothing here lives on the heap.
#pragma once

#include <array>
#include <cstdint>

#include "game/constants.h"

struct TitleState {
  std::int32_t cursorBob;       // pixels below row 270, negative is up
  std::int32_t cursorBobMilli;
  std::int32_t cursorBobVel;
  std::int32_t logoX;
  std::int32_t logoXMilli;
  std::int32_t logoVX;
  std::int32_t logoY;
  std::int32_t logoYMilli;
  std::int32_t logoVY;
  std::uint8_t confirmHeld;     // confirm bit as last sampled
  std::int32_t bgImage;
  std::int32_t balloonImage;
  std::int32_t textImage;
  std::int32_t logoImage;
};

struct Block {
  std::int32_t x;       // pixels, 0..608
  std::int32_t yMilli;  // the pixel y is worked out where it is used
};

struct PlayState {
  std::int32_t xMilli;
  std::int32_t yMilli;
  std::int32_t x;
  std::int32_t y;  // after a crash it drops on its own, away from yMilli
  std::int32_t vx;
  std::int32_t vy;
  std::int32_t score;
  std::int32_t speed;  // how far every block falls in one step
  std::uint8_t crashed;
  std::uint8_t confirmHeld;
  std::array<Block, kBlockCount> blocks;
  std::int32_t bgImage;
  std::int32_t balloonImage;
  std::int32_t blockImage;
  std::int32_t textImage;
};

// What WinMain owns for the whole run: both records and the scene switch.
struct GameRecords {
  TitleState title;
  PlayState play;
  std::int32_t scene;       // kTitleScene or kPlayScene
  std::int32_t sceneFrame;  // frames begun in this scene, held at 2 once past 1
};

// WinMain's steps, which tests also drive one frame at a time.
int StartGame(GameRecords& game);  // kit settings, start-up and the loads; -1 if the kit cannot start
bool RunFrame(GameRecords& game);  // one turn of the frame loop; false once the loop is left

void TitleInit(TitleState& title);
std::uint8_t TitleUpdate(TitleState& title);  // 1 on a fresh confirm press
void TitleDraw(const TitleState& title);

// Before the loop: a finished run at the starting place, so that the passes after the first
// start edge, which run before any PlayInit, stay in play as they do on every later start.
void SetFinishedRun(PlayState& play);
void PlayInit(PlayState& play);
std::uint8_t PlayStep(PlayState& play);  // 1 asks to go back to the title
void SteerBalloon(PlayState& play);
void UpdateBlocks(PlayState& play);
void DrawPlay(const PlayState& play);
void DrawDigit(std::int32_t x, std::int32_t digit, const PlayState& play);
