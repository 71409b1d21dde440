// Helpers for tests that drive the real kit headless: a private working folder, image files
// written on the spot, and reading the back buffer back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kittest {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c);

// Each test runs in a temporary folder of its own (Log.txt and the lock file land there),
// with SDL's dummy video driver. The folder is removed afterwards.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Sets the screen mode and starts the kit; fails the test when it cannot.
  void Start(int colorBits = 32);
  std::string folder_;

 private:
  std::string previous_;
};

// Writes a PNG by libpng. `raw` holds the rows exactly as the colour type and bit depth lay
// them out. palette: RGB triples; trns: palette alphas, or for grey/RGB the one transparent
// sample value(s); gamma 0 writes no gAMA chunk.
struct PngFile {
  int width = 0, height = 0, colorType = 2, bitDepth = 8;
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> palette;
  std::vector<std::uint8_t> trns;
  std::vector<std::uint16_t> trnsColor;  // grey: 1 value, RGB: 3 values
  double gamma = 0;
  bool interlaced = false;
};
void WritePng(const std::string& path, const PngFile& png);
// An 8-bit RGB or RGBA PNG from colours given as 0xRRGGBB or 0xAARRGGBB.
void WriteRgbPng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& rgb);
void WriteRgbaPng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& argb);
// A 24-bit bottom-up BMP from 0xRRGGBB colours.
void WriteBmp24(const std::string& path, int width, int height, const std::vector<std::uint32_t>& rgb);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string ReadText(const std::string& path);

// The back buffer as colours (640 x 480 unless told).
std::vector<Rgb> ReadBack(int width = 640, int height = 480);
// What the 16-bit back buffer shows for a 24-bit colour: the nearest RGB565 level of each
// channel, widened again by bit replication.
Rgb Through565(Rgb c);
Rgb FromWord(std::uint32_t rgb);

// Fills the whole back buffer with one colour, drawn opaque.
void Fill(std::uint32_t rgb);

// Pixel-exact comparison of two pictures `width` wide; the first differences are printed
// with their place, expected and actual colour.
::testing::AssertionResult SamePicture(const std::vector<Rgb>& expected, const std::vector<Rgb>& actual,
                                       int width = 640);

// Runs `call` with stderr sent to a file; returns what it wrote.
std::string CaptureStderr(const std::function<void()>& call);

}  // namespace kittest
