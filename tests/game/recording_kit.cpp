/*
 * Replaces the platform calls with functions that write their name and arguments as text into one
 * shared recorder, then return zero, a load handle or the next value of a script. The key test
 * opens a new frame, and every call recorded after it carries that frame's number until the next
 * key test. Expected strings and most recorded ones come from the same formatter, so a test
 * compares plain text. The recorder outlives a single test, so it has to be reset before each run
 * whose calls, counts or handles matter.
 */
#include "tests/game/recording_kit.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "kit/kit.h"

int Script::Next() {
  if (!queue_.empty()) {
    // Copied out first, because pop_front destroys the element that front refers to.
    const int value = queue_.front();
    queue_.pop_front();
    return value;
  }
  // A function set with Use hides the fallback, so a later Always has no effect until Reset. With
  // no function, Queue({5}) and Always(7) give 5, 7, 7 and so on.
  return fn_ ? fn_() : fallback_;
}

void Script::Reset(int fallback) {
  queue_.clear();
  fn_ = nullptr;
  fallback_ = fallback;
}

RecordingKit& Kit() {
  // Built on the first call and kept until the program ends, so scripts and counts carry over
  // unless Reset runs.
  static RecordingKit kit;
  return kit;
}

void RecordingKit::Reset() {
  initialize.Reset(0);
  pump.Reset(0);
  keyDown.Reset(0);
  input.Reset(0);
  random.Reset(0);
  missingFiles.clear();
  // Switched back on here, so a test that turned recording off doesn't silence the next one.
  recording = true;
  calls.clear();
  callFrame.clear();
  frames = 0;
  presents = 0;
  loads = 0;
  randoms = 0;
}

// Both vectors grow together, which keeps callFrame[i] the frame of calls[i]. With recording off
// neither grows, while the counters in the operations go on.
void RecordingKit::Record(std::string call) {
  if (recording) {
    calls.push_back(std::move(call));
    callFrame.push_back(frames);
  }
}

std::vector<std::string> RecordingKit::CallsOfFrame(int frame) const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (callFrame[i] == frame) out.push_back(calls[i]);
  }
  return out;
}

namespace {

// Join("F", {1, -2}) gives "F(1, -2)". Spacing matters, since calls are compared as whole strings.
std::string Join(const char* name, std::initializer_list<int> args) {
  std::string s = name;
  s += '(';
  bool first = true;
  for (int a : args) {
    if (!first) s += ", ";
    s += std::to_string(a);
    first = false;
  }
  return s + ')';
}

}  // namespace

std::string DrawImageCall(int x, int y, int image, int transparent) {
  return Join("DrawImage", {x, y, image, transparent});
}

std::string DrawRegionCall(int dx, int dy, int sx, int sy, int w, int h, int image, int transparent) {
  // The closing 0 is the mirror argument, so a mirrored draw never matches a string built here.
  return Join("DrawImageRegion", {dx, dy, sx, sy, w, h, image, transparent, 0});
}

::testing::AssertionResult SameCalls(const std::vector<std::string>& expected,
                                     const std::vector<std::string>& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::ostringstream out;
  out << "kit calls differ (expected | actual):\n";
  const std::size_t n = std::max(expected.size(), actual.size());
  bool marked = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string e = i < expected.size() ? expected[i] : "-";
    const std::string a = i < actual.size() ? actual[i] : "-";
    // The length tests mark an entry that one side lacks, whatever text stands in for it.
    const bool differs = i >= expected.size() || i >= actual.size() || e != a;
    // Only the first difference gets the arrow: one missing call shifts all later ones, so the
    // lines after it often differ too.
    out << (differs && !marked ? ">> " : "   ") << i << ": " << e;
    if (differs) out << "  |  " << a;
    out << '\n';
    marked = marked || differs;
  }
  return ::testing::AssertionFailure() << out.str();
}

std::vector<std::string> Only(const std::vector<std::string>& calls,
                              std::initializer_list<const char*> prefixes) {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    for (const char* p : prefixes) {
      if (c.rfind(p, 0) == 0) {
        out.push_back(c);
        // Stops at the first matching prefix, so a call that fits two of them is kept once.
        break;
      }
    }
  }
  return out;
}

// The kit operations.

int ChangeWindowMode(int windowed) {
  Kit().Record(Join("ChangeWindowMode", {windowed}));
  return 0;
}

int SetScreenMode(int width, int height, int colorBits, int refreshRate) {
  Kit().Record(Join("SetScreenMode", {width, height, colorBits, refreshRate}));
  return 0;
}

int SetWindowTitle(const char* title) {
  Kit().Record(std::string("SetWindowTitle(\"") + title + "\")");
  return 0;
}

int InitializeRuntime() {
  Kit().Record("InitializeRuntime()");
  return Kit().initialize.Next();
}

int SelectDrawTarget(int target) {
  Kit().Record(Join("SelectDrawTarget", {target}));
  return 0;
}

int LoadImageFile(const char* path, int flags) {
  RecordingKit& kit = Kit();
  kit.Record(std::string("LoadImageFile(\"") + path + "\", " + std::to_string(flags) + ")");
  // Missing files count as loads too, so they don't shift later handles: if the first of two files
  // is missing, the results are -1 and 101.
  const int n = kit.loads++;
  return kit.missingFiles.count(path) != 0 ? -1 : LoadHandle(n);
}

int SetColorKey(int red, int green, int blue) {
  Kit().Record(Join("SetColorKey", {red, green, blue}));
  return 0;
}

int DrawImage(int x, int y, int image, int transparent) {
  Kit().Record(DrawImageCall(x, y, image, transparent));
  return 0;
}

int DrawImageRegion(int dx, int dy, int sx, int sy, int width, int height, int image,
                    int transparent, int mirror) {
  Kit().Record(Join("DrawImageRegion", {dx, dy, sx, sy, width, height, image, transparent, mirror}));
  return 0;
}

int PresentFrame() {
  Kit().Record("PresentFrame()");
  ++Kit().presents;
  return 0;
}

int PumpMessages() {
  Kit().Record("PumpMessages()");
  return Kit().pump.Next();
}

int IsKeyDown(int scanCode) {
  // Raised before the call is recorded, so the key test itself belongs to the frame it opens.
  ++Kit().frames;
  Kit().Record(Join("IsKeyDown", {scanCode}));
  return Kit().keyDown.Next();
}

int ReadInputMask(int source) {
  char buf[40];
  // Hexadecimal to match kReadInput; Join would write the source in decimal.
  std::snprintf(buf, sizeof buf, "ReadInputMask(0x%X)", static_cast<unsigned>(source));
  Kit().Record(buf);
  return Kit().input.Next();
}

int RandomUpTo(int n) {
  RecordingKit& kit = Kit();
  kit.Record(Join("RandomUpTo", {n}));
  ++kit.randoms;
  // The script's value is returned as it is, not limited to n.
  return kit.random.Next();
}

int ShutdownRuntime() {
  Kit().Record("ShutdownRuntime()");
  return 0;
}
