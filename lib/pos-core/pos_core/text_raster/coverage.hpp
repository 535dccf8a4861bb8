// The glyph rasteriser: a canvas of w x h cells that accumulates the signed
// area outlines cover, for turning one glyph into black and white dots.
//
// Lines, quadratic and cubic curves are drawn in canvas coordinates (x to the
// right, y down, one unit per cell). Each line adds, to the cells it crosses,
// the change in covered area it causes along its row; summing the cells in
// row-major order then gives every cell's coverage (about 1 inside a closed
// contour, 0 outside, the fraction in between at the edges; the sign follows
// the contour's direction). Curves are cut into straight pieces by a fixed
// rule, so the same outline at the same position gives the same cells on
// every machine.
//
// Drawing is clipped to the canvas: parts above or below it are left out,
// parts left of it count in the first column, and the last column is a
// spare that nothing covers (ink reaching it ends at its left edge), so what
// a row gains it also loses and nothing leaks into the next row. Callers make
// the canvas one column wider than their ink.
//
// A canvas is used by one thread at a time; `reset` reuses its memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pos_core::text_raster {

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

class Coverage {
 public:
  Coverage() = default;
  Coverage(std::uint32_t w, std::uint32_t h) { reset(w, h); }

  // A blank canvas of w x h cells.
  void reset(std::uint32_t w, std::uint32_t h);
  std::uint32_t width() const { return w_; }
  std::uint32_t height() const { return h_; }

  void line(Point a, Point b);
  void quad(Point a, Point control, Point b);
  void cubic(Point a, Point c1, Point c2, Point b);

  // Calls f(i) for every cell i (row-major) whose running sum of coverage
  // reaches 0.5 in absolute value: the fixed threshold for a black dot.
  template <class F>
  void for_each_black(F&& f) const {
    float sum = 0;
    const std::size_t n = static_cast<std::size_t>(w_) * h_;
    for (std::size_t i = 0; i < n; ++i) {
      sum += acc_[i];
      if (sum >= 0.5f || sum <= -0.5f) f(i);
    }
  }

  // The accumulated coverage of every cell, row-major (running sums).
  std::vector<float> coverage() const;

 private:
  std::uint32_t w_ = 0, h_ = 0;
  std::vector<float> acc_;  // w * h cells and a few spare
};

}  // namespace pos_core::text_raster
