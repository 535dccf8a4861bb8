/*
 * Decodes and encodes UTF-8 one character at a time, turning what is ill-formed into U+FFFD.
 * Validation and counting both step through text with the one decoder, whose returned length is at
 * least 1, so their loops end.
 */
#include "pos_core/base/utf8.hpp"

namespace pos_core::utf8 {

Decoded next(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  const std::size_t left = text.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0 and C1 could only start overlong forms, and F5 upwards only values past U+10FFFF, so they
  // fall through to the replacement.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  // This check comes before the continuation bytes are read, which keeps every read inside the
  // text.
  if (left < len) return {kReplacement, 1};
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(k);
    if ((b & 0xC0) != 0x80) return {kReplacement, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, below 0x800, so only E0 is consumed; 80 and AF are then replaced one
  // by one.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1};
  return {cp, len};
}

void append(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC gives E2 from its top four bits, then 82 and AC from six bits each.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encode(char32_t cp) {
  std::string out;
  append(out, cp);
  return out;
}

std::string valid(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = next(text, i);
    // A genuine U+FFFD in the text has length 3 and is copied; length 1 marks a bad byte.
    if (d.cp == kReplacement && d.len == 1)
      append(out, kReplacement);
    else
      out.append(text.substr(i, d.len));
    i += d.len;
  }
  return out;
}

std::size_t count(std::string_view text, std::size_t limit) {
  std::size_t n = 0;
  // The limit is tested before each decode, so a limit of 0 reads nothing.
  for (std::size_t i = 0; i < text.size() && n < limit; ++n) i += next(text, i).len;
  return n;
}

}  // namespace pos_core::utf8
