/*
 * Pins down how loosely typed settings are read as flags and as decimals. Both tests walk a table
 * of JSON texts, parse each one and compare the reader's answer, printing the text on a mismatch
 * so the failing row is known.
 */
#include "restaurant_core/values.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::values {
namespace {

using pos_core::Decimal;
using tavelo_testing::parsed;

// The ERP's check fields in every form it sends them.
TEST(CheckFields, OneReaderForEveryForm) {
  struct Case {
    const char* value;
    std::optional<bool> on;
  };
  // Empty text is false, but null, an array and an object give none, so a caller can tell a flag
  // switched off from one not given.
  const Case cases[] = {
      {"1", true},       {"0", false},        {"true", true},     {"false", false},  {R"("1")", true},
      {R"("0")", false}, {R"("true")", true}, {R"("yes")", true}, {R"("")", false},  {"2", true},
      {"-1", true},      {"0.0", false},      {"0.5", true},      {"null", std::nullopt},
      {"[1]", std::nullopt}, {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto v = parsed(c.value);
    EXPECT_EQ(check(&v), c.on) << c.value;
  }
  EXPECT_EQ(check(nullptr), std::nullopt);
}

TEST(CheckFields, DecimalSettingsAsNumbersOrText) {
  struct Case {
    const char* value;
    std::optional<Decimal> amount;
  };
  // The JSON value true gives none here, since decimal_setting turns booleans away before it
  // converts anything.
  const Case cases[] = {
      {"10", Decimal(10)},        {R"("10")", Decimal(10)}, {"12.5", *Decimal::from_text("12.5")},
      {R"(" 12.5 ")", *Decimal::from_text("12.5")}, {R"("ten")", std::nullopt}, {"true", std::nullopt},
      {"null", std::nullopt},     {"[10]", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto v = parsed(c.value);
    EXPECT_EQ(decimal_setting(&v), c.amount) << c.value;
  }
  EXPECT_EQ(decimal_setting(nullptr), std::nullopt);
}

}  // namespace
}  // namespace restaurant_core::values
