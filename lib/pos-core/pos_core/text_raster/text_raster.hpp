// Receipt text drawn as a one-bit image: for text that no code page of the
// printer holds (Arabic above all), printed with EscPos::image.
//
// A TextRaster holds the print fonts in fallback order (the till loads
// NotoSansArabic-Regular.ttf, then NotoSans-Regular.ttf) and always at least
// one: `make` gives none for an empty list. `render` lays the text out (see
// layout.hpp for the line breaking, ordering and checks) and draws it into a
// Bitmap exactly `width` dots wide and as tall as the lines (each line
// line_spacing x its ascent and descent, rounded up, the extra split evenly
// above and below; at least one dot). Lines align left, centre or right
// within the usable width, or by their direction, never starting left of the
// paper's edge. Glyph outlines are filled by the coverage rasteriser with a
// fixed threshold, so the same text, style and fonts give the same dots on
// every machine. A layout taller than a Bitmap allows fails with Bitmap's
// size error; a glyph needing a canvas above 4096 cells either way is left out.
//
// Rendering shares nothing mutable: the font bytes are shared read-only and
// every render builds its own faces, so renders may run on any thread and in
// parallel.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/escpos/bitmap.hpp"
#include "pos_core/text_raster/faces.hpp"
#include "pos_core/text_raster/font.hpp"
#include "pos_core/text_raster/layout.hpp"

namespace pos_core::text_raster {

inline constexpr std::uint32_t kMaxGlyphCanvas = 4096;

class TextRaster {
 public:
  static std::optional<TextRaster> make(std::vector<Font> fonts);

  const std::vector<Font>& fonts() const { return fonts_; }
  // The fonts parsed for one thread's use (coverage checks, layout, drawing).
  Faces faces() const { return Faces(fonts_); }

  Result<escpos::Bitmap> render(std::string_view text, const TextStyle& style, std::uint32_t width) const;

 private:
  explicit TextRaster(std::vector<Font> fonts) : fonts_(std::move(fonts)) {}
  std::vector<Font> fonts_;
};

// Where the line starts in the bitmap: by its alignment within the usable
// width, never left of 0.
float line_left(const Line& line, const Layout& layout);

// The laid-out lines drawn into a new bitmap (the second half of `render`).
Result<escpos::Bitmap> draw(const Faces& faces, const Layout& layout);

// One glyph's ink drawn into the bitmap with its left end of the baseline at
// (x, baseline) in dots (y down), scaled by `scale` (dots per font unit);
// bold also blackens each dot's right neighbour. Nothing for a glyph without
// outline or one whose canvas would exceed 4096 cells either way.
void draw_glyph(const Faces& faces, std::size_t face, std::uint32_t glyph, float x, float baseline, float scale,
                bool bold, escpos::Bitmap& out);

}  // namespace pos_core::text_raster
