// A stand-in for the platform kit: each kit operation plays back a scripted
// result and records its call, so a test can assert the exact call sequence.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/scenes.h"

// Results of one kit operation: queued values first, then the function, then the fallback.
class Script {
 public:
  void Queue(std::initializer_list<int> values) { queue_.insert(queue_.end(), values); }
  void QueueRepeated(int value, int count) { queue_.insert(queue_.end(), count, value); }
  void Always(int value) { fallback_ = value; }
  void Use(std::function<int()> fn) { fn_ = std::move(fn); }
  int Next();
  void Reset(int fallback);

 private:
  std::deque<int> queue_;
  std::function<int()> fn_;
  int fallback_ = 0;
};

struct RecordingKit {
  Script initialize;  // InitializeRuntime
  Script pump;        // PumpMessages
  Script keyDown;     // IsKeyDown
  Script input;       // ReadInputMask
  Script random;      // RandomUpTo
  std::set<std::string> missingFiles;  // LoadImageFile returns -1 for these paths
  bool recording = true;

  std::vector<std::string> calls;  // "Name(arg, arg)" in call order
  std::vector<int> callFrame;      // the frame of each call: 0 before the loop, then from 1
  int frames = 0;                  // each frame begins with its Escape test
  int presents = 0;
  int loads = 0;
  int randoms = 0;

  void Reset();
  void Record(std::string call);
  std::vector<std::string> CallsOfFrame(int frame) const;
};

RecordingKit& Kit();

// The play record's image handles in tests, so that each recorded draw names its image.
inline constexpr int kBg = 10, kBalloon = 11, kBlock = 12, kText = 13;

// A play record of zeros but for those handles.
inline PlayState PlayRecordWithHandles() {
  PlayState p{};
  p.bgImage = kBg;
  p.balloonImage = kBalloon;
  p.blockImage = kBlock;
  p.textImage = kText;
  return p;
}

// The handle that the n-th load (from 0) returns when its file is present.
constexpr int LoadHandle(int n) { return 100 + n; }

// Builders for the expected call strings, in the format the kit records.
std::string DrawImageCall(int x, int y, int image, int transparent);
std::string DrawRegionCall(int dx, int dy, int sx, int sy, int w, int h, int image, int transparent);
inline const std::string kReadInput = "ReadInputMask(0x1001)";

// Fails with a line-by-line listing of both sequences, the first difference marked.
::testing::AssertionResult SameCalls(const std::vector<std::string>& expected,
                                     const std::vector<std::string>& actual);

// Only the calls whose name begins with one of the prefixes.
std::vector<std::string> Only(const std::vector<std::string>& calls,
                              std::initializer_list<const char*> prefixes);

// Resets the kit before every test.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override { Kit().Reset(); }
};
