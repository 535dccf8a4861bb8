#include "pos_core/text_raster/bidi.hpp"

#include <gtest/gtest.h>

namespace pos_core::text_raster {
namespace {

std::u32string chars(std::u32string_view s) { return std::u32string(s); }

TEST(Bidi, ParagraphLevelFromTheFirstStrongCharacter) {
  EXPECT_EQ(analyse(chars(U"abc"))->paragraph_level, 0);
  EXPECT_EQ(analyse(chars(U"123 مرحبا abc"))->paragraph_level, 1);
  EXPECT_EQ(analyse(chars(U"123 ..."))->paragraph_level, 0);
  EXPECT_EQ(analyse(chars(U""))->paragraph_level, 0);
}

TEST(Bidi, ArabicWithNumbersAndLatinInside) {
  const std::u32string text = U"مرحبا 123 abc";
  const auto bidi = analyse(text);
  ASSERT_TRUE(bidi.has_value());
  const auto runs = visual_runs(*bidi, text, 0, text.size());
  // Left to right on paper: abc, the space, 123, then the Arabic word and its space.
  const std::vector<VisualRun> expect = {{10, 13, 2}, {9, 10, 1}, {6, 9, 2}, {0, 6, 1}};
  EXPECT_EQ(runs, expect);
}

TEST(Bidi, LatinWithAnArabicWord) {
  const std::u32string text = U"Total الإجمالي 12";
  const auto bidi = analyse(text);
  const auto runs = visual_runs(*bidi, text, 0, text.size());
  // Digits after an Arabic letter are Arabic numbers (level 2), so they
  // print left of the word: Total 12 الإجمالي.
  EXPECT_EQ(runs, (std::vector<VisualRun>{{0, 6, 0}, {15, 17, 2}, {6, 15, 1}}));
}

TEST(Bidi, TrailingSpacesAndSeparatorsTakeTheParagraphLevel) {
  const std::u32string text = U"مرحبا abc  \tdef  ";
  const auto bidi = analyse(text);
  // The whole line: the spaces before the tab, the tab and the trailing
  // spaces are at the paragraph's level (1).
  const auto runs = visual_runs(*bidi, text, 0, text.size());
  for (const VisualRun& r : runs) {
    if (r.start <= 9 && r.end > 9) {
      EXPECT_EQ(r.level, 1);  // the tab and the spaces before it
    }
  }
  EXPECT_EQ(runs.front(), (VisualRun{15, 17, 1}));  // trailing spaces, leftmost in a right-to-left line
}

TEST(Bidi, ASubrangeIsALineOfItsOwn) {
  const std::u32string text = U"abc مرحبا def";
  const auto bidi = analyse(text);
  EXPECT_EQ(visual_runs(*bidi, text, 4, 9), (std::vector<VisualRun>{{4, 9, 1}}));
  EXPECT_TRUE(visual_runs(*bidi, text, 3, 3).empty());
}

TEST(Bidi, GraphemeStarts) {
  const std::u32string text = U"e\u0301x\U0001F469\u200D\U0001F373";
  const auto starts = grapheme_starts(text);
  ASSERT_TRUE(starts.has_value());
  EXPECT_EQ(*starts, (std::vector<bool>{true, false, true, true, false, false, true}));
}

}  // namespace
}  // namespace pos_core::text_raster
