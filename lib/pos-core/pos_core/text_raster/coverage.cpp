#include "pos_core/text_raster/coverage.hpp"

#include <algorithm>
#include <cmath>

namespace pos_core::text_raster {

namespace {

// Pieces a curve is cut into, from the size of its second differences d:
// straight pieces stay within 0.05 dot of the curve (a quadratic strays
// d / 4n^2 from its chords, a cubic at most 3d / 4n^2), never more than
// kMaxPieces.
constexpr int kMaxPieces = 256;
constexpr float kTolerance = 0.05f;

int pieces_for(float d, float strays) {
  const float n = std::ceil(std::sqrt(strays * d / kTolerance));
  if (!(n > 1)) return 1;
  return n >= kMaxPieces ? kMaxPieces : static_cast<int>(n);
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

void Coverage::reset(std::uint32_t w, std::uint32_t h) {
  w_ = w;
  h_ = h;
  acc_.assign(static_cast<std::size_t>(w) * h + 4, 0.0f);
}

std::vector<float> Coverage::coverage() const {
  std::vector<float> out(static_cast<std::size_t>(w_) * h_);
  float sum = 0;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = sum += acc_[i];
  return out;
}

void Coverage::line(Point a, Point b) {
  if (w_ == 0 || h_ == 0) return;
  if (!(a.y != b.y)) return;  // horizontal (or not a number): covers no area
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
  float dir = 1.0f;
  if (a.y > b.y) {
    std::swap(a, b);
    dir = -1.0f;
  }
  const float max_x = static_cast<float>(w_ - 1);
  const float dxdy = (b.x - a.x) / (b.y - a.y);
  if (!std::isfinite(dxdy)) return;  // a rise too small to cover any area
  const float y_top = std::max(a.y, 0.0f);
  const float y_bottom = std::min(b.y, static_cast<float>(h_));
  if (!(y_top < y_bottom)) return;
  float x = a.x + (y_top - a.y) * dxdy;
  const std::uint32_t row_first = static_cast<std::uint32_t>(y_top);
  const std::uint32_t row_end = static_cast<std::uint32_t>(std::ceil(y_bottom));
  for (std::uint32_t row = row_first; row < row_end && row < h_; ++row) {
    const float row_top = std::max(static_cast<float>(row), y_top);
    const float row_bottom = std::min(static_cast<float>(row) + 1.0f, y_bottom);
    const float dy = row_bottom - row_top;
    if (dy <= 0) continue;
    const float x_next = x + dxdy * dy;
    const float d = dy * dir;
    // Both ends kept on the canvas, so a row's changes sum to zero within it.
    const float x0 = std::clamp(std::min(x, x_next), 0.0f, max_x);
    const float x1 = std::clamp(std::max(x, x_next), 0.0f, max_x);
    if (!(x0 <= x1)) return;  // not a number: nothing sensible to add
    float* cells = acc_.data() + static_cast<std::size_t>(row) * w_;
    const float x0_floor = std::floor(x0);
    const std::uint32_t x0i = static_cast<std::uint32_t>(x0_floor);
    const std::uint32_t x1i = static_cast<std::uint32_t>(std::ceil(x1));
    if (x1i <= x0i + 1) {
      // Within one cell: the part right of the line's mean x goes to the next cell.
      const float mid = 0.5f * (x0 + x1) - x0_floor;
      cells[x0i] += d - d * mid;
      cells[x0i + 1] += d * mid;
    } else {
      // Across several cells: the covered area grows linearly between the ends.
      const float inv = 1.0f / (x1 - x0);
      const float x0f = x0 - x0_floor;
      const float a0 = 0.5f * inv * (1.0f - x0f) * (1.0f - x0f);
      const float x1f = x1 - std::ceil(x1) + 1.0f;
      const float am = 0.5f * inv * x1f * x1f;
      cells[x0i] += d * a0;
      if (x1i == x0i + 2) {
        cells[x0i + 1] += d * (1.0f - a0 - am);
      } else {
        const float a1 = inv * (1.5f - x0f);
        cells[x0i + 1] += d * (a1 - a0);
        for (std::uint32_t xi = x0i + 2; xi + 1 < x1i; ++xi) cells[xi] += d * inv;
        const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * inv;
        cells[x1i - 1] += d * (1.0f - a2 - am);
      }
      cells[x1i] += d * am;
    }
    x = x_next;
  }
}

void Coverage::quad(Point a, Point c, Point b) {
  const float dx = a.x - 2 * c.x + b.x, dy = a.y - 2 * c.y + b.y;
  const int n = pieces_for(std::sqrt(dx * dx + dy * dy), 0.25f);
  Point from = a;
  for (int i = 1; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const Point p = i == n ? b
                           : Point{lerp(lerp(a.x, c.x, t), lerp(c.x, b.x, t), t),
                                   lerp(lerp(a.y, c.y, t), lerp(c.y, b.y, t), t)};
    line(from, p);
    from = p;
  }
}

void Coverage::cubic(Point a, Point c1, Point c2, Point b) {
  const float dx0 = a.x - 2 * c1.x + c2.x, dy0 = a.y - 2 * c1.y + c2.y;
  const float dx1 = c1.x - 2 * c2.x + b.x, dy1 = c1.y - 2 * c2.y + b.y;
  const float d = std::sqrt(std::max(dx0 * dx0 + dy0 * dy0, dx1 * dx1 + dy1 * dy1));
  const int n = pieces_for(d, 0.75f);
  Point from = a;
  for (int i = 1; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    Point p = b;
    if (i != n) {
      const float u = 1 - t;
      const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
      p = {w0 * a.x + w1 * c1.x + w2 * c2.x + w3 * b.x, w0 * a.y + w1 * c1.y + w2 * c2.y + w3 * b.y};
    }
    line(from, p);
    from = p;
  }
}

}  // namespace pos_core::text_raster
