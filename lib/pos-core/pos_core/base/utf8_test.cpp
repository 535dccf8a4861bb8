/*
 * Decodes whole byte strings and compares them with the expected code points, each named case
 * running as its own parameterised test. Decoding, rewriting and counting are run on the same
 * bytes, so they must agree on where characters start.
 */
#include "pos_core/base/utf8.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pos_core::utf8 {
namespace {

std::u32string decode_all(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = next(s, i);
    // A zero length would never advance, so stopping here turns an endless loop into a failed
    // comparison.
    if (d.len == 0) break;
    out += d.cp;
    i += d.len;
  }
  return out;
}

struct Case {
  const char* name;
  std::string bytes;
  std::u32string chars;
};
// GoogleTest finds this function by argument-dependent lookup and shows the case's name instead of
// its contents.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Decode : public ::testing::TestWithParam<Case> {};

TEST_P(Decode, OneCharacterAtATime) {
  EXPECT_EQ(decode_all(GetParam().bytes), GetParam().chars);
  // valid() replaces exactly what next() reads as U+FFFD, and its result decodes the same.
  EXPECT_EQ(decode_all(valid(GetParam().bytes)), GetParam().chars);
  EXPECT_EQ(count(GetParam().bytes), GetParam().chars.size());
}

// ED A0 80 encodes a surrogate, so ED is replaced alone and A0 and 80 follow as stray continuation
// bytes, three replacements in all. The Nul row gives its length of 3 because a C string would end
// after "a". The names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Decode,
    ::testing::Values(Case{"Ascii", "ab", U"ab"}, Case{"TwoThreeFour", "é€😀", U"é€😀"},
                      Case{"EncodedSurrogate", "\xed\xa0\x80x", U"\uFFFD\uFFFD\uFFFDx"},
                      Case{"Overlong", "\xc0\xaf\xe0\x80\xaf", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
                      Case{"PastTheLastCodePoint", "\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      Case{"CutShort", "a\xe2\x82", U"a\uFFFD\uFFFD"},
                      Case{"LoneContinuation", "\x80", U"\uFFFD"},
                      Case{"Nul", std::string("a\0b", 3), std::u32string(U"a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, CountStopsAtTheLimit) {
  EXPECT_EQ(count(std::string(100, 'x'), 10), 10u);
  EXPECT_EQ(count("ééé", 10), 3u);
}

TEST(Utf8, EncodeReplacesWhatIsNotAScalarValue) {
  EXPECT_EQ(encode(U'€'), "€");
  // 0xD800 is the first surrogate and 0x110000 the first value past the Unicode range.
  EXPECT_EQ(encode(0xD800), "\uFFFD");
  EXPECT_EQ(encode(0x110000), "\uFFFD");
}

}  // namespace
}  // namespace pos_core::utf8
