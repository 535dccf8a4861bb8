// Glyph outlines as the font parser hands them over: a list of segments in
// font units, y pointing up from the baseline.
//
// The five sink operations each append one segment of their kind with the
// given points, nothing else; contours are closed by whoever draws them.
//
// Plain values; safe to copy between threads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pos_core::text_raster {

enum class SegTag : std::uint8_t { Move = 0, Line = 1, Quad = 2, Curve = 3, Close = 4 };

// Move(x, y), Line(x, y), Quad(x1, y1, x, y), Curve(x1, y1, x2, y2, x, y),
// Close(); unused points stay 0.
struct Seg {
  SegTag tag = SegTag::Close;
  std::array<float, 6> p{};
  bool operator==(const Seg&) const = default;
};

// The glyph's box in font units.
struct Box {
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  bool operator==(const Box&) const = default;
};

struct Outline {
  std::vector<Seg> segs;

  void move_to(float x, float y) { segs.push_back({SegTag::Move, {x, y}}); }
  void line_to(float x, float y) { segs.push_back({SegTag::Line, {x, y}}); }
  void quad_to(float x1, float y1, float x, float y) { segs.push_back({SegTag::Quad, {x1, y1, x, y}}); }
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) {
    segs.push_back({SegTag::Curve, {x1, y1, x2, y2, x, y}});
  }
  void close() { segs.push_back({SegTag::Close, {}}); }
};

// A glyph that has ink: its outline and the box around every point of it.
struct GlyphOutline {
  Outline outline;
  Box box;
};

}  // namespace pos_core::text_raster
