// Bidirectional ordering (Unicode UAX #9, through ICU's ubidi) and grapheme
// boundaries (ICU's character break iterator) for one piece of text.
//
// `analyse` resolves the embedding level of every character with no given
// paragraph level (the first strong character decides; level 0 when there is
// none). `visual_runs` orders one line of it for display: rule L1 puts
// separators and the white space and isolate controls before them or at the
// line's end back to the paragraph's level, and rule L2 reverses the runs;
// the answer is the line's level runs, left to right.
//
// The texts are lists of Unicode scalar values (never surrogates); indexes
// count characters. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pos_core/base/error.hpp"

namespace pos_core::text_raster {

struct BidiLevels {
  std::uint8_t paragraph_level = 0;  // of the first paragraph
  std::vector<std::uint8_t> levels;  // one per character
};

// One run of a line: characters [start, end) at one level.
struct VisualRun {
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint8_t level = 0;
  bool rtl() const { return (level & 1) != 0; }
  bool operator==(const VisualRun&) const = default;
};

// Fails only when ICU does (memory), as Internal "text layout failed: ...".
Result<BidiLevels> analyse(std::span<const char32_t> text);

// The runs of the characters [start, end) in visual order (left to right).
std::vector<VisualRun> visual_runs(const BidiLevels& bidi, std::span<const char32_t> text, std::size_t start,
                                   std::size_t end);

// For each index 0..size, whether a grapheme cluster starts there (true at 0
// and at size).
Result<std::vector<bool>> grapheme_starts(std::span<const char32_t> text);

}  // namespace pos_core::text_raster
