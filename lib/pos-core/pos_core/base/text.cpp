/*
 * Lower-cases, validates and shortens UTF-8 text. Validation decodes each sequence, Unicode
 * lower-casing goes through ICU's UTF-16 string and back, and the other functions work on bytes.
 * They share no state, and clipping does not validate its input.
 */
#include "pos_core/base/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace pos_core::text {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    // min is the smallest code point that needs this length. The bytes C0 AF decode to 0x2F, below
    // 0x80, so the overlong form is refused.
    char32_t cp = 0, min = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      // The bound is tested before each read, so a sequence cut off at the end is invalid.
      if (i + k >= s.size()) return false;
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::string lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// cut remembers where character number max_chars starts. For "abcdef" and 5 it is 4; the sixth
// character then exceeds the limit, and the text becomes "abcd…".
std::string clip(std::string s, std::size_t max_chars) {
  if (max_chars == 0) return {};
  std::size_t chars = 0, cut = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (chars == max_chars - 1) cut = i;
    if (++chars > max_chars) {
      s.resize(cut);
      s += "\xE2\x80\xA6";  // …
      return s;
    }
  }
  return s;
}

}  // namespace pos_core::text
