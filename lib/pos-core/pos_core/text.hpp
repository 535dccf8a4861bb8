// Small text helpers shared by readers of outside input.
//
// `trim` removes Unicode white space (ICU's White_Space property) at both
// ends of UTF-8 text; `is_blank` is true for text that is empty after it.
// Invalid UTF-8 bytes count as non-space. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace pos_core::text {

std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);
// ASCII letters lower-cased; other bytes unchanged.
std::string ascii_lower(std::string_view s);

}  // namespace pos_core::text
