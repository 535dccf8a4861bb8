/*
 * Checks Decimal mostly through its text: operands are read from strings, one operation runs, and
 * the result is compared with the expected string, which fixes the scale as well as the value.
 * Reading is therefore the base the later tests stand on, since dec() builds most of their
 * operands with from_text. Value tables drive the reading, arithmetic and rounding tests as
 * parameterized suites, with text_of() folding a value or an error into one string so that a row
 * can expect either. The other tests loop over local tables or assert directly. Several also check
 * that a zero result carries no minus sign.
 */
#include "pos_core/base/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace pos_core {
namespace {

// Throws on text that from_text refuses, so a mistyped operand fails the test with the offending
// text instead of reading the value of a failed Result. Exponent forms work here too, as in
// dec("15e-1").
Decimal dec(std::string_view text) {
  auto d = Decimal::from_text(text);
  if (!d) throw std::invalid_argument(std::string(text));
  return *d;
}

// The text of a result, or "error: <message>".
std::string text_of(const Result<Decimal>& r) {
  // Only the message is kept, so a table row cannot tell one error kind from another; the kind
  // needs its own assertion, as in RefusesTheExponentForm.
  return r ? r->to_string() : "error: " + r.error().message;
}

// This is 2^96 - 1, the largest coefficient. Its last digit is odd, so a tie just above it rounds
// up and out of range: with ".4" added it still reads as this value, with ".5" it is refused.
constexpr std::string_view kMax = "79228162514264337593543950335";

// ---------------------------------------------------------------- reading

struct TextCase {
  // The views point at string literals, which live for the whole program; a row built from a
  // temporary std::string would dangle by the time the test runs.
  std::string_view input;
  std::string_view expected;  // to_string() of the result, or "error: ..."
};

class DecimalFromText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DecimalFromText, ReadsAsExpected) {
  const auto& c = GetParam();
  // The comparison is on text because == is numeric: 1.5 and 1.50 are equal, so a wrong scale
  // would pass unnoticed.
  EXPECT_EQ(text_of(Decimal::from_text(c.input)), c.expected) << "input: " << c.input;
}

// The scale is the digits after the point less the exponent: "1.250e1" has 3 - 1 = 2 places and
// gives 12.50. Digits past 28 places round half to even: "5e-29" is half a unit of the last place
// and goes to 0, "15e-29" is 1.5 units and goes to 2. "7.9228162514264337593543950336" has the
// coefficient 2^96, one too many, so a place is dropped and ...0336 becomes ...034. The same
// digits without a point have no place to give up and are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalFromText,
    ::testing::Values(
        TextCase{"0", "0"}, TextCase{"1.500", "1.500"}, TextCase{"-12.34", "-12.34"},
        TextCase{"+5", "5"}, TextCase{"007.50", "7.50"}, TextCase{".5", "0.5"}, TextCase{"5.", "5"},
        // no negative zero out of text, and the scale is kept
        TextCase{"-0.00", "0.00"}, TextCase{"-0", "0"}, TextCase{"+0.0", "0.0"},
        // scientific form
        TextCase{"1e3", "1000"}, TextCase{"1.5E-7", "0.00000015"}, TextCase{"-2.5e+2", "-250"},
        TextCase{"1.250e1", "12.50"}, TextCase{"0e99", "0"}, TextCase{"0e-99", "0.0000000000000000000000000000"},
        TextCase{"1e-40", "0.0000000000000000000000000000"},
        TextCase{"5e-29", "0.0000000000000000000000000000"},
        TextCase{"15e-29", "0.0000000000000000000000000002"},
        TextCase{"7.9228162514264337593543950335e28", std::string_view(kMax)},
        TextCase{"1e29", "error: invalid number \"1e29\""},
        TextCase{"1e999999999999999999999", "error: invalid number \"1e999999999999999999999\""},
        // 28 places and 96 bits
        TextCase{"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
        TextCase{"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
        TextCase{"0.00000000000000000000000000025", "0.0000000000000000000000000002"},
        TextCase{"0.000000000000000000000000000251", "0.0000000000000000000000000003"},
        TextCase{"79228162514264337593543950335", std::string_view(kMax)},
        TextCase{"-79228162514264337593543950335", "-79228162514264337593543950335"},
        TextCase{"79228162514264337593543950335.4", std::string_view(kMax)},
        TextCase{"79228162514264337593543950336", "error: invalid number \"79228162514264337593543950336\""},
        TextCase{"79228162514264337593543950335.5",
                 "error: invalid number \"79228162514264337593543950335.5\""},
        TextCase{"7.9228162514264337593543950335", "7.9228162514264337593543950335"},
        TextCase{"7.9228162514264337593543950336", "7.922816251426433759354395034"},
        TextCase{"0000000000000000000000000000000000000001.5", "1.5"},
        // refused
        TextCase{"", "error: invalid number \"\""}, TextCase{"-", "error: invalid number \"-\""},
        TextCase{".", "error: invalid number \".\""}, TextCase{"1.2.3", "error: invalid number \"1.2.3\""},
        TextCase{"1,5", "error: invalid number \"1,5\""}, TextCase{" 1", "error: invalid number \" 1\""},
        TextCase{"1 ", "error: invalid number \"1 \""}, TextCase{"--1", "error: invalid number \"--1\""},
        TextCase{"1e", "error: invalid number \"1e\""}, TextCase{"1e+", "error: invalid number \"1e+\""},
        TextCase{"e5", "error: invalid number \"e5\""}, TextCase{"1_000", "error: invalid number \"1_000\""},
        TextCase{"0x10", "error: invalid number \"0x10\""}, TextCase{"1e5.5", "error: invalid number \"1e5.5\""}));

TEST(DecimalFromPlainText, RefusesTheExponentForm) {
  EXPECT_EQ(text_of(Decimal::from_plain_text("1e3")), "error: invalid number \"1e3\"");
  EXPECT_EQ(text_of(Decimal::from_plain_text("-1.50")), "-1.50");
  // The table rows compare messages only, so the error kind is checked here.
  EXPECT_EQ(Decimal::from_plain_text("x").error().kind, ErrorKind::Validation);
}

TEST(DecimalText, RoundTripsCoefficientAndScale) {
  // Each text is already in the form to_string() writes. Something like "+5", "007.50" or "-0.00"
  // would not belong here, because it reads correctly but prints differently.
  const std::string_view texts[] = {"0", "0.00", "-1", "0.5", "-0.0000000000000000000000000001",
                                    "123456789.123456789", "79228162514264337593543950335",
                                    "-7.9228162514264337593543950335", "1000000000000000000000000000.0"};
  for (const auto t : texts) {
    const Decimal d = dec(t);
    EXPECT_EQ(d.to_string(), t);
    // identical() is needed because == would accept a second reading that came back with another
    // scale.
    EXPECT_TRUE(dec(d.to_string()).identical(d)) << t;
  }
}

TEST(DecimalText, WritesPlainForm) {
  EXPECT_EQ(Decimal{}.to_string(), "0");
  // This holds although the scales are 2 and 0, since == is numeric; the next assertion is the one
  // that shows the two places are kept.
  EXPECT_EQ(*Decimal::from_parts(false, 0, 2), dec("0"));
  EXPECT_EQ(Decimal::from_parts(false, 0, 2)->to_string(), "0.00");
  EXPECT_EQ(Decimal::from_parts(false, 5, 1)->to_string(), "0.5");
  EXPECT_EQ(Decimal::from_parts(true, 5, 3)->to_string(), "-0.005");
  // The magnitude 2^63 does not fit std::int64_t, so this passes only because the constructor
  // widens to __int128 before it negates.
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).to_string(), "-9223372036854775808");
  // Takes the unsigned branch of the constructor; going through a signed 64-bit value would turn
  // this into -1.
  EXPECT_EQ(Decimal(std::numeric_limits<std::uint64_t>::max()).to_string(), "18446744073709551615");
  EXPECT_EQ(Decimal::from_minor(-1250, 2).to_string(), "-12.50");
  // 28 is the largest scale from_minor takes; 29 throws, as checked in RefusesWhatDoesNotFit.
  EXPECT_EQ(Decimal::from_minor(7, 28).to_string(), "0.0000000000000000000000000007");
  EXPECT_EQ(fmt::format("[{}]", dec("-3.10")), "[-3.10]");
  // a coefficient with a zero run at the 10^19 boundary
  EXPECT_EQ(dec("10000000000000000000000000001").to_string(), "10000000000000000000000000001");
  EXPECT_EQ(dec("100000000000000000000").to_string(), "100000000000000000000");
}

TEST(DecimalParts, RefusesWhatDoesNotFit) {
  // Coefficient is 128 bits wide, so 2^96 arrives intact and is refused by the range check rather
  // than wrapping to 0.
  EXPECT_FALSE(Decimal::from_parts(false, Decimal::kMaxCoefficient + 1, 0));
  EXPECT_FALSE(Decimal::from_parts(false, 1, 29));
  EXPECT_EQ(Decimal::from_parts(false, 1, 29).error().message, "number out of range");
  // The sign is asked for explicitly with a zero coefficient, and from_parts drops it instead of
  // failing.
  EXPECT_FALSE(Decimal::from_parts(true, 0, 4)->is_negative());
  // from_minor returns a plain Decimal and has no Result to carry an error, so a bad scale is
  // reported by an exception.
  EXPECT_THROW(Decimal::from_minor(1, 29), std::out_of_range);
}

// ---------------------------------------------------------------- arithmetic

enum class Op { Add, Sub, Mul, Div };

struct ArithCase {
  std::string_view a;
  Op op;
  std::string_view b;
  std::string_view expected;  // exact text (scale included), or "error: ..."
};

// Goes through the checked functions, so that overflow and division by zero come back as values a
// row can expect; the throwing operators have their own test below.
Result<Decimal> apply(Op op, const Decimal& a, const Decimal& b) {
  switch (op) {
    case Op::Add: return Decimal::checked_add(a, b);
    case Op::Sub: return Decimal::checked_sub(a, b);
    case Op::Mul: return Decimal::checked_mul(a, b);
    case Op::Div: return Decimal::checked_div(a, b);
  }
  // Reached only for a value outside the four enumerators; it gives the function a result on every
  // path.
  return error::fail(error::internal("op"));
}

class DecimalArithmetic : public ::testing::TestWithParam<ArithCase> {};

TEST_P(DecimalArithmetic, GivesTheExpectedText) {
  const auto& c = GetParam();
  // Operands pass through dec(), so one with more than 28 places would be rounded before the
  // operation and the row would test something other than what it shows.
  const auto r = apply(c.op, dec(c.a), dec(c.b));
  EXPECT_EQ(text_of(r), c.expected) << c.a << " op " << c.b;
  if (r) {
    // Looks at the sign flag itself, so a negative zero is caught even if the text form did not
    // show it.
    EXPECT_FALSE(r->is_zero() && r->is_negative());
  }
}

// Includes the "error: " prefix that text_of() puts before the message.
constexpr std::string_view kOverflow = "error: number out of range";

// The sum takes the larger scale, so 0.1 + -0.1 is 0.0 and -0.10 + 0.1 is 0.00. For 10 plus 15
// units of the 28th place the coefficient would be 10^29 + 15, above 96 bits; at 27 places it is
// 10^28 + 1.5, and the tie goes to the even 2. With 5 units the tie is at 0.5 and goes to 0. The
// maximum plus -0.5 ends in 334.5 and settles on the even 334.
INSTANTIATE_TEST_SUITE_P(
    Add, DecimalArithmetic,
    ::testing::Values(
        ArithCase{"1.5", Op::Add, "2.25", "3.75"}, ArithCase{"0.1", Op::Add, "-0.1", "0.0"},
        ArithCase{"-0.10", Op::Add, "0.1", "0.00"}, ArithCase{"-1", Op::Add, "-2.5", "-3.5"},
        ArithCase{"1", Op::Add, "0.0000000000000000000000000001", "1.0000000000000000000000000001"},
        // 10^29 + 1 at 28 places needs 97 bits: one place is given up, rounded
        ArithCase{"10", Op::Add, "0.0000000000000000000000000001", "10.000000000000000000000000000"},
        ArithCase{"10", Op::Add, "0.0000000000000000000000000005", "10.000000000000000000000000000"},
        ArithCase{"10", Op::Add, "0.0000000000000000000000000015", "10.000000000000000000000000002"},
        ArithCase{"79228162514264337593543950334", Op::Add, "1", "79228162514264337593543950335"},
        ArithCase{"79228162514264337593543950335", Op::Add, "1", kOverflow},
        ArithCase{"-79228162514264337593543950335", Op::Add, "-1", kOverflow},
        ArithCase{"79228162514264337593543950335", Op::Add, "-0.5", "79228162514264337593543950334"},
        ArithCase{"79228162514264337593543950335", Op::Add, "0.4", "79228162514264337593543950335"}));

// Equal operands leave a positive zero that keeps their scale, also when both are negative.
// Subtracting the maximum from the smallest positive value needs far more digits than fit, so the
// tiny part is rounded away and the result is exactly the negative maximum.
INSTANTIATE_TEST_SUITE_P(
    Sub, DecimalArithmetic,
    ::testing::Values(ArithCase{"5", Op::Sub, "7.25", "-2.25"}, ArithCase{"7.25", Op::Sub, "7.25", "0.00"},
                      ArithCase{"-7.25", Op::Sub, "-7.25", "0.00"}, ArithCase{"-1", Op::Sub, "1", "-2"},
                      ArithCase{"0.0000000000000000000000000001", Op::Sub, "79228162514264337593543950335",
                                "-79228162514264337593543950335"},
                      ArithCase{"-79228162514264337593543950335", Op::Sub, "1", kOverflow}));

// Scales add: 2.5 * 4 is 25 * 4 = 100 at one place, hence 10.0. Past 28 places the rest is
// rounded: 3e-14 * 5e-15 is 1.5 units of the last place and goes to 2, while 5e-14 * 5.1e-15 is
// 2.55 units and goes to 3. The maximum times 0.5 ends in 167.5 and ties to 168. 3.33...3 * 3 is
// 9.99...9 at 28 places, which is too wide; dropping a place carries it up to 10 with 27 places.
INSTANTIATE_TEST_SUITE_P(
    Mul, DecimalArithmetic,
    ::testing::Values(
        ArithCase{"2.5", Op::Mul, "4", "10.0"}, ArithCase{"1.1", Op::Mul, "1.1", "1.21"},
        ArithCase{"-0.5", Op::Mul, "0", "0.0"}, ArithCase{"-3", Op::Mul, "-0.25", "0.75"},
        ArithCase{"-3", Op::Mul, "0.25", "-0.75"},
        // more than 28 places: the rest rounds half to even
        ArithCase{"0.0000000000000001", Op::Mul, "0.0000000000000001", "0.0000000000000000000000000000"},
        ArithCase{"0.00000000000001", Op::Mul, "0.000000000000005", "0.0000000000000000000000000000"},
        ArithCase{"0.00000000000003", Op::Mul, "0.000000000000005", "0.0000000000000000000000000002"},
        ArithCase{"0.00000000000003", Op::Mul, "0.0000000000000051", "0.0000000000000000000000000002"},
        ArithCase{"-0.00000000000005", Op::Mul, "0.0000000000000051", "-0.0000000000000000000000000003"},
        // more than 96 bits: places are given up
        ArithCase{"79228162514264337593543950335", Op::Mul, "0.5", "39614081257132168796771975168"},
        ArithCase{"79228162514264337593543950333", Op::Mul, "0.5", "39614081257132168796771975166"},
        ArithCase{"3.3333333333333333333333333333", Op::Mul, "3", "10.000000000000000000000000000"},
        ArithCase{"3.3333333333333333333333333333", Op::Mul, "2", "6.6666666666666666666666666666"},
        ArithCase{"1.2345678901234567890123456789", Op::Mul, "1.2345678901234567890123456789",
                  "1.5241578753238836750495351563"},
        ArithCase{"79228162514264337593543950335", Op::Mul, "79228162514264337593543950335", kOverflow},
        ArithCase{"39614081257132168796771975168", Op::Mul, "2", kOverflow},
        ArithCase{"39614081257132168796771975167", Op::Mul, "2", "79228162514264337593543950334"}));

// The number of places depends on the size of the quotient: 10.00 / 1.15 starts with 8.69, and
// 8.69 * 10^28 is above the largest coefficient, so 27 places remain, while 1 / 3 keeps all 28. An
// exact quotient starts from the difference of the scales, held to at least 0: 10.00 / 2 keeps 2
// places, 6 / 2.0 has none, and 15 / 100 grows to the two it needs. A zero dividend does not
// excuse a zero divisor, so 0 / 0.00 is still an error.
INSTANTIATE_TEST_SUITE_P(
    Div, DecimalArithmetic,
    ::testing::Values(
        ArithCase{"1", Op::Div, "3", "0.3333333333333333333333333333"},
        ArithCase{"2", Op::Div, "3", "0.6666666666666666666666666667"},
        ArithCase{"-1", Op::Div, "3", "-0.3333333333333333333333333333"},
        ArithCase{"200", Op::Div, "3", "66.666666666666666666666666667"},
        ArithCase{"10.00", Op::Div, "1.15", "8.695652173913043478260869565"},
        // exact quotients stop early, at the dividend's scale less the divisor's
        ArithCase{"10.00", Op::Div, "2", "5.00"}, ArithCase{"1", Op::Div, "4", "0.25"},
        ArithCase{"1", Op::Div, "0.5", "2"}, ArithCase{"6", Op::Div, "2.0", "3"},
        ArithCase{"-7", Op::Div, "2", "-3.5"}, ArithCase{"0", Op::Div, "5", "0"},
        ArithCase{"0.00", Op::Div, "-5", "0.00"}, ArithCase{"15", Op::Div, "100", "0.15"},
        // ties at the last place go to the even digit
        ArithCase{"0.0000000000000000000000000001", Op::Div, "2", "0.0000000000000000000000000000"},
        ArithCase{"0.0000000000000000000000000003", Op::Div, "2", "0.0000000000000000000000000002"},
        ArithCase{"79228162514264337593543950335", Op::Div, "2", "39614081257132168796771975168"},
        ArithCase{"79228162514264337593543950333", Op::Div, "2", "39614081257132168796771975166"},
        ArithCase{"79228162514264337593543950335", Op::Div, "79228162514264337593543950335", "1"},
        ArithCase{"1", Op::Div, "79228162514264337593543950335", "0.0000000000000000000000000000"},
        ArithCase{"79228162514264337593543950335", Op::Div, "0.1", kOverflow},
        ArithCase{"1", Op::Div, "0", "error: division by zero"},
        ArithCase{"0", Op::Div, "0.00", "error: division by zero"}));

TEST(DecimalOperators, ThrowOnWhatTheCheckedFormsRefuse) {
  const Decimal max = Decimal::max_value();
  // One past either end of the range is enough, since these operands have no decimal places that
  // could be given up to make the result fit.
  EXPECT_THROW(max + Decimal(1), std::overflow_error);
  EXPECT_THROW(Decimal::min_value() - Decimal(1), std::overflow_error);
  EXPECT_THROW(max * Decimal(2), std::overflow_error);
  EXPECT_THROW(Decimal(1) / Decimal(0), std::domain_error);
  Decimal x = dec("12.50");
  // The integer operands convert implicitly. The steps run 12.50 * 2 = 25.00, less 0.5 = 24.50,
  // divided by 4 = 6.125, plus 1 = 7.125, so the division has to add a place.
  x *= 2;
  x -= dec("0.5");
  x /= 4;
  x += 1;
  EXPECT_EQ(x.to_string(), "7.125");
  EXPECT_EQ((-dec("1.5")).to_string(), "-1.5");
  // Negation must not simply flip the flag, or zero would become negative.
  EXPECT_FALSE((-Decimal(0)).is_negative());
  EXPECT_EQ(dec("-2.50").abs().to_string(), "2.50");
}

// ---------------------------------------------------------------- rounding and scale

struct RoundCase {
  std::string_view value;
  std::uint32_t dp;
  Rounding mode;
  std::string_view expected;
};

class DecimalRound : public ::testing::TestWithParam<RoundCase> {};

TEST_P(DecimalRound, RoundsAsExpected) {
  const auto& c = GetParam();
  // Calls round_dp directly rather than rescale, so a value with fewer places than asked for keeps
  // its own scale: 1.5 to 2 places stays 1.5.
  const Decimal r = dec(c.value).round_dp(c.dp, c.mode);
  EXPECT_EQ(r.to_string(), c.expected) << c.value << " to " << c.dp;
  // Small negative values such as -0.001 round to zero here and must lose their sign on the way.
  EXPECT_FALSE(r.is_zero() && r.is_negative());
}

INSTANTIATE_TEST_SUITE_P(
    HalfEven, DecimalRound,
    ::testing::Values(RoundCase{"2.345", 2, Rounding::HalfEven, "2.34"},
                      RoundCase{"2.355", 2, Rounding::HalfEven, "2.36"},
                      RoundCase{"2.3451", 2, Rounding::HalfEven, "2.35"},
                      RoundCase{"2.5", 0, Rounding::HalfEven, "2"}, RoundCase{"3.5", 0, Rounding::HalfEven, "4"},
                      RoundCase{"-2.5", 0, Rounding::HalfEven, "-2"},
                      RoundCase{"-3.5", 0, Rounding::HalfEven, "-4"},
                      RoundCase{"1.5", 2, Rounding::HalfEven, "1.5"},
                      RoundCase{"1.005", 2, Rounding::HalfEven, "1.00"},
                      RoundCase{"-0.001", 2, Rounding::HalfEven, "0.00"},
                      RoundCase{"-0.005", 2, Rounding::HalfEven, "0.00"},
                      RoundCase{"-0.0051", 2, Rounding::HalfEven, "-0.01"},
                      RoundCase{"0.9999999999999999999999999999", 27, Rounding::HalfEven,
                                "1.000000000000000000000000000"},
                      RoundCase{"79228162514264337593543950.335", 2, Rounding::HalfEven,
                                "79228162514264337593543950.34"}));

// Positive and negative rows are paired because Floor and Ceiling depend on the sign: -2.341 gives
// -2.35 under Floor and -2.34 under Ceiling, the reverse of 2.341. The last row has a zero
// remainder, so even AwayFromZero leaves 2.34 alone.
INSTANTIATE_TEST_SUITE_P(
    OtherModes, DecimalRound,
    ::testing::Values(
        RoundCase{"2.345", 2, Rounding::HalfAwayFromZero, "2.35"},
        RoundCase{"-2.345", 2, Rounding::HalfAwayFromZero, "-2.35"},
        RoundCase{"2.345", 2, Rounding::HalfTowardZero, "2.34"},
        RoundCase{"2.3451", 2, Rounding::HalfTowardZero, "2.35"},
        RoundCase{"2.349", 2, Rounding::TowardZero, "2.34"}, RoundCase{"-2.349", 2, Rounding::TowardZero, "-2.34"},
        RoundCase{"2.341", 2, Rounding::AwayFromZero, "2.35"},
        RoundCase{"-2.341", 2, Rounding::AwayFromZero, "-2.35"},
        RoundCase{"2.341", 2, Rounding::Floor, "2.34"}, RoundCase{"-2.341", 2, Rounding::Floor, "-2.35"},
        RoundCase{"2.341", 2, Rounding::Ceiling, "2.35"}, RoundCase{"-2.341", 2, Rounding::Ceiling, "-2.34"},
        RoundCase{"-0.4", 0, Rounding::Ceiling, "0"}, RoundCase{"2.340", 2, Rounding::AwayFromZero, "2.34"}));

TEST(DecimalRound, WholeNumberShortcuts) {
  EXPECT_EQ(dec("-2.7").trunc().to_string(), "-2");
  EXPECT_EQ(dec("-2.2").floor().to_string(), "-3");
  EXPECT_EQ(dec("2.2").ceil().to_string(), "3");
  EXPECT_EQ(dec("-0.2").ceil().to_string(), "0");
  // Rounding up from -0.2 is the shortcut that can turn a negative value into zero, so the flag is
  // checked as well as the text.
  EXPECT_FALSE(dec("-0.2").ceil().is_negative());
}

TEST(DecimalScale, NormalizeAndRescale) {
  // Each value is normalized and rescaled independently; the rescale starts from the original, not
  // from the normalized form. For "120" at scale 28, 120 * 10^26 = 1.2 * 10^28 fits but ten times
  // that does not, so it stops at 26 places. "1" at scale 40 is held to 28, where 10^28 still
  // fits. -0.0050 to 2 places is a tie that goes to a positive zero.
  const struct {
    std::string_view value;
    std::string_view normalized;
    std::uint32_t scale;
    std::string_view rescaled;
  } cases[] = {
      {"1.500", "1.5", 2, "1.50"},
      {"2.00", "2", 0, "2"},
      {"0.000", "0", 3, "0.000"},
      {"1.5", "1.5", 2, "1.50"},
      {"2.345", "2.345", 2, "2.34"},
      {"-1.25", "-1.25", 1, "-1.2"},
      {"120", "120", 28, "120.00000000000000000000000000"},  // largest scale that fits
      {"1", "1", 40, "1.0000000000000000000000000000"},     // held to 28
      {"-0.0050", "-0.005", 2, "0.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec(c.value).normalize().to_string(), c.normalized) << c.value;
    EXPECT_EQ(dec(c.value).rescale(c.scale).to_string(), c.rescaled) << c.value;
  }
  // Only zeros after the point may be removed; at scale 0 the trailing zeros are part of the
  // value.
  EXPECT_EQ(dec("100").normalize().to_string(), "100");
}

TEST(DecimalQueries, ScalePrecisionAndSign) {
  // Stored as coefficient 50 with scale 3, so the precision is 2: leading zeros do not count, but
  // the trailing one does.
  const Decimal d = dec("-0.050");
  EXPECT_EQ(d.scale(), 3u);
  EXPECT_EQ(d.precision(), 2u);
  EXPECT_EQ(d.coefficient(), 50u);
  EXPECT_TRUE(d.is_negative());
  EXPECT_EQ(d.signum(), -1);
  // Zero counts as one digit, although its coefficient has no non-zero digit.
  EXPECT_EQ(Decimal{}.precision(), 1u);
  EXPECT_EQ(Decimal::max_value().precision(), 29u);
  EXPECT_TRUE(dec("3.000").is_integer());
  EXPECT_FALSE(dec("3.001").is_integer());
  EXPECT_TRUE(dec("7").is_positive());
  EXPECT_FALSE(Decimal{}.is_positive());
  EXPECT_EQ(Decimal{}.signum(), 0);
}

// ---------------------------------------------------------------- minor units

TEST(DecimalMinorUnits, RoundsThenChecksTheRange) {
  // Rounding comes before the range check. 92233720368547758.074 at 2 places rounds down to the
  // largest 64-bit value and fits; .075 is a tie above an odd 7, rounds to ...808 and is refused.
  // The scale may exceed 28 here: the smallest positive value at 40 places is 10^12, and at 48 it
  // would be 10^20, which is too large.
  const struct {
    std::string_view value;
    std::uint32_t scale;
    // Empty when the conversion must fail.
    std::optional<std::int64_t> minor;
  } cases[] = {
      {"12.345", 2, 1234},
      {"12.355", 2, 1236},
      {"-12.5", 2, -1250},
      {"-0.004", 2, 0},
      {"5", 0, 5},
      {"5", 6, 5'000'000},
      {"92233720368547758.07", 2, std::numeric_limits<std::int64_t>::max()},
      {"92233720368547758.08", 2, std::nullopt},
      {"-92233720368547758.08", 2, std::numeric_limits<std::int64_t>::min()},
      {"-92233720368547758.09", 2, std::nullopt},
      {"92233720368547758.074", 2, std::numeric_limits<std::int64_t>::max()},
      {"92233720368547758.075", 2, std::nullopt},  // rounds up to .08
      {"1", 19, std::nullopt},
      {"0.9", 18, 900'000'000'000'000'000},
      {"0", 40, 0},
      {"79228162514264337593543950335", 0, std::nullopt},
      {"0.0000000000000000000000000001", 40, 1'000'000'000'000},
      {"0.0000000000000000000000000001", 48, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = dec(c.value).to_minor_units(c.scale);
    if (c.minor) {
      // ASSERT rather than EXPECT, because the next line reads the value and must not run on a
      // failed result. It also ends the whole test, so later rows are not tried.
      ASSERT_TRUE(r) << c.value;
      EXPECT_EQ(*r, *c.minor) << c.value;
    } else {
      ASSERT_FALSE(r) << c.value;
      EXPECT_EQ(r.error(), error::validation("amount out of range"));
    }
  }
}

TEST(DecimalMinorUnits, RoundTripThroughFromMinor) {
  const std::int64_t values[] = {0, 1, -1, 1250, -1250, std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
  for (const auto v : values) {
    // Writing and reading at the same precision involves no rounding, so even both 64-bit extremes
    // must come back unchanged.
    for (std::uint32_t dp = 0; dp <= 6; ++dp) {
      EXPECT_EQ(*Decimal::from_minor(v, dp).to_minor_units(dp), v);
    }
  }
}

// ---------------------------------------------------------------- comparison

TEST(DecimalCompare, IsNumeric) {
  // Comparing coefficients alone would fail several rows: 1.50 against 1.5 has 150 and 15 yet is
  // equal, and the maximum against 7.92... has the same coefficient at scales 0 and 28 yet is
  // greater. For two negatives the larger magnitude is the smaller value, so -1.49 is above -1.5.
  const struct {
    std::string_view a, b;
    int order;  // sign of a <=> b
  } cases[] = {
      {"1.50", "1.5", 0},   {"0", "-0.000", 0},    {"1.49", "1.5", -1},  {"-1.49", "-1.5", 1},
      {"-1", "1", -1},      {"0", "0.0001", -1},   {"-0.0001", "0", -1}, {"100", "99.9999999", 1},
      {"79228162514264337593543950335", "7.9228162514264337593543950335", 1},
      {"0.0000000000000000000000000001", "0.000000000000000000000000000", 1},
      {"-7922816251426433759354395033.5", "-7922816251426433759354395033.4", -1},
  };
  for (const auto& c : cases) {
    const auto ord = dec(c.a) <=> dec(c.b);
    // Turns the ordering into -1, 0 or 1, to match the table and to be readable when the test
    // fails.
    const int got = ord < 0 ? -1 : (ord > 0 ? 1 : 0);
    EXPECT_EQ(got, c.order) << c.a << " vs " << c.b;
    // == is an operator of its own, not derived from <=>, so the two are checked for agreement on
    // each row.
    EXPECT_EQ(dec(c.a) == dec(c.b), c.order == 0);
  }
  // The integers become Decimals through the implicit constructor, on either side of the operator.
  EXPECT_TRUE(dec("2.0") == 2);
  EXPECT_TRUE(dec("-0.5") < 0);
  EXPECT_TRUE(3 > dec("2.99"));
}

TEST(DecimalCompare, EqualValuesAreOneKey) {
  // The map orders by value, so the three spellings of 1.5 share an entry that counts 1, 2, 3, and
  // both zeros share the other. If any spelling made its own key, both the size and the count
  // would be off.
  std::map<Decimal, int> ordered;
  ordered[dec("1.5")] = 1;
  ordered[dec("1.50")] += 1;
  ordered[dec("1.500")] += 1;
  ordered[dec("-0.00")] = 0;
  ordered[dec("0")] += 1;
  EXPECT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[dec("1.5")], 3);

  // Five spellings of two values. An unordered set finds duplicates only if equal values also hash
  // alike, so a hash over the raw coefficient and scale would usually leave more than two entries.
  std::unordered_set<Decimal> hashed = {dec("1.5"), dec("1.50"), dec("15e-1"), dec("0.0"), dec("0")};
  EXPECT_EQ(hashed.size(), 2u);
  // Sharing a key does not make the two the same representation; the scales still differ.
  EXPECT_FALSE(dec("1.5").identical(dec("1.50")));
}

}  // namespace
}  // namespace pos_core
