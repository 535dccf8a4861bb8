/*
 * Checks the ESC/POS builder and its bitmaps byte for byte. A test makes a job from the 80 preset
 * or a changed copy of it, runs operations, and compares the bytes they appended with sequences
 * spelled out as hex text. State that outlives one operation, such as the selected code page and
 * the width factor, is tested by running several operations on the same job. Text and column
 * layouts are tables of cases; the image tests read the band headers back out of the buffer.
 */
#include "pos_core/escpos/builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pos_core::escpos {
namespace {

// "1B 40" as bytes.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    // `substr` stops at the end of the text, so a lone last digit would be read as a whole byte;
    // write two digits for each byte.
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Pass only profiles that `make` accepts: EXPECT_TRUE records a refusal but does not stop, and the
// return needs a job to move out.
EscPos job_for(PrinterProfile p = preset_80()) {
  auto job = EscPos::make(std::move(p));
  EXPECT_TRUE(job.has_value());
  return std::move(*job);
}

// The bytes an operation appends.
template <class F>
Bytes appended(EscPos& job, F&& op) {
  // A count is kept rather than an iterator, because `op` grows the buffer and a reallocation
  // would invalidate iterators.
  const std::size_t before = job.bytes().size();
  op(job);
  return Bytes(job.bytes().begin() + static_cast<std::ptrdiff_t>(before), job.bytes().end());
}

TEST(EscPos, StartsWithInitialise) {
  EscPos job = job_for();
  EXPECT_EQ(job.bytes(), hex("1B 40"));
  EXPECT_FALSE(job.slot().has_value());
  EXPECT_EQ(job.current_align(), Align::Left);
  EXPECT_EQ(job.width_factor(), 1);
}

TEST(EscPos, RefusesAnInvalidProfile) {
  PrinterProfile p = preset_80();
  // 580 is 72 * 8 + 4, so it is within the limit of 2048 but not whole bytes.
  p.dots = 580;
  auto job = EscPos::make(p);
  ASSERT_FALSE(job.has_value());
  EXPECT_EQ(job.error(), error::validation("Printer dots per line must be a multiple of 8 up to 2048"));
}

// Each case runs on a fresh job, while the lines within a case share one, so a page selected by
// one line is still selected for the next.
struct LineCase {
  const char* name;
  std::vector<std::string> lines;  // printed in order right after EscPos::make
  const char* bytes;               // what follows 1B 40
};
// GoogleTest finds this overload by its name and shows the case name in messages instead of the
// raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineBytes : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineBytes, EncodeAsExpected) {
  EscPos job = job_for();
  for (const std::string& l : GetParam().lines) ASSERT_TRUE(job.line(l).has_value()) << l;
  // The first two bytes are the ESC @ checked above, so the cases leave them out.
  EXPECT_EQ(Bytes(job.bytes().begin() + 2, job.bytes().end()), hex(GetParam().bytes));
}

// The byte after 1B 74 is the profile's number for a page: 00 for cp437, 13 for cp858, 11 for
// cp866. In SelectedPageIsTriedFirst the € selects cp858, which also holds é at 82, so no switch
// back to cp437 follows although that page is earlier in the list. In ControlsVanish the literal
// is split after \x7f because the b would otherwise be read as another hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Examples, LineBytes,
    ::testing::Values(
        LineCase{"Empty", {""}, "0A"},
        // À is first found in cp858 (19), which holds every later character too.
        LineCase{"OneSwitchForWesternText", {"Àé Çñ Üö £ € ¥"},
                 "1B 74 13 B7 82 20 80 A4 20 9A 94 20 9C 20 D5 20 BE 0A"},
        // Even the page a printer starts with is selected for the first upper character.
        LineCase{"FirstUpperCharacterSelects", {"é"}, "1B 74 00 82 0A"},
        LineCase{"SelectionCarriesOver", {"é", "é"}, "1B 74 00 82 0A 82 0A"},
        LineCase{"AsciiNeverSwitches", {"Total 12.50", "Thank you!"},
                 "54 6F 74 61 6C 20 31 32 2E 35 30 0A 54 68 61 6E 6B 20 79 6F 75 21 0A"},
        LineCase{"SelectedPageIsTriedFirst", {"€", "é"}, "1B 74 13 D5 0A 82 0A"},
        // The search starts at the top of the list, not after the selected
        // page: ╒ is in cp437 and cp866 but not in cp858.
        LineCase{"SearchStartsAtTheTop", {"€", "╒"}, "1B 74 13 D5 0A 1B 74 00 D5 0A"},
        LineCase{"CyrillicGoesToCp866", {"Ж"}, "1B 74 11 86 0A"},
        LineCase{"TabIsASpace", {"a\tb"}, "61 20 62 0A"},
        LineCase{"ControlsVanish", {"a\x01\x1b\x7f" "b\u0085c"}, "61 62 63 0A"},
        LineCase{"NewlineBreaksTheLine", {"a\nb"}, "61 0A 62 0A"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EscPos, UnprintableCharacterAppendsNothing) {
  EscPos job = job_for();
  // Selects cp437 first, so that the checks below can tell a kept selection from none.
  ASSERT_TRUE(job.line("é").has_value());
  const Bytes before = job.bytes();
  // "Total " could be encoded before the first Arabic letter is met; the unchanged buffer shows
  // that a refused line leaves not even its printable start behind.
  auto r = job.line("Total مرحبا");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), error::validation("The printer cannot print \"م\" as text; print it as an image"));
  EXPECT_EQ(job.bytes(), before);
  EXPECT_EQ(job.slot(), std::optional<std::size_t>(0));
  EXPECT_FALSE(job.can_print_text("مرحبا"));
  // À is not in the selected cp437, so printing this would switch pages; asking must do so neither
  // in the buffer nor in the slot.
  EXPECT_TRUE(job.can_print_text("Àé\nÇñ"));
  EXPECT_EQ(job.bytes(), before);  // asking changes nothing
}

TEST(EscPos, IllFormedUtf8IsUnprintable) {
  EscPos job = job_for();
  // ED A0 80 would be U+D800, which UTF-8 does not allow, so the message names the replacement
  // character.
  auto r = job.line("ab\xed\xa0\x80");  // an encoded surrogate
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "The printer cannot print \"\uFFFD\" as text; print it as an image");
}

TEST(EscPos, EmptyCodepageListPrintsOnlyAscii) {
  PrinterProfile p = preset_80();
  // ASCII needs no page and still prints; é has no page left to be searched in.
  p.codepages.clear();
  EscPos job = job_for(p);
  EXPECT_TRUE(job.line("plain").has_value());
  EXPECT_FALSE(job.line("é").has_value());
}

struct ColumnsCase {
  const char* name;
  std::string left, right;
  std::string line;  // the text of the line, without its LF
};
void PrintTo(const ColumnsCase& c, std::ostream* os) { *os << c.name; }

class Columns : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(Columns, FillTheLine) {
  EscPos job = job_for();  // 48 characters
  // ASSERT_TRUE in the lambda leaves only the lambda. After a refusal nothing has been appended,
  // so the comparison below fails as well.
  const Bytes got = appended(job, [&](EscPos& j) { ASSERT_TRUE(j.columns(GetParam().left, GetParam().right)); });
  std::string expect = GetParam().line + "\n";
  EXPECT_EQ(std::string(got.begin(), got.end()), expect);
}

// The widths follow from W = 48. When both texts fit, the gap is the rest: 48 - 5 - 5 = 38 spaces.
// Otherwise the left text is cut to W less the right text and one space: 48 - 5 - 1 = 42, 48 - 10
// - 1 = 37 and 48 - 2 - 1 = 45. A right text of 50 is cut to 48 and leaves no room for the left.
INSTANTIATE_TEST_SUITE_P(
    Examples, Columns,
    ::testing::Values(
        ColumnsCase{"BothFit", "Bread", "12.50", "Bread" + std::string(38, ' ') + "12.50"},
        ColumnsCase{"LongLeftGivesWay", std::string(50, 'x'), "12.50", std::string(42, 'x') + " 12.50"},
        ColumnsCase{"EmptyLeftEndsAtTheMargin", "", "12.50", std::string(43, ' ') + "12.50"},
        ColumnsCase{"RightKeptWhole", std::string(40, 'x'), "1234567890",
                    std::string(37, 'x') + " 1234567890"},
        ColumnsCase{"RightCutOnlyBeyondTheLine", "a", std::string(50, '9'), std::string(48, '9')},
        ColumnsCase{"NewlinesVanish", "a\nb", "c\nd", "ab" + std::string(44, ' ') + "cd"},
        ColumnsCase{"LeftOfWMinusOne", std::string(47, 'x'), "99", std::string(45, 'x') + " 99"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EscPos, ColumnsCountCharactersNotBytes) {
  EscPos job = job_for();
  // In UTF-8 these texts take 6 and 4 bytes, so padding by bytes would give 38 spaces instead of
  // 41.
  const Bytes got = appended(job, [](EscPos& j) { ASSERT_TRUE(j.columns("Crème", "€5")); });
  // 5 + 41 spaces + 2 characters; è selects cp437, € then cp858.
  Bytes expect = hex("43 72 1B 74 00 8A 6D 65");
  // Spaces are ASCII and need no switch, so cp858 is selected only after them, right before the €.
  expect.insert(expect.end(), 41, 0x20);
  for (std::uint8_t b : hex("1B 74 13 D5 35 0A")) expect.push_back(b);
  EXPECT_EQ(got, expect);
}

TEST(EscPos, SizeHalvesTheLineWidth) {
  EscPos job = job_for();
  EXPECT_EQ(appended(job, [](EscPos& j) { j.size(2); }), hex("1D 21 11"));
  EXPECT_EQ(job.line_width(), 24u);
  Bytes rule = appended(job, [](EscPos& j) { ASSERT_TRUE(j.rule()); });
  Bytes hyphens(24, 0x2D);
  hyphens.push_back(0x0A);
  EXPECT_EQ(rule, hyphens);
  const Bytes cols = appended(job, [](EscPos& j) { ASSERT_TRUE(j.columns("a", "b")); });
  // 24 characters and the line feed.
  EXPECT_EQ(cols.size(), 25u);
  // Width factor 1 still means double height here, hence 01 and not the 00 that `normal` sends;
  // the line is 48 wide again all the same.
  EXPECT_EQ(appended(job, [](EscPos& j) { j.size(1); }), hex("1D 21 01"));
  EXPECT_EQ(job.line_width(), 48u);
  EXPECT_EQ(appended(job, [](EscPos& j) { j.size(2); j.normal(); }), hex("1D 21 11 1D 21 00 1B 45 00 1B 2D 00 1B 61 00"));
  EXPECT_EQ(job.line_width(), 48u);
  EXPECT_EQ(appended(job, [](EscPos& j) { ASSERT_TRUE(j.rule()); }).size(), 49u);
}

TEST(EscPos, WidthFactorsOutsideOneAndTwo) {
  // 0 would leave no line width and a wrong GS ! byte; it counts as 1, and
  // anything above 2 as 2.
  EscPos job = job_for();
  EXPECT_EQ(appended(job, [](EscPos& j) { j.size(0); }), hex("1D 21 01"));
  EXPECT_EQ(job.line_width(), 48u);
  EXPECT_EQ(appended(job, [](EscPos& j) { j.size(5); }), hex("1D 21 11"));
  EXPECT_EQ(job.line_width(), 24u);
}

TEST(EscPos, NarrowProfileKeepsOneColumn) {
  PrinterProfile p = preset_80();
  p.chars = 1;
  EscPos job = job_for(p);
  // Half of one character is 0 in whole numbers; the lower bound of 1 keeps `rule` printing a
  // hyphen.
  job.size(2);
  EXPECT_EQ(job.line_width(), 1u);
  EXPECT_EQ(appended(job, [](EscPos& j) { ASSERT_TRUE(j.rule()); }), hex("2D 0A"));
}

TEST(EscPos, NormalKeepsTheCodepage) {
  EscPos job = job_for();
  ASSERT_TRUE(job.line("é"));
  job.align(Align::Right);
  job.normal();
  EXPECT_EQ(job.current_align(), Align::Left);
  EXPECT_EQ(job.slot(), std::optional<std::size_t>(0));
  // No 1B 74 00 comes before the 82: `normal` left cp437 selected, so a new selection would be
  // wasted.
  EXPECT_EQ(appended(job, [](EscPos& j) { ASSERT_TRUE(j.line("é")); }), hex("82 0A"));
}

TEST(EscPos, SimpleCommands) {
  EscPos job = job_for();
  EXPECT_EQ(appended(job, [](EscPos& j) { j.align(Align::Center); }), hex("1B 61 01"));
  EXPECT_EQ(appended(job, [](EscPos& j) { j.align(Align::Right); }), hex("1B 61 02"));
  EXPECT_EQ(appended(job, [](EscPos& j) { j.bold(true); }), hex("1B 45 01"));
  EXPECT_EQ(appended(job, [](EscPos& j) { j.bold(false); }), hex("1B 45 00"));
  EXPECT_EQ(appended(job, [](EscPos& j) { j.size(1); }), hex("1D 21 01"));
  EXPECT_EQ(appended(job, [](EscPos& j) { j.feed(3); }), hex("1B 64 03"));
  EXPECT_EQ(appended(job, [](EscPos& j) { j.cut(); }), hex("1B 64 04 1D 56 01"));
  EXPECT_EQ(appended(job, [](EscPos& j) { j.raw(hex("1B 70 00 19 FA")); }), hex("1B 70 00 19 FA"));
  PrinterProfile p = preset_80();
  p.cut_feed_lines = 0;
  EscPos no_feed = job_for(p);
  // A feed of zero lines is still sent, so the cut has the same five bytes for any profile.
  EXPECT_EQ(appended(no_feed, [](EscPos& j) { j.cut(); }), hex("1B 64 00 1D 56 01"));
}

// ---- images ------------------------------------------------------------------

Bitmap filled(std::uint32_t w, std::uint32_t h) {
  // The diagonal pattern makes neighbouring rows differ, so band data taken one row off would not
  // match.
  Bitmap b = *Bitmap::make(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if ((x + y) % 3 == 0) b.set(x, y);
  return b;
}

TEST(EscPosImage, BandsOfTheProfileHeight) {
  EscPos job = job_for();
  const Bitmap b = filled(20, 300);  // 3 bytes a row
  const Bytes got = appended(job, [&](EscPos& j) { ASSERT_TRUE(j.image(b)); });
  std::size_t at = 0;
  // 300 rows split into 128 + 128 + 44. Each band has an 8-byte header, with the row width in
  // bytes and then the row count, both low byte first, so the bands end at 392, 784 and 924.
  for (std::uint32_t rows : {128u, 128u, 44u}) {
    ASSERT_GE(got.size(), at + 8);
    EXPECT_EQ(Bytes(got.begin() + at, got.begin() + at + 8),
              (Bytes{0x1D, 0x76, 0x30, 0x00, 0x03, 0x00, static_cast<std::uint8_t>(rows), 0x00}));
    at += 8 + 3 * rows;
  }
  EXPECT_EQ(at, got.size());
  // The band rows are the bitmap's rows unchanged.
  EXPECT_EQ(Bytes(got.begin() + 8, got.begin() + 8 + 3 * 128), Bytes(b.data().begin(), b.data().begin() + 3 * 128));
}

TEST(EscPosImage, WidthLimits) {
  EscPos job = job_for();
  EXPECT_TRUE(job.image(filled(576, 2)).has_value());
  // Taken after the accepted image of exactly 576 dots, so the final comparison covers both
  // refusals.
  const Bytes before = job.bytes();
  auto wide = job.image(filled(577, 2));
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error(), error::validation("Image is 577 dots wide; this printer prints 576"));
  auto wide_aligned = job.image_aligned(filled(577, 2), Align::Center);
  ASSERT_FALSE(wide_aligned.has_value());
  EXPECT_EQ(wide_aligned.error(), error::validation("Image is 577 dots wide; the paper takes 576"));
  EXPECT_EQ(job.bytes(), before);
}

// The first black column of the canvas sent by image_aligned.
std::uint32_t first_black_x(const Bytes& bands) {
  // Reads the width from the first band's header, then only the first row after it. The highest
  // bit of a byte is its leftmost dot; a blank row gives UINT32_MAX.
  const std::uint32_t row_bytes = bands[4] | (bands[5] << 8);
  for (std::uint32_t x = 0; x < row_bytes * 8; ++x)
    if (bands[8 + x / 8] & (0x80 >> (x % 8))) return x;
  return UINT32_MAX;
}

TEST(EscPosImage, AlignedOnAPaperWideCanvas) {
  Bitmap b = *Bitmap::make(200, 1);
  b.set(0, 0);
  b.set(199, 0);
  struct Case {
    Align a;
    std::uint32_t x;
  };
  // The spare width is 576 - 200 = 376 dots: none of it goes before a left image, half (188)
  // before a centred one and all before a right one.
  for (const Case& c : {Case{Align::Left, 0}, Case{Align::Center, 188}, Case{Align::Right, 376}}) {
    EscPos job = job_for();
    const Bytes got = appended(job, [&](EscPos& j) { ASSERT_TRUE(j.image_aligned(b, c.a)); });
    EXPECT_EQ(got[4], 72);  // 576 dots
    EXPECT_EQ(first_black_x(got), c.x);
  }
  Bitmap almost = *Bitmap::make(575, 1);
  almost.set(0, 0);
  EscPos job = job_for();
  // One spare dot halves to 0, so the image starts at the left edge.
  EXPECT_EQ(first_black_x(appended(job, [&](EscPos& j) { ASSERT_TRUE(j.image_aligned(almost, Align::Center)); })), 0u);
}

TEST(Bitmap, SizeLimits) {
  // The "0x10" in the message is width 0 by height 10, not a hex number.
  EXPECT_EQ(Bitmap::make(0, 10).error(), error::validation("Image size 0x10 is out of range (1 to 8192 dots)"));
  EXPECT_EQ(Bitmap::make(8193, 1).error(), error::validation("Image size 8193x1 is out of range (1 to 8192 dots)"));
  EXPECT_EQ(Bitmap::make(1, 8193).error().message, "Image size 1x8193 is out of range (1 to 8192 dots)");
  auto big = Bitmap::make(8192, 8192);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->data().size(), 1024u * 8192u);
}

TEST(Bitmap, DotsAndRowPadding) {
  Bitmap b = *Bitmap::make(10, 2);
  EXPECT_EQ(b.row_bytes(), 2u);
  b.set(0, 0);
  b.set(9, 1);
  // Dot 10 falls in the unused bits of the row's second byte, so checking byte bounds alone would
  // let it through and turn the last byte from 40 into 60.
  b.set(10, 1);   // past the width: ignored
  b.set(-1, 0);
  b.set(0, 2);
  EXPECT_TRUE(b.get(0, 0));
  EXPECT_TRUE(b.get(9, 1));
  EXPECT_FALSE(b.get(10, 1));
  EXPECT_FALSE(b.get(-1, 0));
  // Dot 9 is the second bit of its row's second byte: 80 shifted right by 1 is 40.
  EXPECT_EQ(b.data(), (Bytes{0x80, 0x00, 0x00, 0x40}));
}

}  // namespace
}  // namespace pos_core::escpos
