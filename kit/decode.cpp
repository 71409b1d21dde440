// PNG and BMP files into images. Transparency is decided here, on the decoded 24-bit
// colours, before anything is reduced to the back buffer's depth.
#include "kit/kit_state.h"

#include <png.h>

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

std::uint32_t Le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// SDL's reader trusts the header's size, so it is checked here first.
bool BmpHeaderAllowed(const unsigned char* header, std::size_t length, std::string& why) {
  if (length < 26) {
    why = "truncated BMP header";
    return false;
  }
  const std::uint32_t infoSize = Le32(header + 14);
  long long width = 0;
  long long height = 0;
  if (infoSize == 12) {
    width = header[18] | header[19] << 8;
    height = header[20] | header[21] << 8;
  } else if (infoSize >= 16) {
    width = static_cast<std::int32_t>(Le32(header + 18));
    height = static_cast<std::int32_t>(Le32(header + 22));
    if (height < 0) height = -height;  // top-down rows
  } else {
    why = "unknown BMP header";
    return false;
  }
  return SizeAllowed(width, height, why);
}

std::unique_ptr<Image> DecodeBmp(std::FILE* file, std::uint32_t colorKey, std::string& why) {
  SDL_RWops* stream = SDL_RWFromFP(file, SDL_FALSE);
  SDL_Surface* loaded = stream ? SDL_LoadBMP_RW(stream, 1) : nullptr;
  if (!loaded) {
    why = std::string("corrupt BMP: ") + SDL_GetError();
    return nullptr;
  }
  const std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> owned(
      SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0), SDL_FreeSurface);
  SDL_FreeSurface(loaded);
  SDL_Surface* converted = owned.get();
  if (!converted) {
    why = std::string("cannot convert BMP: ") + SDL_GetError();
    return nullptr;
  }
  auto image = std::make_unique<Image>();
  image->width = converted->w;
  image->height = converted->h;
  image->argb.resize(static_cast<std::size_t>(converted->w) * converted->h);
  for (int y = 0; y < converted->h; ++y) {
    std::memcpy(image->argb.data() + static_cast<std::size_t>(y) * converted->w,
                static_cast<const unsigned char*>(converted->pixels) + static_cast<std::size_t>(y) * converted->pitch,
                static_cast<std::size_t>(converted->w) * 4);
  }
  ApplyKey(*image, colorKey);
  return image;
}

}  // namespace

std::unique_ptr<Image> DecodeImageFile(const char* path, std::uint32_t colorKey, std::string& why) {
  if (!path) {
    why = "no path";
    return nullptr;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> opened(std::fopen(path, "rb"), std::fclose);
  std::FILE* file = opened.get();
  if (!file) {
    why = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  unsigned char header[32];
  const std::size_t length = std::fread(header, 1, sizeof header, file);
  std::unique_ptr<Image> image;
  if (std::ferror(file)) {
    why = std::string("cannot read: ") + std::strerror(errno);
  } else if (length >= 8 && png_sig_cmp(header, 0, 8) == 0) {
    std::rewind(file);
    image = DecodePng(file, colorKey, why);
  } else if (length >= 2 && header[0] == 'B' && header[1] == 'M') {
    if (BmpHeaderAllowed(header, length, why)) {
      std::rewind(file);
      image = DecodeBmp(file, colorKey, why);
    }
  } else {
    why = length == 0 ? "empty file" : "not a PNG or BMP file";
  }
  return image;
}

}  // namespace kit
