/*
 * Checks the JSON parser, the writer and the in-memory value against short literal texts. Most
 * tests go round through text: a literal is parsed, then its kind, typed content or rewritten form
 * is compared, so a parser change can also show up in a writer check. Failure cases look at a part
 * of the message or at the line, not at the full wording.
 */
#include "pos_core/json/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace pos_core::json {
namespace {

// The rows sit on the edges of the kinds: 18446744073709551615 is the largest unsigned value and
// one more becomes a double, as does one below -9223372036854775808. A point or exponent gives a
// double even for a whole number, and so does -0, whose sign an integer could not keep.
TEST(JsonParse, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    Kind kind;
  };
  const Case cases[] = {
      {"0", Kind::U64},
      {"18446744073709551615", Kind::U64},
      {"-1", Kind::I64},
      {"-9223372036854775808", Kind::I64},
      {"-9223372036854775809", Kind::Double},
      {"18446744073709551616", Kind::Double},
      {"1.0", Kind::Double},
      {"1e3", Kind::Double},
      {"-0", Kind::Double},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().message;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
  EXPECT_EQ(parse("-9223372036854775808")->as_i64(), INT64_MIN);
  EXPECT_EQ(parse("18446744073709551615")->as_u64(), UINT64_MAX);
}

TEST(JsonParse, ValueModeSortsAndLastDuplicateWins) {
  auto v = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_string(*v), R"({"a":2,"b":3})");
}

TEST(JsonParse, RawModeKeepsOrderAndDuplicates) {
  auto v = parse(R"({"b":1,"a":2,"b":3})", ParseMode::Raw);
  ASSERT_TRUE(v);
  EXPECT_EQ(to_string(*v), R"({"b":1,"a":2,"b":3})");
  // Both b members are stored and look-up answers with the later one, so raw and value mode agree
  // on 3.
  EXPECT_EQ(v->find("b")->as_u64(), 3u);
}

// The pair d83d, de00 joins to 0x10000 + (0x3d << 10) + 0x200 = U+1F600, which is four UTF-8
// bytes; U+00E9 takes two.
TEST(JsonParse, StringsDecodeEscapesAndSurrogatePairs) {
  auto v = parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string(), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonParse, RefusesBadInput) {
  const char* bad[] = {
      "",
      "   ",
      "nul",
      "tru",
      "[1,]",
      "{\"a\":1,}",
      "{a:1}",
      "[1 2]",
      "01",
      "1.",
      ".5",
      "-",
      "1e",
      "+1",
      "1e400",
      "\"abc",
      "\"\\x\"",
      "\"\\ud800\"",          // lone high surrogate
      "\"\\udc00\"",          // lone low surrogate
      "\"\\ud800\\u0041\"",   // high surrogate followed by a non-surrogate
      "\"\x01\"",             // raw control character
      "\"\xC3\"",             // truncated UTF-8
      "\"\xC0\xAF\"",         // overlong
      "\"\xED\xA0\x80\"",     // UTF-8 encoded surrogate
      "\"\xF4\x90\x80\x80\"", // above U+10FFFF
      "\"\xFF\"",
      "{} x",
      "[] []",
      "NaN",
      "Infinity",
  };
  for (const char* text : bad) {
    auto v = parse(text);
    EXPECT_FALSE(v) << "accepted: " << text;
    // EXPECT_FALSE carries on after a failure, so the guard is needed: error() on a result that
    // holds a value is undefined.
    if (!v) {
      EXPECT_FALSE(v.error().message.empty());
    }
  }
}

// Whether a number beyond binary64 is refused or read as zero follows from
// its value, however it is spelt.
TEST(JsonParse, NumbersBeyondRangeAreJudgedByTheirValue) {
  // Enough zeros to leave binary64 at either end, while an exponent can carry the number across: 1
  // with these zeros and e-800 is 10^400 * 10^-800 = 1e-400, which reads as zero.
  const std::string zeros(400, '0');
  struct Case {
    std::string text;
    const char* zero;  // "+" or "-" for a zero of that sign, nullptr: refused
  };
  const Case cases[] = {
      {"1e400", nullptr},
      {"-1e400", nullptr},
      {"1" + zeros + "e-1", nullptr},    // 1e399
      {"1" + zeros, nullptr},            // an integer of 401 digits
      {"1" + zeros + ".5", nullptr},
      {"0.0001e99999999999999999999", nullptr},
      {"1e-400", "+"},
      {"-1e-400", "-"},
      {"0." + zeros + "1", "+"},         // 1e-401
      {"-0." + zeros + "1", "-"},
      {"0." + zeros + "1e+1", "+"},      // 1e-400
      {"10e-400", "+"},
      {"1" + zeros + "e-800", "+"},      // 1e-400
      {"1e-99999999999999999999", "+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(0, 12) + "..." + c.text.substr(c.text.size() - 8) : c.text);
    auto v = parse(c.text);
    if (!c.zero) {
      ASSERT_FALSE(v);
      EXPECT_TRUE(v.error().message.starts_with("number out of range")) << v.error().message;
    } else {
      ASSERT_TRUE(v) << v.error().message;
      ASSERT_EQ(v->kind(), Kind::Double);
      EXPECT_EQ(v->as_double(), 0.0);
      // -0.0 == 0.0 holds, so the comparison above cannot tell the signs apart and signbit has to.
      EXPECT_EQ(std::signbit(v->as_double()), *c.zero == '-');
    }
  }
  // Edges inside the range still read as themselves.
  EXPECT_EQ(parse("1.7976931348623157e308")->as_double(), 1.7976931348623157e308);
  EXPECT_EQ(parse("5e-324")->as_double(), 5e-324);
}

TEST(JsonParse, ErrorsNameLineAndColumn) {
  auto v = parse("{\n  \"a\": tru\n}");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().line, 2u);
  EXPECT_NE(v.error().message.find("line 2"), std::string::npos) << v.error().message;
}

// The brackets are never closed, so the depth error has to come before the parser notices the end
// of the text. The pair 128 and 129 then pins the default limit exactly.
TEST(JsonParse, DepthLimitStopsDeepNesting) {
  std::string deep(100000, '[');
  auto v = parse(deep);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().message.find("recursion limit"), std::string::npos);

  std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse(ok));
  std::string over = std::string(129, '[') + std::string(129, ']');
  EXPECT_FALSE(parse(over));
  std::string objects;
  for (int i = 0; i < 129; ++i) objects += "{\"a\":";
  objects += "1";
  objects += std::string(129, '}');
  EXPECT_FALSE(parse(objects));
}

TEST(JsonParse, SizeLimit) {
  ParseLimits limits;
  limits.max_bytes = 8;
  // Seven bytes fit in the limit of eight; the next text has eleven.
  EXPECT_TRUE(parse("[1,2,3]", ParseMode::Value, limits));
  auto v = parse("[1,2,3,4,5]", ParseMode::Value, limits);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().message.find("too large"), std::string::npos);
}

// Plain decimals stop between 1e20 and 1e21 and start between 1e-7 and 1e-6, so rows lie on both
// sides of each switch. Zero keeps its sign.
TEST(JsonWrite, DoubleTextIsShortestWithPointOrExponent) {
  struct Case {
    double d;
    const char* text;
  };
  const Case cases[] = {
      {5.0, "5.0"},         {0.1, "0.1"},       {-2.5, "-2.5"},      {12.5, "12.5"},
      {100.0, "100.0"},     {1e20, "100000000000000000000.0"},       {1e21, "1e+21"},
      {1.5e300, "1.5e+300"}, {1e-7, "1e-7"},    {1.5e-7, "1.5e-7"},  {1e-6, "0.000001"},
      {0.0, "0.0"},         {-0.0, "-0.0"},     {123456.789, "123456.789"},
  };
  for (const auto& c : cases) EXPECT_EQ(double_text(c.d), c.text) << c.d;
}

// The text can come back unchanged because it is already compact with its keys in byte order;
// value mode would reorder other input.
TEST(JsonWrite, RoundTripsThroughText) {
  const char* text =
      R"({"a":[1,-2,3.5,true,false,null],"b":"x\ny\u0001\"","c":{"d":18446744073709551615}})";
  auto v = parse(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(to_string(*v), text);
  auto again = parse(to_string(*v));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *v);
}

TEST(JsonValue, SetReplacesOrAppends) {
  Value o = Value::object();
  o.set("a", 1);
  o.set("b", "x");
  o.set("a", 2);
  EXPECT_EQ(to_string(o), R"({"a":2,"b":"x"})");
  Value a = Value::array();
  // push hands back the array, not the new element, or the chained call would act on a null.
  a.push(nullptr).push(true);
  EXPECT_EQ(to_string(a), "[null,true]");
  EXPECT_EQ(Value(-3).kind(), Kind::I64);
  EXPECT_EQ(Value(3).kind(), Kind::U64);
}

}  // namespace
}  // namespace pos_core::json
