// Keyboard and joypad through the kit's event path, focus, and the window's close box.
#include "kit_test_support.h"

#include "kit/kit.h"
#include "kit/kit_testing.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kittest {
namespace {

// kBoth is the two source bits together, 0x1000 | 0x0001, so reading each source on its own shows
// which device a press came from.
constexpr int kBoth = 0x1001, kKeyboard = 0x1000, kJoypad = 0x0001;
// These are separate bits in the returned mask, so held inputs combine with |: all three together
// give 0x26.
constexpr int kLeft = 0x02, kRight = 0x04, kConfirm = 0x20;

class InputTest : public KitTest {
 protected:
  // The base step runs first because it enters the temporary folder and sets SDL's environment
  // variables, which must be in place before Start initializes the runtime.
  void SetUp() override {
    KitTest::SetUp();
    Start(16);
  }
};

TEST_F(InputTest, KeysByScanCode) {
  struct Case {
    int scanCode;
    int mask;  // what ReadInputMask(0x1001) shows while it is held
  };
  // Left, right and confirm answer to five codes: 0x4B and 0xCB both give left, 0x4D and 0xCD both
  // give right, and 0x2D gives confirm. The other codes must leave the mask at 0 while IsKeyDown
  // still reports them as held.
  const Case cases[] = {
      {0x01, 0},     {0x2D, kConfirm}, {0x4B, kLeft}, {0x4D, kRight}, {0xCB, kLeft}, {0xCD, kRight},
      {0x1E, 0},     {0x39, 0},        {0x58, 0},     {0x9C, 0},      {0x9D, 0},     {0xC8, 0},
      {0xD0, 0},     {0xDD, 0},        {0x48, 0},     {0x50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanCode);
    KitTestInjectKey(c.scanCode, 1);
    EXPECT_EQ(IsKeyDown(c.scanCode), 1);
    EXPECT_EQ(ReadInputMask(kBoth), c.mask);
    EXPECT_EQ(ReadInputMask(kKeyboard), c.mask);
    EXPECT_EQ(ReadInputMask(kJoypad), 0) << "the keyboard is not the joypad";
    // Code 1 is the unpressed probe, except in the case that holds code 1 itself, where 2 takes
    // its place.
    EXPECT_EQ(IsKeyDown(c.scanCode == 1 ? 2 : 1), 0) << "another key";
    ASSERT_EQ(PresentFrame(), 0);
    EXPECT_EQ(IsKeyDown(c.scanCode), 1) << "still held after a present";
    KitTestInjectKey(c.scanCode, 0);
    // The release is checked only after a present, because a press may go on counting until its
    // frame ends.
    ASSERT_EQ(PresentFrame(), 0);
    EXPECT_EQ(IsKeyDown(c.scanCode), 0);
    EXPECT_EQ(ReadInputMask(kBoth), 0);
  }
  // Codes outside 0 to 255 are included, and they must read as not held, just like the unknown
  // codes inside that range.
  for (int unknown : {0, 0x54, 0xFF, 256, -1, 100000}) EXPECT_EQ(IsKeyDown(unknown), 0) << unknown;
}

TEST_F(InputTest, ArrowsAndKeypadTogether) {
  KitTestInjectKey(0xCB, 1);
  KitTestInjectKey(0x4D, 1);
  KitTestInjectKey(0x2D, 1);
  EXPECT_EQ(ReadInputMask(kBoth), kLeft | kRight | kConfirm);
  // Only the arrow goes up, so the mask drops from 0x26 to 0x24 and the keypad key keeps its own
  // state.
  KitTestInjectKey(0xCB, 0);
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(ReadInputMask(kBoth), kRight | kConfirm);
}

TEST_F(InputTest, TapShorterThanAFrameCountsUntilTheNextPresent) {
  ASSERT_EQ(PresentFrame(), 0);
  KitTestInjectKey(0x2D, 1);
  KitTestInjectKey(0x2D, 0);  // up again before anything read it
  EXPECT_EQ(ReadInputMask(kBoth), kConfirm);
  EXPECT_EQ(ReadInputMask(kBoth), kConfirm) << "every read of this frame sees it";
  EXPECT_EQ(IsKeyDown(0x2D), 1);
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(ReadInputMask(kBoth), 0);
  EXPECT_EQ(IsKeyDown(0x2D), 0);
}

TEST_F(InputTest, FocusLossForgetsHeldKeysAndPumpWaitsForFocus) {
  KitTestInjectKey(0xCD, 1);
  EXPECT_EQ(ReadInputMask(kBoth), kRight);
  // No present follows, so losing focus must clear the held key at once, even though no release
  // was injected.
  KitTestInjectFocus(0);
  EXPECT_EQ(ReadInputMask(kBoth), 0) << "its release happens in another window";
  EXPECT_EQ(IsKeyDown(0xCD), 0);

  std::atomic<bool> focusGiven{false};
  // PumpMessages blocks this thread while the window is unfocused, so the focus has to come back
  // from a second thread.
  std::thread other([&focusGiven] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The flag is set before the focus is injected. In the other order the pump could return first
    // and the check below would fail by chance.
    focusGiven = true;
    KitTestInjectFocus(1);
  });
  EXPECT_EQ(PumpMessages(), 0);
  // A non-fatal check lets the test reach join(); destroying a thread that is still joinable would
  // terminate the process.
  EXPECT_TRUE(focusGiven) << "PumpMessages returned while the window had no focus";
  other.join();
  EXPECT_EQ(ReadInputMask(kBoth), 0);
}

TEST_F(InputTest, CloseBoxEndsThePump) {
  EXPECT_EQ(PumpMessages(), 0);
  KitTestInjectClose();
  EXPECT_EQ(PumpMessages(), -1);
  EXPECT_EQ(PumpMessages(), -1) << "stays closed";
}

TEST_F(InputTest, ClosingWhileUnfocusedEndsTheWait) {
  KitTestInjectFocus(0);
  // Focus never returns here, so the close request alone must end the wait, and the result is -1
  // rather than 0.
  std::thread other([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    KitTestInjectClose();
  });
  EXPECT_EQ(PumpMessages(), -1);
  other.join();
}

// Both kinds of first joypad: one SDL has a controller mapping for, and a raw joystick.
class JoypadTest : public InputTest, public ::testing::WithParamInterface<int> {};

// The threshold is strict on both sides: 8192, a quarter of 32768, still reads as centred, while
// 8193 gives right and -8193 gives left.
TEST_P(JoypadTest, StickBeyondAQuarterAndSecondButton) {
  EXPECT_EQ(ReadInputMask(kBoth), 0);
  ASSERT_EQ(KitTestAttachJoypad(GetParam()), 0);  // plugged in while running
  struct Case {
    int axis, button, mask;
  };
  const Case cases[] = {
      {0, 0, 0},          {8192, 0, 0},      {8193, 0, kRight}, {-8192, 0, 0},
      {-8193, 0, kLeft},  {32767, 1, kRight | kConfirm},      {-32768, 0, kLeft},
      {0, 1, kConfirm},   {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " button " << c.button);
    ASSERT_EQ(KitTestSetJoypad(c.axis, c.button), 0);
    ASSERT_EQ(PresentFrame(), 0);  // a frame boundary, so earlier presses are no longer counted
    EXPECT_EQ(ReadInputMask(kBoth), c.mask);
    EXPECT_EQ(ReadInputMask(kJoypad), c.mask);
    EXPECT_EQ(ReadInputMask(kKeyboard), 0);
  }
  // A press of the button shorter than a frame.
  ASSERT_EQ(KitTestSetJoypad(0, 1), 0);
  // Pumping between press and release lets the kit take in the button while it is down. With no
  // present in between, the press must still show in the read that follows.
  PumpMessages();
  ASSERT_EQ(KitTestSetJoypad(0, 0), 0);
  EXPECT_EQ(ReadInputMask(kBoth), kConfirm);
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(ReadInputMask(kBoth), 0);

  EXPECT_NE(ReadText("Log.txt").find(GetParam() ? "(game controller)" : "(joystick)"), std::string::npos)
      << ReadText("Log.txt");

  // The stick and the button are both still held when the joypad is detached, so the 0 afterwards
  // can come only from the unplugging.
  ASSERT_EQ(KitTestSetJoypad(-20000, 1), 0);
  EXPECT_EQ(ReadInputMask(kBoth), kLeft | kConfirm);
  KitTestDetachJoypad();
  EXPECT_EQ(ReadInputMask(kBoth), 0) << "unplugged";
}

// The pads' events are off while the game waits in the background; a stick moved meanwhile
// must still be seen once the focus is back.
TEST_P(JoypadTest, StickMovedWhileUnfocusedIsSeenAfterwards) {
  ASSERT_EQ(KitTestAttachJoypad(GetParam()), 0);
  EXPECT_EQ(ReadInputMask(kJoypad), 0);
  KitTestInjectFocus(0);
  // The stick moves about 50 ms into the wait and focus returns about 50 ms later, so the change
  // falls within the unfocused period. 20000 is well past the threshold and must read as right.
  std::thread other([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    KitTestSetJoypad(20000, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    KitTestInjectFocus(1);
  });
  EXPECT_EQ(PumpMessages(), 0);
  other.join();
  EXPECT_EQ(ReadInputMask(kJoypad), kRight);
  KitTestDetachJoypad();
}

// Parameter 1 runs the tests as a game controller and 0 as a raw joystick; the lambda turns each
// into a readable suffix for the test name.
INSTANTIATE_TEST_SUITE_P(Kinds, JoypadTest, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param ? "GameController" : "RawJoystick"; });

}  // namespace
}  // namespace kittest
