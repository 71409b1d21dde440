// The committed pictures in graph/: that they are what the generator makes,
// and that they have the sizes and transparent parts the game relies on.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// GRAPH_DIR must be a macro that expands to something a path can be built from, such as a string
// literal.
const fs::path kGraph = GRAPH_DIR;
// The generator test walks this list, so a new picture is compared with the generator's output
// once its name is added here. The generator has to write its files under the same names.
const char* const kFiles[] = {"bg.png", "bg_title.png", "balloon.png", "block.png", "logo.bmp", "moji.png"};

// Four bytes in the order r, g, b, a, the layout PNG_FORMAT_RGBA asks libpng to write. ReadPng
// passes an array of these as the raw output buffer, so reordering or widening the fields would
// scramble what is read.
struct Pixel {
  std::uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

// std::to_string takes the bytes as integers, so a channel of 65 prints as 65 and not as the
// letter A.
std::string Describe(Pixel p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ", " +
         std::to_string(p.a) + ")";
}

// A decoded picture with its top row first and no gap between rows. After a failed read the size
// may already be set while the pixels are missing, so callers check error before touching anything
// else.
struct Image {
  std::string error;  // empty when the file was read
  int width = 0;
  int height = 0;
  bool hasAlpha = false;
  std::vector<Pixel> pixels;
  // No bounds check: x and y must lie inside the picture. In a picture 32 wide, (3, 2) is element
  // 2 * 32 + 3 = 67.
  Pixel at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Uses libpng's simplified API in two steps: the first reads the header, the second decodes into a
// buffer sized from it.
Image ReadPng(const fs::path& path) {
  Image out;
  png_image image;
  // The simplified API expects a zeroed structure with its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    out.error = path.string() + ": " + image.message;
    return out;
  }
  // The file's own format has to be read here, before the next statement replaces it with RGBA,
  // which has an alpha flag whatever the file holds.
  out.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // With this format libpng converts grey, palette and RGB files alike to four 8-bit channels, and
  // a picture without alpha comes out with alpha 255.
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  // A row stride of 0 means rows packed tightly with the top one first, which is the layout
  // Image::at relies on.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    out.error = path.string() + ": " + image.message;
  }
  return out;
}

// Little-endian read that starts from the highest byte: 0x80, 0x02 gives 0x02, then 0x0280 = 640.
// The caller must make sure that at + bytes stays within b.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

// Reads only what the game's logo may be: an uncompressed 24-bit BMP.
Image ReadBmp24(const fs::path& path) {
  Image out;
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. A file that can't be opened gives an empty vector, which the size check below
  // turns into an error.
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed offsets read
  // below lie inside b.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
    out.error = path.string() + ": not a BMP file";
    return out;
  }
  const std::uint32_t offset = Le(b, 10, 4), bits = Le(b, 28, 2), compression = Le(b, 30, 4);
  // Kept signed because the sign tells the row order: a negative height means the top row is
  // stored first.
  const auto height = static_cast<std::int32_t>(Le(b, 22, 4));
  out.width = static_cast<int>(Le(b, 18, 4));
  out.height = std::abs(height);
  // A header shorter than 40 bytes lays out its fields differently, so the values taken above
  // would mean nothing.
  if (Le(b, 14, 4) < 40 || bits != 24 || compression != 0) {
    out.error = path.string() + ": " + std::to_string(bits) + " bits, compression " + std::to_string(compression) +
                "; want an uncompressed 24-bit BMP";
    return out;
  }
  // Rows are padded to a multiple of four bytes: at width 570, 1710 bytes of colour become (1710 +
  // 3) & ~3 = 1712.
  const std::size_t stride = (static_cast<std::size_t>(out.width) * 3 + 3) & ~std::size_t{3};
  // Checking the full pixel block once here is what lets the loops index b without further tests.
  if (b.size() < offset + stride * out.height) {
    out.error = path.string() + ": pixel data cut short";
    return out;
  }
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    // With a height of 3 stored bottom first, y 0 reads file row 2 and y 2 reads file row 0.
    const int fileRow = height > 0 ? out.height - 1 - y : y;  // positive height: bottom row first
    for (int x = 0; x < out.width; ++x) {
      const std::size_t at = offset + fileRow * stride + static_cast<std::size_t>(x) * 3;
      // The file stores blue, green, red. Alpha is filled with 255 so that the pixels compare as
      // opaque, while hasAlpha stays false.
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = {b[at + 2], b[at + 1], b[at], 255};
    }
  }
  return out;
}

// The extension alone picks the reader, and the match is case-sensitive: whatever is not .bmp goes
// to libpng.
Image Read(const fs::path& path) { return path.extension() == ".bmp" ? ReadBmp24(path) : ReadPng(path); }

Image Committed(const std::string& name) { return Read(kGraph / name); }

// True when every pixel of the rectangle satisfies pred; else reports the first that does not.
template <typename Pred>
bool AllIn(const Image& img, int x0, int y0, int w, int h, Pred pred, std::string& where) {
  // Going row by row makes the reported pixel the topmost, then leftmost, offender. The rectangle
  // must lie inside the image; an empty one counts as satisfied and leaves where untouched.
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      if (!pred(img.at(x, y))) {
        where = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + Describe(img.at(x, y));
        return false;
      }
    }
  }
  return true;
}

bool Transparent(Pixel p) { return p.a == 0; }
bool Opaque(Pixel p) { return p.a == 255; }

// Gives the generator an empty temporary directory to write to and removes it after the test.
class GeneratedArt : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "altivane_art_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, hence the writable buffer. If it fails,
    // SetUp returns here with fresh_ still empty, and TearDown then has nothing to remove.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fresh_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!fresh_.empty()) fs::remove_all(fresh_, ignored);
  }
  fs::path fresh_;
};

TEST_F(GeneratedArt, CommittedFilesAreWhatTheGeneratorMakes) {
  // The quotes keep a path with spaces in one piece when the shell splits the command.
  const std::string command = std::string("'") + MAKE_ART + "' '" + fresh_.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    // Both sides are decoded first, so a different compression of the same pixels is no
    // difference.
    const Image want = Committed(name), got = Read(fresh_ / name);
    ASSERT_EQ(want.error, "");
    ASSERT_EQ(got.error, "");
    const fs::path stem = fs::path(name).stem(), ext = fs::path(name).extension();
    // balloon.png becomes balloon.actual.png next to the committed file, so the two can be viewed
    // side by side.
    const fs::path beside = kGraph / (stem.string() + ".actual" + ext.string());
    // Overwriting matters on a second failing run, when the copy from the first is still there and
    // a plain copy would throw.
    auto keepFresh = [&] { fs::copy_file(fresh_ / name, beside, fs::copy_options::overwrite_existing); };
    // Sizes have to agree before the pixels are compared: std::mismatch below gets no end for the
    // second range and would read past a shorter one.
    if (want.width != got.width || want.height != got.height || want.hasAlpha != got.hasAlpha) {
      keepFresh();
      ADD_FAILURE() << "committed " << want.width << " x " << want.height << (want.hasAlpha ? " with" : " without")
                    << " alpha, generated " << got.width << " x " << got.height
                    << (got.hasAlpha ? " with" : " without") << " alpha; fresh file written to " << beside;
      continue;
    }
    const auto diff = std::mismatch(want.pixels.begin(), want.pixels.end(), got.pixels.begin());
    if (diff.first != want.pixels.end()) {
      keepFresh();
      // The position in the flat array is turned back into coordinates: at width 640, index 1290
      // is x 10, y 2.
      const auto index = static_cast<int>(diff.first - want.pixels.begin());
      ADD_FAILURE() << "first differing pixel (" << index % want.width << ", " << index / want.width
                    << "): committed " << Describe(*diff.first) << ", generated " << Describe(*diff.second)
                    << "; fresh file written to " << beside;
    }
  }
}

TEST(GraphFiles, SizesAndChannels) {
  // kAny leaves the channel unchecked; the other two values demand its absence or its presence.
  enum class Alpha { kNone, kChannel, kAny };
  struct Case {
    const char* name;
    int minW, maxW, minH, maxH;
    Alpha alpha;
  };
  // An upper bound of 1048576 stands in for no bound, so open-ended and exact sizes go through the
  // same four comparisons.
  constexpr int kNoLimit = 1 << 20;
  const Case cases[] = {
      {"bg.png", 640, kNoLimit, 2000, kNoLimit, Alpha::kAny},
      {"bg_title.png", 640, 640, 480, 480, Alpha::kAny},
      {"balloon.png", 32, 32, 32, kNoLimit, Alpha::kChannel},
      {"block.png", 32, 32, 32, 32, Alpha::kAny},
      {"logo.bmp", 1, 570, 1, kNoLimit, Alpha::kNone},
      {"moji.png", 304, kNoLimit, 112, kNoLimit, Alpha::kChannel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image img = Committed(c.name);
    ASSERT_EQ(img.error, "");
    EXPECT_GE(img.width, c.minW);
    EXPECT_LE(img.width, c.maxW);
    EXPECT_GE(img.height, c.minH);
    EXPECT_LE(img.height, c.maxH);
    // Drawn keyed on black on the title and on white in play: only an
    // alpha channel makes them look the same on both.
    if (c.alpha != Alpha::kAny) {
      EXPECT_EQ(img.hasAlpha, c.alpha == Alpha::kChannel);
    }
  }
}

TEST(GraphFiles, OpaquePicturesLoseNoPixelToTheKey) {
  struct Case {
    const char* name;
    // A plain function pointer, which the lambdas in the table convert to because they capture
    // nothing.
    bool (*ok)(Pixel);
    const char* why;
  };
  const Case cases[] = {
      {"bg.png", Opaque, "the background is copied opaque"},
      {"block.png", [](Pixel p) { return Opaque(p) && !(p.r == 255 && p.g == 255 && p.b == 255); },
       "the whole block box touches, so no pixel may be keyed out on white"},
      {"bg_title.png", [](Pixel p) { return Opaque(p) && (p.r | p.g | p.b) != 0; },
       "a pure-black pixel would let the previous picture show through"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image img = Committed(c.name);
    ASSERT_EQ(img.error, "");
    std::string where;
    EXPECT_TRUE(AllIn(img, 0, 0, img.width, img.height, c.ok, where)) << c.why << ": " << where;
  }
}

TEST(GraphFiles, TextSheetRegions) {
  const Image sheet = Committed("moji.png");
  ASSERT_EQ(sheet.error, "");
  struct Region {
    const char* what;
    int x, y, w, h;
    bool drawn;  // true: holds visible pixels; false: fully transparent
  };
  std::vector<Region> regions = {
      {"blank glyph", 160, 0, 16, 16, false},
      {"closing glyph", 176, 0, 16, 16, true},
      {"score label", 48, 16, 100, 16, true},
      {"score label under the digits and closing glyph", 148, 16, 156, 16, false},
      {"first title row", 0, 32, 256, 16, true},
      {"second title row", 0, 48, 256, 16, true},
      {"third title row", 0, 64, 256, 16, true},
      {"crash message", 0, 96, 256, 16, true},
  };
  // Digit d starts at x 16 * d, so the 9 covers columns 144 to 159 and ends where the blank glyph
  // begins.
  for (int d = 0; d <= 9; ++d) regions.push_back({"digit glyph", 16 * d, 0, 16, 16, true});
  for (const Region& r : regions) {
    SCOPED_TRACE(std::string(r.what) + " at (" + std::to_string(r.x) + ", " + std::to_string(r.y) + ")");
    std::string where;
    if (r.drawn) {
      // Expecting this to fail asks for at least one pixel with alpha above 0, not for a filled
      // region.
      EXPECT_FALSE(AllIn(sheet, r.x, r.y, r.w, r.h, Transparent, where)) << "nothing visible";
    } else {
      EXPECT_TRUE(AllIn(sheet, r.x, r.y, r.w, r.h, Transparent, where)) << where;
    }
  }
  // The closing glyph stands for the score's ones digit: a zero like the digits'.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(sheet.at(176 + x, y), sheet.at(x, y)) << "closing glyph and digit 0 differ at (" << x << ", " << y
                                                      << "): " << Describe(sheet.at(176 + x, y)) << " vs "
                                                      << Describe(sheet.at(x, y));
    }
  }
}

TEST(GraphFiles, BalloonBodyCoversTheHitBoxAndTheBasketFillsTheStrip) {
  const Image balloon = Committed("balloon.png");
  ASSERT_EQ(balloon.error, "");
  std::string where;
  // The box covers columns 9 to 22 and rows 7 to 19.
  EXPECT_TRUE(AllIn(balloon, 9, 7, 14, 13, Opaque, where)) << "hit box: " << where;
  EXPECT_FALSE(AllIn(balloon, 0, 26, 32, 6, Transparent, where)) << "the strip that drops away is empty";
  for (auto [x, y] : {std::pair{0, 0}, std::pair{31, 0}, std::pair{0, 31}, std::pair{31, 31}}) {
    EXPECT_TRUE(Transparent(balloon.at(x, y))) << "corner (" << x << ", " << y << ") is " << Describe(balloon.at(x, y));
  }
}

TEST(GraphFiles, LogoClearsTheRowsAndHasNoPaleFringe) {
  const Image logo = Committed("logo.bmp");
  ASSERT_EQ(logo.error, "");
  auto white = [](Pixel p) { return p.r == 255 && p.g == 255 && p.b == 255; };
  // Drawn no lower than y 54, it must end above y 260.
  const int lastRow = 259 - 54;
  std::string where;
  // A logo 210 high has rows 206 to 209 checked, 210 - 205 - 1 = 4 of them; one of 206 rows or
  // fewer needs no check.
  if (logo.height > lastRow + 1) {
    EXPECT_TRUE(AllIn(logo, 0, lastRow + 1, logo.width, logo.height - lastRow - 1, white, where))
        << "reaches the cursor and text rows: " << where;
  }
  // Pure white is left out, so a pale pixel next to it would show as a
  // fringe on the title background: the edge must be dark.
  bool anyDrawn = false;
  for (int y = 0; y < logo.height; ++y) {
    for (int x = 0; x < logo.width; ++x) {
      const Pixel p = logo.at(x, y);
      if (white(p)) continue;
      anyDrawn = true;
      // A drawn pixel on the picture's border counts as edge, because the background begins right
      // beside it.
      bool edge = x == 0 || y == 0 || x == logo.width - 1 || y == logo.height - 1;
      // The four direct neighbours decide; a white pixel that touches just diagonally does not
      // make an edge.
      for (auto [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < logo.width && ny < logo.height && white(logo.at(nx, ny))) edge = true;
      }
      // The strongest channel is tested, so a saturated red of (255, 0, 0) on the edge fails as
      // well as a light grey.
      if (edge && std::max({p.r, p.g, p.b}) > 128) {
        ADD_FAILURE() << "pale edge pixel (" << x << ", " << y << "): " << Describe(p);
        return;
      }
    }
  }
  // An entirely white logo would pass the checks above, since the loop skips each of its pixels.
  EXPECT_TRUE(anyDrawn) << "the logo is blank";
}

}  // namespace
