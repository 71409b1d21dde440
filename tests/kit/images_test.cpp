// Loading PNG and BMP files, failures, and the colour key bound at each load.
#include "kit_test_support.h"

#include "kit/kit.h"

#include <png.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace kittest {
namespace {

// Appends the low bytes of value, lowest first, and drops the rest: 0x0A141E in three bytes
// becomes 1E 14 0A, which is how a colour 0xRRGGBB turns into blue, green, red. Negative sizes
// arrive cast to unsigned and keep their two's complement bits.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A BMP as the file lays it out; data holds the pixel rows (or RLE codes) as they are stored.
struct Bmp {
  // 12 selects the core header with its 16-bit sizes. Other values get the 40-byte layout, filled
  // up with zeros if they are larger.
  int infoSize = 40;
  // A negative height marks rows stored top first.
  std::int32_t width = 1, height = 1;
  int bits = 24;
  // 0 is uncompressed, 1 RLE8, 2 RLE4 and 3 bit fields.
  std::uint32_t compression = 0;
  // 0 means the full palette for the bit depth, so 256 entries at 8 bits, however many are really
  // stored.
  std::uint32_t colorsUsed = 0;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
  std::vector<std::uint32_t> masks;    // red, green, blue: after a 40-byte header, else inside it
  std::vector<std::uint8_t> data;
};

// Serialises the fields as given and does not check that they fit together. The cases with lying
// headers depend on that: a width of 8000 over 16 bytes of pixels is written without complaint.
std::vector<std::uint8_t> BmpBytes(const Bmp& bmp) {
  const bool core = bmp.infoSize == 12;
  std::vector<std::uint8_t> info;
  PutLe(info, static_cast<std::uint32_t>(bmp.infoSize), 4);
  if (core) {
    // The core header has no compression, colour count or mask fields, so those members are
    // ignored in this branch.
    PutLe(info, static_cast<std::uint32_t>(bmp.width), 2);
    PutLe(info, static_cast<std::uint32_t>(bmp.height), 2);
    PutLe(info, 1, 2);
    PutLe(info, static_cast<std::uint32_t>(bmp.bits), 2);
  } else {
    PutLe(info, static_cast<std::uint32_t>(bmp.width), 4);
    PutLe(info, static_cast<std::uint32_t>(bmp.height), 4);
    PutLe(info, 1, 2);
    PutLe(info, static_cast<std::uint32_t>(bmp.bits), 2);
    PutLe(info, bmp.compression, 4);
    PutLe(info, static_cast<std::uint32_t>(bmp.data.size()), 4);
    PutLe(info, 2835, 4);
    PutLe(info, 2835, 4);
    PutLe(info, bmp.colorsUsed, 4);
    PutLe(info, 0, 4);
    // With a 40-byte header the masks land right behind it. With a 124-byte one the same bytes, 40
    // to 51, belong to the header itself.
    for (std::uint32_t mask : bmp.masks) PutLe(info, mask, 4);
    // Pads and does not cut: three masks after a 40-byte header keep all 52 bytes, while a
    // 124-byte header grows from 52 to 124.
    info.resize(std::max<std::size_t>(info.size(), static_cast<std::size_t>(bmp.infoSize)), 0);
  }
  for (std::uint32_t color : bmp.palette) {
    PutLe(info, color, core ? 3 : 4);  // blue, green, red (, unused)
  }
  // The palette has already been appended to info, so it counts here: a 40-byte header with three
  // 4-byte entries puts the pixels at 14 + 52 = 66.
  const std::uint32_t offset = 14 + static_cast<std::uint32_t>(info.size());
  std::vector<std::uint8_t> out{'B', 'M'};
  PutLe(out, offset + static_cast<std::uint32_t>(bmp.data.size()), 4);
  PutLe(out, 0, 4);
  PutLe(out, offset, 4);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), bmp.data.begin(), bmp.data.end());
  return out;
}

// Rows given bottom row first, each padded to four bytes.
std::vector<std::uint8_t> BmpRows(std::initializer_list<std::vector<std::uint8_t>> rows) {
  std::vector<std::uint8_t> out;
  for (const auto& row : rows) {
    out.insert(out.end(), row.begin(), row.end());
    // Rounding the total size pads just the new row, because the rows before it already end on a
    // multiple of four: 6 bytes become 8.
    out.resize((out.size() + 3) / 4 * 4, 0);
  }
  return out;
}

// Three entries, so index 3 is the first one outside. As drawn colours they are (10, 11, 12), (16,
// 32, 48) and (255, 238, 221).
const std::vector<std::uint32_t> kRlePalette = {0x0A0B0C, 0x102030, 0xFFEEDD};

// A PNG put together chunk by chunk, for headers libpng would refuse to write.
std::vector<std::uint8_t> PngChunk(const char* type, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> out;
  // PNG numbers are big-endian, and the length counts the body alone, without type and CRC.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(body.size() >> shift));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the type and the body but not the length.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (!body.empty()) crc = crc32(crc, body.data(), static_cast<uInt>(body.size()));  // null data restarts it
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
  return out;
}

// A grey 8-bit PNG with the given header size whose image data inflates to `raw`.
std::vector<std::uint8_t> RawPng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& raw) {
  // The fixed eight-byte signature that opens a PNG file.
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  // Bit depth 8, colour type 0 for grey, then the standard compression and filter methods and no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  // compressBound gives the worst-case size for the buffer; compress then stores the real size in
  // the same variable, and the resize below cuts the buffer to it. The raw data must include the
  // filter byte in front of a row, so {0, 1, 2} is one row with the pixels 1 and 2.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(packedSize);
  for (const auto& chunk : {PngChunk("IHDR", ihdr), PngChunk("IDAT", packed), PngChunk("IEND", {})}) {
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

// The high-water mark of the process, in kilobytes on Linux. It does not fall when memory is
// freed, so a difference of two readings shows how far the peak was pushed up in between.
long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct LoadCase {
  const char* name;
  // Called with the path to create, so the files are written when the test runs and not while the
  // table is built.
  std::function<void(const std::string&)> write;
  std::vector<Rgb> expected;  // the first row, drawn opaque at (0, 0)
};

// A picture of a single row. Here raw holds just the packed samples, without the leading filter
// byte that RawPng needs.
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
  // The expected values equal the stored samples: a loader that applied the gAMA value of 0.6
  // would change the middle tones and fail.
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
  // The first pixel has alpha 0 and must still come out as (200, 100, 50) when drawn opaque, so
  // its colour may not be lost at load, for instance by multiplying it with alpha.
  cases.push_back({"rgba",
                   [](const std::string& path) {
                     WritePng(path, Png(2, PNG_COLOR_TYPE_RGBA, 8, {200, 100, 50, 0, 5, 6, 7, 128}));
                   },
                   {{200, 100, 50}, {5, 6, 7}}});
  // The indices 2, 0, 1 pick the palette entries out of order. The tRNS list covers two of the
  // three entries, and an opaque draw must ignore it.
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
                     // Four 2-bit indices share one byte, highest bits first: 0, 1, 2, 3.
                     PngFile png = Png(4, PNG_COLOR_TYPE_PALETTE, 2, {0b00011011});
                     png.palette = {10, 0, 0, 0, 20, 0, 0, 0, 30, 40, 40, 40};
                     WritePng(path, png);
                   },
                   {{10, 0, 0}, {0, 20, 0}, {0, 0, 30}, {40, 40, 40}}});
  cases.push_back({"grey 8-bit",
                   [](const std::string& path) { WritePng(path, Png(4, PNG_COLOR_TYPE_GRAY, 8, {0, 77, 254, 255})); },
                   {{0, 0, 0}, {77, 77, 77}, {254, 254, 254}, {255, 255, 255}}});
  // The byte holds the samples 3 and 15. Widening from 4 to 8 bits multiplies by 17, which gives
  // 51 and 255.
  cases.push_back({"grey 4-bit",
                   [](const std::string& path) { WritePng(path, Png(2, PNG_COLOR_TYPE_GRAY, 4, {0x3F})); },
                   {{51, 51, 51}, {255, 255, 255}}});
  cases.push_back({"grey with alpha",
                   [](const std::string& path) { WritePng(path, Png(2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {90, 255, 30, 0})); },
                   {{90, 90, 90}, {30, 30, 30}}});
  // Both bytes of each 16-bit sample are equal, so the 8-bit result is that byte: 0xFAFA becomes
  // 250.
  cases.push_back({"rgb 16-bit",
                   [](const std::string& path) {
                     WritePng(path, Png(2, PNG_COLOR_TYPE_RGB, 16,
                                        {0xFA, 0xFA, 0xFE, 0xFE, 0xFA, 0xFA, 0x00, 0x00, 0x80, 0x80, 0xFF, 0xFF}));
                   },
                   {{250, 254, 250}, {0, 128, 255}}});
  cases.push_back({"bmp 24-bit with row padding",
                   [](const std::string& path) {
                     // Three pixels take 9 bytes, so the stored rows are padded to 12.
                     WriteBmp24(path, 3, 2, {0x0A141E, 0xFAFEFA, 0x000000, 1, 2, 3});
                   },
                   {{10, 20, 30}, {250, 254, 250}, {0, 0, 0}}});
  // The lambda stored in the case captures bmp by value. The blocks below go on changing one Bmp
  // between calls, and the file is written long after the block has ended, so a reference would
  // not do.
  auto bmpCase = [&cases](const char* name, Bmp bmp, std::vector<Rgb> expected) {
    cases.push_back({name, [bmp](const std::string& path) { WriteBytes(path, BmpBytes(bmp)); }, std::move(expected)});
  };
  {
    Bmp bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.bits = 8;
    bmp.colorsUsed = 3;
    bmp.palette = {0x010203, 0xC86432, 0x090807};
    // The second row given is the top one, so the indices 2, 0, 1 make up the expected row.
    bmp.data = BmpRows({{0, 0, 0}, {2, 0, 1}});
    bmpCase("bmp 8-bit, bottom row first, three colours", bmp, {{9, 8, 7}, {1, 2, 3}, {200, 100, 50}});
    // The core header has no colour count, so the palette must have all 256 entries, three bytes
    // each; the unused ones are zero.
    bmp.infoSize = 12;
    bmp.colorsUsed = 0;
    bmp.palette.resize(256, 0);
    bmpCase("bmp 8-bit with the core header", bmp, {{9, 8, 7}, {1, 2, 3}, {200, 100, 50}});
    bmp.infoSize = 40;
    bmp.palette.resize(3);
    // The same pixel data read top-down puts {0, 0, 0} first, hence three times entry 0. The
    // colour count is still 0, which claims 256 entries where three are stored, so a loader has to
    // stop the palette at the pixel offset.
    bmp.height = -2;
    bmpCase("bmp top-down, palette no longer than the room before the pixels", bmp, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}});
  }
  {
    Bmp bmp;
    bmp.width = 3;
    bmp.bits = 4;
    bmp.palette = {0x010203, 0xC86432, 0x090807};
    // Two pixels per byte with the high half first: 0x21, 0x00 holds 2, 1, 0 and one unused half.
    bmp.data = BmpRows({{0x21, 0x00}});
    bmpCase("bmp 4-bit", bmp, {{9, 8, 7}, {200, 100, 50}, {1, 2, 3}});
    bmp.width = 4;
    bmp.bits = 1;
    bmp.palette.resize(2);
    // The top bit is the leftmost pixel, so 1010 reads as entries 1, 0, 1, 0.
    bmp.data = BmpRows({{0b1010'0000}});
    bmpCase("bmp 1-bit", bmp, {{200, 100, 50}, {1, 2, 3}, {200, 100, 50}, {1, 2, 3}});
  }
  {
    Bmp bmp;
    bmp.width = 3;
    bmp.bits = 16;
    // The little-endian words are 0x7FFF, 0x4210 and 0x7C00. A level of 16 widens by bit
    // replication to 16 << 3 | 16 >> 2 = 132.
    bmp.data = BmpRows({{0xFF, 0x7F, 0x10, 0x42, 0x00, 0x7C}});  // 5-5-5: white, 16 of 31 each, red
    bmpCase("bmp 16-bit", bmp, {{255, 255, 255}, {132, 132, 132}, {255, 0, 0}});
    bmp.compression = 3;
    bmp.masks = {0xF800, 0x07E0, 0x001F};
    // The words are 0xF800, 0x07E0 and 0x0010: full red, full green and blue level 16, which
    // widens to 132.
    bmp.data = BmpRows({{0x00, 0xF8, 0xE0, 0x07, 0x10, 0x00}});
    bmpCase("bmp 16-bit 5-6-5 bit fields", bmp, {{255, 0, 0}, {0, 255, 0}, {0, 0, 132}});
  }
  {
    Bmp bmp;
    bmp.width = 2;
    bmp.bits = 32;
    // Stored as blue, green, red and a fourth byte that has no effect on the colour, here 0 and
    // then 255.
    bmp.data = {30, 20, 10, 0, 250, 254, 250, 255};
    bmpCase("bmp 32-bit", bmp, {{10, 20, 30}, {250, 254, 250}});
    bmp.infoSize = 124;
    bmp.compression = 3;
    // Red now sits in the lowest byte, so the unchanged data 30, 20, 10 reads as (30, 20, 10). The
    // second pixel has equal red and blue and stays the same.
    bmp.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    bmpCase("bmp 32-bit V5 header, bit fields the other way round", bmp, {{30, 20, 10}, {250, 254, 250}});
  }
  {
    // Bottom row: a move to (2, top row); there a run of two, then three literal pixels of
    // which the last lies past the edge. Pixels no code reaches keep palette entry 0.
    Bmp bmp;
    bmp.width = 6;
    bmp.height = 2;
    bmp.bits = 8;
    bmp.compression = 1;
    bmp.palette = kRlePalette;
    // Read in codes: 0 2 2 1 moves right by 2 and up by 1, 2 1 is the run, 0 3 announces the
    // literals 2, 0, 1 with one padding byte, and 0 1 ends the picture. The top row becomes 0, 0,
    // 1, 1, 2, 0.
    bmp.data = {0, 2, 2, 1, 2, 1, 0, 3, 2, 0, 1, 0, 0, 1};
    bmpCase("bmp RLE8", bmp, {{10, 11, 12}, {10, 11, 12}, {16, 32, 48}, {16, 32, 48}, {255, 238, 221}, {10, 11, 12}});
    bmp.bits = 4;
    bmp.compression = 2;
    bmp.height = 1;
    // The run alternates the two halves of 0x12, giving 1, 2, 1. The literals 0, 1, 2 fill two
    // bytes, already an even number, so no padding follows.
    bmp.data = {3, 0x12, 0, 3, 0x01, 0x20, 0, 1};  // a run of three nibbles, three literal ones
    bmpCase("bmp RLE4", bmp,
            {{16, 32, 48}, {255, 238, 221}, {16, 32, 48}, {10, 11, 12}, {16, 32, 48}, {255, 238, 221}});
  }
  return cases;
}

class LoadTest : public KitTest {};

TEST_F(LoadTest, EveryFormatDecodesToItsOwnColours) {
  // A 32-bit back buffer shows the decoded colours exactly; in 16 bits the rounding could hide
  // small decoding errors.
  Start(32);
  const std::vector<LoadCase> cases = LoadCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const LoadCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // The name has no extension, so the format has to be recognised from the contents.
    const std::string path = "image-" + std::to_string(i);
    c.write(path);
    const int image = LoadImageFile(path.c_str(), 0);
    ASSERT_GE(image, 0);
    Fill(0x123456);
    ASSERT_EQ(DrawImage(0, 0, image, 0), 0);
    const std::vector<Rgb> screen = ReadBack();
    // The read-back starts with the top row from the left, so its first entries are the image's
    // first row.
    const std::vector<Rgb> row(screen.begin(), screen.begin() + c.expected.size());
    EXPECT_TRUE(SamePicture(c.expected, row, static_cast<int>(c.expected.size())));
    // The pixel just right of the image must still have the fill colour, which catches a width
    // that was read too large.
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
  // The file ends with the 12-byte IEND chunk, and the 4 bytes before it are the CRC of the image
  // data, so 20 from the end falls among the last data bytes.
  corrupt[good.size() - 20] ^= 0x55;  // inside the image data: its CRC no longer matches
  WriteBytes("corrupt.png", corrupt);
  WriteBytes("text.png", {'h', 'e', 'l', 'l', 'o', '\n'});
  std::filesystem::create_directory("folder.png");
  WriteBmp24("good.bmp", 4, 4, std::vector<std::uint32_t>(16, 0x405060));
  std::vector<std::uint8_t> bmp = ReadBytes("good.bmp");
  // The cut falls inside the pixel rows, which take 4 * 4 * 3 = 48 bytes on their own.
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
    // At one bit per pixel a row of 16385 needs 2049 bytes. The file is valid in itself and is one
    // pixel over the side limit of 16384.
    wide.raw.assign((16385 + 7) / 8, 0);
    WritePng("wide.png", wide);
    PngFile many = wide;  // 8001 x 8000: within the side limit, over 64 million pixels
    many.width = 8001;
    many.height = 8000;
    // 1001 bytes for each of 8000 rows, about 8 MB of zeros for 64008000 pixels.
    many.raw.assign(static_cast<std::size_t>((8001 + 7) / 8) * 8000, 0);
    WritePng("many.png", many);
  }

  const char* bad[] = {"missing.png", "empty.png", "truncated.png", "corrupt.png", "text.png",
                       "folder.png",  "truncated.bmp", "huge.bmp", "depth.bmp", "wide.png", "many.png"};
  // Handles count up from 0 and a failed load uses none up, so the good loads in between must
  // return 0, 1, 2 and so on without gaps. Reloading good.png still yields a new handle.
  int expectedHandle = 0;
  for (const char* path : bad) {
    SCOPED_TRACE(path);
    EXPECT_EQ(LoadImageFile(path, 0), -1);
    EXPECT_EQ(LoadImageFile("good.png", 0), expectedHandle++) << "a later load must still work";
  }
  EXPECT_EQ(LoadImageFile(nullptr, 0), -1);
  EXPECT_EQ(LoadImageFile("good.bmp", 0), expectedHandle);

  // The log is read after the shutdown, so the check does not depend on when lines reach the file.
  // Failed loads must name their path there.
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
    // Taken before the write, because writing changes the file's time.
    const auto time = std::filesystem::last_write_time("same.bmp");
    WriteBmp24("next.bmp", 2, 1, {colour, colour});
    const std::vector<std::uint8_t> bytes = ReadBytes("next.bmp");
    // Opening with r+b overwrites the contents without replacing or truncating the file. Both
    // versions are 2 x 1 at 24 bits, so the size stays the same too.
    std::FILE* file = std::fopen("same.bmp", "r+b");  // the same inode
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    // Either the old time comes back, which hides the rewrite, or it moves by five seconds, enough
    // to show even where times are kept in whole or double seconds.
    std::filesystem::last_write_time("same.bmp", keepTime ? time : time + std::chrono::seconds(5));
  };
  // Returns the top-left screen pixel, which is enough because the test pictures have a single
  // colour.
  auto drawn = [](int image) {
    EXPECT_EQ(DrawImage(0, 0, image, 0), 0);
    return ReadBack()[0];
  };
  WriteBmp24("same.bmp", 2, 1, {0x102030, 0x102030});
  // Written a while ago: only then can its time tell a later rewrite apart.
  std::filesystem::last_write_time("same.bmp", std::filesystem::last_write_time("same.bmp") - std::chrono::minutes(1));
  const int first = LoadImageFile("same.bmp", 0);
  rewrite(0x405060, true);
  const int again = LoadImageFile("same.bmp", 0);
  rewrite(0x708090, false);
  const int changed = LoadImageFile("same.bmp", 0);
  ASSERT_GE(first, 0);
  // Sharing the decoded picture must not mean sharing the handle: a repeated load still returns
  // one of its own.
  ASSERT_NE(first, again);
  EXPECT_EQ(drawn(first), (Rgb{0x10, 0x20, 0x30}));
  EXPECT_EQ(drawn(again), (Rgb{0x10, 0x20, 0x30}));
  EXPECT_EQ(drawn(changed), (Rgb{0x70, 0x80, 0x90}));
}

// Where the file system keeps whole seconds (ext2/3, FAT keeps two), a file rewritten in the
// second it was read keeps its size and time: it is still read anew.
TEST_F(LoadTest, AFileRewrittenJustAfterItWasReadIsReadAnew) {
  Start(32);
  // Cutting the current time to a whole second imitates such a file system on one with finer
  // times. Both writes get this stamp, so size, inode and time agree and tell a loader nothing.
  const auto stamp = std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now());
  const std::uint32_t colours[] = {0x102030, 0x405060};
  std::vector<int> images;
  for (std::uint32_t colour : colours) {
    WriteBmp24("fresh.bmp", 2, 1, {colour, colour});  // in place: the same inode
    std::filesystem::last_write_time("fresh.bmp", stamp);
    images.push_back(LoadImageFile("fresh.bmp", 0));
  }
  // Drawing starts after both loads, so this also shows that the second load left the first
  // picture alone.
  for (std::size_t i = 0; i < images.size(); ++i) {
    ASSERT_EQ(DrawImage(0, 0, images[i], 0), 0);
    EXPECT_EQ(ReadBack()[0], FromWord(colours[i])) << "load " << i;
  }
}

struct HostileCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

// The valid starting point that the cases below damage. A row of 6 bytes is padded to 8, so the
// file has 54 + 16 = 70 bytes.
Bmp SmallBmp24() {
  Bmp bmp;
  bmp.width = 2;
  bmp.height = 2;
  bmp.data = BmpRows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
  return bmp;
}

// A run of four of entry 1, end of line, a run of two of entry 2, end of picture. The second run
// leaves half of its row to no code at all.
Bmp SmallRle8() {
  Bmp bmp;
  bmp.width = 4;
  bmp.height = 2;
  bmp.bits = 8;
  bmp.compression = 1;
  bmp.palette = kRlePalette;
  bmp.data = {4, 1, 0, 0, 2, 2, 0, 1};
  return bmp;
}

std::vector<HostileCase> HostileCases() {
  std::vector<HostileCase> cases;
  auto bmpCase = [&cases](const char* name, const Bmp& bmp) { cases.push_back({name, BmpBytes(bmp)}); };
  // Takes the bytes by value, so bmp24 itself stays intact for the next case. Four bytes are
  // overwritten, and at + 4 must not pass the end. Offset 10 is the pixel offset, 14 the header
  // size, 18 the width, 22 the height and 30 the compression.
  auto patched = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
  };
  const std::vector<std::uint8_t> bmp24 = BmpBytes(SmallBmp24());
  {
    Bmp bmp = SmallBmp24();
    bmp.width = 8000;
    bmp.height = 8000;
    bmpCase("bmp header says 8000 x 8000, the file holds 2 x 2", bmp);
  }
  cases.push_back({"bmp pixel data offset past the end", patched(bmp24, 10, 0x7FFFFFF0)});
  cases.push_back({"bmp pixel data offset inside the header", patched(bmp24, 10, 20)});
  // Eight bytes are exactly one padded row.
  cases.push_back({"bmp last row missing", {bmp24.begin(), bmp24.end() - 8}});
  cases.push_back({"bmp header size 64", patched(bmp24, 14, 64)});
  // A header of 124 bytes would end at 138, past the 70 bytes of the file.
  cases.push_back({"bmp header size past the file", patched(bmp24, 14, 124)});
  for (std::uint32_t bits : {0u, 7u, 64u}) {
    std::vector<std::uint8_t> bytes = bmp24;
    // The depth is a two-byte field whose high byte is already 0, so changing the low one is
    // enough.
    bytes[28] = static_cast<std::uint8_t>(bits);
    cases.push_back({"bmp bit depth 0, 7 or 64", bytes});
  }
  cases.push_back({"bmp JPEG compression", patched(bmp24, 30, 4)});
  cases.push_back({"bmp RLE8 on 24-bit pixels", patched(bmp24, 30, 1)});
  cases.push_back({"bmp width 0", patched(bmp24, 18, 0)});
  cases.push_back({"bmp negative width", patched(bmp24, 18, static_cast<std::uint32_t>(-2))});
  cases.push_back({"bmp height -2^31", patched(bmp24, 22, 0x80000000u)});
  {
    Bmp bmp = SmallBmp24();
    bmp.bits = 8;
    bmp.colorsUsed = 2;
    bmp.palette = {0x000000, 0xFFFFFF};
    // Index 5 lies outside the two colours that the header declares and the file stores.
    bmp.data = BmpRows({{0, 1}, {1, 5}});
    bmpCase("bmp pixel outside a two-colour palette", bmp);
    // Without entries the pixels start directly behind the header at byte 54, which leaves no
    // space a palette could be read from.
    bmp.palette.clear();
    bmp.colorsUsed = 0;
    bmpCase("bmp 8-bit without room for a palette", bmp);
  }
  {
    Bmp bmp = SmallBmp24();
    bmp.bits = 16;
    bmp.compression = 3;
    // 0x0F0F has a gap at bits 4 to 7, so the channel can't be taken out with one shift and one
    // width.
    bmp.masks = {0x0F0F, 0x00F0, 0x000F};
    bmp.data = BmpRows({{0, 0, 0, 0}, {0, 0, 0, 0}});
    bmpCase("bmp bit field in two pieces", bmp);
    // 0x1F0000 uses bits 16 to 20, which a 16-bit pixel does not have.
    bmp.masks = {0x1F0000, 0x07E0, 0x001F};
    bmpCase("bmp 16-bit bit field beyond 16 bits", bmp);
    bmp.masks.clear();
    std::vector<std::uint8_t> bytes = BmpBytes(bmp);
    // The header ends at byte 54, so a cut at 58 leaves 4 of the 12 mask bytes.
    cases.push_back({"bmp bit fields cut off by the file's end", {bytes.begin(), bytes.begin() + 58}});
  }
  {
    Bmp bmp = SmallRle8();
    // The last two bytes are the 0, 1 that ends the picture.
    bmp.data.resize(bmp.data.size() - 2);
    bmpCase("bmp RLE8 without its end code", bmp);
    bmp = SmallRle8();
    bmp.height = -2;
    bmpCase("bmp RLE8 stored top-down", bmp);
    bmp = SmallRle8();
    // Makes the first run use entry 3, one past the palette's last index of 2.
    bmp.data[1] = 3;
    bmpCase("bmp RLE8 run outside the palette", bmp);
  }
  {
    // 16384 x 16384 is within the side limit but over 64 million pixels: 1 GB if allocated.
    std::vector<std::uint8_t> png = RawPng(16384, 16384, std::vector<std::uint8_t>(16385, 0));
    cases.push_back({"png 16384 x 16384 in a few bytes", png});
    // A 1 x 1 grey picture needs two bytes, a filter byte and a sample, so a decoder has to stop
    // long before the stream ends.
    cases.push_back({"png 1 x 1 whose data inflates to 10 MB", RawPng(1, 1, std::vector<std::uint8_t>(10 << 20, 0))});
  }
  return cases;
}

TEST_F(LoadTest, LyingHeadersFailWithoutAllocatingThePictureTheyClaim) {
  Start(32);
  const std::vector<HostileCase> cases = HostileCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    WriteBytes("hostile-" + std::to_string(i), cases[i].bytes);
  }
  // Measured after the files are built and written, so the memory that took is already part of the
  // peak and only growth during the loads counts.
  const long peakBefore = PeakResidentKb();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(LoadImageFile(("hostile-" + std::to_string(i)).c_str(), 0), -1);
  }
  // The largest picture claimed would take 1 GB; nothing near 256 MB may have been touched.
  EXPECT_LT(PeakResidentKb() - peakBefore, 64 * 1024);
  // Each case failed for its own reason, not for a mistake in the way it was made.
  WriteBytes("control.bmp", BmpBytes(SmallBmp24()));
  // The intact versions of the damaged files must load; otherwise a fault in BmpBytes or RawPng
  // could make the failures above look right.
  WriteBytes("control-rle.bmp", BmpBytes(SmallRle8()));
  WriteBytes("control.png", RawPng(2, 1, {0, 1, 2}));
  for (const char* path : {"control.bmp", "control-rle.bmp", "control.png"}) EXPECT_GE(LoadImageFile(path, 0), 0) << path;
}

TEST_F(LoadTest, EveryTruncationOfAFileFails) {
  Start(32);
  WriteRgbPng("whole.png", 5, 4, std::vector<std::uint32_t>(20, 0x336699));
  WriteBmp24("whole.bmp", 3, 2, {1, 2, 3, 4, 5, 6});
  WriteBytes("whole-rle.bmp", BmpBytes(SmallRle8()));
  for (const char* path : {"whole.png", "whole.bmp", "whole-rle.bmp"}) {
    SCOPED_TRACE(path);
    const std::vector<std::uint8_t> whole = ReadBytes(path);
    ASSERT_GE(LoadImageFile(path, 0), 0);
    // Runs from an empty file to one that lacks just its last byte. In whole.bmp that byte is row
    // padding, 9 bytes of colour being filled up to 12, so even missing padding has to fail.
    for (std::size_t length = 0; length < whole.size(); ++length) {
      WriteBytes("cut", {whole.begin(), whole.begin() + static_cast<long>(length)});
      EXPECT_EQ(LoadImageFile("cut", 0), -1) << "cut to " << length << " of " << whole.size() << " bytes";
    }
  }
}

TEST_F(LoadTest, OnlyRegularFilesAreRead) {
  Start(32);
  WriteRgbPng("good.png", 2, 2, {1, 2, 3, 4});
  std::filesystem::create_directory("folder.png");
  ASSERT_EQ(mkfifo("pipe.png", 0600), 0);  // opening it to read would wait for a writer
  std::filesystem::create_symlink("good.png", "link.png");
  std::filesystem::create_symlink("pipe.png", "link-to-pipe.png");
  std::filesystem::create_symlink("nowhere.png", "dangling.png");

  // The first successful load gets handle 0.
  EXPECT_EQ(LoadImageFile("link.png", 0), 0) << "a link counts by what it points to";
  // Links are followed before the kind of file is judged, so a link to a pipe is refused like the
  // pipe itself. With a blocking open the test would hang here instead of failing.
  for (const char* path : {"folder.png", "pipe.png", "link-to-pipe.png", "dangling.png", "/dev/null"}) {
    EXPECT_EQ(LoadImageFile(path, 0), -1) << path;
  }
  ShutdownRuntime();
  const std::string log = ReadText("Log.txt");
  // The log has to give the reason, and a folder gets a message of its own.
  EXPECT_NE(log.find("pipe.png: not a regular file"), std::string::npos) << log;
  EXPECT_NE(log.find("folder.png: a folder, not a file"), std::string::npos) << log;
}

// The fuzzer's seeds all load; what it once found loads or fails, and either way draws.
TEST_F(LoadTest, FuzzSeedsLoadAndFuzzFindingsAreSafe) {
  Start(16);
  namespace fs = std::filesystem;
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(FUZZ_FILES) / "corpus")) {
    SCOPED_TRACE(entry.path().string());
    const int image = LoadImageFile(entry.path().c_str(), 0);
    EXPECT_GE(image, 0);
    // Starts above and left of the screen, so clipping is exercised with each seed's own size.
    EXPECT_EQ(DrawImage(-3, -3, image, 1), 0);
    ++seeds;
  }
  // An empty corpus folder would otherwise pass without testing anything.
  EXPECT_GT(seeds, 0);
  const fs::path findings = fs::path(FUZZ_FILES) / "regressions";
  // The folder of findings is optional, unlike the corpus.
  if (!fs::exists(findings)) return;
  for (const auto& entry : fs::directory_iterator(findings)) {
    SCOPED_TRACE(entry.path().string());
    const int image = LoadImageFile(entry.path().c_str(), 0);
    // A finding may be refused; what matters then is that the load returned. One that loads goes
    // on to the draws below.
    if (image < 0) continue;
    for (int transparent : {0, 1}) {
      EXPECT_EQ(DrawImage(0, 0, image, transparent), 0);
      // Crosses the right and bottom edges for pictures more than 10 pixels wide or high.
      EXPECT_EQ(DrawImage(630, 470, image, transparent), 0);
      // Mirrored, starting off screen and asking for 700 x 500 pixels, more than the screen holds,
      // so both the screen and the source have to clip it.
      EXPECT_EQ(DrawImageRegion(-5, -5, 2, 2, 700, 500, image, transparent, 1), 0);
    }
  }
}

// Key cases run on the game's 16-bit back buffer, where near-key colours must survive.
class ColorKeyTest : public KitTest {
 protected:
  void SetUp() override {
    // The base fixture has to be set up before the runtime is started.
    KitTest::SetUp();
    Start(16);
  }
  // Draws the image with the flag over a magenta screen and returns its first row.
  std::vector<Rgb> DrawnRow(int image, int transparent, std::size_t width) {
    // Pixels that the draw leaves out show up as magenta in the result. Without a fresh fill they
    // would show what an earlier draw left there.
    Fill(0xFF00FF);
    EXPECT_EQ(DrawImage(0, 0, image, transparent), 0);
    const std::vector<Rgb> screen = ReadBack();
    // Row 0 comes first in the read-back, so width must not exceed the screen's.
    return {screen.begin(), screen.begin() + static_cast<long>(width)};
  }
};

// Its channels are 0 or 255, which RGB565 keeps exactly, so it is compared without Through565.
constexpr Rgb kMagenta{255, 0, 255};

TEST_F(ColorKeyTest, OnlyThePureKeyColourIsLeftOut) {
  // 0x000001 and 0x010000 round to black in 16 bits, and 0xFEFFFF and 0xFFFFFE to white. They must
  // still be drawn, so the key has to be compared with the full 24-bit colour before rounding.
  const std::vector<std::uint32_t> pixels = {0x000000, 0x000001, 0x010000, 0xFFFFFF, 0xFEFFFF, 0xFFFFFE, 0xFAFEFA};
  std::vector<Rgb> drawn;
  for (std::uint32_t p : pixels) drawn.push_back(Through565(FromWord(p)));
  WriteRgbPng("keys.png", 7, 1, pixels);
  WriteBmp24("keys.bmp", 7, 1, pixels);

  for (const char* path : {"keys.png", "keys.bmp"}) {
    SCOPED_TRACE(path);
    // The same unchanged file is loaded under two keys. Whatever the kit remembers about a file,
    // the second load must not inherit the first one's key.
    SetColorKey(0, 0, 0);
    const int black = LoadImageFile(path, 0);
    SetColorKey(255, 255, 255);
    const int white = LoadImageFile(path, 0);
    ASSERT_GE(black, 0);
    ASSERT_GE(white, 0);

    std::vector<Rgb> blackKeyed = drawn;
    // Index 0 is the pure black pixel; the near-black ones at 1 and 2 keep their drawn colours.
    blackKeyed[0] = kMagenta;
    EXPECT_TRUE(SamePicture(blackKeyed, DrawnRow(black, 1, 7), 7)) << "black key";
    std::vector<Rgb> whiteKeyed = drawn;
    // Index 3 is the pure white pixel.
    whiteKeyed[3] = kMagenta;
    EXPECT_TRUE(SamePicture(whiteKeyed, DrawnRow(white, 1, 7), 7)) << "white key";
    EXPECT_TRUE(SamePicture(drawn, DrawnRow(white, 0, 7), 7)) << "flag 0 draws the key colour too";
  }
}

TEST_F(ColorKeyTest, AnyKeyColourIsBoundAtLoad) {
  // The first two pixels differ by one step of blue and look the same in 16 bits, since 128 and
  // 129 both become 132. One must vanish and the other stay.
  WriteRgbPng("grey.png", 3, 1, {0x808080, 0x808081, 0x000000});
  ASSERT_EQ(SetColorKey(128, 128, 128), 0);
  const int image = LoadImageFile("grey.png", 0);
  ASSERT_EQ(SetColorKey(0, 0, 0), 0);  // changing the key later leaves the image alone
  EXPECT_TRUE(SamePicture({kMagenta, Through565({128, 128, 129}), {0, 0, 0}}, DrawnRow(image, 1, 3), 3));
  // A channel outside 0 to 255 is refused with -1.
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
  // The last pixel is the important one: it equals the black key but has alpha 255, so it is
  // painted black and not left magenta.
  EXPECT_TRUE(SamePicture(blended, DrawnRow(image, 1, 4), 4));
  const std::vector<Rgb> opaque = {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}};
  EXPECT_TRUE(SamePicture(opaque, DrawnRow(image, 0, 4), 4)) << "flag 0 ignores alpha";
}

TEST_F(ColorKeyTest, PaletteTransparencyBlends) {
  PngFile png = Png(3, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2});
  // Three bytes for each entry: black, green and white, used by the pixels in that order.
  png.palette = {0, 0, 0, 0, 255, 0, 255, 255, 255};
  // One alpha per palette entry in the same order, so green is invisible and white is half
  // covered.
  png.trns = {255, 0, 128};
  WritePng("palette.png", png);
  const int image = LoadImageFile("palette.png", 0);
  // Entry 0 is black, the key, but opaque by tRNS; entry 2 is white at alpha 128.
  const std::vector<Rgb> expected = {{0, 0, 0}, kMagenta, Through565({255, 128, 255})};
  // White at 128 over magenta leaves red and blue at 255 and lifts green to (255 * 128 + 127) /
  // 255 = 128.
  EXPECT_TRUE(SamePicture(expected, DrawnRow(image, 1, 3), 3));
}

}  // namespace
}  // namespace kittest
