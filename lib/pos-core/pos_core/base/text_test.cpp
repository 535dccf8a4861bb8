/*
 * Checks the text helpers against tables of input and expected output, many written as byte
 * escapes so that the exact UTF-8 is visible. Clipping has its own test because its limit counts
 * characters, not bytes.
 */
#include "pos_core/base/text.hpp"

#include <gtest/gtest.h>

namespace pos_core::text {
namespace {

TEST(Text, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"  x y  ", "x y"},
      {"\t\n\r x", "x"},
      {"\xC2\xA0x\xC2\xA0", "x"},               // no-break space
      {"\xE3\x80\x80" "abc" "\xE2\x80\x83", "abc"},  // ideographic space, em space
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},  // zero-width space is not white space
      {"   ", ""},
      {"", ""},
      {"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A ", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
      {"\xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
  EXPECT_TRUE(is_blank(" \xC2\xA0 "));
  EXPECT_FALSE(is_blank(" a "));
  // The bytes C3 89 (É) pass through unchanged here, while the Unicode version below turns É into
  // é.
  EXPECT_EQ(ascii_lower("UPI-Qr \xC3\x89"), "upi-qr \xC3\x89");
  // Lower-casing can lengthen text: the two bytes C4 B0 become three, "i" and CC 87.
  EXPECT_EQ(lower("ÉCOLE \xC4\xB0stanbul"), "école i\xCC\x87stanbul");
  EXPECT_EQ(lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // ΟΣ -> ος (final sigma)
  EXPECT_EQ(lower("محمد ABC"), "محمد abc");
}

TEST(Text, ClipsLongTextOnACharacterBoundary) {
  const std::string ellipsis = "\xE2\x80\xA6";
  // Three of these letters take six bytes yet fit a limit of 3, which a byte count would get
  // wrong.
  const std::string alef = "\xD8\xA7";  // two bytes
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  };
  const Case cases[] = {
      {"abcde", 5, "abcde"},
      {"abcdef", 5, "abcd" + ellipsis},
      {"", 3, ""},
      {"abc", 0, ""},
      {alef + alef + alef, 3, alef + alef + alef},
      {alef + alef + alef + alef, 3, alef + alef + ellipsis},
      {"a" + alef + "\xF0\x9F\x98\x80" + "b", 3, "a" + alef + ellipsis},  // never inside the emoji
  };
  for (const auto& c : cases) EXPECT_EQ(clip(c.in, c.max), c.out) << c.in << " / " << c.max;
  // Scanning stops at character 1001, so the limit, not the 50 million bytes, bounds the search.
  EXPECT_EQ(clip(std::string(50'000'000, 'x'), 1000), std::string(999, 'x') + ellipsis);
}

}  // namespace
}  // namespace pos_core::text
