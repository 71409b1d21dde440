// Start-up and shut-down, the single-copy lock, the log, pacing, random numbers and main().
#include "kit_test_support.h"

#include "kit/kit.h"
#include "kit/kit_testing.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace kittest {
namespace {

// Counts newline characters, so text with no final newline gives 0. An expected count of 1
// therefore asks for a single line that is properly ended.
int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Two processes are needed because the lock must hold between copies of the program. The child
// starts first and reports through the pipe; the parent then tries, is refused, kills the child
// and tries again.
TEST_F(KitTest, SecondCopyIsRefusedAndACrashReleasesTheLock) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first copy, in a folder of its own for its log; it holds on until killed.
    std::filesystem::create_directory("first");
    // The child leaves by _exit so that it never returns into the test runner or runs the clean-up
    // it inherited from the parent.
    if (chdir("first") != 0) _exit(2);
    const char result = InitializeRuntime() == 0 ? 'y' : 'n';
    if (write(ready[1], &result, 1) != 1) _exit(3);
    for (;;) pause();
  }
  // With the parent's write end closed, a child that dies before reporting makes the read return 0
  // instead of blocking for good.
  close(ready[1]);
  char result = 0;
  ASSERT_EQ(read(ready[0], &result, 1), 1);
  close(ready[0]);
  ASSERT_EQ(result, 'y') << "the first copy did not start";

  int second = 0;
  const std::string message = CaptureStderr([&second] { second = InitializeRuntime(); });
  EXPECT_EQ(second, -1);
  EXPECT_EQ(CountLines(message), 1) << message;
  EXPECT_TRUE(Contains(message, "Another copy of the program is already running")) << message;
  EXPECT_TRUE(Contains(ReadText("Log.txt"), message)) << ReadText("Log.txt");
  EXPECT_EQ(ShutdownRuntime(), 0) << "safe after a failed start";

  kill(child, SIGKILL);  // a crash: nothing of the kit runs
  int status = 0;
  // kill only sends the signal. Without waiting for the child's end, the next start could still
  // meet a living copy.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(InitializeRuntime(), 0);
}

// The pipes fix the order: the child starts and reports, the parent is refused, then "go" lets the
// child log once more and report again. The log must show those three steps in that order.
TEST_F(KitTest, CopyRefusedInTheSameFolderKeepsTheRunningCopysLog) {
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The running copy, in this same folder: it logs once more after the refusal.
    const char result = InitializeRuntime() == 0 ? 'y' : 'n';
    if (write(ready[1], &result, 1) != 1) _exit(3);
    char token = 0;
    if (read(go[0], &token, 1) != 1) _exit(4);
    // The file does not exist; the failed load is there to put its name in the log.
    LoadImageFile("after-the-refusal.png", 0);
    if (write(ready[1], &result, 1) != 1) _exit(3);
    for (;;) pause();
  }
  close(ready[1]);
  close(go[0]);
  char result = 0;
  ASSERT_EQ(read(ready[0], &result, 1), 1);
  ASSERT_EQ(result, 'y') << "the first copy did not start";

  const std::string message = CaptureStderr([] { EXPECT_EQ(InitializeRuntime(), -1); });
  ShutdownRuntime();
  ASSERT_EQ(write(go[1], "g", 1), 1);
  ASSERT_EQ(read(ready[0], &result, 1), 1);
  close(ready[0]);
  close(go[1]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  const std::string log = ReadText("Log.txt");
  const std::size_t settings = log.find("Video driver:");  // only the running copy gets this far
  const std::size_t refusal = log.find("Another copy of the program is already running");
  const std::size_t later = log.find("after-the-refusal.png");
  EXPECT_NE(settings, std::string::npos) << log;
  EXPECT_NE(refusal, std::string::npos) << log;
  EXPECT_NE(later, std::string::npos) << log;
  EXPECT_LT(settings, refusal) << log;
  EXPECT_LT(refusal, later) << log;
  // If the refused copy had cut the file short while the running one went on writing at its old
  // offset, the gap would read back as NUL bytes.
  EXPECT_EQ(log.find('\0'), std::string::npos) << "no holes from overlapping writes";
}

struct DisplayCase {
  const char* name;
  const char* videoDriver;  // null: unset
  int result;
  const char* message;  // on stderr and in the log when the start fails
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name rather than its
// raw bytes.
void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

class NoDisplayTest : public KitTest, public ::testing::WithParamInterface<DisplayCase> {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      // The value is copied into a string before unsetenv, which may invalidate the pointer from
      // getenv. A variable that was not set is not saved, so TearDown leaves it unset.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    KitTest::TearDown();
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_P(NoDisplayTest, StartsOnlyOnARealDisplayOrANamedHeadlessDriver) {
  const DisplayCase& c = GetParam();
  // KitTest::SetUp has already chosen the dummy driver, so every case has to replace or remove
  // that setting.
  if (c.videoDriver) {
    setenv("SDL_VIDEODRIVER", c.videoDriver, 1);
  } else {
    unsetenv("SDL_VIDEODRIVER");
  }
  int result = 0;
  const std::string message = CaptureStderr([&result] { result = InitializeRuntime(); });
  EXPECT_EQ(result, c.result);
  // A case that starts has a null message, so it must return before Contains would build a string
  // from it.
  if (c.result == 0) {
    EXPECT_EQ(message, "");
    return;
  }
  EXPECT_EQ(CountLines(message), 1) << message;
  EXPECT_TRUE(Contains(message, c.message)) << message;
  EXPECT_TRUE(Contains(ReadText("Log.txt"), message)) << ReadText("Log.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, NoDisplayTest,
    ::testing::Values(DisplayCase{"Unset", nullptr, -1, "No display"},
                      DisplayCase{"X11WithoutDisplay", "x11", -1, "Cannot start video"},
                      DisplayCase{"OffscreenByName", "offscreen", 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitTest, SettingsBeforeStartAndTheLog) {
  struct Mode {
    int width, height, bits, rate;
  };
  ASSERT_EQ(SetScreenMode(320, 240, 32, 60), 0);
  // Each mode breaks one value: zero width, negative height, 24-bit and 8-bit colour, zero rate,
  // excessive width. A refusal must leave the earlier 320 x 240 mode standing, which the read-back
  // below confirms.
  for (const Mode& bad : {Mode{0, 480, 16, 60}, Mode{640, -1, 16, 60}, Mode{640, 480, 24, 60}, Mode{640, 480, 8, 60},
                          Mode{640, 480, 16, 0}, Mode{20000, 480, 16, 60}}) {
    EXPECT_EQ(SetScreenMode(bad.width, bad.height, bad.bits, bad.rate), -1) << bad.width << " " << bad.bits;
  }
  EXPECT_EQ(SetWindowTitle(nullptr), -1);
  EXPECT_EQ(SetWindowTitle("Ballon \xC3\x9C"), 0);
  EXPECT_EQ(ChangeWindowMode(0), 0);
  ASSERT_EQ(InitializeRuntime(), 0);
  EXPECT_EQ(InitializeRuntime(), 0) << "a second call is harmless";

  unsigned char rgb[320 * 240 * 3];
  EXPECT_EQ(KitTestReadBackBuffer(rgb, 320, 240), 0) << "the last good mode";
  EXPECT_EQ(ChangeWindowMode(1), -1) << "settings only count before the start";
  EXPECT_EQ(SetScreenMode(640, 480, 16, 60), -1);
  EXPECT_EQ(SetWindowTitle("later"), -1);
  EXPECT_EQ(SelectDrawTarget(-2), 0);
  EXPECT_EQ(SelectDrawTarget(0), -1);
  EXPECT_EQ(LoadImageFile("nothing-here.png", 0), -1);

  EXPECT_EQ(ShutdownRuntime(), 0);
  EXPECT_EQ(ShutdownRuntime(), 0);
  EXPECT_EQ(PresentFrame(), -1);
  EXPECT_EQ(PumpMessages(), -1);
  const std::string log = ReadText("Log.txt");
  for (const char* part : {"full screen, 320 x 240, 32-bit colour, 60 Hz, title \"Ballon \xC3\x9C\"",
                           "Video driver: dummy", "nothing-here.png", "Shut down"}) {
    EXPECT_TRUE(Contains(log, part)) << part << " missing from\n" << log;
  }
}

// Handle 0 has to survive the start but not the shut-down. The last load gets 0 again, so
// numbering begins afresh after a restart.
TEST_F(KitTest, ImagesLoadedBeforeTheStartAreReleasedAtShutDown) {
  WriteRgbPng("dot.png", 1, 1, {0x0000FF});
  EXPECT_EQ(LoadImageFile("dot.png", 0), 0);
  Start(16);
  EXPECT_EQ(DrawImage(0, 0, 0, 0), 0);
  ShutdownRuntime();
  Start(16);
  EXPECT_EQ(DrawImage(0, 0, 0, 0), -1) << "handle 0 was released";
  EXPECT_EQ(LoadImageFile("dot.png", 0), 0);
}

TEST_F(KitTest, RunsWithoutALogWhereItCannotWriteOne) {
  // A folder of that name makes it impossible to open the log as a file. The failed load then
  // exercises a logging path with no log behind it.
  std::filesystem::create_directory("Log.txt");
  EXPECT_EQ(InitializeRuntime(), 0);
  EXPECT_EQ(LoadImageFile("missing.png", 0), -1);
}

// With the dummy driver vsync never blocks, so the clock paces.
TEST_F(KitTest, ClockPacingHoldsSixtyHertz) {
  Start(16);
  // The kit needs some frames to settle on a pacing mode; 0 means undecided here. The limit of 40
  // keeps the loop from running on if it never decides.
  for (int i = 0; i < 40 && KitTestPacingMode() == 0; ++i) ASSERT_EQ(PresentFrame(), 0);
  ASSERT_EQ(KitTestPacingMode(), 2);
  EXPECT_TRUE(Contains(ReadText("Log.txt"), "Pacing: clock")) << ReadText("Log.txt");

  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> times;
  KitTestSetPresentHook([](int, void* user) { static_cast<std::vector<Clock::time_point>*>(user)->push_back(Clock::now()); },
                        &times);
  // 121 presents enclose 120 intervals, hence the division by 120 below.
  for (int i = 0; i <= 120; ++i) ASSERT_EQ(PresentFrame(), 0);
  // The hook holds a pointer to the local vector, so it is removed before the times are evaluated.
  KitTestSetPresentHook(nullptr, nullptr);
  ASSERT_EQ(times.size(), 121u);
  const double mean = std::chrono::duration<double>(times.back() - times.front()).count() / 120;
  // The tolerance is one percent of 16.67 ms, about 0.17 ms. Being a mean, it forgives a single
  // late frame but not a small error repeated in every frame.
  EXPECT_NEAR(mean, 1.0 / 60, 0.01 / 60);
}

TEST_F(KitTest, PresentHookCountsPresents) {
  Start(16);
  std::vector<int> counts;
  KitTestSetPresentHook([](int count, void* user) { static_cast<std::vector<int>*>(user)->push_back(count); }, &counts);
  for (int i = 0; i < 3; ++i) PresentFrame();
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
}

TEST(RandomUpTo, UniformOverTheWholeRange) {
  constexpr int kTop = 608, kPerValue = 100;
  std::vector<int> seen(kTop + 1);
  for (int i = 0; i < (kTop + 1) * kPerValue; ++i) {
    const int value = RandomUpTo(kTop);
    ASSERT_GE(value, 0);
    ASSERT_LE(value, kTop);
    ++seen[value];
  }
  double chiSquare = 0;
  // Adds the squared distance from the expected 100, divided by 100: a value seen 110 times adds
  // 10 * 10 / 100 = 1.
  for (int count : seen) chiSquare += double(count - kPerValue) * (count - kPerValue) / kPerValue;
  // 608 degrees of freedom: mean 608, standard deviation about 35.
  EXPECT_LT(chiSquare, 800);
  // Both limits lie over five standard deviations from 608. The lower one catches numbers spread
  // too evenly to be random, such as a plain counter.
  EXPECT_GT(chiSquare, 420);
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[kTop], 0);

  for (int n : {0, -1, INT_MIN}) EXPECT_EQ(RandomUpTo(n), 0) << n;
  int ones = 0;
  for (int i = 0; i < 1000; ++i) ones += RandomUpTo(1);
  // A fair draw gives about 500 ones with a standard deviation near 16, so these limits hardly
  // ever fail by chance.
  EXPECT_GT(ones, 400);
  EXPECT_LT(ones, 600);
  // The top value is a case of its own: counting the possible results as n + 1 would overflow an
  // int.
  EXPECT_GE(RandomUpTo(INT_MAX), 0);
}

// main() hands the arguments to WinMain as one text and returns its result as the exit code.
TEST(KitMain, PassesTheCommandLineAndReturnsTheExitCode) {
  struct Case {
    const char* arguments;
    const char* printed;
    int exitCode;
  };
  // The shell splits the unquoted arguments, so the double blank comes back as one. An exit status
  // keeps eight bits, which turns -1 into 255.
  for (const Case& c : {Case{"", "[] 1 1\n", 0}, Case{"7 two  words", "[7 two words] 1 1\n", 7},
                        Case{"-1", "[-1] 1 1\n", 255}}) {
    SCOPED_TRACE(c.arguments);
    const std::string command = std::string(KIT_MAIN_PROBE) + " " + c.arguments;
    std::FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[128] = {};
    const std::size_t length = std::fread(line, 1, sizeof line - 1, out);
    const int status = pclose(out);
    EXPECT_EQ(std::string(line, length), c.printed);
    // WEXITSTATUS has a meaning only after a normal exit, so a probe ended by a signal must stop
    // the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
  }
}

}  // namespace
}  // namespace kittest
