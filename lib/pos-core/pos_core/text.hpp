// Small text helpers shared by readers of outside input.
//
// `trim` removes Unicode white space (see white_space.hpp) at both ends of
// UTF-8 text; `is_blank` is true for text that is empty after it; `lower`
// lower-cases by the Unicode rules. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "pos_core/white_space.hpp"

namespace pos_core::text {

inline std::string_view trim(std::string_view s) { return white_space::trim(s); }
inline bool is_blank(std::string_view s) { return white_space::trim(s).empty(); }
// ASCII letters lower-cased; other bytes unchanged.
std::string ascii_lower(std::string_view s);
// Full Unicode lower-casing (ICU, root locale: U+0130 becomes "i" + U+0307,
// a final capital sigma becomes the final sigma). Invalid UTF-8 becomes
// U+FFFD.
std::string lower(std::string_view s);

}  // namespace pos_core::text
