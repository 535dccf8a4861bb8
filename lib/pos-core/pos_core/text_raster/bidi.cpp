/*
 * Works out display order and cluster boundaries by giving ICU a UTF-16 copy of the text and
 * mapping its answers, which count UTF-16 units, back to character indexes. A caller runs analyse
 * over the whole text first, then passes the result with that same text to visual_runs for a line
 * of it, because levels depend on context beyond the line. grapheme_starts needs neither call and
 * shares just the conversion and the error wording.
 */
#include "pos_core/text_raster/bidi.hpp"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <memory>
#include <string>

namespace pos_core::text_raster {

namespace {

// Index maps between the two encodings. For the two characters x and U+1F469, which take one and
// two units, char_of is {0, 1, 1} and first_unit is {0, 1, 3}.
struct Utf16 {
  std::u16string units;
  std::vector<std::size_t> char_of;  // the character each unit belongs to
  std::vector<std::size_t> first_unit;  // each character's first unit, and the end
};

Utf16 to_utf16(std::span<const char32_t> text) {
  Utf16 u;
  u.units.reserve(text.size());
  u.first_unit.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    u.first_unit.push_back(u.units.size());
    if (c >= 0x10000) {
      u.units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      u.units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      u.char_of.push_back(i);
      u.char_of.push_back(i);
    } else {
      u.units += static_cast<char16_t>(c);
      u.char_of.push_back(i);
    }
  }
  u.first_unit.push_back(u.units.size());
  return u;
}

CoreError icu_failed(UErrorCode err) {
  return error::internal(std::string("text layout failed: ") + u_errorName(err));
}

// Characters that rule L1 resets with the separators they precede or at the
// line's end: white space, isolate controls, and the controls that rule X9
// removes (they take the level of what surrounds them).
bool resets_before_separator(char32_t c) {
  switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_WHITE_SPACE_NEUTRAL:
    case U_FIRST_STRONG_ISOLATE:
    case U_LEFT_TO_RIGHT_ISOLATE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_POP_DIRECTIONAL_ISOLATE:
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_POP_DIRECTIONAL_FORMAT:
    case U_BOUNDARY_NEUTRAL:
      return true;
    default:
      return false;
  }
}

bool is_separator(char32_t c) {
  const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
  return d == U_SEGMENT_SEPARATOR || d == U_BLOCK_SEPARATOR;
}

}  // namespace

Result<BidiLevels> analyse(std::span<const char32_t> text) {
  BidiLevels out;
  if (text.empty()) return out;
  const Utf16 u = to_utf16(text);
  UErrorCode err = U_ZERO_ERROR;
  // The text in u is declared before bidi and so outlives it; ICU keeps a pointer to the text
  // instead of copying it.
  std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(
      ubidi_openSized(static_cast<int32_t>(u.units.size()), 0, &err), &ubidi_close);
  if (U_FAILURE(err)) return error::fail(icu_failed(err));
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(u.units.data()), static_cast<int32_t>(u.units.size()),
                UBIDI_DEFAULT_LTR, nullptr, &err);
  if (U_FAILURE(err)) return error::fail(icu_failed(err));
  out.paragraph_level = ubidi_getParaLevel(bidi.get());
  const UBiDiLevel* levels = ubidi_getLevels(bidi.get(), &err);
  if (U_FAILURE(err) || levels == nullptr) return error::fail(icu_failed(err));
  out.levels.resize(text.size());
  // Both halves of a surrogate pair have the same level, so the first unit answers for the
  // character. The array belongs to the UBiDi object and must be copied out before that closes.
  for (std::size_t i = 0; i < text.size(); ++i) out.levels[i] = levels[u.first_unit[i]];
  return out;
}

std::vector<VisualRun> visual_runs(const BidiLevels& bidi, std::span<const char32_t> text, std::size_t start,
                                   std::size_t end) {
  std::vector<VisualRun> runs;
  if (start >= end) return runs;
  // A copy, because rule L1 depends on where this line ends and the analysed levels must still
  // serve other lines.
  std::vector<std::uint8_t> levels(bidi.levels.begin() + static_cast<std::ptrdiff_t>(start),
                                   bidi.levels.begin() + static_cast<std::ptrdiff_t>(end));
  // Rule L1, walking back from the line's end.
  const std::uint8_t para = bidi.paragraph_level;
  bool resetting = true;  // inside a sequence that ends the line or precedes a separator
  // In "ab \t" the tab is reset and opens a sequence, the space before it is reset too, and b
  // closes the sequence. A space between two letters therefore keeps its own level.
  for (std::size_t k = levels.size(); k-- > 0;) {
    const char32_t c = text[start + k];
    if (is_separator(c)) {
      levels[k] = para;
      resetting = true;
    } else if (resetting && resets_before_separator(c)) {
      levels[k] = para;
    } else {
      resetting = false;
    }
  }
  // Level runs in logical order, then rule L2 over the runs.
  std::vector<VisualRun> logical;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    if (!logical.empty() && logical.back().level == levels[k])
      logical.back().end = start + k + 1;
    else
      logical.push_back({start + k, start + k + 1, levels[k]});
  }
  std::vector<UBiDiLevel> run_levels;
  run_levels.reserve(logical.size());
  for (const VisualRun& r : logical) run_levels.push_back(r.level);
  std::vector<int32_t> order(logical.size());
  // Fills order with logical run indexes from left to right: run levels 1, 2, 1, 2 give 3, 2, 1,
  // 0. Only whole runs move; start and end of a right-to-left run still count in logical order.
  ubidi_reorderVisual(run_levels.data(), static_cast<int32_t>(run_levels.size()), order.data());
  runs.reserve(logical.size());
  for (int32_t index : order) runs.push_back(logical[static_cast<std::size_t>(index)]);
  return runs;
}

Result<std::vector<bool>> grapheme_starts(std::span<const char32_t> text) {
  std::vector<bool> starts(text.size() + 1, false);
  starts[0] = true;
  starts[text.size()] = true;
  // With fewer than two characters the ends are the only boundaries; empty text gives a single
  // true entry.
  if (text.size() < 2) return starts;
  const Utf16 u = to_utf16(text);
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it(
      ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(u.units.data()),
                static_cast<int32_t>(u.units.size()), &err),
      &ubrk_close);
  if (U_FAILURE(err)) return error::fail(icu_failed(err));
  for (int32_t b = ubrk_first(it.get()); b != UBRK_DONE; b = ubrk_next(it.get())) {
    const std::size_t unit = static_cast<std::size_t>(b);
    // The iterator also reports the end of the text, which has no entry in char_of and is already
    // marked.
    if (unit >= u.units.size()) continue;
    starts[u.char_of[unit]] = true;
  }
  return starts;
}

}  // namespace pos_core::text_raster
