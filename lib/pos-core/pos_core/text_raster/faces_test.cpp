#include "pos_core/text_raster/faces.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/print_sample.hpp"

namespace pos_core::text_raster {
namespace {

constexpr std::size_t kArabic = 0, kLatin = 1;

Faces faces() { return tavelo_testing::print_raster().faces(); }

TEST(Faces, Coverage) {
  const Faces f = faces();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_TRUE(f.has(kArabic, U'م'));
  EXPECT_FALSE(f.has(kArabic, U'a'));
  EXPECT_TRUE(f.has(kArabic, U'1'));
  EXPECT_TRUE(f.has(kLatin, U'a'));
  EXPECT_FALSE(f.has(kLatin, U'م'));
  EXPECT_FALSE(f.has(kLatin, U'一'));
  EXPECT_EQ(f.units_per_em(kArabic), 1000.0f);
  EXPECT_GT(f.metrics(kArabic).ascender, 0.0f);
  EXPECT_LT(f.metrics(kArabic).descender, 0.0f);
}

struct ItemizeCase {
  const char* name;
  std::string text;
  std::vector<Run> runs;
};
void PrintTo(const ItemizeCase& c, std::ostream* os) { *os << c.name; }

class Itemize : public ::testing::TestWithParam<ItemizeCase> {};

TEST_P(Itemize, Runs) { EXPECT_EQ(faces().itemize(GetParam().text, 0, GetParam().text.size()), GetParam().runs); }

// Byte lengths: Arabic letters 2, ASCII 1, U+200D and U+4E00 3.
INSTANTIATE_TEST_SUITE_P(
    Text, Itemize,
    ::testing::Values(
        ItemizeCase{"Empty", "", {}},
        // Digits and spaces inside Arabic stay in the Arabic face.
        ItemizeCase{"StickyFallback", "abc مرحبا 123 def",
                    {{kLatin, 0, 4}, {kArabic, 4, 19}, {kLatin, 19, 22}}},
        // A digit first takes the first face that has it.
        ItemizeCase{"FirstFaceFirst", "12 ab", {{kArabic, 0, 3}, {kLatin, 3, 5}}},
        ItemizeCase{"JoinerKeepsTheFace", "a\u200Db", {{kLatin, 0, 5}}},
        ItemizeCase{"JoinerFirstTakesFaceZero", "\u200Da", {{kArabic, 0, 3}, {kLatin, 3, 4}}},
        // A character no face has stays in the current face (face 0 first).
        ItemizeCase{"UncoveredStays", "a\u4E00", {{kLatin, 0, 4}}},
        ItemizeCase{"UncoveredFirst", "\u4E00a", {{kArabic, 0, 3}, {kLatin, 3, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Faces, ItemizeASubrange) {
  const std::string text = "abc مرحبا";
  EXPECT_EQ(faces().itemize(text, 4, text.size()), (std::vector<text_raster::Run>{{kArabic, 4, text.size()}}));
}

TEST(Faces, ShapingJoinsArabicInVisualOrder) {
  const Faces f = faces();
  const std::string word = "بيت";
  const auto joined = f.shape(kArabic, word, Direction::Rtl);
  ASSERT_EQ(joined.size(), 3u);
  // Right to left: the first glyph in visual order is the last letter.
  EXPECT_EQ(joined.front().cluster, 4u);
  EXPECT_EQ(joined.back().cluster, 0u);
  // Alone, each letter has its isolated form; joined, its initial, medial and final forms.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto alone = f.shape(kArabic, word.substr(i * 2, 2), Direction::Rtl);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_NE(alone[0].glyph, joined[2 - i].glyph) << i;
  }
  // Lam and alef join into one ligature glyph.
  EXPECT_EQ(f.shape(kArabic, "لا", Direction::Rtl).size(), 1u);
}

TEST(Faces, Measure) {
  const Faces f = faces();
  EXPECT_EQ(f.measure("", 24), 0.0f);
  const float ab = f.measure("ab", 24);
  EXPECT_GT(ab, 0.0f);
  EXPECT_FLOAT_EQ(f.measure("ab", 48), 2 * ab);
  // The advances of both faces' runs add up.
  EXPECT_FLOAT_EQ(f.measure("abمر", 24), ab + f.measure("مر", 24));
}

TEST(Faces, Outlines) {
  const Faces f = faces();
  const auto space = f.glyph_for(kLatin, U' ');
  ASSERT_TRUE(space.has_value());
  EXPECT_FALSE(f.outline(kLatin, *space).has_value());
  const auto o = f.glyph_for(kLatin, U'o');
  const auto& outline = f.outline(kLatin, *o);
  ASSERT_TRUE(outline.has_value());
  EXPECT_EQ(outline->outline.segs.front().tag, SegTag::Move);
  // An "o" sits on the baseline and has two contours.
  EXPECT_LT(outline->box.y_min, 0.0f);
  EXPECT_GT(outline->box.y_max, 400.0f);
  int moves = 0;
  for (const Seg& s : outline->outline.segs) moves += s.tag == SegTag::Move;
  EXPECT_EQ(moves, 2);
}

}  // namespace
}  // namespace pos_core::text_raster
