/*
 * Finds Unicode white space directly in UTF-8 bytes. A forward matcher measures the space at a
 * position, and a backward one tries it at earlier starts; trimming uses both, splitting only the
 * forward one. The results are views into the caller's text, which must outlive them.
 */
#include "pos_core/base/white_space.hpp"

#include <cstddef>

namespace pos_core::white_space {

namespace {

// Length in bytes of the white-space code point starting at text[i], or 0.
std::size_t space_at(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const std::size_t n = text.size() - i;
  const unsigned char c0 = b(i);
  if (c0 < 0x80) return is_white_space(c0) ? 1 : 0;
  // U+0085 (C2 85) and U+00A0 (C2 A0) are the only white space with a two-byte form.
  if (c0 == 0xC2 && n >= 2) {
    return (b(i + 1) == 0x85 || b(i + 1) == 0xA0) ? 2 : 0;
  }
  // All three-byte spaces start with one of these: U+1680 with E1, the U+20xx ones with E2 and
  // U+3000 with E3.
  if ((c0 == 0xE1 || c0 == 0xE2 || c0 == 0xE3) && n >= 3) {
    const unsigned char c1 = b(i + 1), c2 = b(i + 2);
    if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80) return 0;
    const char32_t cp = (char32_t(c0 & 0x0F) << 12) | (char32_t(c1 & 0x3F) << 6) | char32_t(c2 & 0x3F);
    return is_white_space(cp) ? 3 : 0;
  }
  return 0;
}

// Length of the white-space code point ending just before text[end], or 0.
std::size_t space_before(std::string_view text, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    const std::size_t start = end - len;
    // The match must end exactly at end. In a space followed by a stray A0, length 2 finds the
    // space, but it measures 1, so the A0 is kept as text.
    if (space_at(text, start) == len) return len;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t len = space_at(text, start);
    if (len == 0) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    const std::size_t len = space_before(text, end);
    // The second test keeps end from falling below start, because the subtraction in the return is
    // unsigned.
    if (len == 0 || end - len < start) break;
    end -= len;
  }
  return text.substr(start, end - start);
}

std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0, word_start = 0;
  bool in_word = false;
  while (i < text.size()) {
    const std::size_t len = space_at(text, i);
    if (len != 0) {
      if (in_word) words.push_back(text.substr(word_start, i - word_start));
      in_word = false;
      i += len;
    } else {
      if (!in_word) word_start = i;
      in_word = true;
      // Stepping by single bytes inside a character is harmless: a continuation byte never matches
      // as the start of a space.
      ++i;
    }
  }
  // The last word has no space after it to close it, so it is added here.
  if (in_word) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace pos_core::white_space
