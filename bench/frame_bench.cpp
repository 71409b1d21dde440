// What a frame of the game costs on the real kit, headless, each figure beside the floor of
// the same run: one memcpy of the 640 x 480 x 2-byte back buffer. The same two scenes are
// also drawn with plain SDL_BlitSurface calls on equivalent SDL surfaces, for comparison.
#include "tests/support/headless_game.h"
#include "game/constants.h"
#include "game/scenes.h"
#include "kit/kit.h"
#include "kit/kit_testing.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kScanX = 0x2D;
constexpr std::size_t kBackBufferBytes = 640 * 480 * 2;

GameRecords g_game{};
PlayState g_runInProgress{};  // a run some steps old, blocks on screen, balloon alive
TitleState g_titleShown{};

// A run old enough to have blocks on screen, from the first seed whose balloon is still alive.
void MakeRunInProgress() {
  for (unsigned seed = 1;; ++seed) {
    KitTestSeedRandom(seed);
    PlayState play = g_game.play;
    PlayInit(play);
    for (int step = 0; step < 300 && play.crashed == 0; ++step) PlayStep(play);
    if (play.crashed == 0) {
      g_runInProgress = play;
      return;
    }
  }
}

void MakeTitleShown() {
  g_titleShown = g_game.title;
  TitleInit(g_titleShown);
  for (int step = 0; step < 50; ++step) TitleUpdate(g_titleShown);
}

int Start() {
  if (StartGame(g_game) != 0) return -1;
  KitTestSetUnpaced(1);
  return 0;
}

void BM_Floor_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> from(kBackBufferBytes, 1), to(kBackBufferBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBackBufferBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBackBufferBytes));
}
BENCHMARK(BM_Floor_Memcpy);

void BM_DrawPlay(benchmark::State& state) {
  for (auto _ : state) DrawPlay(g_runInProgress);
}
BENCHMARK(BM_DrawPlay);

void BM_TitleDraw(benchmark::State& state) {
  for (auto _ : state) TitleDraw(g_titleShown);
}
BENCHMARK(BM_TitleDraw);

// The scenes' images as SDL surfaces: opaque and keyed ones in the screen's RGB565 with
// SDL's colour key, those with their own alpha as ARGB8888 blended.
struct SdlScene {
  SDL_Surface* screen = nullptr;
  SDL_Surface* titleBg = nullptr;
  SDL_Surface* logo = nullptr;
  SDL_Surface* titleText = nullptr;
  SDL_Surface* titleBalloon = nullptr;
  SDL_Surface* playBg = nullptr;
  SDL_Surface* block = nullptr;
  SDL_Surface* balloon = nullptr;
  SDL_Surface* text = nullptr;
};
SdlScene g_sdl;

SDL_Surface* Surface(int image, bool alpha, bool keyed) {
  int width = 0, height = 0;
  if (KitTestImageSize(image, &width, &height) != 0) return nullptr;
  SDL_Surface* argb = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  std::vector<unsigned> pixels(static_cast<std::size_t>(width) * height);
  KitTestReadImage(image, pixels.data(), width, height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(static_cast<std::uint8_t*>(argb->pixels) + y * argb->pitch, pixels.data() + y * width, width * 4u);
  }
  if (alpha) {
    SDL_SetSurfaceBlendMode(argb, SDL_BLENDMODE_BLEND);
    return argb;
  }
  // Left-out pixels take the key colour itself; any other colour that lands on it is nudged.
  SDL_Surface* deep = SDL_ConvertSurfaceFormat(argb, SDL_PIXELFORMAT_RGB565, 0);
  SDL_FreeSurface(argb);
  if (keyed) {
    constexpr std::uint16_t kKey = 0xF81F;
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(deep->pixels) + y * deep->pitch);
      for (int x = 0; x < width; ++x) {
        const bool out = (pixels[static_cast<std::size_t>(y) * width + x] >> 24) == 0;
        row[x] = out ? kKey : (row[x] == kKey ? kKey ^ 1 : row[x]);
      }
    }
    SDL_SetColorKey(deep, SDL_TRUE, kKey);
  }
  return deep;
}

void MakeSdlScene() {
  g_sdl.screen = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 16, SDL_PIXELFORMAT_RGB565);
  g_sdl.titleBg = Surface(g_game.title.bgImage, false, true);
  g_sdl.logo = Surface(g_game.title.logoImage, false, true);
  g_sdl.titleText = Surface(g_game.title.textImage, true, false);
  g_sdl.titleBalloon = Surface(g_game.title.balloonImage, true, false);
  g_sdl.playBg = Surface(g_game.play.bgImage, false, false);
  g_sdl.block = Surface(g_game.play.blockImage, false, true);
  g_sdl.balloon = Surface(g_game.play.balloonImage, true, false);
  g_sdl.text = Surface(g_game.play.textImage, true, false);
}

void Blit(SDL_Surface* from, int sx, int sy, int w, int h, int dx, int dy) {
  SDL_Rect source{sx, sy, w, h};
  SDL_Rect dest{dx, dy, w, h};
  SDL_BlitSurface(from, &source, g_sdl.screen, &dest);
}

// The blits DrawPlay makes, in the same order and sizes.
void SdlDrawPlay(const PlayState& play) {
  Blit(g_sdl.playBg, 0, kBgRows / 2, kScreenWidth, kScreenHeight, 0, 0);
  for (const Block& block : play.blocks) Blit(g_sdl.block, 0, 0, 32, 32, block.x, block.yMilli / kMilli);
  if (play.crashed == 0) Blit(g_sdl.balloon, 0, 0, 32, 32, play.x, play.y);
  Blit(g_sdl.text, kScoreLabelSheetX, kScoreLabelSheetY, kRowWidth, kGlyph, kScoreLabelX, kScoreY);
  for (int position = 0; position < kDigitPositions; ++position) {
    Blit(g_sdl.text, kGlyph * position, 0, kGlyph, kGlyph, kDigitsX + kGlyph * position, kScoreY);
  }
  Blit(g_sdl.text, kClosingGlyphX, 0, kGlyph, kGlyph, kClosingX, kScoreY);
}

void SdlTitleDraw(const TitleState& title) {
  Blit(g_sdl.titleBg, 0, 0, g_sdl.titleBg->w, g_sdl.titleBg->h, 0, 0);
  Blit(g_sdl.logo, 0, 0, g_sdl.logo->w, g_sdl.logo->h, title.logoX, title.logoY);
  for (int row = 0; row < 3; ++row) {
    Blit(g_sdl.titleText, 0, kTitleRowSheetY[row], kRowWidth, kGlyph, kTitleRowX, kTitleRowY[row]);
  }
  Blit(g_sdl.titleBalloon, 0, 0, 32, 32, kCursorX, kCursorRestY + title.cursorBob);
}

void BM_SdlBlit_DrawPlay(benchmark::State& state) {
  for (auto _ : state) SdlDrawPlay(g_runInProgress);
}
BENCHMARK(BM_SdlBlit_DrawPlay);

void BM_SdlBlit_TitleDraw(benchmark::State& state) {
  for (auto _ : state) SdlTitleDraw(g_titleShown);
}
BENCHMARK(BM_SdlBlit_TitleDraw);

// One frame with X held: three passes of two play steps and the reads, then PresentFrame
// without its wait, and the message pump.
void BM_FastForwardFrame(benchmark::State& state) {
  g_game.scene = kPlayScene;
  g_game.sceneFrame = 2;
  KitTestInjectKey(kScanX, 1);
  PumpMessages();
  for (auto _ : state) {
    g_game.play = g_runInProgress;
    RunFrame(g_game);
  }
  if (g_game.play.score != g_runInProgress.score + 6) state.SkipWithError("not six play steps a frame");
  KitTestInjectKey(kScanX, 0);
  PumpMessages();
}
BENCHMARK(BM_FastForwardFrame);

// PresentFrame alone, short of its wait: the back buffer into the window.
void BM_PresentFrame(benchmark::State& state) {
  for (auto _ : state) PresentFrame();
}
BENCHMARK(BM_PresentFrame);

// InitializeRuntime and the eight loads.
void BM_StartUp(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ShutdownRuntime();
    state.ResumeTiming();
    if (Start() != 0) state.SkipWithError("the kit did not start");
  }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond);

// The console table, then each time against the floor and its goal.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Each benchmark's median over the repetitions (or its one run): this machine is shared.
    for (const Run& run : runs) {
      const bool one = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.iterations > 0 && (one || median)) {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double floor = Time("BM_Floor_Memcpy");
    if (floor <= 0) return;
    struct Goal {
      const char* name;
      const char* what;
      double limit;        // times the floor; 0: reported only
      const char* versus;  // must not be slower than this one
    };
    const Goal goals[] = {
        {"BM_DrawPlay", "DrawPlay, a run in progress", 2, "BM_SdlBlit_DrawPlay"},
        {"BM_TitleDraw", "TitleDraw", 4, "BM_SdlBlit_TitleDraw"},
        {"BM_SdlBlit_DrawPlay", "DrawPlay with SDL_BlitSurface", 0, nullptr},
        {"BM_SdlBlit_TitleDraw", "TitleDraw with SDL_BlitSurface", 0, nullptr},
        {"BM_FastForwardFrame", "fast-forward frame, present short of its wait", 15, nullptr},
        {"BM_PresentFrame", "of which PresentFrame, short of its wait", 0, nullptr},
        {"BM_StartUp", "start-up and the eight loads", 0, nullptr},
    };
    std::printf("\nfloor: memcpy of one back buffer (%zu bytes) %.1f us; times are medians of the repetitions\n",
                kBackBufferBytes, floor * 1e6);
    std::printf("%-48s %10s %9s %7s  %s\n", "", "time (us)", "x floor", "goal", "");
    bool allMet = true;
    for (const Goal& goal : goals) {
      const double time = Time(goal.name);
      if (time <= 0) continue;
      std::string verdict;
      bool met = true;
      if (goal.limit > 0) met = time / floor <= goal.limit;
      if (goal.versus && Time(goal.versus) > 0) {
        const bool faster = time <= Time(goal.versus);
        verdict = faster ? " not slower than SDL" : " SLOWER than SDL";
        met = met && faster;
      }
      if (goal.limit > 0 || goal.versus) verdict = (met ? "met" : "MISSED") + verdict;
      allMet = allMet && met;
      char limit[16] = "";
      if (goal.limit > 0) std::snprintf(limit, sizeof limit, "<= %.0f", goal.limit);
      std::printf("%-48s %10.1f %9.2f %7s  %s\n", goal.what, time * 1e6, time / floor, limit, verdict.c_str());
    }
    std::printf("%s\n", allMet ? "every goal met" : "a goal was missed");
  }

 private:
  double Time(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? 0 : found->second;
  }
  std::map<std::string, double> times_;
};

std::string CpuModel() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  const headless::HeadlessFolder folder;
  if (!folder.Failure().empty() || Start() != 0) {
    std::fprintf(stderr, "cannot start the kit headless\n");
    return 1;
  }
  MakeRunInProgress();
  MakeTitleShown();
  MakeSdlScene();
  std::printf("CPU: %s, %ld cores online\n", CpuModel().c_str(), sysconf(_SC_NPROCESSORS_ONLN));

  // Five repetitions by default, interleaved so that the floor and the frames see the same
  // moments of a shared machine, each benchmark judged by its median.
  std::vector<char*> args(argv, argv + argc);
  bool repetitionsGiven = false;
  for (char* arg : args) repetitionsGiven = repetitionsGiven || std::strstr(arg, "--benchmark_repetitions") == arg;
  char repetitions[] = "--benchmark_repetitions=5";
  char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  char interleaved[] = "--benchmark_enable_random_interleaving=true";
  if (!repetitionsGiven) {
    args.push_back(repetitions);
    args.push_back(aggregatesOnly);
    args.push_back(interleaved);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  ShutdownRuntime();
  return 0;
}
