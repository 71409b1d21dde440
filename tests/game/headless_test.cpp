// The whole program on the real kit, in-process, with SDL's dummy video driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/kit.h"
#include "kit/kit_testing.h"
#include "tests/support/headless_game.h"

namespace {

constexpr int kEscape = 1;
constexpr int kEscapeAfter = 300;

void PressEscapeLate(int presentCount, void* user) {
  *static_cast<int*>(user) = presentCount;
  if (presentCount == kEscapeAfter) KitTestInjectKey(kEscape, 1);
}

TEST(Headless, RunsTitleFramesAndExitsOnEscape) {
  // A folder of our own: the kit's lock, its Log.txt and the graph link stay out of other tests' way.
  const headless::HeadlessFolder folder;
  ASSERT_EQ(folder.Failure(), "");

  int presents = 0;
  KitTestSetPresentHook(PressEscapeLate, &presents);
  EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
  KitTestSetPresentHook(nullptr, nullptr);
  EXPECT_EQ(presents, kEscapeAfter);  // Escape ends the loop at the next frame's start
  EXPECT_TRUE(std::filesystem::exists(folder.Work() / "Log.txt"));
}

}  // namespace
