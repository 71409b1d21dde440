// The generator's own pixel font: 5 x 7 capitals, digits and a little punctuation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "make_art.h"

namespace art {
namespace {

// One character and its picture. The seven strings of a glyph must be equally long, because the
// width is measured on the first one and used to index the others.
struct Glyph {
  char code;
  const char* rows[7];
};

// Rows are as wide as the glyph; '#' marks a set pixel.
constexpr Glyph kGlyphs[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'J', {"..###", "...#.", "...#.", "...#.", "#..#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {':', {".", "#", ".", ".", ".", "#", "."}},
    {'!', {"#", "#", "#", "#", "#", ".", "#"}},
    {'.', {".", ".", ".", ".", ".", ".", "#"}},
    {'-', {"...", "...", "...", "###", "...", "...", "..."}},
    {'/', {"....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#...."}},
    {' ', {"...", "...", "...", "...", "...", "...", "..."}},
};

// A linear search for the exact character, so lower-case letters are not found and throw. The
// reference points into the static table and stays valid.
const Glyph& FindGlyph(char c) {
  for (const Glyph& g : kGlyphs) {
    if (g.code == c) return g;
  }
  // A missing glyph is a mistake in the generator's own texts.
  throw std::invalid_argument(std::string("no glyph for '") + c + "'");
}

// The width counts only the glyph's own columns: 5 for A, 3 for I, 1 for a colon. The gap between
// letters is added by the callers.
int GlyphColumns(const Glyph& g) { return static_cast<int>(std::strlen(g.rows[0])); }

// Each set cell as a scale x scale square; an empty cell between two set
// neighbours at a corner gets a triangle, so steps read as diagonals (a V, the
// shoulders of an A) without rounding the inner corners of an L or an E.
void StampScaled(Mask& out, const Mask& cells, int x, int y, int scale) {
  for (int cy = 0; cy < cells.height; ++cy) {
    for (int cx = 0; cx < cells.width; ++cx) {
      // Mask::get answers false outside the mask, so cells on the border need no checks of their
      // own.
      const bool set = cells.get(cx, cy);
      const bool left = cells.get(cx - 1, cy), right = cells.get(cx + 1, cy);
      const bool up = cells.get(cx, cy - 1), down = cells.get(cx, cy + 1);
      for (int ly = 0; ly < scale; ++ly) {
        for (int lx = 0; lx < scale; ++lx) {
          // Each triangle lies in the corner between its two set neighbours, and is left out when
          // the diagonal cell there is set too. At scale 2 each one is a single pixel, for left
          // and down the one at (0, 1); at scale 1 none is drawn. Neighbours are read from cells,
          // not from out, so a filled corner cannot cause another.
          const bool fillIt = set || (left && down && !cells.get(cx - 1, cy + 1) && lx < ly) ||
                              (right && up && !cells.get(cx + 1, cy - 1) && lx > ly) ||
                              (right && down && !cells.get(cx + 1, cy + 1) && lx + ly > scale - 1) ||
                              (left && up && !cells.get(cx - 1, cy - 1) && lx + ly < scale - 1);
          if (fillIt) out.set(x + cx * scale + lx, y + cy * scale + ly);
        }
      }
    }
  }
}

}  // namespace

// The gap column is counted between letters but not after the last: "AI" is 5 + 1 + 3 = 9 columns,
// so 18 pixels at scale 2. Empty text is 0 wide, and a character without a glyph throws.
int TextWidth(const std::string& text, int scale) {
  int columns = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    columns += GlyphColumns(FindGlyph(text[i])) + (i + 1 < text.size() ? 1 : 0);
  }
  return columns * scale;
}

void StampText(Mask& mask, const std::string& text, int x, int y, int scale) {
  // The whole text is laid out at one pixel per cell first and scaled once at the end. The column
  // between two letters stays empty, so the diagonal filling, which needs a set cell above or
  // below in the same column, never joins neighbouring letters.
  Mask cells(TextWidth(text, 1), 7);
  int penX = 0;
  for (char c : text) {
    const Glyph& g = FindGlyph(c);
    const int columns = GlyphColumns(g);
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < columns; ++col) {
        if (g.rows[row][col] == '#') cells.set(penX + col, row);
      }
    }
    penX += columns + 1;
  }
  StampScaled(mask, cells, x, y, scale);
}

// The result has the same size as the source, and growth past the edge is dropped. Callers
// therefore leave a margin of at least the radius around the shape.
Mask Mask::grown(int radius) const {
  Mask out(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!get(x, y)) continue;
      // Stamps the pen around each set pixel. The limit radius * radius + radius makes the disc
      // slightly fuller than a strict circle: for radius 4 it is 20, so the offset (4, 2) is taken
      // and (4, 3), at 25, is not.
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          // Radius 1 takes the diagonals too, so thin outlines close at corners.
          if (radius > 1 && dx * dx + dy * dy > radius * radius + radius) continue;
          out.set(x + dx, y + dy);
        }
      }
    }
  }
  return out;
}

// Pixels are overwritten with opaque colours rather than blended, so text on a transparent sheet
// gets full alpha and hard edges. Parts outside the picture are skipped.
void PaintText(Picture& pic, const std::string& text, int x, int y, int scale, const TextStyle& style) {
  const int pad = style.outlineWidth;
  const int textHeight = 7 * scale;
  // The padding holds the outline on all four sides: text at scale 2 with a 1-pixel outline is 14
  // + 2 = 16 rows high.
  Mask fill(TextWidth(text, scale) + 2 * pad, textHeight + 2 * pad);
  StampText(fill, text, pad, pad, scale);
  const Mask outline = fill.grown(pad);
  for (int my = 0; my < fill.height; ++my) {
    for (int mx = 0; mx < fill.width; ++mx) {
      // The grown mask contains the fill as well, so this one test drops the pixels that belong to
      // neither.
      if (!outline.get(mx, my) || !pic.contains(x + mx, y + my)) continue;
      Color c = style.outline;
      if (fill.get(mx, my)) {
        // Runs from 0 on the first text row to 1 on the last, with the outline rows left out of
        // the count.
        const double t = textHeight > 1 ? static_cast<double>(my - pad) / (textHeight - 1) : 0.0;
        c = Mix(style.top, style.bottom, t);
      }
      pic.at(x + mx, y + my) = Opaque(c);
    }
  }
}

}  // namespace art
