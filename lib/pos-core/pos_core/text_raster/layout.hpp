// Laying text out for the raster: checks, lines, bidirectional order, font
// runs, shaping and glyph placement.
//
// `lay_out` takes UTF-8 text in logical order (line feeds start new lines;
// carriage returns at the end of a line are dropped) and a style, and breaks
// every line of the text greedily into lines that fit the usable width (the
// paper's dots, one less with bold): words start where a non-space character
// follows white space and carry their trailing white space, which never
// counts towards the width; a word wider than the paper is broken between
// user-perceived characters (grapheme clusters), each piece as long as fits
// and at least one. Each line is then ordered with the bidirectional
// algorithm, split into runs of one font, shaped (right to left for odd
// levels) and placed left to right from 0, in dots relative to the line's
// baseline, with y up. A line's ascent and descent cover the faces' own
// metrics and every glyph's ink.
//
// Checks, in this order, each a Validation error: size 4 to 512 dots ("Text
// size must be 4 to 512 dots"), line spacing 0.5 to 4 ("Line spacing must be
// 0.5 to 4"), width 1 to 8192 dots ("Invalid paper width"), at most 10000
// characters ("Text is too long to render"). A size or spacing that is not a
// number fails its check. Ill-formed UTF-8 bytes are laid out as U+FFFD.
//
// Pure functions over a Faces (which is single-threaded: see faces.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/text_raster/faces.hpp"

namespace pos_core::text_raster {

// TextStyle::align values (the first three are escpos::Align's numbers).
inline constexpr std::uint8_t kAlignLeft = 0;
inline constexpr std::uint8_t kAlignCenter = 1;
inline constexpr std::uint8_t kAlignRight = 2;
// Right for a right-to-left line, left otherwise. Any other value acts as right.
inline constexpr std::uint8_t kAlignByDirection = 255;

inline constexpr std::size_t kMaxRenderChars = 10000;

struct TextStyle {
  float size = 24;          // em size in dots, 4 to 512
  float line_spacing = 1;   // line height factor, 0.5 to 4
  std::uint8_t align = kAlignByDirection;
  bool bold = false;        // synthetic bold: every dot also blackens its right neighbour
};

struct PlacedGlyph {
  std::size_t face = 0;
  float x = 0, y = 0;  // dots from the line's start and baseline, y up
  std::uint16_t glyph = 0;
};

struct Line {
  // The bytes of the text the line holds, trailing white space included
  // (offsets into the text with ill-formed bytes as U+FFFD, so into the text
  // itself when it is valid UTF-8).
  std::size_t text_start = 0, text_end = 0;
  std::vector<PlacedGlyph> glyphs;  // visual order, left to right
  float width = 0;                  // sum of the advances, dots
  float ascent = 0, descent = 0;    // dots above and below the baseline, both >= 0
  bool rtl = false;                 // the line's paragraph runs right to left
};

struct Layout {
  TextStyle style;
  std::uint32_t width = 0;  // the bitmap's width in dots
  float avail = 0;          // usable width: width, less one dot with bold
  std::vector<Line> lines;
};

// The four checks alone.
Result<void> check_render_input(std::string_view text, const TextStyle& style, std::uint32_t width);

Result<Layout> lay_out(const Faces& faces, std::string_view text, const TextStyle& style, std::uint32_t width);

}  // namespace pos_core::text_raster
