// The six pictures. Everything is drawn from code with fixed seeds, so every
// run writes the same pixels.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "make_art.h"

namespace art {
namespace {

// A xorshift generator. A seed of zero would yield nothing but zeros. The sequence is part of the
// art: an added or removed draw changes what is drawn from the same generator afterwards.
class Rng {
 public:
  explicit Rng(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Dividing by 2 to the 32nd keeps the fraction below 1, which callers rely on when they turn the
  // result into a pixel index.
  double Uniform(double lo, double hi) { return lo + (hi - lo) * (Next() / 4294967296.0); }

 private:
  std::uint32_t state_;
};

struct Stop {
  double at;
  Color color;
};

// Stops must be non-empty and in ascending order of `at`. Positions before the first or after the
// last stop take that stop's colour. With stops at 0 and 260, row 130 gets an even mix of the two.
Color Ramp(const std::vector<Stop>& stops, double at) {
  if (at <= stops.front().at) return stops.front().color;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (at <= stops[i].at) {
      return Mix(stops[i - 1].color, stops[i].color, (at - stops[i - 1].at) / (stops[i].at - stops[i - 1].at));
    }
  }
  return stops.back().color;
}

// Ordered dither on the gradients, so they do not band in a 16-bit screen mode.
Rgba Dithered(Color c, int x, int y) {
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // Maps the matrix values 0 to 15 to offsets from -2.8125 to +2.8125 that average out to zero
  // over a 4 x 4 tile, so the overall tone does not move.
  const double d = ((kBayer[y & 3][x & 3] + 0.5) / 16.0 - 0.5) * 6.0;
  return Opaque({c.r + d, c.g + d, c.b + d});
}

void FillSky(Picture& pic, const std::vector<Stop>& stops) {
  for (int y = 0; y < pic.height; ++y) {
    const Color c = Ramp(stops, y);
    for (int x = 0; x < pic.width; ++x) pic.at(x, y) = Dithered(c, x, y);
  }
}

// A heap of overlapping discs cut off flat at base. y grows downwards, so top is the smallest y
// that a disc reaches; the shading in PaintCloud is measured from it.
struct Cloud {
  struct Puff {
    double x, y, r;
  };
  std::vector<Puff> puffs;
  double base;  // flat underside
  double top;
  Color upper, lower;
  double opacity;
};

Cloud MakeCloud(Rng& rng, double cx, double base, double width, Color upper, Color lower, double opacity) {
  Cloud cloud{{}, base, base, upper, lower, opacity};
  // Wider clouds get more puffs: a width of 60 gives 6, one of 200 gives 11.
  const int count = 4 + static_cast<int>(width / 28.0);
  for (int i = 0; i < count; ++i) {
    const double t = count == 1 ? 0.5 : static_cast<double>(i) / (count - 1);
    // Taller puffs in the middle give the heap its round top.
    const double hump = std::sin(t * 3.14159265358979);
    // For a width of 100 the end puffs have a radius of 8 to 12 and one right in the middle 17.6
    // to 26.4.
    const double r = width * (0.10 + 0.12 * hump) * rng.Uniform(0.8, 1.2);
    const double x = cx - width / 2 + width * t + rng.Uniform(-4, 4);
    // The centre stays less than one radius above base, so a low puff reaches below it and is cut
    // flat there.
    const double y = base - r * rng.Uniform(0.15, 0.6) - hump * width * 0.05;
    cloud.puffs.push_back({x, y, r});
    cloud.top = std::min(cloud.top, y - r);
  }
  return cloud;
}

void PaintCloud(Picture& pic, const Cloud& cloud) {
  double left = 1e9, right = -1e9;
  for (const auto& p : cloud.puffs) left = std::min(left, p.x - p.r), right = std::max(right, p.x + p.r);
  const double height = std::max(1.0, cloud.base - cloud.top);
  PaintSampled(pic, static_cast<int>(left) - 1, static_cast<int>(cloud.top) - 1, static_cast<int>(right) + 1,
               static_cast<int>(cloud.base) + 1, cloud.opacity, [&](double u, double v, Color& c) {
                 if (v > cloud.base) return false;
                 double rim = -1.0;  // depth inside the heap's outer edge, for a soft lit rim
                 // The largest depth over the discs counts, so seams between overlapping puffs do
                 // not light up as edges; a negative value means the point is in none of them.
                 for (const auto& p : cloud.puffs) rim = std::max(rim, p.r - std::hypot(u - p.x, v - p.y));
                 if (rim < 0.0) return false;
                 // This must follow the rim test: a point inside a puff is not above cloud.top, so
                 // the base of the power is not negative and the result stays a number.
                 const double t = std::pow((v - cloud.top) / height, 1.3);
                 c = Mix(cloud.upper, cloud.lower, t);
                 // The rim light is strongest at the very edge, 35 percent, and is gone two pixels
                 // further in.
                 if (rim < 2.0) c = Mix(c, cloud.upper, 0.35 * (1.0 - rim / 2.0));
                 return true;
               });
}

void PaintStar(Picture& pic, int x, int y, Color color, double brightness, bool big) {
  const Rgba c = Opaque(color);
  pic.blend(x, y, c, brightness);
  if (!big) return;
  // The four arms of a big star get 45 percent of its brightness. blend ignores positions outside
  // the picture, so stars on the border need no check.
  pic.blend(x - 1, y, c, brightness * 0.45);
  pic.blend(x + 1, y, c, brightness * 0.45);
  pic.blend(x, y - 1, c, brightness * 0.45);
  pic.blend(x, y + 1, c, brightness * 0.45);
}

// Stars thin out and fade towards the row `fadeRow`.
void PaintStars(Picture& pic, Rng& rng, int count, int fadeRow) {
  for (int i = 0; i < count; ++i) {
    // The power crowds the stars towards the top: a draw of 0.5 becomes a depth of about 0.33,
    // which is row 296 when fadeRow is 900.
    const double depth = std::pow(rng.Uniform(0, 1), 1.6);
    const int y = static_cast<int>(depth * fadeRow);
    const int x = static_cast<int>(rng.Uniform(0, pic.width));
    // Brightness falls along with density, reaching zero at fadeRow, so the field has no visible
    // lower edge.
    const double fade = std::pow(1.0 - depth, 0.8);
    const double kind = rng.Uniform(0, 1);
    const Color color = kind < 0.2 ? Color{255, 236, 200} : kind < 0.4 ? Color{200, 220, 255} : Color{244, 244, 250};
    const bool big = rng.Uniform(0, 1) < 0.08;
    PaintStar(pic, x, y, color, fade * rng.Uniform(0.45, 1.0), big);
  }
}

// A soft halo between the radii inner and outer, fading outwards.
void PaintGlow(Picture& pic, double cx, double cy, double inner, double outer, Color color, double strength) {
  const Rgba c = Opaque(color);
  for (int y = static_cast<int>(cy - outer); y <= static_cast<int>(cy + outer) + 1; ++y) {
    for (int x = static_cast<int>(cx - outer); x <= static_cast<int>(cx + outer) + 1; ++x) {
      // Distance is measured from the pixel's centre, hence the half.
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d < inner || d > outer) continue;
      // t goes from 1 at the inner radius to 0 at the outer, and its square is used: halfway out a
      // quarter of the strength is left. outer must be larger than inner, or the division breaks
      // down.
      const double t = 1.0 - (d - inner) / (outer - inner);
      pic.blend(x, y, c, strength * t * t);
    }
  }
}

void PaintMoon(Picture& pic, double cx, double cy, double r) {
  const int x0 = static_cast<int>(cx - r) - 1, y0 = static_cast<int>(cy - r) - 1;
  const int x1 = static_cast<int>(cx + r) + 1, y1 = static_cast<int>(cy + r) + 1;
  PaintSampled(pic, x0, y0, x1, y1, 1.0, [&](double u, double v, Color& c) {
    if (std::hypot(u - cx, v - cy) > r) return false;
    // Cuts a smaller disc out of the moon, shifted right and up, which leaves a crescent open to
    // the upper right. For r = 22 the cut has a radius of about 18.9.
    if (std::hypot(u - cx - r * 0.42, v - cy + r * 0.22) < r * 0.86) return false;
    c = Mix(Color{250, 244, 206}, Color{224, 214, 170}, (v - (cy - r)) / (2 * r));
    return true;
  });
  // The halo is centred to the lower left, towards the lit side of the crescent rather than the
  // middle of the full disc.
  PaintGlow(pic, cx - r * 0.3, cy + r * 0.15, r * 0.8, r + 14, {200, 204, 236}, 0.10);
}

// A band of hills: ground from the curve down to the picture's bottom, with
// an anti-aliased ridge.
template <typename Curve>
void PaintHills(Picture& pic, Curve ridge, Color upper, Color lower, double depth) {
  for (int x = 0; x < pic.width; ++x) {
    const double h = ridge(x + 0.5);
    // Starts at the row the ridge passes through, or at the top of the picture when the ridge is
    // above it.
    for (int y = std::max(0, static_cast<int>(std::floor(h))); y < pic.height; ++y) {
      // Only the ridge row is partly covered: for h = 10.3, row 10 gets 0.7 and row 11 already 1.
      // In that first row y - h is negative, and Mix clamps it to the upper colour.
      const double coverage = std::clamp(y + 1.0 - h, 0.0, 1.0);
      const Color c = Mix(upper, lower, (y - h) / depth);
      pic.blend(x, y, Dithered(c, x, y), coverage);
    }
  }
}

void PaintTree(Picture& pic, double x, double groundY, double size) {
  const double trunkTop = groundY - size * 0.9;
  PaintSampled(pic, static_cast<int>(x - size), static_cast<int>(groundY - size * 2.2),
               static_cast<int>(x + size) + 1, static_cast<int>(groundY) + 1, 1.0, [&](double u, double v, Color& c) {
                 // The crown ends 0.55 sizes above the ground while the trunk reaches up to 0.9.
                 // The crown is tested first, so it hides the overlap and no gap can show between
                 // them.
                 const double crownY = groundY - size * 1.35;
                 const double d = std::hypot((u - x) / 0.9, v - crownY);
                 if (d <= size * 0.8) {
                   // Lighter towards the upper left, darker towards the lower right.
                   const double lit = std::clamp((x - u + crownY - v) / (size * 1.6) + 0.5, 0.0, 1.0);
                   c = Mix(Color{34, 92, 48}, Color{84, 150, 70}, lit);
                   return true;
                 }
                 if (std::abs(u - x) <= size * 0.14 && v >= trunkTop && v <= groundY) {
                   c = Color{100, 66, 44};
                   return true;
                 }
                 return false;
               });
}

void PaintHouse(Picture& pic, int x, int groundY, Color wall, Color roof) {
  const int w = 20, h = 13;
  // The walls fill the 13 rows just above groundY, which itself stays ground.
  for (int y = groundY - h; y < groundY; ++y) {
    for (int i = 0; i < w; ++i) {
      Color c = wall;
      const bool window = (i >= 4 && i < 8 && y >= groundY - 10 && y < groundY - 6);
      const bool door = (i >= 12 && i < 16 && y >= groundY - 8);
      if (window) c = Color{252, 226, 140};
      if (door) c = Color{110, 72, 50};
      if (i == 0 || i == w - 1) c = Mix(c, Color{40, 30, 40}, 0.5);
      if (pic.contains(x + i, y)) pic.at(x + i, y) = Opaque(c);
    }
  }
  PaintSampled(pic, x - 3, groundY - h - 11, x + w + 3, groundY - h, 1.0, [&](double u, double v, Color& c) {
    const double cx = x + w / 2.0, peak = groundY - h - 10.0;
    if (v < peak || v > groundY - h) return false;
    // The roof widens by 1.3 on each side per row. After its 10 rows that is 13, against 10 for
    // half the wall, so the eaves stand out 3 pixels, just what the sampling box allows for.
    if (std::abs(u - cx) > (v - peak) * 1.3) return false;
    c = Mix(roof, Color{roof.r * 0.7, roof.g * 0.7, roof.b * 0.7}, (v - peak) / 10.0);
    return true;
  });
}

// An outline of 1 matters here: at scale 2 the letters are 14 rows high, and the outline brings
// them to exactly the 16 rows of a sheet cell.
constexpr TextStyle kDigitStyle{{255, 250, 206}, {255, 196, 64}, {30, 18, 52}, 1};
constexpr TextStyle kTitleRowStyle{{236, 242, 255}, {168, 196, 250}, {24, 20, 56}, 1};
constexpr TextStyle kStartRowStyle{{255, 248, 190}, {255, 204, 74}, {40, 20, 48}, 1};
constexpr TextStyle kCrashStyle{{255, 232, 130}, {255, 112, 70}, {44, 14, 30}, 1};

// A text row of the sheet: 256 x 16, text drawn from its left edge.
void PaintRow(Picture& sheet, const std::string& text, int x, int y, const TextStyle& style) {
  // The 2 is the outline on both sides. The check covers the text's own width only, not the x it
  // is moved by.
  if (TextWidth(text, 2) + 2 > 256) throw std::length_error("text row too wide: " + text);
  PaintText(sheet, text, x, y, 2, style);
}

}  // namespace

// Painted back to front: sky, stars, moon, clouds, far hills, near hills with houses and trees,
// then the meadow. Moving a step changes what covers what.
Picture DrawBackground() {
  Picture pic(640, 2000, false);
  FillSky(pic, {{0, {8, 9, 32}},
                {260, {14, 18, 58}},
                {620, {28, 44, 106}},
                {1000, {54, 92, 172}},
                {1360, {88, 144, 216}},
                {1660, {130, 186, 236}},
                {1900, {180, 218, 244}},
                {1999, {204, 230, 248}}});
  // One generator feeds the stars, the clouds and the flowers in turn, so a different star count
  // also moves the clouds and flowers.
  Rng rng(0x5EED0001u);
  PaintStars(pic, rng, 1100, 900);
  PaintMoon(pic, 110, 120, 22);

  // Clouds: thin, night-tinted wisps high up, full white heaps low down.
  for (int i = 0; i < 64; ++i) {
    const double base = rng.Uniform(420, 1840);
    // 0 for a cloud at row 420, 1 at row 1840. It drives size, colour and opacity together: the
    // width is at most 120 at the top and 200 at the bottom.
    const double low = std::clamp((base - 420) / 1420, 0.0, 1.0);
    const double width = rng.Uniform(60, 120 + 80 * low);
    const double cx = rng.Uniform(-30, 670);
    const Color upper = Mix(Color{118, 128, 178}, Color{250, 252, 255}, low);
    const Color lower = Mix(Color{70, 78, 130}, Color{196, 210, 232}, low);
    PaintCloud(pic, MakeCloud(rng, cx, base, width, upper, lower, 0.55 + 0.4 * low));
  }

  const Color farTop{128, 172, 178}, farBottom{108, 152, 150};
  PaintHills(pic, [](double x) { return 1906 + 10 * std::sin(0.011 * x + 0.8) + 7 * std::sin(0.029 * x + 2.1); },
             farTop, farBottom, 60);
  auto nearRidge = [](double x) { return 1944 + 9 * std::sin(0.017 * x + 2.0) + 5 * std::sin(0.045 * x + 0.3); };
  PaintHills(pic, nearRidge, Color{104, 178, 80}, Color{58, 126, 52}, 56);
  // The ridge is read at the middle of the 20-pixel house, 96 + 10, and the walls are sunk 3
  // pixels below it, so a sloping ridge leaves less of a gap under a corner.
  PaintHouse(pic, 96, static_cast<int>(nearRidge(106)) + 3, {232, 222, 196}, {196, 70, 56});
  PaintHouse(pic, 470, static_cast<int>(nearRidge(480)) + 3, {220, 214, 230}, {70, 92, 170});
  for (double x : {40.0, 150.0, 214.0, 380.0, 430.0, 560.0, 604.0}) {
    // The remainder varies the size without a random draw: the tree at 40 gets 9, the one at 214
    // gets 13.
    PaintTree(pic, x, nearRidge(x) + 6, 9 + std::fmod(x, 5.0));
  }
  PaintHills(pic, [](double x) { return 1980 + 3 * std::sin(0.031 * x + 1.0); }, Color{76, 152, 62},
             Color{50, 116, 46}, 20);
  for (int i = 0; i < 90; ++i) {  // flowers in the meadow
    // The meadow's ridge stays between rows 1977 and 1983, so flowers from row 1984 on land in it.
    // The upper bounds are not reached, which keeps x and y inside the picture for the unchecked
    // at().
    const int x = static_cast<int>(rng.Uniform(0, 640)), y = static_cast<int>(rng.Uniform(1984, 1999));
    const Color c = i % 3 == 0 ? Color{250, 236, 120} : i % 3 == 1 ? Color{240, 150, 176} : Color{236, 240, 246};
    pic.at(x, y) = Opaque(c);
  }
  return pic;
}

Picture DrawTitleBackground() {
  Picture pic(640, 480, false);
  // Rows below the last stop at 420 keep its colour; most of them end up behind the hills.
  FillSky(pic, {{0, {18, 20, 66}},
                {150, {40, 38, 108}},
                {280, {110, 70, 140}},
                {360, {206, 116, 128}},
                {420, {250, 176, 112}}});
  Rng rng(0x5EED0002u);
  PaintStars(pic, rng, 150, 240);

  // The low sun and its glow.
  const double sunX = 588, sunY = 404, sunR = 32;
  // With an inner radius of 0 the glow also covers the sun's own place, so the disc has to be
  // painted after it.
  PaintGlow(pic, sunX, sunY, 0, 170, {255, 214, 150}, 0.45);
  PaintSampled(pic, 550, 366, 626, 442, 1.0, [&](double u, double v, Color& c) {
    if (std::hypot(u - sunX, v - sunY) > sunR) return false;
    c = Mix(Color{255, 240, 170}, Color{255, 176, 96}, (v - (sunY - sunR)) / (2 * sunR));
    return true;
  });

  // Evening clouds, lit from below.
  for (int i = 0; i < 9; ++i) {
    // Separate statements fix the order of the draws. As arguments of a single call they could be
    // evaluated in any order, and the picture would depend on the compiler.
    const double base = rng.Uniform(170, 380);
    const double width = rng.Uniform(70, 150);
    const double cx = rng.Uniform(-20, 660);
    PaintCloud(pic, MakeCloud(rng, cx, base, width, {122, 90, 150}, {250, 170, 150}, 0.85));
  }

  PaintHills(pic, [](double x) { return 414 + 9 * std::sin(0.013 * x + 0.4) + 6 * std::sin(0.037 * x + 1.9); },
             Color{112, 72, 124}, Color{92, 60, 112}, 60);
  PaintHills(pic, [](double x) { return 446 + 8 * std::sin(0.019 * x + 2.6) + 4 * std::sin(0.051 * x + 0.7); },
             Color{54, 46, 86}, Color{38, 34, 64}, 40);

  // Balloons in the distance.
  PaintBalloon(pic, 40, 150, 1.2);
  // The position is the top-left corner, not the centre: at scale 2 this balloon takes up 64 x 64
  // pixels.
  PaintBalloon(pic, 560, 190, 2.0);
  PaintBalloon(pic, 150, 330, 0.8);

  // A dark glass panel behind the text rows and the cursor.
  const double left = 206, right = 534, top = 256, bottom = 414, radius = 12;
  auto inPanel = [&](double u, double v, double inset) {
    // dx and dy tell how far the point lies beyond the core rectangle, whose corners are the
    // centres of the rounding; both are 0 within it. At the corner (206, 256) both are 12, a
    // distance of about 17, so the point is outside the radius of 12.
    const double dx = std::max({left + inset + radius - u, 0.0, u - (right - inset - radius)});
    const double dy = std::max({top + inset + radius - v, 0.0, v - (bottom - inset - radius)});
    return std::hypot(dx, dy) <= radius;
  };
  PaintSampled(pic, 205, 255, 535, 415, 0.5, [&](double u, double v, Color& c) {
    if (!inPanel(u, v, 0)) return false;
    // The same shape shrunk by 2 separates the dark glass from a pale rim 2 pixels wide.
    c = inPanel(u, v, 2) ? Color{18, 16, 48} : Color{224, 196, 236};
    return true;
  });
  return pic;
}

Picture DrawBalloon() {
  // The picture starts fully transparent, and blending into it gives the balloon soft alpha edges.
  Picture pic(32, 32, true);
  PaintBalloon(pic, 0, 0, 1.0);
  return pic;
}

Picture DrawBlock() {
  Picture pic(32, 32, false);
  const Color outline{52, 22, 18}, light{255, 198, 124}, lightInner{246, 162, 86};
  const Color shade{126, 48, 22}, shadeInner{168, 72, 32}, rivetLight{255, 214, 156}, rivetDark{110, 44, 20};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      Color c = Mix(Color{238, 130, 50}, Color{212, 98, 36}, y / 31.0);
      // An engraved panel with a cross brace.
      const int px = x - 7, py = y - 7;
      // The panel spans pixels 7 to 24 in both directions, which centres it in the 32.
      if (px >= 0 && py >= 0 && px <= 17 && py <= 17) {
        // Dark at the top and left, light at the bottom and right: the reverse of the block's own
        // edges, so the panel looks sunken while the block looks raised.
        if (px == 0 || py == 0) c = shadeInner;
        else if (px == 17 || py == 17) c = light;
        else if (std::abs(px - py) <= 1 || std::abs(px + py - 17) <= 1) c = Mix(c, Color{176, 70, 28}, 0.8);
      }
      // The first match wins, so the order settles the corners: pixel (30, 1) is on both a shaded
      // and a lit line and takes the shade. These lines also replace the base colour set above.
      if (x == 0 || y == 0 || x == 31 || y == 31) c = outline;
      else if (x == 30 || y == 30) c = shade;
      else if (x == 1 || y == 1) c = light;
      else if (x == 29 || y == 29) c = shadeInner;
      else if (x == 2 || y == 2) c = lightInner;
      pic.at(x, y) = Opaque(c);
    }
  }
  // Each rivet is 2 x 2 pixels, at 4 to 5 and 26 to 27, which leaves 4 pixels to the edge on
  // either side.
  for (int cy : {4, 26}) {
    for (int cx : {4, 26}) {
      pic.at(cx, cy) = Opaque(rivetLight);
      pic.at(cx + 1, cy) = Opaque(Mix(rivetLight, rivetDark, 0.5));
      pic.at(cx, cy + 1) = Opaque(Mix(rivetLight, rivetDark, 0.5));
      pic.at(cx + 1, cy + 1) = Opaque(rivetDark);
    }
  }
  return pic;
}

Picture DrawLogo() {
  // Hard-edged letters with a dark outline and shadow: pure white around
  // them is the key, and no pale edge pixel is left to fringe.
  const std::string name = "ALTIVANE";
  const int scale = 11, outlineWidth = 4, shadowX = 5, shadowY = 6;
  const int textW = TextWidth(name, scale), textH = 7 * scale;
  // Room for the outline on both sides and the shadow to the right and below. The name is 45
  // columns wide, so 495 pixels, and the picture comes to 508 x 91.
  const int w = textW + 2 * outlineWidth + shadowX, h = textH + 2 * outlineWidth + shadowY;
  Mask fill(w, h);
  // The text is set in by the outline's width because grown() drops what would pass the mask's
  // edge.
  StampText(fill, name, outlineWidth, outlineWidth, scale);
  const Mask outline = fill.grown(outlineWidth);

  Picture pic(w, h, false, {255, 255, 255, 255});
  const Color shadow{70, 34, 84}, edge{40, 16, 44};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The shadow is the outlined shape moved right and down, painted first so that the letters
      // cover it. Coordinates that turn negative read as unset.
      if (outline.get(x - shadowX, y - shadowY)) pic.at(x, y) = Opaque(shadow);
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!outline.get(x, y)) continue;
      if (!fill.get(x, y)) {
        pic.at(x, y) = Opaque(edge);
        continue;
      }
      const double t = static_cast<double>(y - outlineWidth) / (textH - 1);
      // Two gradients that meet in the same middle colour at t = 0.5, so there is no visible seam.
      Color c = t < 0.5 ? Mix(Color{255, 236, 120}, Color{255, 176, 52}, t * 2)
                        : Mix(Color{255, 176, 52}, Color{222, 74, 44}, (t - 0.5) * 2);
      // A bevel: lit top edges, shaded bottom edges of every stroke.
      if (!fill.get(x, y - 3)) c = Mix(c, Color{255, 248, 200}, 0.7);
      else if (!fill.get(x, y + 3)) c = Mix(c, Color{140, 36, 36}, 0.55);
      else if (!fill.get(x - 2, y)) c = Mix(c, Color{255, 240, 170}, 0.35);
      pic.at(x, y) = Opaque(c);
    }
  }
  return pic;
}

Picture DrawTextSheet() {
  // Seven rows of 16 pixels on a transparent ground; the row at 80 stays empty.
  Picture sheet(304, 112, true);
  // Digits, centred in their 16 x 16 cells; the blank at 160 stays empty and
  // the closing glyph at 176 is a zero, so the display reads in tens.
  for (int d = 0; d <= 9; ++d) PaintText(sheet, std::string(1, static_cast<char>('0' + d)), 16 * d + 2, 0, 2, kDigitStyle);
  PaintText(sheet, "0", 176 + 2, 0, 2, kDigitStyle);

  // The score label ends short of column 148, where the digits begin.
  const std::string label = "SCORE";
  // The label is 58 pixels wide plus 2 for the outline, so it starts at 86 and its last column is
  // 145.
  PaintText(sheet, label, 146 - (TextWidth(label, 2) + 2), 16, 2, kDigitStyle);

  PaintRow(sheet, "PRESS X TO START", 0, 32, kStartRowStyle);
  PaintRow(sheet, "LEFT/RIGHT: STEER", 0, 48, kTitleRowStyle);
  PaintRow(sheet, "HOLD X: FAST  ESC: QUIT", 0, 64, kTitleRowStyle);
  // The crash message sits on a dark band of its own, to read over bright clouds.
  const std::string crash = "CRASH! X: BACK TO TITLE";
  // The text starts at 6 and is 240 wide with its outline, so a right end of 252 leaves 6 pixels
  // on both sides.
  const double bandRight = TextWidth(crash, 2) + 2 + 12;
  PaintSampled(sheet, 0, 96, 255, 111, 0.6, [&](double u, double v, Color& c) {
    // Distance to a line from x = 8 to x = 244 along y = 104. Keeping what lies within 8 of it
    // gives a band with round ends, 16 rows high.
    const double dx = std::max({8.0 - u, 0.0, u - (bandRight - 8.0)}), dy = v - 104.0;
    if (std::hypot(dx, dy) > 8.0) return false;
    c = Color{28, 14, 40};
    return true;
  });
  // Has to come after the band: the text replaces the pixels it covers and so stays fully opaque.
  PaintRow(sheet, crash, 6, 96, kCrashStyle);
  return sheet;
}

// The drawing functions share no state and seed their own generators, so the order here does not
// affect the pixels. The .bmp ending matters: main picks the file format by it.
std::vector<ArtFile> DrawAll() {
  std::vector<ArtFile> files;
  files.push_back({"bg.png", DrawBackground()});
  files.push_back({"bg_title.png", DrawTitleBackground()});
  files.push_back({"balloon.png", DrawBalloon()});
  files.push_back({"block.png", DrawBlock()});
  files.push_back({"logo.bmp", DrawLogo()});
  files.push_back({"moji.png", DrawTextSheet()});
  return files;
}

}  // namespace art
