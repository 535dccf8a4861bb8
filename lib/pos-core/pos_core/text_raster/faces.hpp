// The parsed faces of the print fonts, in fallback order, and what the text
// layout asks of them: character coverage, splitting text into runs of one
// face, OpenType shaping (HarfBuzz), measuring, vertical metrics and glyph
// outlines.
//
// A face's position in the list is its face index. Fallback is sticky: while
// itemizing, a character stays in the face already in use when that face has
// it, and only otherwise takes the first face that has it; joiners (U+200C,
// U+200D, U+25CC, U+FE00 to U+FE0F) always stay in the current face. A
// character no face has stays in the current face too (face 0 first), where
// the shaper gives that face's missing glyph.
//
// Shaping fills a buffer with the text (cluster = byte offset), sets the
// direction when one is given, guesses script (and direction when none was
// given) from the text, and shapes with the shaper's default features for the
// script and a fixed language, so the result never depends on the machine's
// locale. All numbers from the shaper are in font units.
//
// A Faces is used by one thread at a time (it keeps a shaping buffer and an
// outline cache); TextRaster lends them out one per render.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pos_core/text_raster/font.hpp"
#include "pos_core/text_raster/outline.hpp"

namespace pos_core::text_raster {

enum class Direction : std::uint8_t { Ltr, Rtl };

// A byte range of the text drawn with one face.
struct Run {
  std::size_t face = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Run&) const = default;
};

// One glyph of the shaper's answer, in visual order, in font units.
struct ShapedGlyph {
  std::uint32_t glyph = 0;
  std::uint32_t cluster = 0;  // byte offset in the shaped text
  std::int32_t x_advance = 0, y_advance = 0;
  std::int32_t x_offset = 0, y_offset = 0;
};

// Ascender (positive), descender (negative below the baseline) and line gap,
// in font units: the typographic values when the font asks for them, else
// the horizontal header's with the usual fallbacks.
struct FaceMetrics {
  float ascender = 0, descender = 0, line_gap = 0;
};

class Faces {
 public:
  explicit Faces(std::span<const Font> fonts);
  ~Faces();
  Faces(Faces&&) noexcept;
  Faces& operator=(Faces&&) noexcept;
  Faces(const Faces&) = delete;
  Faces& operator=(const Faces&) = delete;

  std::size_t size() const;

  // Whether the face's character map gives the character a glyph.
  bool has(std::size_t face, char32_t c) const;
  // The face's glyph for the character, if it has one.
  std::optional<std::uint32_t> glyph_for(std::size_t face, char32_t c) const;
  // The byte range [start, end) of the text (on character boundaries) as runs
  // of one face each, adjacent and in text order.
  std::vector<Run> itemize(std::string_view text, std::size_t start, std::size_t end) const;
  // The text shaped with the face; direction guessed from the text when absent.
  std::vector<ShapedGlyph> shape(std::size_t face, std::string_view text,
                                 std::optional<Direction> direction) const;
  // The advance width of the text in dots at the given em size (0 for empty text).
  float measure(std::string_view text, float size) const;

  float units_per_em(std::size_t face) const;
  // size / units-per-em: font units to dots.
  float scale(std::size_t face, float size) const { return size / units_per_em(face); }
  const FaceMetrics& metrics(std::size_t face) const;
  // The horizontal advance of a glyph in font units.
  std::int32_t advance(std::size_t face, std::uint32_t glyph) const;
  // The glyph's outline and box, or none for a glyph without ink (a space).
  // The answer is cached for the life of the Faces.
  const std::optional<GlyphOutline>& outline(std::size_t face, std::uint32_t glyph) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pos_core::text_raster
