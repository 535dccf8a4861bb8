/*
 * Checks trimming, splitting and the white-space property itself, including look-alike characters
 * that lack the property and malformed bytes that must survive.
 */
#include "pos_core/base/white_space.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pos_core::white_space {
namespace {

TEST(WhiteSpace, TrimsEveryUnicodeSpaceAtBothEnds) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a \r\n", "a"},
      {"\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x\u3000", "x"},
      {"\u200b x \u200b", "\u200b x \u200b"},  // zero-width space is not white space
      {"\u00a0", ""},
      {"", ""},
      {"é", "é"},
      {"x\xe3\x80", "x\xe3\x80"},  // a cut sequence is not a space
      {"\xc2", "\xc2"},
      {" \xa0 ", "\xa0"},  // a lone continuation byte is kept
  };
  // Malformed rows must come back whole: E3 80 is the start of U+3000 but lacks its last byte, so
  // it stays.
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
}

TEST(WhiteSpace, SplitsAtRuns) {
  using V = std::vector<std::string_view>;
  // The no-break space separates words like a plain one, so "VAT" and "@" come apart.
  EXPECT_EQ(split("  Output VAT\u00a0@ 15  "), (V{"Output", "VAT", "@", "15"}));
  EXPECT_EQ(split("one"), (V{"one"}));
  // Text of nothing but spaces gives no words, not one empty word.
  EXPECT_EQ(split(" \u3000 "), V{});
  EXPECT_EQ(split("ضريبة القيمة"), (V{"ضريبة", "القيمة"}));
}

TEST(WhiteSpace, KnowsTheProperty) {
  for (const char32_t cp : {U'\t', U' ', U'\u00a0', U'\u2007', U'\u3000'}) EXPECT_TRUE(is_white_space(cp));
  for (const char32_t cp : {U'a', U'\u200b', U'\u180e', U'\ufeff', U'\u0000'}) EXPECT_FALSE(is_white_space(cp));
}

}  // namespace
}  // namespace pos_core::white_space
