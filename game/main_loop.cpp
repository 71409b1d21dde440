#include "game/input.h"
#include "game/scenes.h"
#include "kit/kit.h"

namespace {

// A scene change takes effect from the next pass; sceneFrame 0 keeps that pass from running the init.
void RunPass(std::int32_t& scene, std::int32_t& sceneFrame, TitleState& title, PlayState& play) {
  if (scene == kTitleScene) {
    if (sceneFrame == 1) {
      TitleInit(title);
    }
    const std::uint8_t start = TitleUpdate(title);
    TitleDraw(title);
    if (start == 1) {
      scene = kPlayScene;
      sceneFrame = 0;
    }
  } else {
    if (sceneFrame == 1) {
      PlayInit(play);
    }
    if (PlayStep(play) == 1) {
      scene = kTitleScene;
      sceneFrame = 0;
    }
    PlayStep(play);  // its request is never acted on
  }
}

}  // namespace

int StartGame(GameRecords& game) {
  ChangeWindowMode(kWindowed);
  SetScreenMode(kScreenWidth, kScreenHeight, kColorBits, kRefreshRate);
  SetWindowTitle(kWindowTitle);
  if (InitializeRuntime() == -1) {
    return -1;
  }

  TitleState& title = game.title;
  PlayState& play = game.play;
  SetFinishedRun(play);

  SelectDrawTarget(kBackBuffer);
  // The first three keep the default black key; the title's logo and the play scene's images use white.
  title.bgImage = LoadImageFile("./graph/bg_title.png", 0);
  title.balloonImage = LoadImageFile("./graph/balloon.png", 0);
  title.textImage = LoadImageFile("./graph/moji.png", 0);
  SetColorKey(255, 255, 255);
  title.logoImage = LoadImageFile("./graph/logo.bmp", 0);
  play.bgImage = LoadImageFile("./graph/bg.png", 0);
  play.balloonImage = LoadImageFile("./graph/balloon.png", 0);
  play.blockImage = LoadImageFile("./graph/block.png", 0);
  play.textImage = LoadImageFile("./graph/moji.png", 0);

  game.scene = kTitleScene;
  game.sceneFrame = 0;
  return 0;
}

bool RunFrame(GameRecords& game) {
  if (IsKeyDown(kKeyEscape) != 0) {
    return false;
  }
  // Only sceneFrame == 1 matters, so it stops at 2 rather than growing without bound.
  if (game.sceneFrame < 2) {
    ++game.sceneFrame;
  }
  // Confirm held fast-forwards: up to three passes, each followed by its own read.
  std::int32_t passes = 0;
  do {
    RunPass(game.scene, game.sceneFrame, game.title, game.play);
    ++passes;
  } while (ConfirmDown() && passes < kMaxPasses);
  PresentFrame();
  return PumpMessages() == 0;
}

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  GameRecords game{};
  if (StartGame(game) == -1) {
    return -1;
  }
  if (PumpMessages() == 0) {
    while (RunFrame(game)) {
    }
  }
  ShutdownRuntime();
  return 0;
}
