// Drawing: clipping to the screen and the image, regions, mirror, bad handles, the RGB565
// rounding, and the back buffer across PresentFrame.
#include "kit_test_support.h"

#include "kit/kit.h"
#include "kit/kit_testing.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace kittest {
namespace {

constexpr int kW = 640, kH = 480;
constexpr std::uint32_t kBackground = 0x204060;

// A 20 x 12 picture whose every pixel has a colour of its own; (0, 0) is black, the key.
constexpr int kImageW = 20, kImageH = 12;
std::uint32_t ImagePixel(int x, int y) {
  return (x == 0 && y == 0) ? 0 : static_cast<std::uint32_t>((x * 12 + 3) << 16 | (y * 20 + 5) << 8 | (x + y) * 4);
}

struct RegionCase {
  const char* name;
  int dx, dy, sx, sy, w, h, mirror;
};

const RegionCase kRegionCases[] = {
    {"inside", 5, 5, 0, 0, kImageW, kImageH, 0},
    {"part of the image", 100, 50, 3, 2, 7, 5, 0},
    {"above and left of the screen", -3, -4, 0, 0, kImageW, kImageH, 0},
    {"past the right and bottom edges", 630, 475, 0, 0, kImageW, kImageH, 0},
    {"source starting before the image", 10, 10, -5, -3, 30, 20, 0},
    {"source reaching past the image", 10, 10, 15, 8, 10, 10, 0},
    {"source wholly outside the image", 10, 10, 40, 0, 10, 10, 0},
    {"width 0", 10, 10, 0, 0, 0, 5, 0},
    {"height 0", 10, 10, 0, 0, 5, 0, 0},
    {"negative size", 10, 10, 0, 0, -5, -5, 0},
    {"wholly off screen", 700, 10, 0, 0, kImageW, kImageH, 0},
    {"wholly above the screen", 10, -100, 0, 0, kImageW, kImageH, 0},
    {"mirrored", 10, 10, 0, 0, kImageW, kImageH, 1},
    {"mirrored part", 10, 10, 4, 3, 6, 4, 1},
    {"mirrored source starting before the image", 10, 10, -5, 0, 15, kImageH, 1},
    {"mirrored source reaching past the image", 10, 10, 12, 0, 15, kImageH, 1},
    {"mirrored off the left edge", -7, 0, 2, 0, 15, kImageH, 1},
    {"mirrored past the right edge", 630, 0, 0, 0, kImageW, kImageH, 1},
    {"huge values do not overflow", INT_MAX - 5, 0, 0, 0, INT_MAX, 5, 0},
    {"most negative place", INT_MIN, INT_MIN, 0, 0, INT_MAX, INT_MAX, 0},
    {"huge source corner", 0, 0, INT_MAX, INT_MAX, 10, 10, 1},
};

// A picture of the same size with its own alpha: along each row, stretches that are opaque,
// transparent and partly covered, of changing lengths and places from row to row.
std::uint32_t AlphaPixel(int x, int y) {
  constexpr std::uint32_t kAlphas[] = {255, 255, 255, 0, 0, 128, 40, 255, 0, 200, 200};
  const std::uint32_t alpha = kAlphas[(x + 3 * y) % std::size(kAlphas)];
  return alpha << 24 | static_cast<std::uint32_t>((x * 11 + 7) << 16 | (y * 19) << 8 | (x * 5 + y * 3));
}

// Colour and coverage of the plain picture: its key pixel has coverage 0.
std::uint32_t KeyedPixel(int x, int y) {
  const std::uint32_t rgb = ImagePixel(x, y);
  return rgb == 0 ? 0 : 0xFF000000u | rgb;
}

// (s * a + d * (255 - a) + 127) / 255 per channel, in the 16-bit buffer over its widened colour.
Rgb Blended(std::uint32_t argb, Rgb under, bool deep) {
  const int a = static_cast<int>(argb >> 24);
  const Rgb over = FromWord(argb);
  auto mix = [a](int s, int d) { return (s * a + d * (255 - a) + 127) / 255; };
  const Rgb out{mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b)};
  return deep ? out : Through565(out);
}

// The picture as it should be: each pixel of the w x h rectangle is painted when it falls on
// the screen and its source pixel (mirrored within the rectangle) lies in the image.
std::vector<Rgb> Expected(const RegionCase& c, bool transparent, bool deep,
                          std::uint32_t (*pixelAt)(int, int) = KeyedPixel) {
  auto shown = [deep](std::uint32_t rgb) { return deep ? FromWord(rgb) : Through565(FromWord(rgb)); };
  std::vector<Rgb> picture(kW * kH, shown(kBackground));
  // Only the rectangle's columns and rows that can reach the screen are walked.
  for (long long j = std::max(0LL, -1LL * c.dy); j < std::min<long long>(c.h, kH - 1LL * c.dy); ++j) {
    for (long long i = std::max(0LL, -1LL * c.dx); i < std::min<long long>(c.w, kW - 1LL * c.dx); ++i) {
      const long long x = c.dx + i, y = c.dy + j;
      const long long sx = c.mirror ? c.sx + (c.w - 1 - i) : c.sx + i, sy = c.sy + j;
      if (x < 0 || x >= kW || y < 0 || y >= kH || sx < 0 || sx >= kImageW || sy < 0 || sy >= kImageH) continue;
      const std::uint32_t pixel = pixelAt(static_cast<int>(sx), static_cast<int>(sy));
      const std::uint32_t alpha = pixel >> 24;
      if (!transparent || alpha == 255) {
        picture[y * kW + x] = shown(pixel);
      } else if (alpha != 0) {
        picture[y * kW + x] = Blended(pixel, picture[y * kW + x], deep);
      }
    }
  }
  return picture;
}

class DrawTest : public KitTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    Start(GetParam());
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < kImageH; ++y) {
      for (int x = 0; x < kImageW; ++x) pixels.push_back(ImagePixel(x, y));
    }
    WriteRgbPng("picture.png", kImageW, kImageH, pixels);
    image_ = LoadImageFile("picture.png", 0);
    ASSERT_GE(image_, 0);
    pixels.clear();
    for (int y = 0; y < kImageH; ++y) {
      for (int x = 0; x < kImageW; ++x) pixels.push_back(AlphaPixel(x, y));
    }
    WriteRgbaPng("alpha.png", kImageW, kImageH, pixels);
    alphaImage_ = LoadImageFile("alpha.png", 0);
    ASSERT_GE(alphaImage_, 0);
  }
  int image_ = -1;
  int alphaImage_ = -1;
};

TEST_P(DrawTest, RegionsAreClippedToScreenAndImage) {
  for (const RegionCase& c : kRegionCases) {
    for (int transparent : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (transparent ? ", keyed" : ", opaque"));
      Fill(kBackground);
      EXPECT_EQ(DrawImageRegion(c.dx, c.dy, c.sx, c.sy, c.w, c.h, image_, transparent, c.mirror), 0);
      EXPECT_TRUE(SamePicture(Expected(c, transparent, GetParam() == 32), ReadBack()));
    }
  }
}

// Opaque, skipped and blended stretches cut by every clip and mirrored.
TEST_P(DrawTest, AlphaStretchesAreClippedAndMirrored) {
  for (const RegionCase& c : kRegionCases) {
    for (int transparent : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (transparent ? ", blended" : ", opaque"));
      Fill(kBackground);
      EXPECT_EQ(DrawImageRegion(c.dx, c.dy, c.sx, c.sy, c.w, c.h, alphaImage_, transparent, c.mirror), 0);
      EXPECT_TRUE(SamePicture(Expected(c, transparent, GetParam() == 32, AlphaPixel), ReadBack()));
    }
  }
}

TEST_P(DrawTest, DrawImageIsTheWholeImage) {
  for (const RegionCase& c : {RegionCase{"inside", 300, 200, 0, 0, kImageW, kImageH, 0},
                              RegionCase{"partly off screen", -6, 472, 0, 0, kImageW, kImageH, 0}}) {
    SCOPED_TRACE(c.name);
    Fill(kBackground);
    EXPECT_EQ(DrawImage(c.dx, c.dy, image_, 1), 0);
    EXPECT_TRUE(SamePicture(Expected(c, true, GetParam() == 32), ReadBack()));
  }
}

TEST_P(DrawTest, BadHandlesDrawNothing) {
  Fill(kBackground);
  const std::vector<Rgb> before = ReadBack();
  for (int handle : {-1, 77, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(DrawImage(0, 0, handle, 0), -1);
    EXPECT_EQ(DrawImageRegion(0, 0, 0, 0, 10, 10, handle, 1, 0), -1);
  }
  EXPECT_TRUE(SamePicture(before, ReadBack()));
}

// The window shows the back buffer as it is: in 16 bits each of the 65536 colours widened
// by bit replication, exactly as the back buffer reads back.
TEST_P(DrawTest, PresentShowsTheBackBuffer) {
  std::vector<std::uint32_t> every;
  for (std::uint32_t v = 0; v < 65536; ++v) {
    const std::uint32_t r = v >> 11, g = v >> 5 & 0x3F, b = v & 0x1F;
    every.push_back((r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2));
  }
  WriteRgbPng("every.png", 256, 256, every);
  Fill(kBackground);
  ASSERT_EQ(DrawImage(3, 5, LoadImageFile("every.png", 0), 0), 0);
  ASSERT_EQ(PresentFrame(), 0);
  std::vector<unsigned char> shown(kW * kH * 3);
  ASSERT_EQ(KitTestReadWindow(shown.data(), kW, kH), 0);
  std::vector<Rgb> window;
  for (std::size_t i = 0; i < shown.size(); i += 3) window.push_back({shown[i], shown[i + 1], shown[i + 2]});
  const std::vector<Rgb> back = ReadBack();
  EXPECT_EQ(back[(5 + 255) * kW + 3 + 255], (Rgb{255, 255, 255}));  // the image is there
  EXPECT_TRUE(SamePicture(back, window));
}

INSTANTIATE_TEST_SUITE_P(Depths, DrawTest, ::testing::Values(16, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

// The score label: a 256-wide row of a 304-wide sheet drawn at x 400 runs 16 columns past
// the right edge; columns 48..287 of the sheet land on screen x 400..639.
TEST_F(KitTest, WideRowPastTheRightEdge) {
  Start(16);
  std::vector<std::uint32_t> sheet(304 * 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 304; ++x) sheet[y * 304 + x] = static_cast<std::uint32_t>((x & 0xFF) << 16 | (y * 8 + (x >> 8) * 4) << 8 | 0x80);
  }
  WriteRgbPng("sheet.png", 304, 32, sheet);
  const int image = LoadImageFile("sheet.png", 0);
  Fill(0x000000);
  ASSERT_EQ(DrawImageRegion(400, 5, 48, 16, 256, 16, image, 1, 0), 0);
  std::vector<Rgb> expected(kW * kH, Rgb{0, 0, 0});
  for (int y = 5; y < 21; ++y) {
    for (int x = 400; x < 640; ++x) expected[y * kW + x] = Through565(FromWord(sheet[(y + 11) * 304 + x - 352]));
  }
  EXPECT_TRUE(SamePicture(expected, ReadBack()));
}

// RGB565: each channel to the nearest of its levels, widened back by bit replication.
TEST_F(KitTest, Rgb565RoundingAndPresentKeepsTheBackBuffer) {
  Start(16);
  struct Case {
    std::uint32_t in;
    Rgb shown;
  };
  const Case cases[] = {
      {0x000000, {0, 0, 0}},       {0xFFFFFF, {255, 255, 255}}, {0xFAFEFA, {247, 255, 247}},
      {0x808080, {132, 130, 132}}, {0x040204, {0, 0, 0}},       {0x050305, {8, 4, 8}},
      {0x7B7D7B, {123, 125, 123}}, {0x0F0F0F, {16, 16, 16}},    {0xFC0004, {255, 0, 0}},
  };
  std::vector<std::uint32_t> row;
  std::vector<Rgb> expected;
  for (const Case& c : cases) {
    row.push_back(c.in);
    expected.push_back(c.shown);
  }
  const int width = static_cast<int>(row.size());
  WriteRgbPng("row.png", width, 1, row);
  Fill(0x336699);
  ASSERT_EQ(DrawImage(0, 0, LoadImageFile("row.png", 0), 0), 0);
  const std::vector<Rgb> drawn = ReadBack();
  EXPECT_TRUE(SamePicture(expected, {drawn.begin(), drawn.begin() + width}, width));
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(PresentFrame(), 0);
    EXPECT_TRUE(SamePicture(drawn, ReadBack())) << "after present " << frame + 1;
  }
  unsigned char small[3];
  EXPECT_EQ(KitTestReadBackBuffer(small, 1, 1), -1);
}

}  // namespace
}  // namespace kittest
