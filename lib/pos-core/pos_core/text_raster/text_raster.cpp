/*
 * Draws laid-out text into a one-bit bitmap and manages the pool of parsed faces that renders
 * borrow from. A render checks its input, borrows faces, lays the text out and passes the layout
 * to draw, which stacks the lines downwards. Each glyph is filled on a small canvas of its own,
 * and the black cells are then copied to the bitmap.
 */
#include "pos_core/text_raster/text_raster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pos_core/text_raster/coverage.hpp"

namespace pos_core::text_raster {

namespace {

// The line's height h, rounded up for stacking, and the baseline's distance
// from the line's top.
struct LineBox {
  float height = 0;
  float rounded = 0;
  float baseline = 0;
};

// With ascent 20, descent 6 and spacing 1.5, the height is 39 and the baseline lies at 20 + 13 / 2
// = 26.5. Spacing below 1 makes the extra negative, so ink may reach outside the line's box.
LineBox box_of(const Line& line, float spacing) {
  const float ink = line.ascent + line.descent;
  const float h = spacing * ink;
  return {h, std::ceil(h), line.ascent + (h - ink) / 2};
}

void fill_glyph(const GlyphOutline& g, float x, float baseline, float scale, bool bold, escpos::Bitmap& out,
                Coverage& canvas) {
  const Box& b = g.box;
  const float left = scale * b.x_min + x;
  const float top = baseline - scale * b.y_max;
  // The whole dots place the canvas in the bitmap and the fraction stays inside it: a left edge of
  // -0.25 gives -1 and 0.75.
  const float left_floor = std::floor(left), top_floor = std::floor(top);
  const float fx = left - left_floor, fy = top - top_floor;
  const float wf = std::ceil(fx + (b.x_max - b.x_min) * scale) + 1;
  const float hf = std::ceil(fy + (b.y_max - b.y_min) * scale) + 1;
  // Written as negated comparisons so that NaN is refused as well; both tests must come before the
  // casts, which are undefined for values out of range.
  if (!(wf <= kMaxGlyphCanvas && hf <= kMaxGlyphCanvas)) return;
  if (!(std::abs(left_floor) < 1e9f && std::abs(top_floor) < 1e9f)) return;
  const auto w = static_cast<std::uint32_t>(wf), h = static_cast<std::uint32_t>(hf);
  canvas.reset(w, h);

  // Turns font units with y up into canvas cells with y down; the top left corner of the box lands
  // on (fx, fy).
  auto map = [&](float px, float py) { return Point{(px - b.x_min) * scale + fx, (b.y_max - py) * scale + fy}; };
  Point pen{0, 0}, start{0, 0};
  // Draws the missing side back to the start. It runs at each Move, each Close and once after the
  // loop, so a contour without a Close is still closed, and a second call adds nothing because pen
  // equals start.
  auto close_contour = [&] {
    if (pen != start) canvas.line(pen, start);
    pen = start;
  };
  for (const Seg& s : g.outline.segs) {
    switch (s.tag) {
      case SegTag::Move:
        close_contour();
        start = pen = map(s.p[0], s.p[1]);
        break;
      case SegTag::Line: {
        const Point to = map(s.p[0], s.p[1]);
        canvas.line(pen, to);
        pen = to;
        break;
      }
      case SegTag::Quad: {
        const Point to = map(s.p[2], s.p[3]);
        canvas.quad(pen, map(s.p[0], s.p[1]), to);
        pen = to;
        break;
      }
      case SegTag::Curve: {
        const Point to = map(s.p[4], s.p[5]);
        canvas.cubic(pen, map(s.p[0], s.p[1]), map(s.p[2], s.p[3]), to);
        pen = to;
        break;
      }
      case SegTag::Close: close_contour(); break;
    }
  }
  close_contour();

  const auto x0 = static_cast<std::int64_t>(left_floor), y0 = static_cast<std::int64_t>(top_floor);
  // Cells are numbered row by row: with w = 10, cell 23 is column 3 of row 2.
  canvas.for_each_black([&](std::size_t i) {
    const std::int64_t dx = x0 + static_cast<std::int64_t>(i % w), dy = y0 + static_cast<std::int64_t>(i / w);
    if (dx < 0 || dy < 0) return;
    out.set(dx, dy);
    if (bold) out.set(dx + 1, dy);
  });
}

}  // namespace

float line_left(const Line& line, const Layout& layout) {
  std::uint8_t align = layout.style.align;
  if (align == kAlignByDirection) align = line.rtl ? kAlignRight : kAlignLeft;
  if (align == kAlignLeft) return 0;
  const float x = align == kAlignCenter ? (layout.avail - line.width) / 2
                                        : layout.avail - line.width;  // right, and any value without a meaning
  // A single cluster wider than the paper would give a negative start here.
  return x > 0 ? x : 0;
}

std::optional<TextRaster> TextRaster::make(std::vector<Font> fonts) {
  // Layout falls back to face 0 without checking that it exists, so an empty list must stop here.
  if (fonts.empty()) return std::nullopt;
  return TextRaster(std::move(fonts));
}

std::unique_ptr<Faces> TextRaster::take_faces() const {
  {
    std::lock_guard lock(pool_->mu);
    if (!pool_->idle.empty()) {
      std::unique_ptr<Faces> f = std::move(pool_->idle.back());
      pool_->idle.pop_back();
      return f;
    }
  }
  // Built after the lock is released, so parsing does not hold up other threads.
  return std::make_unique<Faces>(fonts_);
}

void TextRaster::give_back(std::unique_ptr<Faces> faces) const {
  std::lock_guard lock(pool_->mu);
  pool_->idle.push_back(std::move(faces));
}

Result<escpos::Bitmap> TextRaster::render(std::string_view text, const TextStyle& style, std::uint32_t width) const {
  // Bad input fails before any faces are borrowed; lay_out checks again for its direct callers.
  TRY(check_render_input(text, style, width));
  return with_faces([&](const Faces& f) -> Result<escpos::Bitmap> {
    const Layout layout = TRY(lay_out(f, text, style, width));
    return draw(f, layout);
  });
}

void draw_glyph(const Faces& faces, std::size_t face, std::uint32_t glyph, float x, float baseline, float scale,
                bool bold, escpos::Bitmap& out) {
  const auto& outline = faces.outline(face, glyph);
  if (!outline) return;
  // A fresh canvas for each call, whereas draw reuses one for all its glyphs.
  Coverage canvas;
  fill_glyph(*outline, x, baseline, scale, bold, out, canvas);
}

Result<escpos::Bitmap> draw(const Faces& faces, const Layout& layout) {
  double total = 0;
  for (const Line& line : layout.lines) total += box_of(line, layout.style.line_spacing).rounded;
  const double tall = std::max(1.0, total);
  // Clamped before the cast, which would be undefined for a larger value; Bitmap::make then judges
  // the height.
  const auto height = tall >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())
                          ? std::numeric_limits<std::uint32_t>::max()
                          : static_cast<std::uint32_t>(tall);
  escpos::Bitmap out = TRY(escpos::Bitmap::make(layout.width, height));

  Coverage canvas;
  float top = 0;
  for (const Line& line : layout.lines) {
    const LineBox box = box_of(line, layout.style.line_spacing);
    const float baseline = top + box.baseline;
    const float x0 = line_left(line, layout);
    for (const PlacedGlyph& g : line.glyphs) {
      const auto& outline = faces.outline(g.face, g.glyph);
      if (!outline) continue;
      // Layout has y up and the bitmap y down, so a raised glyph gets a smaller baseline value.
      fill_glyph(*outline, g.x + x0, baseline - g.y, faces.scale(g.face, layout.style.size), layout.style.bold, out,
                 canvas);
    }
    // Moves by the rounded height, the same value summed above, so each line starts on a whole dot
    // row and the last one ends at the total.
    top += box.rounded;
  }
  return out;
}

}  // namespace pos_core::text_raster
