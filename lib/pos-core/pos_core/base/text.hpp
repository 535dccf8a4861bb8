// Small text helpers shared by readers of outside input.
//
// `trim` removes Unicode white space (see white_space.hpp) at both ends of
// UTF-8 text; `is_blank` is true for text that is empty after it; `lower`
// lower-cases by the Unicode rules; `clip` bounds a text taken from outside
// before it is shown or stored; `is_valid_utf8` checks the encoding. Pure
// functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pos_core/base/white_space.hpp"

namespace pos_core::text {

inline std::string_view trim(std::string_view s) { return white_space::trim(s); }
inline bool is_blank(std::string_view s) { return white_space::trim(s).empty(); }
// ASCII letters lower-cased; other bytes unchanged.
std::string ascii_lower(std::string_view s);
// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
bool is_valid_utf8(std::string_view s);
// Full Unicode lower-casing (ICU, root locale: U+0130 becomes "i" + U+0307,
// a final capital sigma becomes the final sigma). Invalid UTF-8 becomes
// U+FFFD.
std::string lower(std::string_view s);
// `s` when it holds at most `max_chars` characters (UTF-8 code points);
// otherwise its first max_chars - 1 characters followed by "…" (U+2026), so
// the result holds max_chars. Cuts only where a character starts.
std::string clip(std::string s, std::size_t max_chars);

// How much of a name or value from outside an error text quotes back.
inline constexpr std::size_t kQuotedChars = 200;
// `s` clipped to kQuotedChars, for quoting in an error text.
inline std::string quoted_part(std::string_view s) { return clip(std::string(s), kQuotedChars); }

}  // namespace pos_core::text
