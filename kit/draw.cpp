// Drawing into the back buffer: 1:1 copies with clipping, colour key, alpha and mirror.
// Written by hand rather than with SDL's blitter so that every pixel is exactly known.
#include "kit/kit.h"
#include "kit/kit_state.h"

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Each target copies runs of source pixels forward or mirrored, and blends one pixel.
struct Target16 {
  using Pixel = std::uint16_t;
  static void Copy(Pixel* dest, const Image& image, std::size_t from, std::size_t count) {
    std::memcpy(dest, image.rgb565.data() + from, count * sizeof(Pixel));
  }
  static void CopyMirrored(Pixel* dest, const Image& image, std::size_t from, std::size_t count) {
    const Pixel* source = image.rgb565.data() + from + count;
    for (std::size_t n = 0; n < count; ++n) dest[n] = *--source;
  }
  static Pixel Blend(std::uint32_t source, Pixel dest) {
    return ToRgb565(BlendRgb(source, FromRgb565(dest), source >> 24));
  }
  static Pixel* Pixels(BackBuffer& back) { return back.pixels16.data(); }
};

struct Target32 {
  using Pixel = std::uint32_t;
  static void Copy(Pixel* dest, const Image& image, std::size_t from, std::size_t count) {
    const std::uint32_t* source = image.argb.data() + from;
    for (std::size_t n = 0; n < count; ++n) dest[n] = source[n] & 0xFFFFFF;
  }
  static void CopyMirrored(Pixel* dest, const Image& image, std::size_t from, std::size_t count) {
    const std::uint32_t* source = image.argb.data() + from + count;
    for (std::size_t n = 0; n < count; ++n) dest[n] = *--source & 0xFFFFFF;
  }
  static Pixel Blend(std::uint32_t source, Pixel dest) { return BlendRgb(source, dest, source >> 24); }
  static Pixel* Pixels(BackBuffer& back) { return back.pixels32.data(); }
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

// Source columns [s0, s1) of one row go to the back buffer row `dest`, where column s lands
// at destOfFirst + (s - s0), or mirrored at destOfFirst + (s1 - 1 - s).
template <class Target>
void CopyColumns(typename Target::Pixel* dest, const Image& image, std::size_t row, long long s0,
                 long long s1, bool mirror) {
  const auto count = static_cast<std::size_t>(s1 - s0);
  if (mirror) {
    Target::CopyMirrored(dest, image, row + static_cast<std::size_t>(s0), count);
  } else {
    Target::Copy(dest, image, row + static_cast<std::size_t>(s0), count);
  }
}

// One run over the whole row: drawn keyed, the row is a plain copy.
bool FullyCovered(const Image& image, std::size_t row) {
  if (image.rowRuns[row + 1] - image.rowRuns[row] != 1) return false;
  const Run& run = image.runs[image.rowRuns[row]];
  return !run.blend && run.start == 0 && run.end == static_cast<std::uint32_t>(image.width);
}

template <class Target>
void Blit(BackBuffer& back, const Image& image, long long dx, long long dy, long long sx,
          long long sy, long long w, const Span& span, bool transparent, bool mirror) {
  using Pixel = typename Target::Pixel;
  Pixel* pixels = Target::Pixels(back);
  // The source columns painted, and the back buffer column of the lowest of them.
  const long long s0 = mirror ? sx + w - span.i1 : sx + span.i0;
  const long long s1 = s0 + (span.i1 - span.i0);
  const long long x0 = dx + span.i0;
  // Whole rows of the same width on both sides lie back to back: copied as one block.
  const bool wholeRows = !mirror && s0 == 0 && s1 == image.width && x0 == 0 && s1 == back.width;
  auto copyRows = [&](long long j, long long rows) {
    Target::Copy(pixels + (dy + j) * back.width, image, static_cast<std::size_t>((sy + j) * image.width),
                 static_cast<std::size_t>(rows * image.width));
  };
  if (!transparent) {
    if (wholeRows) return copyRows(span.j0, span.j1 - span.j0);
    for (long long j = span.j0; j < span.j1; ++j) {
      CopyColumns<Target>(pixels + (dy + j) * back.width + x0, image,
                          static_cast<std::size_t>((sy + j) * image.width), s0, s1, mirror);
    }
    return;
  }
  for (long long j = span.j0; j < span.j1;) {
    if (wholeRows) {
      long long rows = 0;
      while (j + rows < span.j1 && FullyCovered(image, static_cast<std::size_t>(sy + j + rows))) ++rows;
      if (rows > 0) {
        copyRows(j, rows);
        j += rows;
        continue;
      }
    }
    const auto row = static_cast<std::size_t>((sy + j) * image.width);
    const auto imageRow = static_cast<std::size_t>(sy + j);
    Pixel* dest = pixels + (dy + j) * back.width + x0;
    const Run* last = image.runs.data() + image.rowRuns[imageRow + 1];
    // A glyph of a sheet is a few columns of a long row: skip to its first run by halving.
    const Run* run = std::partition_point(image.runs.data() + image.rowRuns[imageRow], last,
                                          [s0](const Run& r) { return r.end <= s0; });
    for (; run != last && run->start < s1; ++run) {
      const long long a = std::max<long long>(run->start, s0);
      const long long b = std::min<long long>(run->end, s1);
      if (a >= b) continue;
      Pixel* out = dest + (mirror ? s1 - b : a - s0);
      if (!run->blend) {
        CopyColumns<Target>(out, image, row, a, b, mirror);
        continue;
      }
      const long long step = mirror ? -1 : 1;
      const std::uint32_t* argb = image.argb.data() + row + (mirror ? b - 1 : a);
      for (long long n = 0; n < b - a; ++n, argb += step) out[n] = Target::Blend(*argb, out[n]);
    }
    ++j;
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

void ToRgb565Row(const std::uint32_t* in, std::uint16_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = ToRgb565(in[i]);
}

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
// The same instructions in their three-operand AVX form where the processor has it: fewer
// register copies, a little faster.
__attribute__((target_clones("avx", "default")))
#endif
void Rgb565ToXrgb8888(const std::uint16_t* in, std::uint32_t* out, std::size_t count) {
  std::size_t i = 0;
#ifdef __SSE2__
  // The same bit replication, eight pixels at a time, in 16-bit lanes: with c the channel's
  // bits at the top of a lane, (c * 264) >> 16 is r5 << 3 | r5 >> 2, and for the six green
  // bits at 5..10, (c * 8320) >> 16 is g6 << 2 | g6 >> 4.
  const __m128i redMask = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i greenMask = _mm_set1_epi16(0x07E0);
  const __m128i widen5 = _mm_set1_epi16(264);
  const __m128i widen6 = _mm_set1_epi16(8320);
  const __m128i opaque = _mm_set1_epi16(static_cast<short>(0xFF00));
  for (; i + 8 <= count; i += 8) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i r = _mm_mulhi_epu16(_mm_and_si128(p, redMask), widen5);
    const __m128i g = _mm_mulhi_epu16(_mm_and_si128(p, greenMask), widen6);
    const __m128i b = _mm_mulhi_epu16(_mm_slli_epi16(p, 11), widen5);
    const __m128i greenBlue = _mm_or_si128(_mm_slli_epi16(g, 8), b);
    const __m128i alphaRed = _mm_or_si128(r, opaque);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(greenBlue, alphaRed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(greenBlue, alphaRed));
  }
#endif
  for (; i < count; ++i) out[i] = 0xFF000000u | FromRgb565(in[i]);
}

}  // namespace kit

using kit::Kit;

static const kit::Image* LiveImage(int handle) {
  auto& images = Kit().images;
  return handle >= 0 && static_cast<std::size_t>(handle) < images.size() ? images[handle].get() : nullptr;
}

int SelectDrawTarget(int target) {
  return target == -2 ? 0 : -1;  // the back buffer is the only target there is
}

int DrawImageRegion(int dx, int dy, int sx, int sy, int width, int height, int image,
                    int transparent, int mirror) {
  const kit::Image* found = LiveImage(image);
  kit::BackBuffer& back = Kit().back;
  if (!found || back.width == 0) return -1;
  if (width <= 0 || height <= 0) return 0;
  const kit::Image& source = *found;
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
