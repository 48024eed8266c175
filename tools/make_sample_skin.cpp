// Makes the project's sample skin: a dark 600 x 400 updater window with a
// shaped outline, five three-state buttons, a news panel, two gauges and four
// labels, its icon, comment and preview picture.
//
//   make_sample_skin <output folder>
//
// Everything is drawn here: a small supersampling rasteriser, a 5 x 7 pixel
// font, and writers for 24-bit BMP and 32-bit ICO files.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- colours

struct Rgb {
  // Channels are floats on the 0..255 scale. They are rounded and clamped only when written to a
  // file, in `Channel`.
  float r = 0, g = 0, b = 0;
};

// Linear blend: t = 0 gives a, and t = 1 gives b. Halfway between {0,0,0} and {255,255,255}, each
// channel is 127.5. Callers keep t within 0..1.
Rgb Mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Brightens or darkens each channel, capping it at 255. For example, blue {36,108,168} × 1.9 gives
// {68.4, 205.2, 255}.
Rgb Scale(Rgb c, float f) {
  return {std::min(255.f, c.r * f), std::min(255.f, c.g * f), std::min(255.f, c.b * f)};
}

// The skin description writes colours as $00BBGGRR (red in the low byte).
std::string ColourValue(Rgb c) {
  // Blue is printed first and red last. For example, `kDimText` {160,170,180} becomes "$00B4AAA0".
  char text[16];
  std::snprintf(text, sizeof text, "$00%02X%02X%02X", static_cast<int>(std::lround(c.b)),
                static_cast<int>(std::lround(c.g)), static_cast<int>(std::lround(c.r)));
  return text;
}

// The colour of the pixels that the updater cuts out of its window: the
// background's top-left pixel has it, and nothing inside the window does.
const Rgb kCutAway{255, 0, 255};
// These fixed colours are shared by the background, the buttons, the preview and the skin
// description, so the updater's own gauges match the painted grooves.
const Rgb kAccent{60, 160, 220};
const Rgb kGreen{76, 192, 106};
const Rgb kText{236, 240, 246};
const Rgb kDimText{160, 170, 180};
const Rgb kGaugeBack{32, 40, 48};

// ---------------------------------------------------------------- canvas

struct Pixel {
  // `a` is the coverage, from 0 (transparent) to 1 (opaque). `r`, `g` and `b` hold straight
  // colour, not colour premultiplied by `a`.
  float r = 0, g = 0, b = 0, a = 0;
};

class Canvas {
 public:
  // The default fill is all zero, which gives a fully transparent canvas. Pixels are stored row by
  // row at index y*w+x. `At` does no bounds check, so callers must stay inside w × h.
  Canvas(int width, int height, Pixel fill = {}) : w(width), h(height), px(width * height, fill) {}
  Pixel& At(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
  const Pixel& At(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }

  // Paints colour over the pixel with the given coverage (0..1).
  void Blend(int x, int y, Rgb c, float coverage) {
    // Composites `c` over the pixel with straight alpha, and ignores points off the canvas or with
    // no coverage. The new alpha is coverage + old alpha × (1 − coverage). Colour is weighted the
    // same way, then divided by that alpha. For example, coverage 0.5 over an opaque pixel gives
    // alpha 1 and the mean of the two colours. Over a transparent pixel it gives alpha 0.5 and
    // exactly `c`, so edges on a transparent canvas keep their colour and carry the antialiasing
    // in alpha.
    if (x < 0 || y < 0 || x >= w || y >= h || coverage <= 0) return;
    Pixel& d = At(x, y);
    const float a = coverage + d.a * (1 - coverage);
    if (a <= 0) return;
    d.r = (c.r * coverage + d.r * d.a * (1 - coverage)) / a;
    d.g = (c.g * coverage + d.g * d.a * (1 - coverage)) / a;
    d.b = (c.b * coverage + d.b * d.a * (1 - coverage)) / a;
    d.a = a;
  }

  // Copies a block into a new canvas, alpha included. The block must lie wholly inside this
  // canvas, because `At` is not checked.
  Canvas Crop(int x0, int y0, int width, int height) const {
    Canvas out(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.At(x, y) = At(x0 + x, y0 + y);
    return out;
  }

  // Overwrites the destination pixels, alpha included, instead of blending them. The source must
  // fit at (x0, y0).
  void Paste(const Canvas& src, int x0, int y0) {
    for (int y = 0; y < src.h; ++y)
      for (int x = 0; x < src.w; ++x) At(x0 + x, y0 + y) = src.At(x, y);
  }

  int w, h;
  std::vector<Pixel> px;
};

// Half-open box: `Right()` and `Bottom()` are one past the last pixel, so {20,356,120,30} covers x
// 20..139.
struct Box {
  int x, y, w, h;
  int Right() const { return x + w; }
  int Bottom() const { return y + h; }
};

using InsideTest = std::function<bool(float x, float y)>;
using Shader = std::function<Rgb(float x, float y)>;

// Antialiased fill: 4 x 4 samples per pixel over the bounding box.
void Paint(Canvas& canvas, Box bounds, const InsideTest& inside, const Shader& shade,
           float opacity = 1) {
  // Each pixel is tested at 16 points, at offsets 0.125, 0.375, 0.625 and 0.875 on each axis. The
  // hit fraction times the opacity becomes the coverage, so 8 hits at opacity 0.6 give 0.3. The
  // shade is evaluated once, at the pixel centre. The bounds are clipped to the canvas.
  constexpr int kSamples = 4;
  for (int y = std::max(0, bounds.y); y < std::min(canvas.h, bounds.Bottom()); ++y) {
    for (int x = std::max(0, bounds.x); x < std::min(canvas.w, bounds.Right()); ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          if (inside(x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples)) ++hits;
      // A pixel that no sample hits is left untouched, including its alpha.
      if (hits == 0) continue;
      canvas.Blend(x, y, shade(x + 0.5f, y + 0.5f),
                   opacity * static_cast<float>(hits) / (kSamples * kSamples));
    }
  }
}

Shader Flat(Rgb c) {
  return [c](float, float) { return c; };
}

// t is clamped, so colours hold steady beyond y0 and y1. For example, with y0 = 0 and y1 = 400, y
// = 100 gives t = 0.25.
Shader VerticalGradient(Rgb top, Rgb bottom, float y0, float y1) {
  return [=](float, float y) { return Mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.f, 1.f)); };
}

// dx and dy are how far the point lies beyond the rectangle shrunk by the radius. Both are 0 in
// the middle bands, so only the corner squares are tested against a circle. With radius 14, the
// point (0.5, 0.5) has dx = dy = 13.5, and 364.5 > 196, so it is outside.
InsideTest RoundedRect(float x0, float y0, float x1, float y1, float radius) {
  return [=](float x, float y) {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
    const float dx = std::max({x0 + radius - x, 0.f, x - (x1 - radius)});
    const float dy = std::max({y0 + radius - y, 0.f, y - (y1 - radius)});
    return dx * dx + dy * dy <= radius * radius;
  };
}

InsideTest Rect(float x0, float y0, float x1, float y1) {
  return [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

// A capsule: the point is projected onto the segment, with t clamped to the ends. It is inside
// when its squared distance is at most (thickness/2)².
InsideTest Segment(float ax, float ay, float bx, float by, float thickness) {
  return [=](float x, float y) {
    const float vx = bx - ax, vy = by - ay;
    const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.f, 1.f);
    const float dx = x - (ax + t * vx), dy = y - (ay + t * vy);
    return dx * dx + dy * dy <= thickness * thickness / 4;
  };
}

// Inside when all three edge cross products share a sign, so the corner order (clockwise or not)
// does not matter. Points on an edge count as inside.
InsideTest Triangle(float ax, float ay, float bx, float by, float cx, float cy) {
  return [=](float x, float y) {
    auto side = [&](float px, float py, float qx, float qy) {
      return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    const float s1 = side(ax, ay, bx, by), s2 = side(bx, by, cx, cy), s3 = side(cx, cy, ax, ay);
    return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
  };
}

// The vector is captured by copy, so the returned test owns its parts.
InsideTest Union(std::vector<InsideTest> parts) {
  return [parts](float x, float y) {
    return std::any_of(parts.begin(), parts.end(), [&](const InsideTest& p) { return p(x, y); });
  };
}

// The returned test is inside `a` but not inside `b`. Both are captured by copy.
InsideTest Minus(InsideTest a, InsideTest b) {
  return [a, b](float x, float y) { return a(x, y) && !b(x, y); };
}

// ---------------------------------------------------------------- pixel font

const std::map<char, std::array<const char*, 7>>& Glyphs() {
  // Each glyph has 7 rows of 5 columns, with '#' lit. There are only capitals, '.' and space. Any
  // other character is not found and draws nothing, which is why the preview upper-cases label
  // texts.
  static const std::map<char, std::array<const char*, 7>> glyphs = {
      {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
      {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
      {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
      {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
      {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
      {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
      {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
      {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
      {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
      {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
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
      {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
      {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
  };
  return glyphs;
}

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Each glyph takes 5 columns plus a 1-column gap, minus the trailing gap. For example, "START" at
// scale 2 is 5 × 6 × 2 − 2 = 58 pixels wide.
int TextWidth(const std::string& text, int scale) {
  return text.empty() ? 0 : static_cast<int>(text.size()) * (kGlyphWidth + 1) * scale - scale;
}

// Maps a point to a font column and row; `floor` turns points left of or above the text into −1,
// which is rejected. Column / 6 picks the character and column % 6 the column inside it. Column 5
// is the gap. For example, x − left = 13 at scale 2 gives column 6: the second character, column
// 0.
InsideTest TextShape(const std::string& text, int left, int top, int scale) {
  return [=](float x, float y) {
    const int column = static_cast<int>(std::floor((x - left) / scale));
    const int row = static_cast<int>(std::floor((y - top) / scale));
    if (column < 0 || row < 0 || row >= kGlyphHeight) return false;
    const auto index = static_cast<std::size_t>(column / (kGlyphWidth + 1));
    const int inGlyph = column % (kGlyphWidth + 1);
    if (index >= text.size() || inGlyph >= kGlyphWidth) return false;
    const auto found = Glyphs().find(text[index]);
    return found != Glyphs().end() && found->second[row][inGlyph] == '#';
  };
}

// Text with a soft dark shadow one pixel below and to the right.
void DrawText(Canvas& canvas, const std::string& text, int left, int top, int scale, Rgb colour) {
  // The box reaches one pixel left of and above the text and three beyond its size. This takes in
  // the shadow's 1-pixel offset and the antialiased fringe. The shadow is painted first, at 0.6
  // opacity, so the text lies on top.
  const Box bounds{left - 1, top - 1, TextWidth(text, scale) + 3, kGlyphHeight * scale + 3};
  Paint(canvas, bounds, TextShape(text, left + 1, top + 1, scale), Flat({8, 10, 14}), 0.6f);
  Paint(canvas, bounds, TextShape(text, left, top, scale), Flat(colour));
}

void DrawCentredText(Canvas& canvas, const std::string& text, Box box, int scale, Rgb colour,
                     int shift = 0) {
  // Integer centring. "START" in `kStart` (130 × 30) at scale 2 starts at x + (130 − 58) / 2 = x +
  // 36 and y + (30 − 14) / 2 = y + 8. `shift` moves the text right and down, for pressed buttons.
  const int left = box.x + (box.w - TextWidth(text, scale)) / 2 + shift;
  const int top = box.y + (box.h - kGlyphHeight * scale) / 2 + shift;
  DrawText(canvas, text, left, top, scale, colour);
}

// ---------------------------------------------------------------- layout

constexpr int kWidth = 600;
constexpr int kHeight = 400;
constexpr int kCornerRadius = 14;
constexpr int kTitleHeight = 44;

// These boxes place the pictures, set the crops for the button files and are written into the skin
// description, so all three agree.
const Box kClose{562, 11, 22, 22};
const Box kSettings{534, 11, 22, 22};
const Box kCancel{20, 356, 120, 30};
const Box kFullCheck{290, 356, 150, 30};
const Box kStart{450, 356, 130, 30};
const Box kNews{16, 56, 568, 196};
const Box kFileGauge{20, 280, 560, 12};
const Box kTotalGauge{20, 316, 560, 12};

struct Label {
  std::string prefix;
  int left, top;
  std::string text;
  // Written into the skin description exactly as given. `previewColour` is used only when drawing
  // the preview.
  std::string fontColour;  // as the skin description writes it
  Rgb previewColour;
  int fontSize;
};

const std::vector<Label>& Labels() {
  // label3's "11840160" is the decimal form of 0xB4AAA0, the same value as
  // `ColourValue(kDimText)`.
  static const std::vector<Label> labels = {
      {"label1", 44, 13, "QY Game Updater", "clWhite", kText, 11},
      {"label2", 20, 262, "Current file", ColourValue(kDimText), kDimText, 8},
      {"label3", 20, 298, "All files", "11840160", kDimText, 8},
      {"stat_label", 20, 332, "Ready", ColourValue({200, 210, 220}), {200, 210, 220}, 8},
  };
  return labels;
}
// Written as stat_label_width, and used to centre the status text in the preview.
constexpr int kStatusWidth = 560;

// The window keeps rounded corners and loses a notch in the middle of its top
// edge. Decided per pixel centre, without antialiasing: the updater keeps every
// pixel that is not exactly the cut-away colour.
bool InsideWindow(int x, int y) {
  // Decided at the pixel centre. Pixels off the canvas, such as x = −1, fail the rounded-rectangle
  // test, so border pixels count as edges. The notch is 8 rows deep, and its half-width shrinks by
  // 1.5 per row: row 0 (cy 0.5) cuts centres within 59.25 of x = 300, and row 7 (cy 7.5) cuts
  // those within 48.75.
  const float cx = x + 0.5f, cy = y + 0.5f;
  if (!RoundedRect(0, 0, kWidth, kHeight, kCornerRadius)(cx, cy)) return false;
  constexpr float kNotchDepth = 8, kNotchHalfWidth = 60;
  const bool inNotch = cy < kNotchDepth && std::fabs(cx - kWidth / 2.f) < kNotchHalfWidth - 1.5f * cy;
  return !inNotch;
}

// ---------------------------------------------------------------- pictures

Canvas Opaque(int w, int h, Rgb c) { return Canvas(w, h, Pixel{c.r, c.g, c.b, 1}); }

// The updater's icon, drawn in a 32-unit square scaled to size.
void DrawLogo(Canvas& canvas, int left, int top, int size) {
  // Logo units are scaled by s = size/32. With size 22, s = 0.6875, so X(16) = left + 11.
  const float s = size / 32.f;
  auto X = [&](float u) { return left + u * s; };
  auto Y = [&](float v) { return top + v * s; };
  const Box all{left, top, size, size};
  // The layers are a gradient body, a 12 % white highlight over its upper half, then a white arrow
  // built from a shaft, a triangular head and a base bar.
  Paint(canvas, all, RoundedRect(X(2), Y(2), X(30), Y(30), 7 * s),
        VerticalGradient({80, 190, 240}, {30, 104, 176}, Y(2), Y(30)));
  Paint(canvas, all, RoundedRect(X(3), Y(3), X(29), Y(16), 6 * s), Flat({255, 255, 255}), 0.12f);
  const InsideTest arrow = Union({Rect(X(13), Y(6), X(19), Y(16)),
                                  Triangle(X(7.5f), Y(15), X(24.5f), Y(15), X(16), Y(24)),
                                  RoundedRect(X(8), Y(25), X(24), Y(28), 1.2f * s)});
  Paint(canvas, all, arrow, Flat({255, 255, 255}));
}

Canvas DrawBackground() {
  // Layers are painted from back to front, each blended over the last. The outline and the
  // cut-away fill come last, so nothing drawn before them can tint the outside.
  Canvas canvas = Opaque(kWidth, kHeight, {20, 23, 30});
  const Box all{0, 0, kWidth, kHeight};
  Paint(canvas, all, Rect(0, 0, kWidth, kHeight),
        VerticalGradient({36, 42, 54}, {15, 17, 23}, 0, kHeight));
  Paint(canvas, all, Rect(0, 0, kWidth, kTitleHeight),
        VerticalGradient({52, 66, 90}, {30, 38, 54}, 0, kTitleHeight));
  Paint(canvas, all, Rect(0, kTitleHeight, kWidth, kTitleHeight + 2), Flat(kAccent), 0.85f);
  Paint(canvas, all, Rect(0, kTitleHeight + 2, kWidth, kTitleHeight + 6),
        VerticalGradient({10, 12, 16}, {20, 24, 31}, kTitleHeight + 2, kTitleHeight + 6), 0.6f);
  DrawLogo(canvas, 14, 11, 22);

  // News panel: framed, with a placeholder until the first page has loaded.
  const Box news{kNews.x - 2, kNews.y - 2, kNews.w + 4, kNews.h + 4};
  Paint(canvas, news, RoundedRect(news.x, news.y, news.Right(), news.Bottom(), 5),
        Flat({70, 84, 104}));
  Paint(canvas, news, RoundedRect(news.x + 1, news.y + 1, news.Right() - 1, news.Bottom() - 1, 4),
        VerticalGradient({30, 35, 45}, {22, 26, 34}, news.y, news.Bottom()));
  // At scale 2, "LOADING NEWS" is 12 × 12 − 2 = 142 pixels wide, centred in the panel.
  DrawCentredText(canvas, "LOADING NEWS", kNews, 2, {74, 86, 102});

  // Grooves that the gauges sit in.
  for (const Box& g : {kFileGauge, kTotalGauge}) {
    // A dark ring 2 pixels wide goes first. Next comes a half-opacity lighter rim, starting 1
    // pixel in on the top and left but still reaching 2 pixels out on the right and bottom, so
    // only those sides show it. Last is the flat `kGaugeBack`, the same colour the skin gives the
    // gauges as their background.
    Paint(canvas, all, RoundedRect(g.x - 2, g.y - 2, g.Right() + 2, g.Bottom() + 2, 3),
          Flat({10, 12, 16}));
    Paint(canvas, all, RoundedRect(g.x - 1, g.y - 1, g.Right() + 2, g.Bottom() + 2, 3),
          Flat({62, 72, 88}), 0.5f);
    Paint(canvas, all, Rect(g.x, g.y, g.Right(), g.Bottom()), Flat(kGaugeBack));
  }

  // Footer band behind the buttons.
  Paint(canvas, all, Rect(0, 346, kWidth, 347), Flat({58, 68, 84}), 0.7f);
  Paint(canvas, all, Rect(0, 347, kWidth, kHeight),
        VerticalGradient({26, 30, 39}, {16, 18, 24}, 347, kHeight));

  // Outline, then everything outside the shape in the cut-away colour.
  for (int y = 0; y < kHeight; ++y) {
    // An outline pixel is one inside the shape with any of its four neighbours outside. It is set
    // directly, fully opaque, not blended.
    for (int x = 0; x < kWidth; ++x) {
      if (!InsideWindow(x, y)) continue;
      const bool edge = !InsideWindow(x - 1, y) || !InsideWindow(x + 1, y) ||
                        !InsideWindow(x, y - 1) || !InsideWindow(x, y + 1);
      if (edge) canvas.At(x, y) = {98, 116, 142, 1};
    }
  }
  // Outside pixels get exactly the cut-away colour, without antialiasing, because the updater
  // keeps any other value. `InsideWindow(0, 0)` is false (it lies in the rounded corner), so the
  // top-left pixel carries this colour.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (!InsideWindow(x, y)) canvas.At(x, y) = {kCutAway.r, kCutAway.g, kCutAway.b, 1};
  return canvas;
}

enum class ButtonState { Normal, Hover, Pressed };

struct Face {
  Rgb top, bottom, border;
};

// Scale factors per state. Slate {46,56,74} in the normal state gives a top of {52.9, 64.4, 85.1}.
// In the pressed state, the top (0.55) is darker than the bottom (0.75), which reverses the
// gradient so the face looks sunken.
Face FaceOf(Rgb base, ButtonState state) {
  switch (state) {
    case ButtonState::Normal:
      return {Scale(base, 1.15f), Scale(base, 0.8f), Scale(base, 1.45f)};
    case ButtonState::Hover:
      return {Scale(base, 1.5f), Scale(base, 1.1f), Scale(base, 1.9f)};
    case ButtonState::Pressed:
      return {Scale(base, 0.55f), Scale(base, 0.75f), Scale(base, 1.0f)};
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

// The button's face drawn over the background that lies under it, so that its
// rounded corners blend into the window.
Canvas DrawButtonFace(const Canvas& background, Box box, Rgb base, ButtonState state,
                      float radius) {
  // Starts from the background under the box, so that the antialiased corners blend into the real
  // window pixels. The box must lie inside the background; `kClose` ends at x 584 of 600.
  Canvas button = background.Crop(box.x, box.y, box.w, box.h);
  const Face face = FaceOf(base, state);
  const Box all{0, 0, box.w, box.h};
  // A full-size border first, then the face inset by 1 with a radius 1 smaller. An unpressed
  // button also gets a 7 % white sheen over its top half.
  Paint(button, all, RoundedRect(0, 0, box.w, box.h, radius), Flat(face.border));
  Paint(button, all, RoundedRect(1, 1, box.w - 1, box.h - 1, radius - 1),
        VerticalGradient(face.top, face.bottom, 1, box.h - 1));
  if (state != ButtonState::Pressed)
    Paint(button, all, RoundedRect(2, 1, box.w - 2, box.h / 2.f, radius - 2),
          Flat({255, 255, 255}), 0.07f);
  return button;
}

Canvas DrawTextButton(const Canvas& background, Box box, const std::string& caption, Rgb base,
                      ButtonState state) {
  Canvas button = DrawButtonFace(background, box, base, state, 6);
  // Pressed text is dimmed to 85 % and moved 1 pixel right and down.
  const Rgb ink = state == ButtonState::Pressed ? Scale(kText, 0.85f) : kText;
  DrawCentredText(button, caption, {0, 0, box.w, box.h}, 2, ink,
                  state == ButtonState::Pressed ? 1 : 0);
  return button;
}

// Two crossing diagonals, reaching 4.5 pixels each way from the centre, 2.2 pixels thick.
InsideTest CloseGlyph(float cx, float cy) {
  return Union({Segment(cx - 4.5f, cy - 4.5f, cx + 4.5f, cy + 4.5f, 2.2f),
                Segment(cx - 4.5f, cy + 4.5f, cx + 4.5f, cy - 4.5f, 2.2f)});
}

// A disc of radius 5.2, with eight teeth every π/4 reaching out to 7.2, minus a hole of radius
// 2.3.
InsideTest GearGlyph(float cx, float cy) {
  std::vector<InsideTest> parts = {[=](float x, float y) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 5.2f * 5.2f;
  }};
  for (int tooth = 0; tooth < 8; ++tooth) {
    const float angle = tooth * 3.14159265f / 4;
    parts.push_back(Segment(cx, cy, cx + 7.2f * std::cos(angle), cy + 7.2f * std::sin(angle), 2.6f));
  }
  return Minus(Union(parts), [=](float x, float y) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 2.3f * 2.3f;
  });
}

Canvas DrawGlyphButton(const Canvas& background, Box box, const InsideTest& glyph, Rgb base,
                       ButtonState state) {
  Canvas button = DrawButtonFace(background, box, base, state, 5);
  Paint(button, {0, 0, box.w, box.h}, glyph,
        Flat(state == ButtonState::Pressed ? Scale(kText, 0.85f) : kText));
  return button;
}

struct Button {
  std::string prefix;
  Box box;
  std::function<Canvas(const Canvas&, ButtonState)> draw;
};

// The list is rebuilt on each call, and each drawer captures its box, caption and colours by
// value. The prefix becomes both the file name and the skin key. Close turns red on hover, while
// the gear keeps slate, so its hover differs only by the `FaceOf` factors.
std::vector<Button> Buttons() {
  const Rgb slate{46, 56, 74};
  const Rgb blue{36, 108, 168};
  auto glyphButton = [=](Box box, std::function<InsideTest(float, float)> glyph, Rgb base,
                         Rgb hoverBase) {
    return [=](const Canvas& bg, ButtonState state) {
      // A pressed glyph moves half a pixel, since the glyph is antialiased per sample. Text
      // buttons move a whole pixel.
      const float shift = state == ButtonState::Pressed ? 0.5f : 0;
      return DrawGlyphButton(bg, box, glyph(box.w / 2.f + shift, box.h / 2.f + shift),
                             state == ButtonState::Hover ? hoverBase : base, state);
    };
  };
  auto textButton = [=](Box box, std::string caption, Rgb base) {
    return [=](const Canvas& bg, ButtonState state) {
      return DrawTextButton(bg, box, caption, base, state);
    };
  };
  return {
      {"cl", kClose, glyphButton(kClose, CloseGlyph, slate, {150, 46, 46})},
      {"se", kSettings, glyphButton(kSettings, GearGlyph, slate, slate)},
      {"st", kStart, textButton(kStart, "START", blue)},
      {"ca", kCancel, textButton(kCancel, "CANCEL", slate)},
      {"fu", kFullCheck, textButton(kFullCheck, "FULL CHECK", slate)},
  };
}

// ---------------------------------------------------------------- preview

void DrawGauge(Canvas& canvas, Box g, Rgb fill, float done) {
  // The fill width is w × done, which can be fractional. For example, 560 × 0.62 = 347.2, so the
  // last column is partly covered.
  const Box all{0, 0, canvas.w, canvas.h};
  Paint(canvas, all, Rect(g.x, g.y, g.Right(), g.Bottom()), Flat(kGaugeBack));
  Paint(canvas, all, Rect(g.x, g.y, g.x + g.w * done, g.Bottom()), Flat(fill));
}

// The whole window as a player would see it, shrunk to width x height; what
// lies outside the window's shape becomes a plain neutral grey.
Canvas DrawPreview(const Canvas& background, int width, int height) {
  // Copies the background, pastes each button in its normal state and draws a mock news page. This
  // stands for what the updater shows at run time.
  Canvas window = background;
  for (const Button& b : Buttons()) window.Paste(b.draw(background, ButtonState::Normal), b.box.x, b.box.y);
  DrawGauge(window, kFileGauge, kAccent, 0.62f);
  DrawGauge(window, kTotalGauge, kGreen, 0.35f);
  const Box all{0, 0, kWidth, kHeight};
  Paint(window, all, Rect(kNews.x, kNews.y, kNews.Right(), kNews.Bottom()), Flat({236, 238, 242}));
  Paint(window, all, Rect(kNews.x, kNews.y, kNews.Right(), kNews.y + 56),
        VerticalGradient({48, 120, 180}, {30, 84, 140}, kNews.y, kNews.y + 56));
  DrawText(window, "PATCH NOTES", kNews.x + 20, kNews.y + 20, 3, kText);
  // Seven grey bars, each 16 pixels apart. Their right ends pull in by 0, 70 or 140 pixels in
  // turn.
  for (int line = 0; line < 7; ++line) {
    const int y = kNews.y + 74 + line * 16;
    Paint(window, all, Rect(kNews.x + 20, y, kNews.Right() - 40 - (line % 3) * 70, y + 7),
          Flat({176, 182, 192}));
  }
  for (const Label& l : Labels()) {
    std::string caption = l.text;
    std::transform(caption.begin(), caption.end(), caption.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    // Only label1 (font size 11) is drawn at scale 2. The status label is centred in
    // `kStatusWidth`, and the others are placed at their left edge.
    const int scale = l.fontSize >= 10 ? 2 : 1;
    const int left = l.prefix == "stat_label"
                         ? l.left + (kStatusWidth - TextWidth(caption, scale)) / 2
                         : l.left;
    DrawText(window, caption, left, l.top + 3, scale, l.previewColour);
  }

  // Each preview pixel averages the source block it covers. For 600 → 180, x0 = x × 600/180 gives
  // blocks of 3 or 4 columns. Only pixels inside the window are summed, so the cut-away colour
  // never bleeds in. A preview pixel whose block is less than half inside keeps the grey fill.
  Canvas preview = Opaque(width, height, {212, 208, 200});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int x0 = x * kWidth / width, x1 = (x + 1) * kWidth / width;
      const int y0 = y * kHeight / height, y1 = (y + 1) * kHeight / height;
      float r = 0, g = 0, b = 0;
      int inside = 0, total = 0;
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx, ++total) {
          if (!InsideWindow(sx, sy)) continue;
          const Pixel& p = window.At(sx, sy);
          r += p.r, g += p.g, b += p.b, ++inside;
        }
      }
      // At least half means `inside` ≥ 1 whenever the block is not empty, so the division never
      // sees zero here.
      if (inside * 2 >= total) preview.At(x, y) = {r / inside, g / inside, b / inside, 1};
    }
  }
  return preview;
}

// ---------------------------------------------------------------- files

void PutU16(std::string& out, unsigned v) {
  // Little-endian, as the BMP and ICO headers require.
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void PutU32(std::string& out, std::uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// Rounds to the nearest value and clamps to 0..255.
unsigned char Channel(float v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.f, 255.f))); }

// A Windows bitmap file: 24 bits a pixel, rows bottom-up, each padded to 4 bytes.
std::string EncodeBmp(const Canvas& c) {
  // Each row is 3 bytes a pixel, rounded up to a multiple of 4. A 22-pixel button row is 66 bytes,
  // padded to 68; a 600-pixel row is 1800 bytes, with no padding.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(c.w) * 3 + 3) & ~3u;
  const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(c.h);
  std::string out = "BM";
  // The size field counts the 14-byte file header, the 40-byte info header and the pixel data.
  PutU32(out, 14 + 40 + imageBytes);
  PutU32(out, 0);
  PutU32(out, 14 + 40);
  PutU32(out, 40);
  PutU32(out, static_cast<std::uint32_t>(c.w));
  // A positive height marks the rows as stored bottom-up.
  PutU32(out, static_cast<std::uint32_t>(c.h));
  PutU16(out, 1);
  PutU16(out, 24);
  PutU32(out, 0);  // uncompressed
  PutU32(out, imageBytes);
  PutU32(out, 2835);  // 72 dpi
  PutU32(out, 2835);
  PutU32(out, 0);
  PutU32(out, 0);
  // Writes the last row first, in blue-green-red order, then pads each row with zero bytes.
  for (int y = c.h - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < c.w; ++x) {
      const Pixel& p = c.At(x, y);
      row += static_cast<char>(Channel(p.b));
      row += static_cast<char>(Channel(p.g));
      row += static_cast<char>(Channel(p.r));
    }
    row.resize(rowBytes, '\0');
    out += row;
  }
  return out;
}

// An icon file holding one 32-bit image with straight alpha and an empty mask.
std::string EncodeIco(const Canvas& c) {
  // The mask is 1 bit a pixel, with rows padded to 32 bits. A 32 × 32 icon has 4-byte mask rows,
  // so imageBytes = 40 + 4096 + 128 = 4264.
  const std::uint32_t maskRow = ((static_cast<std::uint32_t>(c.w) + 31) / 32) * 4;
  const std::uint32_t imageBytes = 40 + static_cast<std::uint32_t>(c.w * c.h * 4) +
                                   maskRow * static_cast<std::uint32_t>(c.h);
  std::string out;
  PutU16(out, 0);
  PutU16(out, 1);  // icon
  PutU16(out, 1);  // one image
  // Width and height each take one byte here, so only sizes up to 255 are written as they are.
  out += static_cast<char>(c.w);
  out += static_cast<char>(c.h);
  out += '\0';  // no palette
  out += '\0';
  PutU16(out, 1);
  PutU16(out, 32);
  PutU32(out, imageBytes);
  // The image starts after the 6-byte directory header and its single 16-byte entry.
  PutU32(out, 6 + 16);
  PutU32(out, 40);
  PutU32(out, static_cast<std::uint32_t>(c.w));
  // The format counts the colour rows and the mask rows together, hence twice the height.
  PutU32(out, static_cast<std::uint32_t>(c.h * 2));  // colour rows and mask rows
  PutU16(out, 1);
  PutU16(out, 32);
  PutU32(out, 0);
  // The pixel-data size, without the 40-byte header.
  PutU32(out, imageBytes - 40);
  PutU32(out, 0);
  PutU32(out, 0);
  PutU32(out, 0);
  PutU32(out, 0);
  for (int y = c.h - 1; y >= 0; --y) {
    for (int x = 0; x < c.w; ++x) {
      const Pixel& p = c.At(x, y);
      out += static_cast<char>(Channel(p.b));
      out += static_cast<char>(Channel(p.g));
      out += static_cast<char>(Channel(p.r));
      // Alpha comes straight from the canvas. The icon canvas starts transparent, so everything
      // around the logo has alpha 0.
      out += static_cast<char>(Channel(p.a * 255));
    }
  }
  // The mask is all zero bytes, so the alpha channel alone decides what shows.
  out.append(maskRow * static_cast<std::uint32_t>(c.h), '\0');
  return out;
}

// Writes sections as "[name]", then one "key|value" line per key, then "[/name]". The order is
// main_frm, etc, buttons, progress, browser, labels.
std::string SkinDescription() {
  std::vector<std::string> lines;
  auto section = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& keys) {
    lines.push_back("[" + name + "]");
    for (const auto& [key, value] : keys) lines.push_back(key + "|" + value);
    lines.push_back("[/" + name + "]");
  };
  auto n = [](int v) { return std::to_string(v); };
  section("main_frm", {{"frm_width", n(kWidth)}, {"frm_height", n(kHeight)}});
  section("etc", {{"use_custom_ico", "1"}});
  std::vector<std::pair<std::string, std::string>> buttons;
  for (const Button& b : Buttons()) {
    // Keys take the form "btn_cl_top|11", five per button.
    const std::string p = "btn_" + b.prefix + "_";
    buttons.insert(buttons.end(), {{p + "visible", "1"},
                                   {p + "top", n(b.box.y)},
                                   {p + "left", n(b.box.x)},
                                   {p + "width", n(b.box.w)},
                                   {p + "height", n(b.box.h)}});
  }
  section("buttons", buttons);
  std::vector<std::pair<std::string, std::string>> gauges;
  // For example, the gauge background becomes "file_progress_bg|$00302820", which is `kGaugeBack`
  // {32,40,48}.
  for (const auto& [prefix, box, fill] :
       {std::tuple{"file_progress", kFileGauge, kAccent}, std::tuple{"total_progress", kTotalGauge, kGreen}}) {
    const std::string p = std::string(prefix) + "_";
    gauges.insert(gauges.end(), {{p + "top", n(box.y)},
                                 {p + "left", n(box.x)},
                                 {p + "width", n(box.w)},
                                 {p + "height", n(box.h)},
                                 {p + "bg", ColourValue(kGaugeBack)},
                                 {p + "fg", ColourValue(fill)}});
  }
  section("progress", gauges);
  section("browser", {{"br_top", n(kNews.y)}, {"br_left", n(kNews.x)},
                      {"br_height", n(kNews.h)}, {"br_width", n(kNews.w)}});
  std::vector<std::pair<std::string, std::string>> labels;
  for (const Label& l : Labels()) {
    const std::string p = l.prefix + "_";
    labels.insert(labels.end(), {{p + "top", n(l.top)},
                                 {p + "left", n(l.left)},
                                 {p + "text", l.text},
                                 {p + "font_color", l.fontColour},
                                 {p + "font_name", "Arial"},
                                 {p + "font_size", n(l.fontSize)},
                                 {p + "visible", "true"}});
  }
  // One extra key after the per-label keys, giving the status label's width.
  labels.push_back({"stat_label_width", n(kStatusWidth)});
  section("labels", labels);

  std::string text;
  // Every line ends with CR LF.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const char* const kComment =
    "Sample skin: a dark 600 x 400 window with rounded corners, a news panel,\r\n"
    "two progress bars and blue-grey buttons.\r\n";

// Truncates any older file. The stream is checked after `close`, so a failure while writing or
// closing raises an exception.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void MakeSampleSkin(const std::filesystem::path& folder) {
  // Creates the folder and any missing parents. This is fine if they already exist.
  std::filesystem::create_directories(folder);
  const Canvas background = DrawBackground();
  WriteBytes(folder / "fr_back.bmp", EncodeBmp(background));
  const std::pair<ButtonState, const char*> states[] = {
      {ButtonState::Normal, "_normal.bmp"}, {ButtonState::Hover, "_hover.bmp"},
      {ButtonState::Pressed, "_pressed.bmp"}};
  // Five buttons × three states give 15 files named prefix plus suffix, such as "cl_hover.bmp".
  // Each is drawn over the same background.
  for (const Button& b : Buttons())
    for (const auto& [state, suffix] : states)
      WriteBytes(folder / (b.prefix + suffix), EncodeBmp(b.draw(background, state)));

  // Starts transparent, so the icon keeps the logo's antialiased edges as alpha.
  Canvas icon(32, 32);
  DrawLogo(icon, 0, 0, 32);
  WriteBytes(folder / "updater.ico", EncodeIco(icon));
  // The preview is 180 × 120, the 600 × 400 window shrunk by 10/3 on each axis.
  WriteBytes(folder / "preview.bmp", EncodeBmp(DrawPreview(background, 180, 120)));
  WriteBytes(folder / "comment", kComment);
  // Last: the build takes this file as the sign that the skin is complete.
  WriteBytes(folder / "skinparam", SkinDescription());
}

}  // namespace

// Exits with 2 for a wrong command line, 1 when any drawing or writing step throws, and 0
// otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_sample_skin <output folder>\n";
    return 2;
  }
  try {
    MakeSampleSkin(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "make_sample_skin: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
