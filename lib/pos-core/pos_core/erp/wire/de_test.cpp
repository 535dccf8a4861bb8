/*
 * Checks the lenient readers against tables of JSON text and expected results. Scalar, decimal and
 * name cases go through `both_paths`, which applies one check to the value parsed by the test
 * helper and again to the result of `de::from_text`, so a difference between the two routes shows
 * up. List and record cases call the templates directly on parsed values, with real wire records
 * as elements.
 */
#include "pos_core/erp/wire/de.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/erp/wire/denominations.hpp"
#include "pos_core/erp/wire/payments.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

// Runs `check` on the reader's result from the parsed value and from the text.
template <auto F, class Check>
void both_paths(const std::string& text, Check check) {
  // Names the JSON text in a failure, since the checks run in loops over many cases. An ASSERT
  // inside `check` leaves just that lambda, so the second path and the later cases still run.
  SCOPED_TRACE(text);
  check(de::reader<F>(parsed(text)));
  check(de::from_text<F>(text));
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(WireDe, StringAndOptString) {
  struct Case {
    std::string json;
    std::optional<std::string> opt;
  };
  // Blank is judged with Unicode spaces too: a no-break space plus an em space is absent. Text
  // with a visible character keeps its surrounding spaces, so " x " comes back untrimmed.
  const Case cases[] = {
      {"12", "12"},
      {"12.0", "12.0"},
      {"-3", "-3"},
      {"0.1", "0.1"},
      {"1e21", "1e+21"},
      {"true", "true"},
      {"false", "false"},
      {R"("   ")", std::nullopt},
      {R"("")", std::nullopt},
      {R"(" x ")", " x "},
      {R"("\u00a0x\u3000")", "\u00a0x\u3000"},
      {R"("\u00a0\u2003")", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"a":"b"})", std::nullopt},
  };
  for (const Case& c : cases) {
    both_paths<de::opt_string>(c.json, [&](const auto& r) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.opt);
    });
    both_paths<de::string>(c.json, [&](const auto& r) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.opt.value_or(""));
    });
  }
}

TEST(WireDe, IntAndOptInt) {
  struct Case {
    std::string json;
    std::int64_t int_value;
    // Separate from int_value because int_ is not simply opt_int with 0 for absent: true gives 1
    // from int_ and nothing from opt_int.
    std::optional<std::int64_t> opt;
  };
  // Text and numbers differ at the limits. The text "9223372036854775808", one above kMax, is
  // unreadable and gives 0, while the number 18446744073709551615 saturates to kMax. A fraction is
  // cut toward zero in a number (-2.9 gives -2) but makes text unreadable ("2.5" gives 0).
  const Case cases[] = {
      {R"("42")", 42, 42},
      {R"("  -7 ")", -7, -7},
      {R"("+5")", 5, 5},
      {R"("0")", 0, 0},
      {R"("2.5")", 0, std::nullopt},
      {R"("1e3")", 0, std::nullopt},
      {R"("+")", 0, std::nullopt},
      {R"("1 2")", 0, std::nullopt},
      {R"("")", 0, std::nullopt},
      {R"("  ")", 0, std::nullopt},
      {R"("abc")", 0, std::nullopt},
      {R"("9223372036854775807")", kMax, kMax},
      {R"("9223372036854775808")", 0, std::nullopt},
      {R"("-9223372036854775808")", kMin, kMin},
      {R"("-9223372036854775809")", 0, std::nullopt},
      {"2.9", 2, 2},
      {"-2.9", -2, -2},
      {"1e300", kMax, kMax},
      {"-1e300", kMin, kMin},
      {"18446744073709551615", kMax, kMax},
      {"-9223372036854775808", kMin, kMin},
      {"7", 7, 7},
      {"true", 1, std::nullopt},
      {"false", 0, std::nullopt},
      {"null", 0, std::nullopt},
      {"[1]", 0, std::nullopt},
      {"{}", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    both_paths<de::int_>(c.json, [&](const auto& r) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.int_value);
    });
    both_paths<de::opt_int>(c.json, [&](const auto& r) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.opt);
    });
  }
}

TEST(WireDe, FlagAndOptFlag) {
  struct Case {
    std::string json;
    std::optional<bool> opt;  // de::flag gives opt.value_or(false)
  };
  // Text that matches no accepted word is false, not absent, even when empty. Case matters: "True"
  // passes, "TRUE" does not. Numbers are not truncated first, so 0.5 is true.
  const Case cases[] = {
      {R"("yes")", true},    {R"("Yes")", false},    {"2", true},
      {R"("1")", true},      {R"(" True ")", true},  {R"("true")", true},
      {R"("TRUE")", false},  {R"("false")", false},  {R"("0")", false},
      {R"("on")", false},    {R"("")", false},       {R"("  ")", false},
      {"0.5", true},         {"2.5", true},          {"0", false},
      {"0.0", false},        {"-1", true},           {"true", true},
      {"false", false},      {"null", std::nullopt}, {"[]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    both_paths<de::opt_flag>(c.json, [&](const auto& r) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.opt);
    });
    both_paths<de::flag>(c.json, [&](const auto& r) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.opt.value_or(false));
    });
  }
}

TEST(WireDe, OptU32) {
  struct Case {
    std::string json;
    std::optional<std::uint32_t> expected;
  };
  // Values out of range are dropped, not clamped: 4294967295 is still kept, 4294967296 and -1 give
  // nothing. The fraction goes first, so 30.9 gives 30.
  const Case cases[] = {
      {R"("30")", 30u},        {"30.9", 30u},           {"-1", std::nullopt},
      {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {R"("")", std::nullopt},
      {"true", std::nullopt},  {"null", std::nullopt},  {R"(" +8 ")", 8u},
  };
  for (const Case& c : cases) {
    both_paths<de::opt_u32>(c.json, [&](const auto& r) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.expected);
    });
  }
}

TEST(WireDe, DecimalsKeepTheScaleOfTheirText) {
  struct Case {
    std::string json;
    // The loop dereferences this without a check, so an input that fails belongs in the table of
    // the next test.
    std::optional<std::string> dec;      // the decimal's text, or nullopt when it fails
    std::optional<std::string> opt_dec;  // "absent" for none
  };
  const Case cases[] = {
      {"12.50", "12.5", "12.5"},       // a number goes through its shortest text
      {R"("12.50")", "12.50", "12.50"},
      {R"("")", "0", "0"},
      {R"("   ")", "0", "0"},
      {R"("1.5e2")", "150", "150"},
      {R"(" 2.5 ")", "2.5", "2.5"},
      {"null", "0", "absent"},
      {"0.1", "0.1", "0.1"},
      {"5.0", "5.0", "5.0"},
      {"true", "1", "1"},
      {"false", "0", "0"},
      {"-3", "-3", "-3"},
      {"18446744073709551615", "18446744073709551615", "18446744073709551615"},
      {"1e-7", "0.0000001", "0.0000001"},
  };
  for (const Case& c : cases) {
    both_paths<de::dec>(c.json, [&](const auto& r) {
      // The streamed error() is evaluated just when the assertion fails, so it is not called on a
      // result that holds a value.
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->to_string(), *c.dec);
    });
    both_paths<de::opt_dec>(c.json, [&](const auto& r) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r ? (*r)->to_string() : "absent", *c.opt_dec);
    });
  }
}

TEST(WireDe, DecimalFailuresQuoteTheValueAsJson) {
  struct Case {
    std::string json;
    std::string message;
  };
  // The message quotes the value written back as JSON, not the input text: 1e300 parses as a
  // number, fails as a decimal and is quoted as 1e+300.
  const Case cases[] = {
      {R"("12,5")", R"(invalid decimal: "12,5")"},
      {"[1]", "invalid decimal: [1]"},
      {R"({"a":1})", R"(invalid decimal: {"a":1})"},
      {R"("two")", R"(invalid decimal: "two")"},
      {"1e300", "invalid decimal: 1e+300"},
      {R"("1.2.3")", R"(invalid decimal: "1.2.3")"},
  };
  for (const Case& c : cases) {
    both_paths<de::dec>(c.json, [&](const auto& r) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.message);
    });
    both_paths<de::opt_dec>(c.json, [&](const auto& r) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.message);
    });
  }
}

TEST(WireDe, TextPathPassesOnSyntaxErrors) {
  // The string reader cannot fail on a parsed value, but from_text still can, because parsing
  // comes first.
  auto s = de::from_text<de::string>("{\"a\":");
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().empty());
  EXPECT_FALSE(de::from_text<de::flag>("tru"));
  // Empty input is not JSON and fails, unlike the JSON string "", which dec reads as 0.
  EXPECT_FALSE(de::from_text<de::dec>(""));
}

TEST(WireDe, VecOrNull) {
  using Names = std::vector<std::string>;
  auto null_list = de::vec_or_null<std::string>(parsed("null"));
  ASSERT_TRUE(null_list);
  EXPECT_TRUE(null_list->empty());
  // Elements are not trimmed. The parentheses around Names{...} keep the macro from splitting its
  // argument at the commas.
  EXPECT_EQ(*de::vec_or_null<std::string>(parsed(R"(["a"," b "])")), (Names{"a", " b "}));
  EXPECT_EQ(de::vec_or_null<std::string>(parsed("{}")).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(de::vec_or_null<std::string>(parsed(R"("x")")).error(),
            R"(invalid type: string "x", expected a sequence)");
  // List texts go through the string codec, not de::string, so 7 is an error here instead of
  // becoming "7".
  EXPECT_EQ(de::vec_or_null<std::string>(parsed(R"(["a",7])")).error(),
            "invalid type: integer `7`, expected a string");

  auto values = de::vec_or_null<json::Value>(parsed(R"([1,"x",{"b":1,"a":2},null])"));
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 4u);
  EXPECT_EQ(json::to_string((*values)[2]), R"({"a":2,"b":1})");

  // One bad element fails the whole list: the readable Cash entry is lost because the second
  // element has no mode_of_payment.
  auto methods = de::vec_or_null<BootstrapPayment>(
      parsed(R"([{"mode_of_payment":"Cash"},{"type":"Bank"}])"));
  ASSERT_FALSE(methods);
  EXPECT_EQ(methods.error(), "missing field `mode_of_payment`");
}

TEST(WireDe, LenientVecAndOpt) {
  EXPECT_TRUE(de::lenient_vec<BootstrapDenomination>(parsed(R"("x")")).empty());
  EXPECT_TRUE(de::lenient_vec<BootstrapDenomination>(parsed("null")).empty());
  EXPECT_TRUE(de::lenient_vec<BootstrapDenomination>(parsed(R"({"value":1})")).empty());
  // The middle element lacks the required value and is dropped, so the third moves up to index 1.
  auto kept = de::lenient_vec<BootstrapDenomination>(
      parsed(R"([{"value":1,"label":"one"},{"label":"none"},{"value":"2"}])"));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].label, "one");
  EXPECT_EQ(kept[1].value, Decimal(2));

  EXPECT_EQ(de::lenient_vec<std::string>(parsed(R"(["line_void",7,"other"])")),
            (std::vector<std::string>{"line_void", "other"}));

  // record<T> would take this array as the three fields in order; lenient_opt refuses it because
  // it insists on an object.
  EXPECT_FALSE(de::lenient_opt<BootstrapPhoneCode>(parsed(R"(["a","b","c"])")));
  EXPECT_FALSE(de::lenient_opt<BootstrapPhoneCode>(parsed("null")));
  EXPECT_FALSE(de::lenient_opt<BootstrapPhoneCode>(parsed(R"({"iso":"SA"})")));
  auto code = de::lenient_opt<BootstrapPhoneCode>(parsed(R"({"code":"966"})"));
  ASSERT_TRUE(code);
  EXPECT_EQ(code->code, "966");
}

TEST(WireDe, NameList) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string json;
    Names names;
  };
  // An object adds the first usable text by sorted key, with "name" and "uom" passed over. In the
  // z, b, a case the value of a is a number, so b wins although z comes first in the text. A top
  // level that is not an array gives an empty list.
  const Case cases[] = {
      {R"([" Drinks ","",3,{"name":"n","group":" Food "},null,[]])", {"Drinks", "Food"}},
      {R"([{"name":"only"}])", {}},
      {R"([{"uom":"Nos","name":"x"}])", {}},
      {R"([{"z":"last","b":"first","a":5}])", {"first"}},
      {R"([{"x":"   "}])", {}},
      {R"("Drinks")", {}},
      {"null", {}},
      {R"({"a":"b"})", {}},
  };
  for (const Case& c : cases) {
    both_paths<de::name_list>(c.json, [&](const auto& r) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.names);
    });
  }
}

TEST(WireDe, RawTextValuesMatchParsedValues) {
  // Keys are out of order at both levels, so the sorting done by json_value is exercised on the
  // nested object as well.
  const std::string text = R"({"b":1,"a":{"d":2,"c":3}})";
  auto from_text = de::from_text<de::json_value>(text);
  ASSERT_TRUE(from_text);
  EXPECT_EQ(*from_text, parsed(text));
}

}  // namespace
}  // namespace pos_core::erp::wire
