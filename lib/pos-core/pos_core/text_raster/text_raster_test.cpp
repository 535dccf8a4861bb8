/*
 * Exercises text rendering at two levels: `layout` exposes line breaks, widths and glyph
 * positions, while `render` goes on to the finished bitmap, whose dots `ink` measures. Both go
 * through one shared raster, so most tests also run on faces that earlier tests may have used.
 * Expected widths and heights are computed from the font's own measurements instead of fixed
 * numbers, which lets the tests follow the font. Input limits are checked first, then line rules,
 * then malformed text, threads and font loading.
 */
#include "pos_core/text_raster/text_raster.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "pos_core/base/utf8.hpp"
#include "tavelo_testing/print_sample.hpp"

namespace pos_core::text_raster {
namespace {

using escpos::Bitmap;

const TextRaster& raster() { return tavelo_testing::print_raster(); }

// The defaults describe a plain 24-dot text at single spacing, aligned by its direction, so a test
// names only what it varies. The arguments are positional: changing the spacing means passing
// size, alignment and weight as well.
TextStyle style(float size = 24, std::uint8_t align = kAlignByDirection, bool bold = false, float spacing = 1) {
  return TextStyle{.size = size, .line_spacing = spacing, .align = align, .bold = bold};
}

// A failed render is recorded and replaced by a 1x1 bitmap, so the calling test goes on to its own
// checks. The streamed `b.error()` is evaluated only when the expectation fails, so it is not
// called on a result that holds a bitmap.
Bitmap render(std::string_view text, const TextStyle& s = style(), std::uint32_t width = 576) {
  auto b = raster().render(text, s, width);
  EXPECT_TRUE(b.has_value()) << b.error();
  return b ? std::move(*b) : *Bitmap::make(1, 1);
}

// The faces are borrowed for this call only. A test that wants to look up glyphs of the returned
// layout takes faces again from the same raster, so face indexes and glyph numbers still match.
Layout layout(std::string_view text, const TextStyle& s = style(), std::uint32_t width = 576) {
  const Faces f = raster().faces();
  auto l = lay_out(f, text, s, width);
  EXPECT_TRUE(l.has_value()) << l.error();
  return l ? std::move(*l) : Layout{};
}

// Bounding box of the black dots, with both ends included. The starting values lie outside any
// bitmap, so the first dot found sets all four edges without a special case: dots at x = 3 and x =
// 7 give left 3, right 7. Without dots the edges keep their starting values and mean nothing.
struct Ink {
  std::int64_t left = std::numeric_limits<std::int64_t>::max(), right = -1;
  std::int64_t top = std::numeric_limits<std::int64_t>::max(), bottom = -1;
  std::size_t dots = 0;
  bool empty() const { return dots == 0; }
};

Ink ink(const Bitmap& b) {
  Ink i;
  for (std::uint32_t y = 0; y < b.height(); ++y)
    for (std::uint32_t x = 0; x < b.width(); ++x)
      if (b.get(x, y)) {
        // The type is spelled out because the edge is 64-bit signed and x is 32-bit unsigned;
        // `std::min` cannot deduce one type from the two.
        i.left = std::min<std::int64_t>(i.left, x), i.right = std::max<std::int64_t>(i.right, x);
        i.top = std::min<std::int64_t>(i.top, y), i.bottom = std::max<std::int64_t>(i.bottom, y);
        ++i.dots;
      }
  return i;
}

// ---- checks ------------------------------------------------------------------

struct CheckCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char* name;
  float size, spacing;
  std::uint32_t width;
  std::size_t chars;
  const char* error;  // empty when accepted
};
// GoogleTest finds this overload by argument type and shows the case name instead of a dump of the
// struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class Checks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Checks, BoundsInOrder) {
  const CheckCase& c = GetParam();
  std::string text;
  // Every seventh character is a space. For 10000 characters that makes 1428 spaces and 8572
  // letters, 18572 bytes in all, so a limit that counted bytes would refuse the text.
  for (std::size_t i = 0; i < c.chars; ++i) text += (i % 7 == 6) ? " " : "م";  // two bytes a letter
  // The check is called on its own here, so an accepted case costs no rendering, even at 512 dots
  // or with 10000 characters.
  auto r = check_render_input(text, style(c.size, kAlignLeft, false, c.spacing), c.width);
  if (std::string_view(c.error).empty()) {
    EXPECT_TRUE(r.has_value()) << r.error();
  } else {
    // Stops the case here, since the lines below read an error that exists only after a refusal.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), error::validation(c.error));
    // A refused render draws nothing.
    EXPECT_EQ(raster().render(text, style(c.size, kAlignLeft, false, c.spacing), c.width).error(),
              error::validation(c.error));
  }
}

constexpr const char* kSize = "Text size must be 4 to 512 dots";
constexpr const char* kSpacing = "Line spacing must be 0.5 to 4";
constexpr const char* kWidth = "Invalid paper width";
constexpr const char* kLong = "Text is too long to render";
// Comparisons such as `<` and `>` are false for NaN, so a range test that only looks for values
// outside the limits would let it pass. The NaN cases require a refusal.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Limits are tried in pairs, the last accepted value and one just beyond it. The final three cases
// break several rules at once to fix the order size, spacing, width, length: SizeFirst has size 3,
// spacing 0, width 0 and 10001 characters, yet must report the size.
INSTANTIATE_TEST_SUITE_P(
    Input, Checks,
    ::testing::Values(CheckCase{"Size4", 4, 1, 576, 5, ""}, CheckCase{"Size512", 512, 1, 576, 5, ""},
                      CheckCase{"Size399", 3.99f, 1, 576, 5, kSize}, CheckCase{"Size5125", 512.5f, 1, 576, 5, kSize},
                      CheckCase{"SizeNaN", kNan, 1, 576, 5, kSize},
                      CheckCase{"Spacing05", 24, 0.5f, 576, 5, ""}, CheckCase{"Spacing4", 24, 4, 576, 5, ""},
                      CheckCase{"Spacing049", 24, 0.49f, 576, 5, kSpacing},
                      CheckCase{"Spacing401", 24, 4.01f, 576, 5, kSpacing},
                      CheckCase{"SpacingNaN", 24, kNan, 576, 5, kSpacing},
                      CheckCase{"Width1", 24, 1, 1, 5, ""}, CheckCase{"Width8192", 24, 1, 8192, 5, ""},
                      CheckCase{"Width0", 24, 1, 0, 5, kWidth}, CheckCase{"Width8193", 24, 1, 8193, 5, kWidth},
                      // Characters are counted, not bytes (10000 Arabic letters are about 20000 bytes).
                      CheckCase{"Chars10000", 24, 1, 576, 10000, ""},
                      CheckCase{"Chars10001", 24, 1, 576, 10001, kLong},
                      CheckCase{"SizeFirst", 3, 0, 0, 10001, kSize},
                      CheckCase{"SpacingBeforeWidth", 24, 0, 0, 10001, kSpacing},
                      CheckCase{"WidthBeforeLength", 24, 1, 0, 10001, kWidth}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextRaster, BoundaryValuesRender) {
  // The bitmap takes the width of the paper, not of the text: "ab" at 24 dots gives 1 column on
  // 1-dot paper and 8192 columns on the widest paper.
  EXPECT_EQ(render("a", style(4)).width(), 576u);
  EXPECT_EQ(render("a", style(512), 576).width(), 576u);
  EXPECT_EQ(render("ab", style(24), 1).width(), 1u);
  EXPECT_EQ(render("ab", style(24), 8192).width(), 8192u);
  EXPECT_GT(render("ab", style(24, 0, false, 4)).height(), render("ab", style(24, 0, false, 0.5f)).height());
}

// Faces lent out again after earlier renders (their shaping plans and
// outlines made) draw the same dots as faces parsed for the render alone,
// also when renders of different texts run at the same time.
TEST(TextRaster, ReusedFacesDrawTheSameDots) {
  const auto fonts = TextRaster::make(raster().fonts());
  ASSERT_TRUE(fonts);
  const std::vector<std::string> texts = {"Grilled chicken burger 12.50", "مرحبا بكم 45.00", "Café — 3 × 1,50",
                                          "ثلاثة 3 three"};
  // The reference path: it parses its own faces and passes the same object to layout and drawing,
  // because placed glyphs name a face by index. It uses EXPECT since an ASSERT returns without a
  // value, which a lambda returning a bitmap does not allow.
  auto fresh = [&](const std::string& text) {
    const Faces f(raster().fonts());
    auto l = lay_out(f, text, style(), 576);
    EXPECT_TRUE(l.has_value());
    auto b = draw(f, *l);
    EXPECT_TRUE(b.has_value());
    return std::move(*b);
  };
  // Later rounds repeat a text after the others have been rendered in between, so state left in a
  // face by another text would show up as different dots.
  for (int round = 0; round < 3; ++round)
    for (const std::string& text : texts) {
      auto b = fonts->render(text, style(), 576);
      ASSERT_TRUE(b.has_value()) << b.error();
      EXPECT_EQ(*b, fresh(text)) << text << " round " << round;
    }
  std::vector<std::thread> threads;
  // One counter per thread, sized before the threads start. Each thread writes only its own
  // element, so no lock is needed.
  std::vector<int> wrong(texts.size(), 0);
  for (std::size_t t = 0; t < texts.size(); ++t)
    threads.emplace_back([&, t] {
      const auto want = fonts->render(texts[t], style(), 576);
      for (int i = 0; i < 20; ++i)
        if (fonts->render(texts[t], style(), 576) != want) ++wrong[t];
    });
  // Joining comes before the counters are read, and it also keeps the variables captured by
  // reference alive for as long as a thread uses them.
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < texts.size(); ++t) EXPECT_EQ(wrong[t], 0) << texts[t];
}

TEST(TextRaster, TenThousandArabicCharacters) {
  std::string text;
  // Five letters and a space in turn, so the lines have places to break. The total is exactly the
  // largest accepted count; in bytes it is 18334.
  for (int i = 0; i < 10000; ++i) text += (i % 6 == 5) ? " " : "ب";
  ASSERT_EQ(utf8::count(text), 10000u);
  // The small size keeps this many lines inside the bitmap height limit that `TooTallForABitmap`
  // runs into.
  const Bitmap b = render(text, style(12));
  EXPECT_EQ(b.width(), 576u);
  EXPECT_GT(b.height(), 1000u);
  EXPECT_FALSE(ink(b).empty());
}

// ---- lines -------------------------------------------------------------------

TEST(TextRaster, EmptyTextIsOneBlankLine) {
  const Faces f = raster().faces();
  // With no glyph to take a height from, the line uses the metrics of the first face. The
  // descender is negative below the baseline, so subtracting it adds its depth.
  const FaceMetrics& m = f.metrics(0);
  const float s = f.scale(0, 24);
  const Bitmap b = render("", style(24), 300);
  EXPECT_EQ(b.width(), 300u);
  EXPECT_EQ(b.height(), static_cast<std::uint32_t>(std::ceil((m.ascender - m.descender) * s)));
  EXPECT_TRUE(ink(b).empty());
  // Even the smallest spacing keeps one dot.
  EXPECT_GE(render("", style(4, 0, false, 0.5f)).height(), 1u);
}

TEST(TextRaster, LineBreaksAndCarriageReturns) {
  // A newline at the end opens one more line without glyphs, and that line takes up height.
  // Carriage returns add nothing, neither before a newline nor on their own.
  const Layout two = layout("ab\n");
  ASSERT_EQ(two.lines.size(), 2u);
  EXPECT_TRUE(two.lines[1].glyphs.empty());
  EXPECT_EQ(render("ab\n").height(), render("ab").height() + render("").height());
  EXPECT_EQ(render("ab\r\n").height(), render("ab\n").height());
  EXPECT_EQ(render("ab\r\r"), render("ab"));
  const Layout three = layout("a\nb\nc");
  ASSERT_EQ(three.lines.size(), 3u);
  // Offsets count bytes of the whole text, newlines included: a, b and c stand at 0, 2 and 4.
  EXPECT_EQ(three.lines[2].text_start, 4u);
}

TEST(TextRaster, WordsFillLinesGreedily) {
  const Faces f = raster().faces();
  const float full = f.measure("aaa bbb", 24);
  // Rounding up gives the narrowest whole width that holds the text, and one dot less is certainly
  // too narrow: a measured 80.3 fits in 81 but not in 80.
  const auto fits = static_cast<std::uint32_t>(std::ceil(full));
  EXPECT_EQ(layout("aaa bbb", style(24, kAlignLeft), fits).lines.size(), 1u);
  const Layout wrapped = layout("aaa bbb", style(24, kAlignLeft), fits - 1);
  ASSERT_EQ(wrapped.lines.size(), 2u);
  // The first line carries the space; it does not count towards the width.
  EXPECT_EQ(wrapped.lines[0].text_start, 0u);
  // Three letters plus the space make 4 bytes, while the width checked next is that of the letters
  // alone.
  EXPECT_EQ(wrapped.lines[0].text_end, 4u);
  EXPECT_FLOAT_EQ(wrapped.lines[0].width, f.measure("aaa", 24));
  EXPECT_EQ(wrapped.lines[1].text_start, 4u);
}

TEST(TextRaster, TrailingSpacesNeverCount) {
  // Right and centre alignment reveal a counted space, because it would push the ink to the left.
  // Whole bitmaps are compared, so a shift of one dot fails.
  EXPECT_EQ(render("Total    ", style(24, kAlignRight)), render("Total", style(24, kAlignRight)));
  EXPECT_EQ(render("Total    ", style(24, kAlignCenter)), render("Total", style(24, kAlignCenter)));
  EXPECT_EQ(layout("Total    ").lines[0].width, layout("Total").lines[0].width);
}

TEST(TextRaster, LeadingSpacesStayOnTheFirstLine) {
  const Layout l = layout("   abc def", style(24, kAlignLeft), 100);
  // The three spaces have glyphs of their own, which is why "a" is found at index 3 below.
  ASSERT_GE(l.lines.size(), 1u);
  EXPECT_EQ(l.lines[0].text_start, 0u);
  EXPECT_GT(l.lines[0].glyphs[3].x, 10.0f);  // "a" after three spaces
  EXPECT_GT(ink(render("   abc", style(24, kAlignLeft))).left, ink(render("abc", style(24, kAlignLeft))).left + 10);
}

TEST(TextRaster, AlignmentByDirection) {
  const Ink arabic = ink(render("فاتورة ضريبية"));
  // The last column is 575, so this allows up to 5 blank dots beside the last letter's ink.
  EXPECT_GE(arabic.right, 570);
  const Ink latin = ink(render("Tax invoice"));
  EXPECT_LE(latin.left, 4);
  // A mixed text follows the first strong character of its piece, and every
  // line wrapped from it aligns alike.
  const Layout mixed = layout("فاتورة Tax invoice for the table by the window فاتورة", style(), 200);
  ASSERT_GE(mixed.lines.size(), 3u);
  // Direction belongs to the text before wrapping. A middle line holding only Latin words
  // therefore still counts as right to left and ends at the right edge.
  for (const Line& line : mixed.lines) {
    EXPECT_TRUE(line.rtl);
    EXPECT_NEAR(line_left(line, mixed) + line.width, 200.0f, 0.01f);
  }
  const Layout latin_first = layout("Tax فاتورة", style(), 200);
  EXPECT_FALSE(latin_first.lines[0].rtl);
  EXPECT_EQ(line_left(latin_first.lines[0], latin_first), 0.0f);
}

TEST(TextRaster, ExplicitAlignment) {
  const Layout l = layout("abc", style(24, kAlignCenter), 300);
  EXPECT_FLOAT_EQ(line_left(l.lines[0], l), (300 - l.lines[0].width) / 2);
  const Layout r = layout("abc", style(24, kAlignRight), 300);
  EXPECT_FLOAT_EQ(line_left(r.lines[0], r), 300 - r.lines[0].width);
  const Layout other = layout("abc", style(24, 7), 300);  // any other value acts as right
  EXPECT_FLOAT_EQ(line_left(other.lines[0], other), 300 - other.lines[0].width);
  // An over-wide line starts at the left edge, whatever the alignment.
  const Layout wide = layout("W", style(200, kAlignRight), 50);
  EXPECT_EQ(line_left(wide.lines[0], wide), 0.0f);
}

TEST(TextRaster, ArabicWithNumbersAndLatinInside) {
  const std::string text = "سعر 125 SAR";
  const Layout l = layout(text);
  ASSERT_EQ(l.lines.size(), 1u);
  const Line& line = l.lines[0];
  EXPECT_TRUE(line.rtl);
  const Faces f = raster().faces();
  // Finds a character by the glyph its face maps it to directly and returns the first match. That
  // suits characters that occur once and that shaping leaves alone, such as these digits and
  // capitals. Joined Arabic letters have other glyphs and cannot be found this way.
  auto x_of = [&](std::size_t face, char32_t c) {
    const std::uint32_t g = *f.glyph_for(face, c);
    for (const PlacedGlyph& p : line.glyphs)
      if (p.face == face && p.glyph == g) return p.x;
    ADD_FAILURE() << "no glyph for U+" << std::hex << std::uint32_t(c);
    return -1.0f;
  };
  // Left to right on paper: SAR, 125 (digits stay in the Arabic face), then the word.
  EXPECT_LT(x_of(1, U'S'), x_of(1, U'A'));
  EXPECT_LT(x_of(1, U'A'), x_of(1, U'R'));
  EXPECT_LT(x_of(1, U'R'), x_of(0, U'1'));
  EXPECT_LT(x_of(0, U'1'), x_of(0, U'2'));
  EXPECT_LT(x_of(0, U'2'), x_of(0, U'5'));
  // The word's three letters sit right of the digits, joined: none is in
  // its isolated form.
  std::vector<PlacedGlyph> letters;
  // Keeps glyphs of the Arabic face to the right of the last digit. The outline test drops the
  // space, which has nothing to draw.
  for (const PlacedGlyph& p : line.glyphs)
    if (p.face == 0 && p.x > x_of(0, U'5') && f.outline(0, p.glyph)) letters.push_back(p);
  ASSERT_EQ(letters.size(), 3u);
  for (char32_t c : {U'س', U'ع', U'ر'}) {
    const std::uint32_t isolated = *f.glyph_for(0, c);
    for (const PlacedGlyph& p : letters) EXPECT_NE(p.glyph, isolated);
  }
}

TEST(TextRaster, BoldWidensByOneDot) {
  const Bitmap plain = render("Bill 0042", style(24, kAlignLeft));
  const Bitmap bold = render("Bill 0042", style(24, kAlignLeft, true));
  ASSERT_EQ(plain.height(), bold.height());
  std::size_t more = 0;
  for (std::uint32_t y = 0; y < plain.height(); ++y)
    for (std::uint32_t x = 0; x < plain.width(); ++x) {
      // Bold is the plain picture combined with itself moved one dot to the right: a stroke on
      // columns 10 to 12 covers 10 to 13. The signed cast makes x = 0 look at column -1 instead of
      // wrapping round to 4294967295.
      const bool expect = plain.get(x, y) || plain.get(static_cast<std::int64_t>(x) - 1, y);
      EXPECT_EQ(bold.get(x, y), expect) << x << "," << y;
      more += bold.get(x, y) && !plain.get(x, y);
    }
  // Two blank bitmaps would satisfy every comparison above, so a minimum of added dots is required
  // too.
  EXPECT_GT(more, 20u);
}

TEST(TextRaster, BoldMayWrap) {
  const Faces f = raster().faces();
  const auto fits = static_cast<std::uint32_t>(std::ceil(f.measure("ab cd", 24)));
  EXPECT_EQ(layout("ab cd", style(24, kAlignLeft), fits).lines.size(), 1u);
  const Layout bold = layout("ab cd", style(24, kAlignLeft, true), fits);
  // Bold keeps one dot of the paper free for the added column. The text that just fitted is now
  // too wide and breaks at its space.
  EXPECT_EQ(bold.avail, static_cast<float>(fits) - 1);
  EXPECT_EQ(bold.lines.size(), 2u);
}

TEST(TextRaster, LongWordsBreakBetweenCharacters) {
  const std::string word = "abcdefghijklmnopqrstuvwxyz";
  const Faces f = raster().faces();
  const Layout l = layout(word, style(24, kAlignLeft), 100);
  ASSERT_GT(l.lines.size(), 2u);
  std::size_t covered = 0;
  for (std::size_t i = 0; i < l.lines.size(); ++i) {
    const Line& line = l.lines[i];
    // Each line has to start where the previous one ended, so no character is lost or repeated;
    // the check after the loop confirms that the last line reaches the end.
    EXPECT_EQ(line.text_start, covered);
    covered = line.text_end;
    EXPECT_LE(line.width, 100.0f);
    EXPECT_GE(line.text_end - line.text_start, 1u);
    // The last line holds whatever is left over, so only the lines before it must be full. The
    // letters are one byte each, which makes adding 1 to the length add one character.
    if (i + 1 < l.lines.size()) {  // as many characters as fit
      EXPECT_GT(f.measure(word.substr(line.text_start, line.text_end - line.text_start + 1), 24), 100.0f);
    }
  }
  EXPECT_EQ(covered, word.size());
  // A single glyph wider than the paper still gets a line of its own.
  const Layout wide = layout("WWW", style(200, kAlignLeft), 50);
  ASSERT_EQ(wide.lines.size(), 3u);
  for (const Line& line : wide.lines) EXPECT_EQ(line.glyphs.size(), 1u);
  EXPECT_EQ(render("WWW", style(200, kAlignLeft), 50).width(), 50u);
}

TEST(TextRaster, BreaksNeverSplitALetterFromItsMark) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "e\u0301";  // e and a combining acute accent
  const Layout l = layout(text, style(24, kAlignLeft), 60);
  ASSERT_GT(l.lines.size(), 3u);
  for (const Line& line : l.lines) {
    EXPECT_EQ(text[line.text_start], 'e') << line.text_start;
    // The letter takes one byte and the accent two, so whole pairs give lengths divisible by 3.
    EXPECT_EQ((line.text_end - line.text_start) % 3, 0u);
  }
}

TEST(TextRaster, LineSpacingSplitsTheExtraEvenly) {
  const Bitmap single = render("Ab", style(24, kAlignLeft, false, 1));
  const Bitmap twice = render("Ab", style(24, kAlignLeft, false, 2));
  const Layout l = layout("Ab");
  // Taking h as 30 dots, double spacing gives a height of 60 and moves the ink down by 15, half of
  // the extra. The ink itself keeps its height. The tolerance of one dot covers rounding to whole
  // dots.
  const float h = l.lines[0].ascent + l.lines[0].descent;
  EXPECT_EQ(single.height(), static_cast<std::uint32_t>(std::ceil(h)));
  EXPECT_EQ(twice.height(), static_cast<std::uint32_t>(std::ceil(2 * h)));
  const Ink a = ink(single), b = ink(twice);
  EXPECT_NEAR(static_cast<double>(b.top - a.top), h / 2, 1.0);
  EXPECT_NEAR(static_cast<double>(b.bottom - b.top), static_cast<double>(a.bottom - a.top), 1.0);
}

TEST(TextRaster, TooTallForABitmap) {
  std::string text;
  // This is only 300 characters and passes the input limits. About 64 dots for each of 150 lines
  // comes to some 9600, beyond the 8192 a bitmap may have, so the refusal comes from the bitmap
  // size.
  for (int i = 0; i < 150; ++i) text += "x\n";
  auto r = raster().render(text, style(64), 576);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Validation);
  // The height in the message depends on the font's metrics, so only the text around it is
  // compared.
  EXPECT_TRUE(r.error().message.starts_with("Image size 576x")) << r.error();
  EXPECT_TRUE(r.error().message.ends_with(" is out of range (1 to 8192 dots)")) << r.error();
}

// ---- bad input -----------------------------------------------------------------

TEST(TextRaster, AnyUnicodeRendersOrIsRefused) {
  std::string mixed;
  const char* parts[] = {"Total ", "الإجمالي ", "12.50 ", "Ж ", "\u0301\u0301", "\u200D", "\u202E", "\u2067",
                         "€ ", "\U0001F600", "\u4E00", " \t", "\uFEFF", "\u0640\u0640", "ﷺ", "\u061C"};
  // Stops at 9980 characters or just above. The longest part has 9 characters, so the result has
  // at most 9988 and stays under the length limit.
  for (int i = 0; utf8::count(mixed) < 10000 - 20; ++i) mixed += parts[i % std::size(parts)];
  // The text with a NUL byte passes its length of 12, since otherwise the string would end at that
  // byte.
  const std::vector<std::string> inputs = {
      "\xed\xa0\x80 unpaired high surrogate",  // as bytes: ill-formed UTF-8
      "tail \xed\xbf\xbf",
      "\x80\x80\xbf lone continuation bytes",
      "cut \xe2\x82",
      std::string("nul \0 inside", 12),
      "\u0301\u0308\u0327 marks before any letter",
      "\u202E\u202D\u202C\u2066\u2069\u2068 direction controls only",
      "\u200C\u200D\uFE0F\u25CC",
      "\uFFFF\U0010FFFF\U000E0001",
      "\r\r\r\n\n\n",
      std::string(500, ' '),
      std::string(3000, '\n'),
      mixed,
  };
  for (const std::string& text : inputs) {
    for (const TextStyle& s : {style(24), style(4, kAlignCenter, true, 0.5f), style(120, 3, false, 4)}) {
      auto r = raster().render(text, s, 384);
      // Both outcomes are accepted, because some inputs are too tall in the larger style: 3000
      // newlines make 3001 lines. What is required is a full-width bitmap or a validation error,
      // nothing else.
      if (r) {
        EXPECT_EQ(r->width(), 384u);
      } else {
        EXPECT_EQ(r.error().kind, ErrorKind::Validation) << r.error();
      }
    }
  }
}

TEST(TextRaster, SameDotsEveryTimeAndOnEveryThread) {
  const std::string text = "فاتورة ضريبية مبسطة — Simplified Tax Invoice 97.00";
  const Bitmap once = render(text, style(28, kAlignCenter), 384);
  std::vector<Bitmap> results(4, *Bitmap::make(1, 1));
  {
    // `std::jthread` joins when it is destroyed, so the inner block ends only after each thread
    // has stored its own element, and the comparison below reads finished results.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
      threads.emplace_back([&, i] { results[i] = *raster().render(text, style(28, kAlignCenter), 384); });
  }
  for (const Bitmap& b : results) EXPECT_EQ(b, once);
}

TEST(TextRaster, NeedsAFont) { EXPECT_FALSE(TextRaster::make({}).has_value()); }

TEST(Font, RefusesWhatIsNotAFont) {
  EXPECT_EQ(Font::from_bytes("not a font").error(), error::validation("The font data is not a usable OpenType font"));
  EXPECT_EQ(Font::from_bytes("").error().kind, ErrorKind::Validation);
  auto missing = Font::load("/nonexistent/font.ttf");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message.starts_with("io error: /nonexistent/font.ttf")) << missing.error();
  // A real font with a face index it does not have.
  const Font& f = raster().fonts()[0];
  // The same bytes are accepted with index 0 on the next line, so it is the index that causes this
  // refusal.
  EXPECT_FALSE(Font::from_bytes(std::string(f.bytes()), 3).has_value());
  EXPECT_TRUE(Font::from_bytes(std::string(f.bytes()), 0).has_value());
}

}  // namespace
}  // namespace pos_core::text_raster
