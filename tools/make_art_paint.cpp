// Pixel basics and the balloon shape, shared by the sprite and the title's scenery.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "make_art.h"

namespace art {

Picture::Picture(int w, int h, bool withAlpha, Rgba fill)
    : width(w), height(h), alpha(withAlpha), pixels(static_cast<std::size_t>(w) * h, fill) {}

// Source-over compositing on straight alpha: both colours are weighted by their alpha and divided
// by the resulting one. Half coverage of an opaque colour on an empty pixel keeps the colour
// unchanged and gives alpha 128. Since sa is above zero past the early return, oa is too and the
// division is sound.
void Picture::blend(int x, int y, Rgba c, double coverage) {
  if (!contains(x, y)) return;
  const double sa = std::clamp(coverage, 0.0, 1.0) * c.a / 255.0;
  if (sa <= 0.0) return;
  Rgba& d = at(x, y);
  const double da = d.a / 255.0;
  const double oa = sa + da * (1.0 - sa);
  auto channel = [&](std::uint8_t s, std::uint8_t t) {
    const double v = (s * sa + t * da * (1.0 - sa)) / oa;
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  d = {channel(c.r, d.r), channel(c.g, d.g), channel(c.b, d.b),
       static_cast<std::uint8_t>(std::clamp(std::lround(oa * 255.0), 0L, 255L))};
}

// Shading and dithering can push a channel below 0 or above 255; clamping here stops it from
// wrapping round in the byte.
Rgba Opaque(Color c) {
  auto channel = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return {channel(c.r), channel(c.g), channel(c.b), 255};
}

// t is clamped, so callers may pass positions outside the gradient and get the nearer end colour.
Color Mix(Color a, Color b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

namespace {

// The balloon on its 32 x 32 design grid. The envelope's hit box, columns
// 9-22 and rows 7-19, lies well inside it; the basket fills rows 26-31, the
// strip that drops away after a crash.
constexpr double kCenterX = 16.0;
constexpr double kCenterY = 11.5;
constexpr double kRadius = 11.25;
constexpr double kMouthY = 23.0;
constexpr double kMouthHalf = 3.5;

// Half the envelope's width at height v: a half circle above the centre row, then a curve
// narrowing from 11.25 to 3.5 at the mouth. Both give 11.25 at the centre row, so the outline has
// no step. Outside, -1 makes the comparison in InEnvelope fail for any u.
double EnvelopeHalfWidth(double v) {
  if (v < kCenterY) {
    const double dy = kCenterY - v;
    return dy >= kRadius ? -1.0 : std::sqrt(kRadius * kRadius - dy * dy);
  }
  if (v > kMouthY) return -1.0;
  const double t = (v - kCenterY) / (kMouthY - kCenterY);
  return kMouthHalf + (kRadius - kMouthHalf) * std::sqrt(std::max(0.0, 1.0 - t * t));
}

bool InEnvelope(double u, double v) { return std::abs(u - kCenterX) <= EnvelopeHalfWidth(v); }

bool InBasket(double u, double v) { return u >= 11.0 && u <= 21.0 && v >= 26.0 && v <= 32.0; }

// For a point already inside, probes eight points about one design unit away (0.7 on both axes is
// 0.99 diagonally). If one falls outside, the point belongs to the outline, which thus thickens
// with the drawing scale.
bool NearEdge(bool (*inside)(double, double), double u, double v) {
  constexpr double d = 1.0, e = 0.7;
  return !inside(u - d, v) || !inside(u + d, v) || !inside(u, v - d) || !inside(u, v + d) ||
         !inside(u - e, v - e) || !inside(u + e, v - e) || !inside(u - e, v + e) || !inside(u + e, v + e);
}

constexpr Color kOutline{44, 22, 40};

Color EnvelopeColor(double u, double v) {
  const double half = EnvelopeHalfWidth(v);
  // The half width is positive for points inside the envelope, so s runs from -1 at the left edge
  // to 1 at the right.
  const double s = std::clamp((u - kCenterX) / half, -1.0, 1.0);
  if (v > kMouthY - 2.2) return Mix(Color{150, 50, 40}, Color{100, 30, 30}, (v - (kMouthY - 2.2)) / 2.2);
  // Six gores that follow the envelope's curve.
  const double around = std::asin(s) / (std::numbers::pi / 2.0);
  // The arcsine makes the stripes narrower towards the sides, as on a round body. s = 0 gives gore
  // 3, a yellow one; s = 1 would give 6, which the clamp brings back to 5.
  const int gore = std::clamp(static_cast<int>(std::floor((around + 1.0) * 3.0)), 0, 5);
  const Color base = gore % 2 == 0 ? Color{226, 52, 48} : Color{250, 196, 58};
  // Light from the upper left on a rounded body.
  const double nx = s * 0.95;
  const double ny = std::clamp((v - kCenterY) / kRadius, -1.0, 1.0) * 0.8;
  // The floor of 0.05 keeps the root real near the rim, where the two other components use up the
  // unit length.
  const double nz = std::sqrt(std::max(0.05, 1.0 - nx * nx - ny * ny));
  const double lx = -0.45, ly = -0.55, lz = 0.70;
  const double lit = std::max(0.0, nx * lx + ny * ly + nz * lz);
  const double shade = 0.50 + 0.62 * lit;
  Color c{base.r * shade, base.g * shade, base.b * shade};
  // The high power leaves a highlight only where the surface faces the light almost directly.
  const double shine = std::pow(lit, 24.0) * 0.55;
  c = Mix(c, Color{250, 246, 230}, shine);
  return c;
}

bool OnRope(double u, double v) {
  if (v < 22.0 || v >= 26.0) return false;
  const double t = (v - 22.0) / 4.0;
  // The ropes lean inwards on their way down, the left one from 12.2 to 12.8 and the right one
  // from 19.8 to 19.2.
  const double left = 12.2 + 0.6 * t, right = 19.8 - 0.6 * t;
  return std::abs(u - left) < 0.55 || std::abs(u - right) < 0.55;
}

bool InFlame(double u, double v) {
  const double du = (u - kCenterX) / 1.3, dv = (v - 24.2) / 1.6;
  return du * du + dv * dv <= 1.0;
}

Color BasketColor(double u, double v) {
  if (v < 27.0) return Color{120, 70, 36};  // rim
  // Woven look: rows of short strands, offset every other row.
  const int row = static_cast<int>(std::floor(v - 27.0));
  // Odd rows are shifted by one unit, half a strand: the light strand over 12 to 14 in row 0 lies
  // over 13 to 15 in row 1.
  const int strand = static_cast<int>(std::floor((u + (row % 2) * 1.0) / 2.0));
  const Color light{206, 146, 74}, dark{160, 102, 48};
  return (strand + row) % 2 == 0 ? light : dark;
}

// The colour at one design point; false outside the balloon.
bool BalloonSample(double u, double v, Color& out) {
  // The order of the tests is the layering, front to back: the envelope hides the top of the flame
  // and the ropes.
  if (InEnvelope(u, v)) {
    out = NearEdge(InEnvelope, u, v) ? kOutline : EnvelopeColor(u, v);
    return true;
  }
  if (InBasket(u, v)) {
    out = NearEdge(InBasket, u, v) ? kOutline : BasketColor(u, v);
    return true;
  }
  if (InFlame(u, v)) {
    out = Mix(Color{255, 238, 150}, Color{250, 130, 40}, std::abs(v - 23.8) / 1.6);
    return true;
  }
  if (OnRope(u, v)) {
    out = Color{96, 62, 44};
    return true;
  }
  return false;
}

}  // namespace

void PaintBalloon(Picture& pic, double x, double y, double scale) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  // The extra pixel covers a fractional x or y; samples outside the 32 x 32 grid are rejected
  // below.
  const int size = static_cast<int>(std::ceil(32.0 * scale)) + 1;
  PaintSampled(pic, x0, y0, x0 + size, y0 + size, 1.0, [&](double px, double py, Color& c) {
    const double u = (px - x) / scale, v = (py - y) / scale;
    return u >= 0 && v >= 0 && u <= 32 && v <= 32 && BalloonSample(u, v, c);
  });
}

}  // namespace art
