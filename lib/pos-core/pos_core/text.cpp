/*
 * Case folding and length limiting for UTF-8 strings, each function returning a new string and
 * keeping no state.
 */
#include "pos_core/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace pos_core::text {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Counts lead bytes and remembers where the last allowed character starts, so the ellipsis fits
// within the limit: "abcd" with 3 becomes "ab…", while "abc" stays whole.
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
