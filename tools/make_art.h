// The art generator: draws the game's six pictures from code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Straight (not premultiplied) RGBA, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  bool alpha = false;  // written with an alpha channel
  std::vector<Rgba> pixels;

  Picture() = default;
  Picture(int w, int h, bool withAlpha, Rgba fill = {});
  Rgba& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  const Rgba& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  // Composites c over the pixel at (x, y) with c's alpha scaled by coverage.
  void blend(int x, int y, Rgba c, double coverage = 1.0);
};

struct Color {
  double r, g, b;
};
Rgba Opaque(Color c);
Color Mix(Color a, Color b, double t);

// Runs fn(u, v, colour&) at 4 x 4 points per pixel of the box and blends the
// average of the points it accepts, weighted by how many it accepted.
template <typename Sampler>
void PaintSampled(Picture& pic, int left, int top, int right, int bottom, double opacity, Sampler fn) {
  constexpr int kSamples = 4;
  for (int py = std::max(top, 0); py <= std::min(bottom, pic.height - 1); ++py) {
    for (int px = std::max(left, 0); px <= std::min(right, pic.width - 1); ++px) {
      double r = 0, g = 0, b = 0;
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Color c{};
          if (!fn(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples, c)) continue;
          r += c.r, g += c.g, b += c.b;
          ++hits;
        }
      }
      if (hits == 0) continue;
      pic.blend(px, py, Opaque({r / hits, g / hits, b / hits}),
                opacity * hits / static_cast<double>(kSamples * kSamples));
    }
  }
}

// A one-bit mask, used for the glyph shapes and their outlines.
struct Mask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;

  Mask(int w, int h) : width(w), height(h), bits(static_cast<std::size_t>(w) * h, 0) {}
  bool get(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && bits[static_cast<std::size_t>(y) * width + x];
  }
  void set(int x, int y) {
    if (x >= 0 && y >= 0 && x < width && y < height) bits[static_cast<std::size_t>(y) * width + x] = 1;
  }
  // Every pixel within the given distance of a set pixel (a round pen).
  Mask grown(int radius) const;
};

// Text in the generator's own 5 x 7 pixel font, each font pixel drawn as a
// scale x scale square and steps between them cut as diagonals; glyphs are
// proportional, one font column apart.
int TextWidth(const std::string& text, int scale);
// Sets the text's pixels into mask with its top-left corner at (x, y).
void StampText(Mask& mask, const std::string& text, int x, int y, int scale);

// A fill that changes from top to bottom, with a dark outline of the given width.
struct TextStyle {
  Color top;
  Color bottom;
  Color outline;
  int outlineWidth;
};
// Paints the text (fill plus outline) with its outline's top-left at (x, y).
void PaintText(Picture& pic, const std::string& text, int x, int y, int scale, const TextStyle& style);

// The balloon, designed on a 32 x 32 grid, drawn scale times as large with
// its top-left corner at (x, y).
void PaintBalloon(Picture& pic, double x, double y, double scale);

struct ArtFile {
  std::string name;  // file name in graph/
  Picture picture;
};

Picture DrawBackground();       // bg.png: the sky that is climbed
Picture DrawTitleBackground();  // bg_title.png
Picture DrawBalloon();          // balloon.png
Picture DrawBlock();            // block.png
Picture DrawLogo();             // logo.bmp
Picture DrawTextSheet();        // moji.png
std::vector<ArtFile> DrawAll();

// Both return an empty string on success, else what went wrong.
std::string WritePng(const std::string& path, const Picture& pic);
std::string WriteBmp24(const std::string& path, const Picture& pic);

}  // namespace art
