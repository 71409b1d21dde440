// Writing the pictures: PNG through libpng, the 24-bit BMP by hand.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "make_art.h"

namespace art {

std::string WritePng(const std::string& path, const Picture& pic) {
  const int channels = pic.alpha ? 4 : 3;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(pic.pixels.size() * channels);
  for (const Rgba& p : pic.pixels) {
    bytes.push_back(p.r);
    bytes.push_back(p.g);
    bytes.push_back(p.b);
    if (pic.alpha) bytes.push_back(p.a);
  }
  png_image image;
  // The simplified libpng API expects a zeroed struct with its version filled in; fields not set
  // below must stay zero.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(pic.width);
  image.height = static_cast<png_uint_32>(pic.height);
  image.format = pic.alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // The zero stride tells libpng that rows follow one another without padding, as the loop above
  // packed them. On failure the reason is left in image.message.
  if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) {
    return path + ": " + image.message;
  }
  return {};
}

namespace {

// Low byte first, as BMP wants: 0x1234 goes out as 34 12, whatever the host's byte order.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFFu);
  Put16(out, v >> 16);
}

}  // namespace

std::string WriteBmp24(const std::string& path, const Picture& pic) {
  // BMP rows are padded to a multiple of four bytes. A width of 5 gives 15 bytes of pixels,
  // rounded up to 16, so one zero is added after each row.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(pic.width) * 3 + 3) & ~3u;
  const std::uint32_t dataBytes = rowBytes * static_cast<std::uint32_t>(pic.height);
  std::vector<std::uint8_t> out;
  out.reserve(54 + dataBytes);
  // BITMAPFILEHEADER
  out.push_back('B');
  out.push_back('M');
  // 54 is the 14-byte file header plus the 40-byte info header; it is also the offset of the
  // pixels, written below.
  Put32(out, 54 + dataBytes);
  Put32(out, 0);
  Put32(out, 54);
  // BITMAPINFOHEADER: positive height, so rows run bottom-up; no compression.
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(pic.width));
  Put32(out, static_cast<std::uint32_t>(pic.height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, dataBytes);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = pic.height - 1; y >= 0; --y) {
    for (int x = 0; x < pic.width; ++x) {
      const Rgba& p = pic.at(x, y);
      // BMP keeps 24-bit pixels as blue, green, red.
      out.push_back(p.b);
      out.push_back(p.g);
      out.push_back(p.r);
    }
    out.resize(out.size() + (rowBytes - static_cast<std::uint32_t>(pic.width) * 3), 0);
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the check below.
  file.close();
  if (!file) return path + ": cannot write";
  return {};
}

}  // namespace art
