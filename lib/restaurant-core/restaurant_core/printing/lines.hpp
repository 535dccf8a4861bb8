// How a text of a restaurant document reaches the paper: as code-page text
// when the printer's code pages hold it, else drawn as a bitmap with the print
// fonts, else left out with a warning.
//
// - `printable`: the text itself when the printer can print it, else a copy
//   with every character it cannot print replaced by "?".
// - `line_wrapped`: code-page lines of at most W characters (the builder's
//   current line width): trailing white space dropped; a longer text is
//   broken between words, continuation lines indented under the lead (two
//   more after a leading "* ", "+ " or "- ", none when the indent would take
//   half the line); a word longer than a line is split at exactly W.
// - `line_any`: nothing for a blank text (false); code-page text through
//   line_wrapped when printable; else, when fonts are given and cover every
//   visible character, the trimmed text drawn at the paper's width in the
//   given style; else the warning "text left off a print: no font for
//   "TEXT"" and false.
// - `line_or_drawn`: code-page text through line_wrapped when printable (a
//   blank text too); else drawn as line_any draws it; else, with no font
//   that covers it, made printable, so the line still shows.
// - `columns_or_drawn`: left and right on one line (EscPos::columns) when
//   the code pages hold both; else each on a line of its own through
//   line_or_drawn, the right one right-aligned, and the builder left at
//   the left margin.
// - `base_size` and `clamp_size`: the bitmap text size of a profile,
//   dots / max(chars, 1) x 2.2 in 32-bit floating point, and sizes kept to
//   8..96 dots.
//
// Pure functions over the caller's builder; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "pos_core/escpos/builder.hpp"
#include "pos_core/text_raster/text_raster.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::printing {

using pos_core::escpos::EscPos;
using pos_core::text_raster::TextRaster;
using pos_core::text_raster::TextStyle;

std::string printable(const EscPos& b, std::string_view text);
RestResult<void> line_wrapped(EscPos& b, std::string_view text);
RestResult<bool> line_any(EscPos& b, const TextRaster* fonts, std::string_view text, const TextStyle& style);
RestResult<void> line_or_drawn(EscPos& b, const TextRaster* fonts, std::string_view text, const TextStyle& style);
RestResult<void> columns_or_drawn(EscPos& b, const TextRaster* fonts, std::string_view left, std::string_view right,
                                  const TextStyle& style);

float base_size(const pos_core::escpos::PrinterProfile& profile);
float clamp_size(float size);

}  // namespace restaurant_core::printing
