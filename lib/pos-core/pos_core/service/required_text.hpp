// The one rule for text a user typed (remarks, names, reasons, references of
// documents), and the checks every service runs before it works on a till.
//
// `clean_text(text, max_chars, label)` trims Unicode white space and gives
// none for an absent or blank text, else the trimmed text, or Validation:
//   - label + " is limited to " + max_chars + " characters" when more
//     characters (code points) than max_chars are left (tested first);
//   - label + " contains invalid characters" when a control character
//     (U+0000 to U+001F, U+007F to U+009F) other than tab and newline is in it.
// `required_text` is the same, and Validation label + " is required" when
// nothing is left.
//
// `require_device`: the device row, or NotConfigured "This till is not
// registered yet" when there is none or it lacks its server address, short
// id, POS profile or offline prefix. `require_profile`: the cached profile,
// or NotConfigured "POS Profile has not been downloaded yet". Database and
// reading failures pass through.
//
// The text checks are pure and safe from any thread; the two requirements
// run on the caller's connection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/profile.hpp"

namespace pos_core::service {

Result<std::optional<std::string>> clean_text(std::optional<std::string_view> text, std::size_t max_chars,
                                              std::string_view label);
Result<std::string> required_text(std::string_view text, std::size_t max_chars, std::string_view label);

// Whether the code point is a C0 or C1 control character (U+0000 to U+001F,
// U+007F to U+009F).
bool is_control(char32_t cp);

Result<repo::device::DeviceRow> require_device(db::Connection& conn);
Result<repo::profile::Profile> require_profile(db::Connection& conn);

}  // namespace pos_core::service
