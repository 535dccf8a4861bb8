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
// Renders may run on any thread and in parallel: the font bytes are shared
// read-only, and each render takes parsed faces of its own from a pool kept
// with the fonts (copies of a TextRaster share it), giving them back when it
// is done, so the fonts are parsed once per render running at the same time
// rather than once per render. A face's shaping and outline caches only ever
// answer what the font itself says, so a reused face draws the same dots.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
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
  // `f(faces)` with parsed faces from the pool, held only by this call.
  template <class F>
  decltype(auto) with_faces(F&& f) const {
    struct Lease {
      const TextRaster& raster;
      std::unique_ptr<Faces> faces;
      ~Lease() { raster.give_back(std::move(faces)); }
    } lease{*this, take_faces()};
    return std::forward<F>(f)(static_cast<const Faces&>(*lease.faces));
  }

  Result<escpos::Bitmap> render(std::string_view text, const TextStyle& style, std::uint32_t width) const;

 private:
  // Parsed faces of the fonts that no render holds at the moment.
  struct FacePool {
    std::mutex mu;
    std::vector<std::unique_ptr<Faces>> idle;
  };
  std::unique_ptr<Faces> take_faces() const;
  void give_back(std::unique_ptr<Faces> faces) const;
  explicit TextRaster(std::vector<Font> fonts)
      : fonts_(std::move(fonts)), pool_(std::make_shared<FacePool>()) {}
  std::vector<Font> fonts_;
  std::shared_ptr<FacePool> pool_;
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
