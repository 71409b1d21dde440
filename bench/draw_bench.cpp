// Full-screen DrawImageRegion into the game's 16-bit back buffer, opaque and keyed, headless.
#include "kit/kit.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// A 24-bit BMP, about half of it the black key colour.
void WritePicture(const std::string& path, int width, int height) {
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> out{'B', 'M'};
  auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(54 + rowBytes * height, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(width, 4);
  put(height, 4);
  put(1, 2);
  put(24, 2);
  for (int i = 0; i < 6; ++i) put(0, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool key = ((x / 7) + (y / 5)) % 2 == 0;
      out.push_back(key ? 0 : static_cast<std::uint8_t>(x));
      out.push_back(key ? 0 : static_cast<std::uint8_t>(y));
      out.push_back(key ? 0 : 200);
    }
    out.resize(out.size() + rowBytes - width * 3, 0);
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(out.data(), 1, out.size(), file);
  std::fclose(file);
}

int g_image = -1;

void BM_DrawOpaque(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DrawImageRegion(0, 0, 0, 0, 640, 480, g_image, 0, 0));
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_DrawOpaque);

void BM_DrawKeyed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DrawImageRegion(0, 0, 0, 0, 640, 480, g_image, 1, 0));
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_DrawKeyed);

}  // namespace

int main(int argc, char** argv) {
  // A private folder for Log.txt and the lock, and no window on screen.
  char folder[] = "/tmp/kit-bench-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) return 1;
  setenv("XDG_RUNTIME_DIR", folder, 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  SetScreenMode(640, 480, 16, 60);
  if (InitializeRuntime() != 0) return 1;
  WritePicture("picture.bmp", 640, 480);
  g_image = LoadImageFile("picture.bmp", 0);
  if (g_image < 0) return 1;
  DrawImageRegion(0, 0, 0, 0, 1, 1, g_image, 0, 0);  // the first draw converts the image

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ShutdownRuntime();
  std::filesystem::remove_all(folder);
  return 0;
}
