// Drawing into the back buffer: 1:1 copies with clipping, colour key, alpha and mirror.
// Written by hand rather than with SDL's blitter so that every pixel is exactly known.
#include "kit/kit.h"
#include "kit/kit_state.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kit {

namespace {

// RGB565 rounding: each channel goes to the nearest of its 32 or 64 levels,
// r5 = (r * 31 + 127) / 255 and g6 = (g * 63 + 127) / 255. Reading back widens by bit
// replication (r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4), so 0 and 255 come back exactly.
template <int Levels>
constexpr std::array<std::uint16_t, 256> QuantizeTable() {
  std::array<std::uint16_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<std::uint16_t>((c * Levels + 127) / 255);
  return table;
}
constexpr auto kTo5 = QuantizeTable<31>();
constexpr auto kTo6 = QuantizeTable<63>();

// Alpha blending in 8 bits per channel, rounded to nearest: (s * a + d * (255 - a) + 127) / 255.
constexpr std::uint32_t Blend8(std::uint32_t source, std::uint32_t dest, std::uint32_t alpha) {
  return (source * alpha + dest * (255 - alpha) + 127) / 255;
}

std::uint32_t BlendRgb(std::uint32_t source, std::uint32_t dest, std::uint32_t alpha) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    out |= Blend8(source >> shift & 0xFF, dest >> shift & 0xFF, alpha) << shift;
  }
  return out;
}

struct Target16 {
  using Pixel = std::uint16_t;
  static const Pixel* OpaqueRow(Image& image, std::size_t rowStart) {
    if (image.rgb565.empty()) {
      image.rgb565.resize(image.argb.size());
      std::transform(image.argb.begin(), image.argb.end(), image.rgb565.begin(),
                     [](std::uint32_t pixel) { return ToRgb565(pixel); });
    }
    return image.rgb565.data() + rowStart;
  }
  static Pixel Blend(std::uint32_t source, Pixel dest) {
    return ToRgb565(BlendRgb(source, FromRgb565(dest), source >> 24));
  }
  static std::vector<Pixel>& Pixels(BackBuffer& back) { return back.pixels16; }
};

struct Target32 {
  using Pixel = std::uint32_t;
  static const std::uint32_t* OpaqueRow(Image&, std::size_t) { return nullptr; }
  static Pixel Blend(std::uint32_t source, Pixel dest) { return BlendRgb(source, dest, source >> 24); }
  static std::vector<Pixel>& Pixels(BackBuffer& back) { return back.pixels32; }
};

// The part of the w x h rectangle that is painted: columns i and rows j of the rectangle
// whose destination lies on the back buffer and whose source pixel lies in the image.
struct Span {
  long long i0, i1, j0, j1;
};

Span Clip(const BackBuffer& back, const Image& image, long long dx, long long dy, long long sx,
          long long sy, long long w, long long h, bool mirror) {
  Span span{0, w, 0, h};
  span.i0 = std::max({span.i0, -dx, mirror ? sx + w - image.width : -sx});
  span.i1 = std::min({span.i1, back.width - dx, mirror ? sx + w : image.width - sx});
  span.j0 = std::max({span.j0, -dy, -sy});
  span.j1 = std::min({span.j1, back.height - dy, image.height - sy});
  return span;
}

template <class Target>
void Blit(BackBuffer& back, Image& image, long long dx, long long dy, long long sx, long long sy,
          long long w, const Span& span, bool transparent, bool mirror) {
  using Pixel = typename Target::Pixel;
  Pixel* pixels = Target::Pixels(back).data();
  const long long step = mirror ? -1 : 1;
  for (long long j = span.j0; j < span.j1; ++j) {
    const std::size_t sourceRow = static_cast<std::size_t>((sy + j) * image.width);
    const std::uint32_t* argb = image.argb.data() + sourceRow;
    const Pixel* opaque = Target::OpaqueRow(image, sourceRow);
    Pixel* dest = pixels + (dy + j) * back.width + dx + span.i0;
    long long s = mirror ? sx + w - 1 - span.i0 : sx + span.i0;
    const long long count = span.i1 - span.i0;
    if (opaque && !transparent && !mirror) {
      std::memcpy(dest, opaque + s, static_cast<std::size_t>(count) * sizeof(Pixel));
      continue;
    }
    if (transparent && !image.ownAlpha) {
      // Coverage is 0 or 255 here: a select the compiler can do without branches.
      for (long long n = 0; n < count; ++n, s += step, ++dest) {
        const Pixel pixel = opaque ? opaque[s] : static_cast<Pixel>(argb[s] & 0xFFFFFF);
        *dest = (argb[s] >> 24) ? pixel : *dest;
      }
      continue;
    }
    for (long long n = 0; n < count; ++n, s += step, ++dest) {
      const std::uint32_t source = argb[s];
      const std::uint32_t alpha = source >> 24;
      if (!transparent || alpha == 255) {
        *dest = opaque ? opaque[s] : static_cast<Pixel>(source & 0xFFFFFF);
      } else if (alpha != 0) {
        *dest = Target::Blend(source, *dest);
      }
    }
  }
}

}  // namespace

std::uint16_t ToRgb565(std::uint32_t rgb) {
  return static_cast<std::uint16_t>(kTo5[rgb >> 16 & 0xFF] << 11 | kTo6[rgb >> 8 & 0xFF] << 5 |
                                    kTo5[rgb & 0xFF]);
}

std::uint32_t FromRgb565(std::uint16_t pixel) {
  const std::uint32_t r = pixel >> 11 & 0x1F;
  const std::uint32_t g = pixel >> 5 & 0x3F;
  const std::uint32_t b = pixel & 0x1F;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

}  // namespace kit

using kit::Kit;

static kit::Image* LiveImage(int handle) {
  auto& images = Kit().images;
  return handle >= 0 && static_cast<std::size_t>(handle) < images.size() ? images[handle].get() : nullptr;
}

int SelectDrawTarget(int target) {
  return target == -2 ? 0 : -1;  // the back buffer is the only target there is
}

int DrawImageRegion(int dx, int dy, int sx, int sy, int width, int height, int image,
                    int transparent, int mirror) {
  kit::Image* found = LiveImage(image);
  kit::BackBuffer& back = Kit().back;
  if (!found || back.width == 0) return -1;
  if (width <= 0 || height <= 0) return 0;
  kit::Image& source = *found;
  const kit::Span span = kit::Clip(back, source, dx, dy, sx, sy, width, height, mirror != 0);
  if (span.i0 >= span.i1 || span.j0 >= span.j1) return 0;
  if (back.colorBits == 16) {
    kit::Blit<kit::Target16>(back, source, dx, dy, sx, sy, width, span, transparent != 0, mirror != 0);
  } else {
    kit::Blit<kit::Target32>(back, source, dx, dy, sx, sy, width, span, transparent != 0, mirror != 0);
  }
  return 0;
}

int DrawImage(int x, int y, int image, int transparent) {
  const kit::Image* found = LiveImage(image);
  if (!found) return -1;
  return DrawImageRegion(x, y, 0, 0, found->width, found->height, image, transparent, 0);
}
