// Runs the real game for a number of frames and reports how they were paced, the CPU time
// they took and the program's peak resident memory. A script of keys plays through the title,
// a run, its crash and back. Under Xvfb (xvfb-run -a) it shows the kit's pacing on a display;
// with --headless it uses SDL's dummy driver; --unpaced skips PresentFrame's wait.
#include "tests/support/headless_game.h"
#include "game/constants.h"
#include "game/scenes.h"
#include "kit/kit.h"
#include "kit/kit_testing.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScanX = 0x2D, kScanRight = 0xCD;

std::vector<Clock::time_point> g_presents;

void OnPresent(int, void*) { g_presents.push_back(Clock::now()); }

// Presses or lets go of a key, only when that changes it.
void Hold(int scanCode, bool down) {
  static bool held[256] = {};
  if (held[scanCode] == down) return;
  held[scanCode] = down;
  KitTestInjectKey(scanCode, down ? 1 : 0);
}

// Tap X on the title after a while; in a run, hold right for a time and X (fast-forward)
// for another; after the crash, let go and tap X to go back.
void Script(int frame, const GameRecords& game) {
  static int crashSeen = -1;
  const int phase = frame % 400;
  if (game.scene == kTitleScene) {
    crashSeen = -1;
    Hold(kScanX, phase % 100 == 40);
    Hold(kScanRight, false);
    return;
  }
  if (game.play.crashed != 0) {
    if (crashSeen < 0) crashSeen = frame;
    Hold(kScanRight, false);
    Hold(kScanX, frame - crashSeen == 30);
    return;
  }
  Hold(kScanRight, phase >= 100 && phase < 130);
  Hold(kScanX, phase >= 150 && phase < 200);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

std::string LogLineStarting(const char* prefix) {
  std::ifstream log("Log.txt");
  std::string line;
  while (std::getline(log, line)) {
    if (line.find(prefix) != std::string::npos) return line;
  }
  return "(none)";
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 600;
  bool headless = false, unpaced = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
    } else if (std::strcmp(argv[i], "--unpaced") == 0) {
      unpaced = true;
    } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::max(2, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--frames N] [--headless] [--unpaced]\n", argv[0]);
      return 2;
    }
  }
  const headless::HeadlessFolder folder(headless);
  GameRecords game{};
  if (!folder.Failure().empty() || StartGame(game) != 0) {
    std::fprintf(stderr, "cannot start the game (no display? try xvfb-run -a, or --headless)\n");
    return 1;
  }
  KitTestSeedRandom(1);
  KitTestSetUnpaced(unpaced ? 1 : 0);
  g_presents.reserve(static_cast<std::size_t>(frames) + 1);
  KitTestSetPresentHook(OnPresent, nullptr);
  const double cpuBefore = CpuSeconds();
  const Clock::time_point wallBefore = Clock::now();
  for (int frame = 0; frame < frames; ++frame) {
    Script(frame, game);
    if (!RunFrame(game)) break;
  }
  const double wall = Seconds(Clock::now() - wallBefore);
  const double cpu = CpuSeconds() - cpuBefore;
  KitTestSetPresentHook(nullptr, nullptr);
  const std::string video = LogLineStarting("Video driver");
  const std::string pacing = LogLineStarting("Pacing:");
  ShutdownRuntime();

  std::printf("%s\n%s\n", video.c_str(), pacing.c_str());
  std::printf("frames: %zu in %.3f s, CPU %.3f s (%.1f %% of one core, %.1f us a frame)\n",
              g_presents.size(), wall, cpu, 100 * cpu / wall, 1e6 * cpu / static_cast<double>(g_presents.size()));
  if (g_presents.size() > 2) {
    // The first period is left out: it runs from start-up, not from a frame.
    std::vector<double> periods;
    for (std::size_t i = 2; i < g_presents.size(); ++i) periods.push_back(Seconds(g_presents[i] - g_presents[i - 1]));
    const double wanted = 1.0 / kRefreshRate;
    double sum = 0;
    for (double p : periods) sum += p;
    const double mean = sum / static_cast<double>(periods.size());
    std::vector<double> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    auto at = [&sorted](double q) { return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))]; };
    std::vector<double> off;
    for (double p : periods) off.push_back(std::abs(p - wanted));
    std::sort(off.begin(), off.end());
    std::printf("frame period: mean %.4f ms (%+.3f %% of 1/%d s), p1 %.3f ms, p99 %.3f ms (%+.3f ms), "
                "99 %% of periods within %.3f ms of 1/%d s\n",
                mean * 1e3, 100 * (mean - wanted) / wanted, kRefreshRate, at(0.01) * 1e3, at(0.99) * 1e3,
                (at(0.99) - wanted) * 1e3, off[static_cast<std::size_t>(0.99 * static_cast<double>(off.size() - 1))] * 1e3,
                kRefreshRate);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
  return 0;
}
