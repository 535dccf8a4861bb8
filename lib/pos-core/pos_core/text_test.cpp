/*
 * Checks trimming and blank detection for Unicode white space, and lowercasing in an ASCII-only
 * and a full Unicode form.
 */
#include "pos_core/text.hpp"

#include <gtest/gtest.h>

namespace pos_core::text {
namespace {

TEST(Text, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Some literals are split because a `\x` escape swallows every hex digit after it, and "abc"
  // would be read as part of it.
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
  // Only A to Z change here; the two bytes of É stay as they are.
  EXPECT_EQ(ascii_lower("UPI-Qr \xC3\x89"), "upi-qr \xC3\x89");
  EXPECT_EQ(lower("ÉCOLE \xC4\xB0stanbul"), "école i\xCC\x87stanbul");
  EXPECT_EQ(lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // ΟΣ -> ος (final sigma)
  EXPECT_EQ(lower("محمد ABC"), "محمد abc");
}

}  // namespace
}  // namespace pos_core::text
