// Strict Base64 (RFC 4648 standard alphabet, "=" padding required).
//
// `decode` refuses anything but canonical text: characters outside the
// alphabet, white space, a length that is not a multiple of four, misplaced
// padding and non-zero bits in the last character's unused low bits. Pure
// functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pos_core::base64 {

std::string encode(std::string_view bytes);
std::optional<std::string> decode(std::string_view text);

}  // namespace pos_core::base64
