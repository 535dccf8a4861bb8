/*
 * Pins down the number rules of the money functions, mostly with tables of input, precision and
 * expected text. Amounts start as text through dec, pass through the function under test and are
 * compared as text, so the scale is checked as well as the value. The parsing tests also fix the
 * exact failure messages, and the display tests build a CurrencyView through view and vary its
 * pattern, precision and label.
 */
#include "pos_core/base/money.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace pos_core {
namespace {

// Dereferences the result without a check, so it must be given text that from_text can read.
Decimal dec(std::string_view text) { return *Decimal::from_text(text); }

TEST(MoneyRound, HalfToEvenWithoutNegativeZero) {
  // 2.345 and 2.355 are both midpoints and go to the even digits 4 and 6. 1.5 at 2 keeps its
  // single decimal, since round does not pad as fmt does.
  const struct {
    std::string_view value;
    std::uint32_t dp;
    std::string_view expected;
  } cases[] = {
      {"2.345", 2, "2.34"}, {"2.355", 2, "2.36"}, {"2.5", 0, "2"},      {"3.5", 0, "4"},
      {"1.5", 2, "1.5"},    {"-0.001", 2, "0.00"}, {"-0.004", 2, "0.00"}, {"-0.006", 2, "-0.01"},
      {"10.125", 3, "10.125"}, {"40.5", 0, "40"}, {"1.305", 2, "1.30"},   {"0.015", 2, "0.02"},
  };
  for (const auto& c : cases) {
    const Decimal r = money::round(dec(c.value), c.dp);
    EXPECT_EQ(r.to_string(), c.expected) << c.value;
    // The text alone might hide a sign on a zero, so the sign is tested on the value itself.
    EXPECT_FALSE(r.is_negative() && r.is_zero());
  }
  EXPECT_TRUE(money::round(dec("-0.001"), 2).is_zero());
  EXPECT_FALSE(money::round(dec("-0.001"), 2).is_negative());
}

TEST(MoneyFmt, ExactlyDpPlaces) {
  // 9876.5 and 9877.5 at 0 round to the even neighbours 9876 and 9878. The last two rows check
  // that padding happens in the text: neither a 29-digit number nor 30 places has to fit the
  // decimal's own scale.
  const struct {
    std::string_view value;
    std::uint32_t dp;
    std::string_view expected;
  } cases[] = {
      {"2.5", 2, "2.50"},     {"-0.004", 2, "0.00"},   {"-0.001", 2, "0.00"}, {"9876.5", 0, "9876"},
      {"9877.5", 0, "9878"},  {"12", 3, "12.000"},     {"-12.345", 2, "-12.34"}, {"0", 0, "0"},
      {"0.1", 6, "0.100000"}, {"79228162514264337593543950335", 2, "79228162514264337593543950335.00"},
      {"1.5", 30, "1.500000000000000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(money::fmt(dec(c.value), c.dp), c.expected) << c.value;
}

TEST(MoneyFmtMinor, MinorUnitsAtAPrecision) {
  EXPECT_EQ(money::fmt_minor(-1250, 2), "-12.50");
  EXPECT_EQ(money::fmt_minor(5, 0), "5");
  EXPECT_EQ(money::fmt_minor(5, 3), "0.005");
  EXPECT_EQ(money::fmt_minor(0, 2), "0.00");
  // The smallest 64-bit value has no positive counterpart in its own type, so this row guards the
  // way the sign is handled.
  EXPECT_EQ(money::fmt_minor(std::numeric_limits<std::int64_t>::min(), 2), "-92233720368547758.08");
  // 28 places is the last precision that goes through Decimal and fmt; the 29 and 30 below take
  // the path that works on the digits as text.
  EXPECT_EQ(money::fmt_minor(std::numeric_limits<std::int64_t>::max(), 28),
            "0.0000000009223372036854775807");
  // beyond 28 places the text stays exact rather than failing
  EXPECT_EQ(money::fmt_minor(-15, 30), "-0.000000000000000000000000000015");
  EXPECT_EQ(money::fmt_minor(0, 29), "0.00000000000000000000000000000");
}

TEST(MoneyFmtPlain, NormalisedText) {
  const struct {
    // Held as a Decimal, not as text, because two rows need zeros made by unary minus and
    // from_parts.
    Decimal value;
    std::string_view expected;
  } cases[] = {
      {dec("15.00"), "15"},
      {dec("2.50"), "2.5"},
      {dec("0.000"), "0"},
      {-dec("0.000"), "0"},
      {*Decimal::from_parts(true, 0, 5), "0"},
      {dec("-7.50"), "-7.5"},
      {dec("100"), "100"},
      {dec("0.0000000000000000000000000010"), "0.000000000000000000000000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(money::fmt_plain(c.value), c.expected) << c.value;
}

TEST(MoneyToMinor, StoredFormAndRange) {
  const struct {
    std::string_view value;
    std::uint32_t dp;
    // Empty means that the conversion must fail. An expected 0 is still a present value, so -0.001
    // at 2 counts as a success.
    std::optional<std::int64_t> minor;
  } cases[] = {
      {"12.50", 2, 1250},
      {"-12.5", 2, -1250},
      {"2.345", 2, 234},
      {"-0.001", 2, 0},
      {"7", 3, 7000},
      {"92233720368547758.07", 2, std::numeric_limits<std::int64_t>::max()},
      {"92233720368547758.08", 2, std::nullopt},
      {"-92233720368547758.08", 2, std::numeric_limits<std::int64_t>::min()},
      {"-92233720368547758.09", 2, std::nullopt},
      {"9223372036854775808", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = money::to_minor(dec(c.value), c.dp);
    // Tests whether a number is present, not whether it is nonzero. The rows around the 64-bit
    // limits differ by one minor unit: ...58.07 fits and ...58.08 does not, while on the negative
    // side ...58.08 still fits.
    if (c.minor) {
      ASSERT_TRUE(r) << c.value;
      EXPECT_EQ(*r, *c.minor) << c.value;
    } else {
      ASSERT_FALSE(r) << c.value;
      EXPECT_EQ(r.error().kind, ErrorKind::Validation);
      EXPECT_EQ(r.error().message, "amount out of range");
    }
  }
}

// ---------------------------------------------------------------- parse

struct ParseCase {
  std::string_view text;
  std::string_view expected;  // to_string() of the value, or the failure message
  bool ok;
};

// Each ParseCase runs as a test of its own, so one failing input does not hide the others.
class MoneyParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MoneyParse, ReadsTypedNumbers) {
  const auto& c = GetParam();
  const auto r = money::parse(c.text, "Price");
  // The message is streamed on an unexpected failure and the value on an unexpected success, so
  // the log shows what parse really returned.
  if (c.ok) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->to_string(), c.expected);
  } else {
    ASSERT_FALSE(r) << r->to_string();
    EXPECT_EQ(r.error().kind, ErrorKind::Validation);
    EXPECT_EQ(r.error().message, c.expected);
  }
}

// Empty, blank and overlong inputs expect the short message; other refusals expect the trimmed
// input in quotes, so " 1,5 " is quoted as "1,5". The last row is 2^96, one more than a 96-bit
// coefficient holds: its characters are fine and only the conversion fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoneyParse,
    ::testing::Values(
        ParseCase{" 12.5 ", "12.5", true}, ParseCase{"\t12.5\n", "12.5", true},
        ParseCase{"\u00a012.5\u3000", "12.5", true},  // no-break space, ideographic space
        ParseCase{"\u2003-3\u202f", "-3", true}, ParseCase{"1.500", "1.500", true},
        ParseCase{"+7", "7", true}, ParseCase{"-0.00", "0.00", true}, ParseCase{".5", "0.5", true},
        ParseCase{"5.", "5", true},
        ParseCase{"1234567890123456789.1234567890", "1234567890123456789.1234567890", true},
        // 31 bytes, 30 digits: one place more than 96 bits hold, rounded away
        ParseCase{"12345678901234567890.1234567895", "12345678901234567890.123456790", true},
        ParseCase{"  0.00000000000000000000000000015  ", "0.0000000000000000000000000002", true},
        ParseCase{"", "Price: invalid number", false}, ParseCase{"   ", "Price: invalid number", false},
        ParseCase{"\u3000", "Price: invalid number", false},
        ParseCase{"123456789012345678901234567890123", "Price: invalid number", false},  // 33 bytes
        ParseCase{" 1,5 ", "Price: invalid number \"1,5\"", false},
        ParseCase{"-+1", "Price: invalid number \"-+1\"", false},
        ParseCase{"1-", "Price: invalid number \"1-\"", false},
        ParseCase{"1.2.3", "Price: invalid number \"1.2.3\"", false},
        ParseCase{"1e3", "Price: invalid number \"1e3\"", false},
        ParseCase{"1 000", "Price: invalid number \"1 000\"", false},
        ParseCase{".", "Price: invalid number \".\"", false},
        ParseCase{"-", "Price: invalid number \"-\"", false},
        ParseCase{"\u0661", "Price: invalid number \"\u0661\"", false},  // Arabic-Indic digit one
        ParseCase{"79228162514264337593543950336", "Price: invalid number \"79228162514264337593543950336\"",
                  false}));

TEST(MoneyParse, ThirtyTwoBytesIsTheLimit) {
  // 28 digits, a point and three zeros make 32 bytes. That is 31 digits, more than 96 bits hold,
  // so the test asks for success and not for the exact text.
  const std::string thirty_two = "1234567890123456789012345678.000";
  ASSERT_EQ(thirty_two.size(), 32u);
  EXPECT_TRUE(money::parse(thirty_two, "Qty"));
  // One more zero makes 33 bytes, and the short message shows that the length check refused it,
  // not the conversion.
  EXPECT_EQ(money::parse(thirty_two + "0", "Qty").error().message, "Qty: invalid number");
  // the limit applies after trimming
  EXPECT_TRUE(money::parse("   " + thirty_two + "   ", "Qty"));
}

TEST(MoneyParseMoney, RefusesMoreDecimalsThanTheCurrency) {
  // Rows come in pairs on either side of a limit: at 2 decimals 10000000000000.00 passes and one
  // minor unit more fails, with the same bound for negative amounts. 92233720368547758.07 would
  // still fit 64-bit minor units, yet it is refused by the lower bound.
  const struct {
    std::string_view text;
    std::uint32_t dp;
    std::string_view expected;  // value text or failure message
    bool ok;
  } cases[] = {
      {"0.125", 2, "Amount: more than 2 decimals", false},
      {"0.120", 2, "0.120", true},
      {"12.500", 2, "12.500", true},
      {"5", 0, "5", true},
      {"5.0", 0, "5.0", true},
      {"5.5", 0, "Amount: more than 0 decimals", false},
      {"-1.2345", 3, "Amount: more than 3 decimals", false},
      {"1,5", 2, "Amount: invalid number \"1,5\"", false},
      {"", 2, "Amount: invalid number", false},
      // The bound is 10^15 minor units whatever the precision: a real bill in
      // a currency of low unit value passes (a dinner of 250 million
      // rupiah), sums of thousands of bounds still fit 64-bit minor units.
      {"250000000", 0, "250000000", true},
      {"25000000.00", 2, "25000000.00", true},
      {"10000000000000.00", 2, "10000000000000.00", true},
      {"-10000000000000", 2, "-10000000000000", true},
      {"10000000000000.01", 2, "Amount: more than the till takes (at most 10000000000000.00)", false},
      {"-10000000000000.01", 2, "Amount: more than the till takes (at most 10000000000000.00)", false},
      {"92233720368547758.07", 2, "Amount: more than the till takes (at most 10000000000000.00)", false},
      {"1000000000000000", 0, "1000000000000000", true},
      {"1000000000000001", 0, "Amount: more than the till takes (at most 1000000000000000)", false},
      {"1000000000000.000", 3, "1000000000000.000", true},
      {"1000000000000.001", 3, "Amount: more than the till takes (at most 1000000000000.000)", false},
  };
  for (const auto& c : cases) {
    const auto r = money::parse_money(c.text, "Amount", c.dp);
    if (c.ok) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(r->to_string(), c.expected);
    } else {
      ASSERT_FALSE(r) << c.text;
      // Compares the whole error, so a right message under a wrong kind fails too.
      EXPECT_EQ(r.error(), error::validation(std::string(c.expected)));
    }
  }
}

// ---------------------------------------------------------------- display

types::CurrencyView view(std::string_view pattern, std::uint32_t precision = 2,
                         std::optional<std::string> symbol = std::nullopt, std::string code = "",
                         bool on_right = false) {
  // With the default arguments the view has neither symbol nor code, so format_money returns the
  // bare number and a test can look at the pattern's effect alone.
  types::CurrencyView v;
  v.code = std::move(code);
  v.symbol = std::move(symbol);
  v.symbol_on_right = on_right;
  v.precision = precision;
  v.number_format = std::string(pattern);
  return v;
}

TEST(MoneyFormat, WorkedExamplesOfNumberFormats) {
  // The amount is the same in each row, so differences come from the pattern alone. "0,000.00"
  // does not start with "#" and "#,###." ends in a separator; both are ignored and give the plain
  // "9876543.50".
  const struct {
    std::string_view pattern;
    std::string_view expected;
  } cases[] = {
      {"#,###.##", "9,876,543.50"}, {"#.###,##", "9.876.543,50"},  {"#,###", "9,876,543.50"},
      {"#.###", "9.876.543,50"},    {"# ###", "9 876 543.50"},      {"#,##,###.##", "98,76,543.50"},
      {"# ###,##", "9 876 543,50"}, {"#.##", "9876543.50"},         {"####", "9876543.50"},
      {"#,###.", "9876543.50"},     {"0,000.00", "9876543.50"},     {"", "9876543.50"},
      // trimmed before reading; a multi-character separator; a middle separator only ends a count
      {"  #,###.##  ", "9,876,543.50"}, {"#'###.##", "9'876'543.50"}, {"#, ###.##", "9, 876, 543.50"},
      {"#,##;###.##", "98,76,543.50"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(money::format_money(dec("9876543.5"), view(c.pattern)), c.expected) << c.pattern;
  }
}

TEST(MoneyFormat, GroupsAreCutOnlyWhileMoreDigitsRemain) {
  // Rounding comes before grouping: 999.999 becomes 1000.00 and so gains a separator. The
  // precision, not the pattern, sets the number of decimals: 123456789 at 3 ends in ".000"
  // although the pattern shows two places. Its digits are cut as 789, 56, 34, and 12 remains.
  const struct {
    std::string_view amount;
    std::string_view pattern;
    std::uint32_t precision;
    std::string_view expected;
  } cases[] = {
      {"123", "#,###.##", 2, "123.00"},
      {"1234", "#,###.##", 2, "1,234.00"},
      {"-1234", "#,###.##", 0, "-1,234"},
      {"999.999", "#,###.##", 2, "1,000.00"},
      {"12345", "#,##,###.##", 0, "12,345"},
      {"123456789", "#,##,###.##", 3, "12,34,56,789.000"},
      {"-0.001", "#,###.##", 2, "0.00"},
      {"1234567", "#,####.##", 2, "123,4567.00"},  // groups of four
      {"1234567", "#,####", 1, "1234567,0"},      // one separator before four "#": the decimal mark
  };
  for (const auto& c : cases) {
    EXPECT_EQ(money::format_money(dec(c.amount), view(c.pattern, c.precision)), c.expected)
        << c.amount << " " << c.pattern;
  }
}

TEST(MoneyFormat, SymbolOrCodeOnItsSide) {
  // The minus sign stays with the number and the label goes outside it, on either side, with one
  // space between.
  EXPECT_EQ(money::format_money(dec("-9876.5"), view("#,###.##", 2, "$")), "$ -9,876.50");
  EXPECT_EQ(money::format_money(dec("-9876.5"), view("#,###.##", 2, "$", "", true)), "-9,876.50 $");
  EXPECT_EQ(money::format_money(dec("5"), view("#,###.##", 0, "$")), "$ 5");
  // Blanks around the symbol are trimmed, so the result has one space and not three.
  EXPECT_EQ(money::format_money(dec("5"), view("", 2, " $ ")), "$ 5.00");
  // a symbol of blanks uses the code; an empty symbol too
  EXPECT_EQ(money::format_money(dec("5"), view("", 2, "   ", " SAR ")), "SAR 5.00");
  // The side applies to whichever label is used, so the code also moves to the right.
  EXPECT_EQ(money::format_money(dec("5"), view("", 2, "", "SAR", true)), "5.00 SAR");
  EXPECT_EQ(money::format_money(dec("5"), view("", 2, std::nullopt, "SAR")), "SAR 5.00");
  // neither: the bare number
  EXPECT_EQ(money::format_money(dec("5"), view("", 2, "  ", "  ")), "5.00");
  // Three decimals come from the precision, although the pattern has two "#" after its mark.
  EXPECT_EQ(money::format_money(dec("5"), view("#,###.##", 3)), "5.000");
}

TEST(CurrencyView, CodeOnly) {
  // The code is trimmed of a no-break space and a blank in front and a tab behind; the fields that
  // code_only does not set must keep their empty defaults.
  const auto v = types::CurrencyView::code_only("\u00a0 SAR\t", 3);
  EXPECT_EQ(v.code, "SAR");
  EXPECT_EQ(v.precision, 3u);
  EXPECT_FALSE(v.symbol);
  EXPECT_FALSE(v.symbol_on_right);
  EXPECT_TRUE(v.number_format.empty());
  EXPECT_FALSE(v.fraction);
  EXPECT_FALSE(v.fraction_units);
  EXPECT_FALSE(v.smallest_fraction);
  // An empty number format means no grouping, so 1234.5 at 3 is only padded and gets the code in
  // front.
  EXPECT_EQ(money::format_money(dec("1234.5"), v), "SAR 1234.500");
}

}  // namespace
}  // namespace pos_core
