// Loading PNG and BMP files, failures, and the colour key bound at each load.
#include "kit_test_support.h"

#include "kit/kit.h"

#include <png.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace kittest {
namespace {

struct LoadCase {
  const char* name;
  std::function<void(const std::string&)> write;
  std::vector<Rgb> expected;  // the first row, drawn opaque at (0, 0)
};

PngFile Png(int width, int colorType, int bitDepth, std::vector<std::uint8_t> raw) {
  PngFile png;
  png.width = width;
  png.height = 1;
  png.colorType = colorType;
  png.bitDepth = bitDepth;
  png.raw = std::move(raw);
  return png;
}

std::vector<LoadCase> LoadCases() {
  std::vector<LoadCase> cases;
  cases.push_back({"rgb with gAMA kept as written",
                   [](const std::string& path) {
                     PngFile png = Png(4, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 250, 254, 250, 0, 0, 0, 255, 255, 255});
                     png.gamma = 0.6;
                     WritePng(path, png);
                   },
                   {{10, 20, 30}, {250, 254, 250}, {0, 0, 0}, {255, 255, 255}}});
  cases.push_back({"rgb interlaced",
                   [](const std::string& path) {
                     PngFile png = Png(3, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9});
                     png.interlaced = true;
                     WritePng(path, png);
                   },
                   {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}});
  cases.push_back({"rgba",
                   [](const std::string& path) {
                     WritePng(path, Png(2, PNG_COLOR_TYPE_RGBA, 8, {200, 100, 50, 0, 5, 6, 7, 128}));
                   },
                   {{200, 100, 50}, {5, 6, 7}}});
  cases.push_back({"palette with tRNS",
                   [](const std::string& path) {
                     PngFile png = Png(3, PNG_COLOR_TYPE_PALETTE, 8, {2, 0, 1});
                     png.palette = {1, 2, 3, 200, 100, 50, 9, 8, 7};
                     png.trns = {0, 128};
                     WritePng(path, png);
                   },
                   {{9, 8, 7}, {1, 2, 3}, {200, 100, 50}}});
  cases.push_back({"palette 2-bit",
                   [](const std::string& path) {
                     PngFile png = Png(4, PNG_COLOR_TYPE_PALETTE, 2, {0b00011011});
                     png.palette = {10, 0, 0, 0, 20, 0, 0, 0, 30, 40, 40, 40};
                     WritePng(path, png);
                   },
                   {{10, 0, 0}, {0, 20, 0}, {0, 0, 30}, {40, 40, 40}}});
  cases.push_back({"grey 8-bit",
                   [](const std::string& path) { WritePng(path, Png(4, PNG_COLOR_TYPE_GRAY, 8, {0, 77, 254, 255})); },
                   {{0, 0, 0}, {77, 77, 77}, {254, 254, 254}, {255, 255, 255}}});
  cases.push_back({"grey 4-bit",
                   [](const std::string& path) { WritePng(path, Png(2, PNG_COLOR_TYPE_GRAY, 4, {0x3F})); },
                   {{51, 51, 51}, {255, 255, 255}}});
  cases.push_back({"grey with alpha",
                   [](const std::string& path) { WritePng(path, Png(2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {90, 255, 30, 0})); },
                   {{90, 90, 90}, {30, 30, 30}}});
  cases.push_back({"rgb 16-bit",
                   [](const std::string& path) {
                     WritePng(path, Png(2, PNG_COLOR_TYPE_RGB, 16,
                                        {0xFA, 0xFA, 0xFE, 0xFE, 0xFA, 0xFA, 0x00, 0x00, 0x80, 0x80, 0xFF, 0xFF}));
                   },
                   {{250, 254, 250}, {0, 128, 255}}});
  cases.push_back({"bmp 24-bit with row padding",
                   [](const std::string& path) {
                     WriteBmp24(path, 3, 2, {0x0A141E, 0xFAFEFA, 0x000000, 1, 2, 3});
                   },
                   {{10, 20, 30}, {250, 254, 250}, {0, 0, 0}}});
  return cases;
}

class LoadTest : public KitTest {};

TEST_F(LoadTest, EveryFormatDecodesToItsOwnColours) {
  Start(32);
  const std::vector<LoadCase> cases = LoadCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const LoadCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = "image-" + std::to_string(i);
    c.write(path);
    const int image = LoadImageFile(path.c_str(), 0);
    ASSERT_GE(image, 0);
    Fill(0x123456);
    ASSERT_EQ(DrawImage(0, 0, image, 0), 0);
    const std::vector<Rgb> screen = ReadBack();
    const std::vector<Rgb> row(screen.begin(), screen.begin() + c.expected.size());
    EXPECT_TRUE(SamePicture(c.expected, row, static_cast<int>(c.expected.size())));
    EXPECT_EQ(screen[c.expected.size()], (Rgb{0x12, 0x34, 0x56})) << "drawn wider than the image";
  }
}

TEST_F(LoadTest, BadFilesFailAndLeaveTheKitAsItWas) {
  Start(32);
  WriteRgbPng("good.png", 40, 40, std::vector<std::uint32_t>(1600, 0x102030));
  const std::vector<std::uint8_t> good = ReadBytes("good.png");
  WriteBytes("empty.png", {});
  WriteBytes("truncated.png", {good.begin(), good.begin() + static_cast<long>(good.size() / 2)});
  std::vector<std::uint8_t> corrupt = good;
  corrupt[good.size() - 20] ^= 0x55;  // inside the image data: its CRC no longer matches
  WriteBytes("corrupt.png", corrupt);
  WriteBytes("text.png", {'h', 'e', 'l', 'l', 'o', '\n'});
  std::filesystem::create_directory("folder.png");
  WriteBmp24("good.bmp", 4, 4, std::vector<std::uint32_t>(16, 0x405060));
  std::vector<std::uint8_t> bmp = ReadBytes("good.bmp");
  WriteBytes("truncated.bmp", {bmp.begin(), bmp.begin() + 60});
  std::vector<std::uint8_t> huge = bmp;
  huge[18] = 0x21;  // width 16417
  huge[19] = 0x40;
  WriteBytes("huge.bmp", huge);
  std::vector<std::uint8_t> badDepth = bmp;
  badDepth[28] = 7;
  WriteBytes("depth.bmp", badDepth);
  {
    PngFile wide;
    wide.width = 16385;
    wide.height = 1;
    wide.colorType = PNG_COLOR_TYPE_GRAY;
    wide.bitDepth = 1;
    wide.raw.assign((16385 + 7) / 8, 0);
    WritePng("wide.png", wide);
    PngFile many = wide;  // 8001 x 8000: within the side limit, over 64 million pixels
    many.width = 8001;
    many.height = 8000;
    many.raw.assign(static_cast<std::size_t>((8001 + 7) / 8) * 8000, 0);
    WritePng("many.png", many);
  }

  const char* bad[] = {"missing.png", "empty.png", "truncated.png", "corrupt.png", "text.png",
                       "folder.png",  "truncated.bmp", "huge.bmp", "depth.bmp", "wide.png", "many.png"};
  int expectedHandle = 0;
  for (const char* path : bad) {
    SCOPED_TRACE(path);
    EXPECT_EQ(LoadImageFile(path, 0), -1);
    EXPECT_EQ(LoadImageFile("good.png", 0), expectedHandle++) << "a later load must still work";
  }
  EXPECT_EQ(LoadImageFile(nullptr, 0), -1);
  EXPECT_EQ(LoadImageFile("good.bmp", 0), expectedHandle);

  ShutdownRuntime();
  const std::string log = ReadText("Log.txt");
  for (const char* path : bad) EXPECT_NE(log.find(path), std::string::npos) << path << " missing from\n" << log;
}

// A file loaded again is not read again while it is the same file (same place, size and time);
// rewritten, it is read anew. Rewritten in place with its old time restored, the second
// load shows the first picture: the proof that it was not decoded twice.
TEST_F(LoadTest, TheSameFileIsReadOnce) {
  Start(32);
  auto rewrite = [](std::uint32_t colour, bool keepTime) {
    const auto time = std::filesystem::last_write_time("same.bmp");
    WriteBmp24("next.bmp", 2, 1, {colour, colour});
    const std::vector<std::uint8_t> bytes = ReadBytes("next.bmp");
    std::FILE* file = std::fopen("same.bmp", "r+b");  // the same inode
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    std::filesystem::last_write_time("same.bmp", keepTime ? time : time + std::chrono::seconds(5));
  };
  auto drawn = [](int image) {
    EXPECT_EQ(DrawImage(0, 0, image, 0), 0);
    return ReadBack()[0];
  };
  WriteBmp24("same.bmp", 2, 1, {0x102030, 0x102030});
  const int first = LoadImageFile("same.bmp", 0);
  rewrite(0x405060, true);
  const int again = LoadImageFile("same.bmp", 0);
  rewrite(0x708090, false);
  const int changed = LoadImageFile("same.bmp", 0);
  ASSERT_GE(first, 0);
  ASSERT_NE(first, again);
  EXPECT_EQ(drawn(first), (Rgb{0x10, 0x20, 0x30}));
  EXPECT_EQ(drawn(again), (Rgb{0x10, 0x20, 0x30}));
  EXPECT_EQ(drawn(changed), (Rgb{0x70, 0x80, 0x90}));
}

// Key cases run on the game's 16-bit back buffer, where near-key colours must survive.
class ColorKeyTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    Start(16);
  }
  // Draws the image with the flag over a magenta screen and returns its first row.
  std::vector<Rgb> DrawnRow(int image, int transparent, std::size_t width) {
    Fill(0xFF00FF);
    EXPECT_EQ(DrawImage(0, 0, image, transparent), 0);
    const std::vector<Rgb> screen = ReadBack();
    return {screen.begin(), screen.begin() + static_cast<long>(width)};
  }
};

constexpr Rgb kMagenta{255, 0, 255};

TEST_F(ColorKeyTest, OnlyThePureKeyColourIsLeftOut) {
  const std::vector<std::uint32_t> pixels = {0x000000, 0x000001, 0x010000, 0xFFFFFF, 0xFEFFFF, 0xFFFFFE, 0xFAFEFA};
  std::vector<Rgb> drawn;
  for (std::uint32_t p : pixels) drawn.push_back(Through565(FromWord(p)));
  WriteRgbPng("keys.png", 7, 1, pixels);
  WriteBmp24("keys.bmp", 7, 1, pixels);

  for (const char* path : {"keys.png", "keys.bmp"}) {
    SCOPED_TRACE(path);
    SetColorKey(0, 0, 0);
    const int black = LoadImageFile(path, 0);
    SetColorKey(255, 255, 255);
    const int white = LoadImageFile(path, 0);
    ASSERT_GE(black, 0);
    ASSERT_GE(white, 0);

    std::vector<Rgb> blackKeyed = drawn;
    blackKeyed[0] = kMagenta;
    EXPECT_TRUE(SamePicture(blackKeyed, DrawnRow(black, 1, 7), 7)) << "black key";
    std::vector<Rgb> whiteKeyed = drawn;
    whiteKeyed[3] = kMagenta;
    EXPECT_TRUE(SamePicture(whiteKeyed, DrawnRow(white, 1, 7), 7)) << "white key";
    EXPECT_TRUE(SamePicture(drawn, DrawnRow(white, 0, 7), 7)) << "flag 0 draws the key colour too";
  }
}

TEST_F(ColorKeyTest, AnyKeyColourIsBoundAtLoad) {
  WriteRgbPng("grey.png", 3, 1, {0x808080, 0x808081, 0x000000});
  ASSERT_EQ(SetColorKey(128, 128, 128), 0);
  const int image = LoadImageFile("grey.png", 0);
  ASSERT_EQ(SetColorKey(0, 0, 0), 0);  // changing the key later leaves the image alone
  EXPECT_TRUE(SamePicture({kMagenta, Through565({128, 128, 129}), {0, 0, 0}}, DrawnRow(image, 1, 3), 3));
  EXPECT_EQ(SetColorKey(256, 0, 0), -1);
  EXPECT_EQ(SetColorKey(0, -1, 0), -1);
}

TEST_F(ColorKeyTest, OwnAlphaBlendsAndIgnoresTheKey) {
  // Alpha 0, 128 and 255; black is the key but the alpha image's black pixel is drawn.
  WriteRgbaPng("alpha.png", 4, 1, {0x00FFFFFF, 0x80FF0000, 0xFF0000FF, 0xFF000000});
  const int image = LoadImageFile("alpha.png", 0);
  ASSERT_GE(image, 0);
  // Over magenta (255,0,255): red at 128 gives (255, 0, (255 * 127 + 127) / 255 = 127).
  const std::vector<Rgb> blended = {kMagenta, Through565({255, 0, 127}), {0, 0, 255}, {0, 0, 0}};
  EXPECT_TRUE(SamePicture(blended, DrawnRow(image, 1, 4), 4));
  const std::vector<Rgb> opaque = {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}};
  EXPECT_TRUE(SamePicture(opaque, DrawnRow(image, 0, 4), 4)) << "flag 0 ignores alpha";
}

TEST_F(ColorKeyTest, PaletteTransparencyBlends) {
  PngFile png = Png(3, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2});
  png.palette = {0, 0, 0, 0, 255, 0, 255, 255, 255};
  png.trns = {255, 0, 128};
  WritePng("palette.png", png);
  const int image = LoadImageFile("palette.png", 0);
  // Entry 0 is black, the key, but opaque by tRNS; entry 2 is white at alpha 128.
  const std::vector<Rgb> expected = {{0, 0, 0}, kMagenta, Through565({255, 128, 255})};
  EXPECT_TRUE(SamePicture(expected, DrawnRow(image, 1, 3), 3));
}

}  // namespace
}  // namespace kittest
