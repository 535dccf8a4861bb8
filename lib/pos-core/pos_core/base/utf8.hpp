// Unicode scalar values in UTF-8 text that is not trusted to be well formed
// (receipt text comes from settings and from the server).
// `next` decodes one character and answers U+FFFD
// for a byte that does not start a well-formed sequence (an encoded
// surrogate, an overlong form, a value above U+10FFFF, a cut sequence),
// consuming one byte, so every byte string decodes without failing and no
// read goes past the end. `valid` rewrites text that way, so code that
// follows (shaping, bidirectional ordering) only ever sees valid UTF-8.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pos_core::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t cp = 0;
  std::size_t len = 0;  // bytes consumed, 1 to 4
};

// The character starting at text[pos]; pos must be below text.size().
Decoded next(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of cp (U+FFFD for a surrogate or a value past U+10FFFF).
void append(std::string& out, char32_t cp);
std::string encode(char32_t cp);

// The text with every ill-formed byte replaced by U+FFFD.
std::string valid(std::string_view text);

// The number of characters `next` finds in the text, counting no further
// than `limit` (so a huge input costs no more than limit characters).
std::size_t count(std::string_view text, std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace pos_core::utf8
