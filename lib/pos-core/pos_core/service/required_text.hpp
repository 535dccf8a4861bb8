// The one check of a required free-text argument of a command (a POS
// profile name, a device name, a note title, ...).
//
// `required_text(text, max_chars, label)` trims Unicode white space and gives
// the trimmed text, or Validation:
//   - label + " is required" when nothing is left;
//   - label + " is limited to " + max_chars + " characters" when more
//     characters (code points) than max_chars are left;
//   - label + " contains invalid characters" when a control character
//     (U+0000 to U+001F, U+007F to U+009F) other than tab and newline is in it.
//
// Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"

namespace pos_core::service {

Result<std::string> required_text(std::string_view text, std::size_t max_chars, std::string_view label);

// Whether the code point is a C0 or C1 control character (U+0000 to U+001F,
// U+007F to U+009F).
bool is_control(char32_t cp);

}  // namespace pos_core::service
