// Full-screen DrawImageRegion of a synthetic picture, opaque and keyed: a keyed picture of
// short stretches (7 pixels on, 7 off) is the worst case for drawing by runs.
#include "kit/kit.h"
#include "kit/kit_testing.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// Loaded on first use into the running kit, in the black key.
int Picture() {
  static int image = -1;
  int width = 0, height = 0;
  if (KitTestImageSize(image, &width, &height) != 0) {
    WritePicture("picture.bmp", 640, 480);
    SetColorKey(0, 0, 0);
    image = LoadImageFile("picture.bmp", 0);
  }
  return image;
}

void BM_SyntheticOpaque(benchmark::State& state) {
  const int image = Picture();
  for (auto _ : state) benchmark::DoNotOptimize(DrawImageRegion(0, 0, 0, 0, 640, 480, image, 0, 0));
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_SyntheticOpaque);

void BM_SyntheticKeyed(benchmark::State& state) {
  const int image = Picture();
  for (auto _ : state) benchmark::DoNotOptimize(DrawImageRegion(0, 0, 0, 0, 640, 480, image, 1, 0));
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_SyntheticKeyed);

}  // namespace
