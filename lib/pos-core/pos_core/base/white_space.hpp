// Unicode white space in UTF-8 text.
//
// The code points with the Unicode White_Space property: U+0009..U+000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000. Text that is not valid UTF-8 is never cut inside a byte
// sequence: an invalid byte counts as a non-space character.
//
// Pure functions; safe from any thread.
#pragma once

#include <string_view>
#include <vector>

namespace pos_core::white_space {

bool is_white_space(char32_t cp);

// `text` without white space at its start and end.
std::string_view trim(std::string_view text);

// The non-empty runs of `text` between runs of white space, in order.
std::vector<std::string_view> split(std::string_view text);

}  // namespace pos_core::white_space
