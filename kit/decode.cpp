// PNG and BMP files into images. Transparency is decided here, on the decoded 24-bit
// colours, before anything is reduced to the back buffer's depth.
// The files can be replaced by the user, so every size and offset they give is checked
// against the limits and the file's real length before a pixel buffer is allocated.
#include "kit/kit_state.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <csetjmp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace kit {

namespace {

constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 64'000'000;

bool SizeAllowed(long long width, long long height, std::string& why) {
  if (width <= 0 || height <= 0) {
    why = "empty picture";
    return false;
  }
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    why = "picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return false;
  }
  return true;
}

// ---- PNG ----

struct PngFailure {
  std::jmp_buf jump;
  char message[160];
};

void PngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  std::longjmp(failure->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame, so the longjmp out of libpng skips no destructor;
// the pixel and row buffers belong to the caller.
bool ReadPng(std::FILE* file, Image& image, std::vector<png_bytep>& rows, std::string& why) {
  PngFailure failure{};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, PngError, PngWarning);
  if (!png) {
    why = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    why = "out of memory";
    return false;
  }
  if (setjmp(failure.jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    why = std::string("corrupt PNG: ") + failure.message;
    return false;
  }
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, 8 * 1024 * 1024);
  png_set_chunk_cache_max(png, 128);
  // Only IHDR, PLTE, tRNS, IDAT and IEND shape the picture; every other chunk is skipped
  // unread. With nothing optional left, what libpng calls benign (image data beyond what
  // the header promises, too many IDATs) is a broken file and fails the load.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_benign_errors(png, 0);
  png_init_io(png, file);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!SizeAllowed(width, height, why)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const int colorType = png_get_color_type(png, info);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // No gamma transform on purpose: the colours must stay the file's own, so that a key
  // compares against what the artist wrote.
  png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
  png_set_scale_16(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTrns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != width * 4) png_error(png, "unexpected row layout");

  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.ownAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns;
  try {
    image.argb.resize(static_cast<std::size_t>(width) * height);
    rows.resize(height);
  } catch (const std::bad_alloc&) {
    png_destroy_read_struct(&png, &info, nullptr);
    why = "out of memory";
    return false;
  }
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = reinterpret_cast<png_bytep>(image.argb.data() + static_cast<std::size_t>(y) * width);
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::unique_ptr<Image> DecodePng(std::FILE* file, std::uint32_t colorKey, std::string& why) {
  auto image = std::make_unique<Image>();
  std::vector<png_bytep> rows;
  if (!ReadPng(file, *image, rows, why)) return nullptr;
  // Rows hold R, G, B, A bytes; turn them into 0xAARRGGBB words.
  for (std::uint32_t& pixel : image->argb) {
    unsigned char bytes[4];
    std::memcpy(bytes, &pixel, 4);
    pixel = std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[0]} << 16 |
            std::uint32_t{bytes[1]} << 8 | bytes[2];
  }
  if (!image->ownAlpha) ApplyKey(*image, colorKey);
  return image;
}

// ---- BMP ----
// A reader of our own, strict about everything the header claims: uncompressed 1, 2, 4, 8
// (palette), 16, 24 and 32 bits, bit fields for 16 and 32 bits, and RLE8 / RLE4.

std::uint32_t Le16(const unsigned char* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }

std::uint32_t Le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

enum : std::uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

// One colour channel of a packed pixel, widened to 8 bits with rounding.
struct Channel {
  int shift = 0;
  std::uint32_t max = 0;  // the field's largest value; 0 for an absent channel
  std::uint32_t Of(std::uint32_t pixel) const {
    if (max == 0) return 0;
    const std::uint64_t value = (pixel >> shift) & max;
    return static_cast<std::uint32_t>((value * 255 + max / 2) / max);
  }
};

bool MakeChannel(std::uint32_t mask, int bits, Channel& channel) {
  if (mask == 0) return true;
  if (bits < 32 && mask >> bits != 0) return false;
  channel.shift = std::countr_zero(mask);
  channel.max = mask >> channel.shift;
  return (channel.max & (channel.max + 1)) == 0;  // one unbroken run of bits
}

struct BmpLayout {
  long long width = 0;
  long long height = 0;
  bool topDown = false;
  int bits = 0;
  std::uint32_t compression = kBiRgb;
  std::array<Channel, 3> channels{};     // red, green, blue for 16 and 32 bits
  std::vector<std::uint32_t> palette;    // 0xRRGGBB
  std::uint64_t dataOffset = 0;
};

bool ReadExact(std::FILE* file, std::uint64_t offset, void* out, std::size_t length) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, length, file) == length;
}

bool ReadBmpLayout(std::FILE* file, std::uint64_t fileSize, BmpLayout& bmp, std::string& why) {
  unsigned char head[14 + 124 + 12] = {};
  if (fileSize < 18 || !ReadExact(file, 0, head, 18)) {
    why = "truncated BMP header";
    return false;
  }
  const std::uint32_t infoSize = Le32(head + 14);
  // The core header and the Windows ones (plain, with bit fields, with alpha, V4, V5).
  if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 &&
      infoSize != 124) {
    why = "unknown BMP header (" + std::to_string(infoSize) + " bytes)";
    return false;
  }
  const std::uint32_t headerEnd = 14 + infoSize;
  if (fileSize < headerEnd || !ReadExact(file, 18, head + 18, infoSize - 4)) {
    why = "truncated BMP header";
    return false;
  }
  bmp.dataOffset = Le32(head + 10);
  if (bmp.dataOffset < headerEnd || bmp.dataOffset >= fileSize) {
    why = "BMP pixel data offset outside the file";
    return false;
  }
  const unsigned char* info = head + 14;
  std::uint32_t paletteStart = headerEnd;
  std::uint32_t paletteEntry = 4;
  std::uint32_t colorsUsed = 0;
  if (infoSize == 12) {
    bmp.width = Le16(info + 4);
    bmp.height = Le16(info + 6);
    bmp.bits = static_cast<int>(Le16(info + 10));
    paletteEntry = 3;
  } else {
    bmp.width = static_cast<std::int32_t>(Le32(info + 4));
    bmp.height = static_cast<std::int32_t>(Le32(info + 8));
    bmp.bits = static_cast<int>(Le16(info + 14));
    bmp.compression = Le32(info + 16);
    colorsUsed = Le32(info + 32);
    if (bmp.height < 0) {
      bmp.topDown = true;
      bmp.height = -bmp.height;
    }
  }
  if (!SizeAllowed(bmp.width, bmp.height, why)) return false;

  const int bits = bmp.bits;
  const std::uint32_t c = bmp.compression;
  const bool kindKnown = (c == kBiRgb && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 ||
                                          bits == 24 || bits == 32)) ||
                         (c == kBiRle8 && bits == 8) || (c == kBiRle4 && bits == 4) ||
                         (c == kBiBitfields && (bits == 16 || bits == 32));
  if (!kindKnown) {
    why = "unsupported BMP kind (" + std::to_string(bits) + "-bit, compression " + std::to_string(c) + ")";
    return false;
  }
  if (bmp.topDown && (c == kBiRle8 || c == kBiRle4)) {
    why = "top-down RLE BMP";
    return false;
  }

  std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bits == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0x00FF00;
    masks[2] = 0x0000FF;
  }
  if (c == kBiBitfields) {
    const unsigned char* fields = info + 40;  // after the plain header, inside the longer ones
    if (infoSize == 40) {
      if (fileSize < headerEnd + 12u || !ReadExact(file, headerEnd, head + headerEnd, 12)) {
        why = "truncated BMP bit fields";
        return false;
      }
      paletteStart += 12;
    }
    for (int i = 0; i < 3; ++i) masks[i] = Le32(fields + 4 * i);
  }
  if (bits >= 16) {
    for (int i = 0; i < 3; ++i) {
      if (!MakeChannel(masks[i], bits, bmp.channels[static_cast<std::size_t>(i)])) {
        why = "bad BMP bit fields";
        return false;
      }
    }
  } else {
    // The palette is what the header claims, but no more than fits before the pixel data.
    const std::uint32_t most = 1u << bits;
    std::uint32_t count = colorsUsed == 0 || colorsUsed > most ? most : colorsUsed;
    const std::uint64_t room = bmp.dataOffset > paletteStart ? (bmp.dataOffset - paletteStart) / paletteEntry : 0;
    if (room < count) count = static_cast<std::uint32_t>(room);
    if (count == 0) {
      why = "BMP without a palette";
      return false;
    }
    const std::uint64_t paletteBytes = std::uint64_t{count} * paletteEntry;
    std::array<unsigned char, 256 * 4> raw{};
    if (paletteStart + paletteBytes > fileSize || !ReadExact(file, paletteStart, raw.data(), paletteBytes)) {
      why = "truncated BMP palette";
      return false;
    }
    bmp.palette.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const unsigned char* entry = raw.data() + std::size_t{i} * paletteEntry;
      bmp.palette[i] = std::uint32_t{entry[2]} << 16 | std::uint32_t{entry[1]} << 8 | entry[0];
    }
  }
  return true;
}

// Uncompressed rows: the file must hold every row before the picture is allocated.
bool ReadBmpRows(std::FILE* file, std::uint64_t fileSize, const BmpLayout& bmp, Image& image, std::string& why) {
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(bmp.width) * bmp.bits + 31) / 32 * 4;
  if (rowBytes * bmp.height > fileSize - bmp.dataOffset) {
    why = "BMP pixel data runs past the end of the file";
    return false;
  }
  image.argb.resize(static_cast<std::size_t>(bmp.width * bmp.height));
  std::vector<unsigned char> row(rowBytes);
  if (fseeko(file, static_cast<off_t>(bmp.dataOffset), SEEK_SET) != 0) {
    why = "cannot read BMP pixel data";
    return false;
  }
  const std::uint32_t paletteSize = static_cast<std::uint32_t>(bmp.palette.size());
  for (long long r = 0; r < bmp.height; ++r) {
    if (std::fread(row.data(), 1, row.size(), file) != row.size()) {
      why = "cannot read BMP pixel data";
      return false;
    }
    const long long y = bmp.topDown ? r : bmp.height - 1 - r;
    std::uint32_t* out = image.argb.data() + static_cast<std::size_t>(y * bmp.width);
    const unsigned char* in = row.data();
    for (long long x = 0; x < bmp.width; ++x) {
      std::uint32_t rgb = 0;
      if (bmp.bits <= 8) {
        const long long bit = x * bmp.bits;
        const std::uint32_t index = (in[bit / 8] >> (8 - bmp.bits - bit % 8)) & ((1u << bmp.bits) - 1);
        if (index >= paletteSize) {
          why = "BMP pixel outside the palette";
          return false;
        }
        rgb = bmp.palette[index];
      } else if (bmp.bits == 24) {
        const unsigned char* p = in + x * 3;
        rgb = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
      } else {
        const std::uint32_t packed = bmp.bits == 16 ? Le16(in + x * 2) : Le32(in + x * 4);
        rgb = bmp.channels[0].Of(packed) << 16 | bmp.channels[1].Of(packed) << 8 | bmp.channels[2].Of(packed);
      }
      out[x] = rgb;
    }
  }
  return true;
}

// Bytes of the file in order, through a buffer of its own.
class ByteStream {
 public:
  explicit ByteStream(std::FILE* file) : file_(file) {}
  bool Next(unsigned& byte) {
    if (at_ == length_) {
      length_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      at_ = 0;
      if (length_ == 0) return false;
    }
    byte = buffer_[at_++];
    return true;
  }

 private:
  std::FILE* file_;
  std::array<unsigned char, 16384> buffer_{};
  std::size_t at_ = 0;
  std::size_t length_ = 0;
};

// RLE8 / RLE4. Pixels that no code reaches keep palette entry 0; a run or a move past an
// edge is clipped there, and data that ends before the end-of-picture code fails.
bool ReadBmpRle(std::FILE* file, const BmpLayout& bmp, Image& image, std::string& why) {
  if (fseeko(file, static_cast<off_t>(bmp.dataOffset), SEEK_SET) != 0) {
    why = "cannot read BMP pixel data";
    return false;
  }
  image.argb.assign(static_cast<std::size_t>(bmp.width * bmp.height), bmp.palette[0]);
  const bool four = bmp.compression == kBiRle4;
  const std::uint32_t paletteSize = static_cast<std::uint32_t>(bmp.palette.size());
  ByteStream in(file);
  long long x = 0;
  long long y = 0;  // rows counted from the bottom
  bool badIndex = false;
  auto put = [&](unsigned index) {
    if (x < bmp.width && y < bmp.height) {
      if (index < paletteSize) {
        image.argb[static_cast<std::size_t>((bmp.height - 1 - y) * bmp.width + x)] = bmp.palette[index];
      } else {
        badIndex = true;
      }
    }
    ++x;
  };
  for (;;) {
    unsigned count = 0;
    unsigned value = 0;
    if (!in.Next(count) || !in.Next(value)) {
      why = "truncated BMP pixel data";
      return false;
    }
    if (count > 0) {
      for (unsigned i = 0; i < count && x < bmp.width; ++i) put(four ? (i % 2 ? value & 15 : value >> 4) : value);
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      unsigned dx = 0;
      unsigned dy = 0;
      if (!in.Next(dx) || !in.Next(dy)) {
        why = "truncated BMP pixel data";
        return false;
      }
      x += dx;
      y += dy;
    } else {
      const unsigned bytes = four ? (value + 1) / 2 : value;
      unsigned byte = 0;
      for (unsigned i = 0; i < bytes; ++i) {
        if (!in.Next(byte)) {
          why = "truncated BMP pixel data";
          return false;
        }
        if (four) {
          put(byte >> 4);
          if (2 * i + 1 < value) put(byte & 15);
        } else {
          put(byte);
        }
      }
      if (bytes % 2 != 0 && !in.Next(byte)) {
        why = "truncated BMP pixel data";
        return false;
      }
    }
    if (badIndex) {
      why = "BMP pixel outside the palette";
      return false;
    }
  }
  return true;
}

std::unique_ptr<Image> DecodeBmp(std::FILE* file, std::uint64_t fileSize, std::uint32_t colorKey, std::string& why) {
  BmpLayout bmp;
  if (!ReadBmpLayout(file, fileSize, bmp, why)) return nullptr;
  auto image = std::make_unique<Image>();
  image->width = static_cast<int>(bmp.width);
  image->height = static_cast<int>(bmp.height);
  const bool read = bmp.compression == kBiRle8 || bmp.compression == kBiRle4
                        ? ReadBmpRle(file, bmp, *image, why)
                        : ReadBmpRows(file, fileSize, bmp, *image, why);
  if (!read) return nullptr;
  ApplyKey(*image, colorKey);
  return image;
}

}  // namespace

bool OpenImageFile(const char* path, ImageFile& opened, std::string& why) {
  if (!path) {
    why = "no path";
    return false;
  }
  // Non-blocking, so that opening a FIFO returns at once; only a regular file is read.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    why = std::string("cannot read: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    why = S_ISDIR(status.st_mode) ? "a folder, not a file" : "not a regular file";
    close(fd);
    return false;
  }
  opened.file.reset(fdopen(fd, "rb"));
  if (!opened.file) {
    why = std::string("cannot open: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  opened.id = FileId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
  return true;
}

std::unique_ptr<Image> DecodeImageFile(ImageFile& opened, std::uint32_t colorKey, std::string& why) {
  std::FILE* file = opened.file.get();
  unsigned char header[8];
  const std::size_t length = std::fread(header, 1, sizeof header, file);
  std::unique_ptr<Image> image;
  if (std::ferror(file)) {
    why = std::string("cannot read: ") + std::strerror(errno);
  } else if (length == 8 && png_sig_cmp(header, 0, 8) == 0) {
    std::rewind(file);
    image = DecodePng(file, colorKey, why);
  } else if (length >= 2 && header[0] == 'B' && header[1] == 'M') {
    image = DecodeBmp(file, opened.id.size, colorKey, why);
  } else {
    why = length == 0 ? "empty file" : "not a PNG or BMP file";
  }
  return image;
}

}  // namespace kit
