/*
 * Gives the kit tests a private working folder, a started runtime and helpers that make input
 * images and check the resulting pixels. SetUp must come before Start, since it sets the
 * environment SDL reads, and TearDown undoes both. Image writers turn packed colour words into PNG
 * or BMP files, which Fill feeds through the kit's own loader onto the draw target. ReadBack
 * fetches the pixels as Rgb values, and SamePicture compares them with an expected picture.
 * Relative file names land in the current test's folder, because SetUp makes it the current
 * directory.
 */
#include "kit_test_support.h"

#include "kit/kit.h"
#include "kit/kit_testing.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace kittest {

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

void KitTest::SetUp() {
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
  char pattern[] = "/tmp/kit-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  folder_ = pattern;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(folder_);
  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  // SDL's dummy video driver lets the tests run without a display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
}

// The runtime stops first, then the hook and the screen settings are put back so that one test's
// choices don't reach the next. The old directory is restored before the folder is removed, or the
// process would be left in a deleted directory.
void KitTest::TearDown() {
  ShutdownRuntime();
  KitTestSetPresentHook(nullptr, nullptr);
  SetColorKey(0, 0, 0);
  ChangeWindowMode(1);
  SetScreenMode(640, 480, 16, 60);
  std::filesystem::current_path(previous_);
  std::filesystem::remove_all(folder_);
}

// The screen mode is chosen before the runtime starts, and the draw target after it. A failed
// ASSERT returns from this function only, though the test is still marked as failed.
void KitTest::Start(int colorBits) {
  ASSERT_EQ(SetScreenMode(640, 480, colorBits, 60), 0);
  ASSERT_EQ(InitializeRuntime(), 0);
  ASSERT_EQ(SelectDrawTarget(-2), 0);
}

void WritePng(const std::string& path, const PngFile& png) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  png_structp write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(write);
  png_init_io(write, file);
  png_set_IHDR(write, info, png.width, png.height, png.bitDepth, png.colorType,
               png.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!png.palette.empty()) {
    std::vector<png_color> colors;
    // The palette is a flat list of red, green, blue bytes. An incomplete triple at the end is
    // ignored, so 7 bytes give 2 colours.
    for (std::size_t i = 0; i + 2 < png.palette.size(); i += 3) {
      colors.push_back({png.palette[i], png.palette[i + 1], png.palette[i + 2]});
    }
    png_set_PLTE(write, info, colors.data(), static_cast<int>(colors.size()));
  }
  if (!png.trns.empty()) {
    png_set_tRNS(write, info, png.trns.data(), static_cast<int>(png.trns.size()), nullptr);
  }
  if (!png.trnsColor.empty()) {
    png_color_16 color{};
    color.gray = png.trnsColor[0];
    // One value is a transparent grey level; three values are a transparent red, green, blue
    // colour.
    if (png.trnsColor.size() == 3) {
      color.red = png.trnsColor[0];
      color.green = png.trnsColor[1];
      color.blue = png.trnsColor[2];
    }
    png_set_tRNS(write, info, nullptr, 0, &color);
  }
  if (png.gamma > 0) png_set_gAMA(write, info, png.gamma);
  png_write_info(write, info);
  // The row size comes from the data, so any bit depth works as long as raw holds height equal
  // rows. A 4 by 2 RGB image at 8 bits has 24 bytes, 12 per row.
  const std::size_t rowBytes = png.raw.size() / png.height;
  std::vector<png_bytep> rows;
  for (int y = 0; y < png.height; ++y) {
    rows.push_back(const_cast<png_bytep>(png.raw.data() + y * rowBytes));
  }
  // png_write_image makes the Adam7 passes itself, so raw holds plain top-down rows even for an
  // interlaced file.
  png_write_image(write, rows.data());
  png_write_end(write, nullptr);
  png_destroy_write_struct(&write, &info);
  std::fclose(file);
}

// Pixels are 0xAARRGGBB words, while PNG stores red, green, blue, alpha: 0x80FF0000 becomes FF 00
// 00 80. Without alpha the top byte is dropped.
static void WriteEightBitPng(const std::string& path, int width, int height,
                             const std::vector<std::uint32_t>& pixels, bool alpha) {
  PngFile png;
  png.width = width;
  png.height = height;
  png.colorType = alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
  for (std::uint32_t p : pixels) {
    png.raw.insert(png.raw.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    if (alpha) png.raw.push_back(std::uint8_t(p >> 24));
  }
  WritePng(path, png);
}

void WriteRgbPng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& rgb) {
  WriteEightBitPng(path, width, height, rgb, false);
}

void WriteRgbaPng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& argb) {
  WriteEightBitPng(path, width, height, argb, true);
}

// Writes the lowest byte first, as BMP requires: 54 in four bytes becomes 36 00 00 00.
static void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

void WriteBmp24(const std::string& path, int width, int height, const std::vector<std::uint32_t>& rgb) {
  // BMP rows are padded to a multiple of 4 bytes, so a width of 3 takes 9 bytes of pixels and 12
  // in the file.
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> out{'B', 'M'};
  PutLe(out, 54 + rowBytes * height, 4);
  PutLe(out, 0, 4);
  PutLe(out, 54, 4);
  PutLe(out, 40, 4);
  PutLe(out, width, 4);
  PutLe(out, height, 4);
  PutLe(out, 1, 2);
  PutLe(out, 24, 2);
  PutLe(out, 0, 4);
  PutLe(out, rowBytes * height, 4);
  PutLe(out, 2835, 4);
  PutLe(out, 2835, 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  // A positive height in the header means the bottom row comes first, and each pixel is stored as
  // blue, green, red.
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = rgb[y * width + x];
      out.insert(out.end(), {std::uint8_t(p), std::uint8_t(p >> 8), std::uint8_t(p >> 16)});
    }
    out.resize(out.size() + rowBytes - width * 3, 0);
  }
  WriteBytes(path, out);
}

// A file that can't be opened yields an empty vector, not an error.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Rgb> ReadBack(int width, int height) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(width) * height * 3);
  std::vector<Rgb> out;
  // A failed read returns no pixels, which SamePicture then reports as a size mismatch against a
  // non-empty expectation.
  if (KitTestReadBackBuffer(bytes.data(), width, height) != 0) return out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) out.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
  return out;
}

// Gives the colour expected after a trip through 16-bit 5-6-5 storage. Each channel is rounded to
// its short range, then widened by repeating its top bits: 128 becomes 16 and then 132 in five
// bits, or 32 and then 130 in six. 0 and 255 come back unchanged.
Rgb Through565(Rgb c) {
  auto five = [](int v) { int q = (v * 31 + 127) / 255; return q << 3 | q >> 2; };
  auto six = [](int v) { int q = (v * 63 + 127) / 255; return q << 2 | q >> 4; };
  return {five(c.r), six(c.g), five(c.b)};
}

Rgb FromWord(std::uint32_t rgb) {
  return {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
}

// The image matches the 640 by 480 mode that Start sets, so drawing it at 0,0 covers the whole
// screen.
void Fill(std::uint32_t rgb) {
  const std::string path = "fill-" + std::to_string(rgb) + ".bmp";
  WriteBmp24(path, 640, 480, std::vector<std::uint32_t>(640 * 480, rgb));
  const int image = LoadImageFile(path.c_str(), 0);
  ASSERT_GE(image, 0);
  ASSERT_EQ(DrawImage(0, 0, image, 0), 0);
}

::testing::AssertionResult SamePicture(const std::vector<Rgb>& expected, const std::vector<Rgb>& actual,
                                       int width) {
  // Sizes must agree first, because the loop indexes both pictures by the expected one's length.
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure() << "sizes differ: expected " << expected.size() << " pixels, actual "
                                         << actual.size();
  }
  int shown = 0;
  std::size_t differing = 0;
  auto failure = ::testing::AssertionFailure();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    ++differing;
    // Only the first 12 differences are listed, while the total counts them all. With a width of
    // 640, index 1285 is shown as (5,2).
    if (shown++ < 12) {
      failure << "\n  at (" << i % width << "," << i / width << "): expected " << expected[i] << ", actual "
              << actual[i];
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return failure << "\n  " << differing << " pixels differ";
}

// Redirects descriptor 2 itself, so output that bypasses the C stream is caught too. The first
// flush keeps earlier text out of the file, and the second pushes the call's text into it before
// the real stderr is restored.
std::string CaptureStderr(const std::function<void()>& call) {
  std::fflush(stderr);
  const int saved = dup(2);
  const int file = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 2);
  close(file);
  call();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return ReadText("stderr.txt");
}

}  // namespace kittest
