// Start-up, the frame loop, its passes and the scene switch, driven through WinMain.
#include <string>
#include <vector>

#include "game/scenes.h"
#include "kit/kit.h"
#include "tests/game/recording_kit.h"

namespace {

const std::vector<std::string> kStartUp = {
    "ChangeWindowMode(1)",
    "SetScreenMode(640, 480, 16, 60)",
    "SetWindowTitle(\"Altivane Ver0.3\")",
    "InitializeRuntime()",
    "SelectDrawTarget(-2)",
    "LoadImageFile(\"./graph/bg_title.png\", 0)",
    "LoadImageFile(\"./graph/balloon.png\", 0)",
    "LoadImageFile(\"./graph/moji.png\", 0)",
    "SetColorKey(255, 255, 255)",
    "LoadImageFile(\"./graph/logo.bmp\", 0)",
    "LoadImageFile(\"./graph/bg.png\", 0)",
    "LoadImageFile(\"./graph/balloon.png\", 0)",
    "LoadImageFile(\"./graph/block.png\", 0)",
    "LoadImageFile(\"./graph/moji.png\", 0)",
};

// Handles in load order: the title's background, balloon, text sheet and logo.
constexpr int kTitleBg = LoadHandle(0);
constexpr int kTitleBalloon = LoadHandle(1);
constexpr int kTitleText = LoadHandle(2);
constexpr int kLogo = LoadHandle(3);

int RunGame() { return WinMain(nullptr, nullptr, nullptr, 0); }

// The calls of one title pass: optional init read, the update's read, the six draws.
void AddTitlePass(std::vector<std::string>& out, bool init, int logoX, int logoY, int bob,
                  int balloon = kTitleBalloon) {
  if (init) out.push_back(kReadInput);
  out.push_back(kReadInput);
  out.push_back(DrawImageCall(0, 0, kTitleBg, 1));
  out.push_back(DrawImageCall(logoX, logoY, kLogo, 1));
  out.push_back(DrawRegionCall(260, 280, 0, 32, 256, 16, kTitleText, 1));
  out.push_back(DrawRegionCall(260, 330, 0, 48, 256, 16, kTitleText, 1));
  out.push_back(DrawRegionCall(260, 380, 0, 64, 256, 16, kTitleText, 1));
  out.push_back(DrawImageCall(225, 270 + bob, balloon, 1));
}

// Escape held from the start of the given frame (1 = the first).
void EscapeAtFrame(int frame) {
  Kit().keyDown.Use([frame] { return Kit().presents + 1 >= frame ? 1 : 0; });
}

class LoopTest : public KitTest {};

TEST_F(LoopTest, StartsUpInOrderAndShutsDownWhenClosedBeforeTheFirstFrame) {
  Kit().pump.Queue({-1});
  EXPECT_EQ(RunGame(), 0);
  std::vector<std::string> expected = kStartUp;
  expected.push_back("PumpMessages()");
  expected.push_back("ShutdownRuntime()");
  EXPECT_TRUE(SameCalls(expected, Kit().calls));
}

TEST_F(LoopTest, OnlyMinusOneFromInitializeRuntimeIsAFailure) {
  struct Case {
    int result;
    bool starts;
  };
  for (const Case c : {Case{-1, false}, Case{0, true}, Case{1, true}, Case{-2, true}}) {
    SCOPED_TRACE(c.result);
    Kit().Reset();
    Kit().initialize.Always(c.result);
    Kit().pump.Queue({-1});
    const int exitCode = RunGame();
    if (c.starts) {
      EXPECT_EQ(exitCode, 0);
      EXPECT_EQ(Kit().calls.size(), kStartUp.size() + 2);
    } else {
      EXPECT_EQ(exitCode, -1);
      EXPECT_TRUE(SameCalls({kStartUp.begin(), kStartUp.begin() + 4}, Kit().calls));
    }
  }
}

TEST_F(LoopTest, FirstFrameInitsTheTitleThenUpdatesAndDraws) {
  EscapeAtFrame(2);
  EXPECT_EQ(RunGame(), 0);
  std::vector<std::string> expected = {"IsKeyDown(1)"};
  AddTitlePass(expected, true, 67, 46, -1);
  expected.insert(expected.end(), {kReadInput, "PresentFrame()", "PumpMessages()"});
  EXPECT_TRUE(SameCalls(expected, Kit().CallsOfFrame(1)));
  // Escape is tested before anything of the frame: no pass and no present.
  EXPECT_TRUE(SameCalls({"IsKeyDown(1)", "ShutdownRuntime()"}, Kit().CallsOfFrame(2)));
}

TEST_F(LoopTest, WindowClosedEndsTheLoopAfterTheFramePresents) {
  Kit().pump.Queue({0, 0, -1});
  EXPECT_EQ(RunGame(), 0);
  EXPECT_EQ(Kit().presents, 2);
  const std::vector<std::string> lastFrame = Kit().CallsOfFrame(2);
  ASSERT_GE(lastFrame.size(), 3u);
  EXPECT_TRUE(SameCalls({"PresentFrame()", "PumpMessages()", "ShutdownRuntime()"},
                        {lastFrame.end() - 3, lastFrame.end()}));
}

TEST_F(LoopTest, ConfirmHeldThroughTheFirstFrameInitsInEveryPass) {
  Kit().input.Always(kInputConfirm);
  EscapeAtFrame(2);
  RunGame();
  std::vector<std::string> expected = {"IsKeyDown(1)"};
  for (int pass = 0; pass < 3; ++pass) {
    AddTitlePass(expected, true, 67, 46, -1);
    expected.push_back(kReadInput);
  }
  expected.insert(expected.end(), {"PresentFrame()", "PumpMessages()"});
  EXPECT_TRUE(SameCalls(expected, Kit().CallsOfFrame(1)));
}

TEST_F(LoopTest, ConfirmAfterEachPassRunsAnotherUpToThree) {
  struct Case {
    std::vector<int> reads;  // the second frame's reads: update, loop, update, loop, ...
    int passes;
  };
  const int on = kInputConfirm;
  const Case cases[] = {
      {{on, 0}, 1},
      {{0, 0}, 1},
      {{on, on, on, 0}, 2},
      {{on, on, on, on, on, on}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passes);
    Kit().Reset();
    // The first frame holds confirm, so confirmHeld is 1 and the title never starts a run.
    Kit().input.QueueRepeated(on, 9);
    for (int r : c.reads) Kit().input.Queue({r});
    EscapeAtFrame(3);
    RunGame();
    // Steps 2 to 4 of the visit all leave the logo at (67, 46) and the cursor at -1.
    std::vector<std::string> expected = {"IsKeyDown(1)"};
    for (int pass = 0; pass < c.passes; ++pass) {
      AddTitlePass(expected, false, 67, 46, -1);
      expected.push_back(kReadInput);
    }
    expected.insert(expected.end(), {"PresentFrame()", "PumpMessages()"});
    EXPECT_TRUE(SameCalls(expected, Kit().CallsOfFrame(2)));
  }
}

TEST_F(LoopTest, PassesAfterTheFirstStartEdgeRunPlayWithoutInitAndStayInPlay) {
  // Confirm goes down in frame 2 and stays down.
  Kit().input.Use([] { return Kit().presents >= 1 ? kInputConfirm : 0; });
  EscapeAtFrame(4);
  RunGame();

  const std::vector<std::string> edgeFrame = Kit().CallsOfFrame(2);
  EXPECT_TRUE(Only(edgeFrame, {"RandomUpTo"}).empty());
  EXPECT_EQ(Only(edgeFrame, {DrawImageCall(0, 0, kTitleBg, 1).c_str()}).size(), 1u);
  // Passes 2 and 3 take the crash branch on the starting place: the strip drops 2 a step.
  const int strip = LoadHandle(5);
  EXPECT_TRUE(SameCalls({DrawRegionCall(304, 390, 0, 26, 32, 6, strip, 1),
                         DrawRegionCall(304, 392, 0, 26, 32, 6, strip, 1),
                         DrawRegionCall(304, 394, 0, 26, 32, 6, strip, 1),
                         DrawRegionCall(304, 396, 0, 26, 32, 6, strip, 1)},
                        Only(edgeFrame, {"DrawImageRegion(304, "})));

  // The next frame starts the run in each of its three passes.
  const std::vector<std::string> startFrame = Kit().CallsOfFrame(3);
  EXPECT_EQ(Only(startFrame, {"RandomUpTo(608)"}).size(), 24u);
  EXPECT_TRUE(Only(startFrame, {"DrawImageRegion(250, 300"}).empty());
  EXPECT_TRUE(Only(startFrame, {DrawImageCall(0, 0, kTitleBg, 1).c_str()}).empty());
}

TEST_F(LoopTest, MissingImageHandleReachesTheDrawsOfBothScenes) {
  Kit().missingFiles = {"./graph/balloon.png"};
  Kit().input.Queue({0, 0, 0, kInputConfirm, 0});  // frame 1: init, update, loop; frame 2: start
  EscapeAtFrame(4);
  RunGame();
  std::vector<std::string> title = {"IsKeyDown(1)"};
  AddTitlePass(title, true, 67, 46, -1, -1);
  title.insert(title.end(), {kReadInput, "PresentFrame()", "PumpMessages()"});
  EXPECT_TRUE(SameCalls(title, Kit().CallsOfFrame(1)));
  EXPECT_EQ(Only(Kit().CallsOfFrame(3), {DrawImageCall(304, 361, -1, 1).c_str()}).size(), 2u);
}

}  // namespace
