/*
 * Tests the two lenient bootstrap lists from both ends. The list tests wrap a fragment in a small
 * bootstrap and check which elements survive `read_bootstrap`; the message test calls
 * `deserialize` on single records, where the errors that the lists swallow become visible.
 */
#include "pos_core/erp/wire/denominations.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pos_core/erp/wire/bootstrap.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

// `members` is pasted in after a comma, so it must hold at least one complete "key":value member,
// without outer braces.
json::ReadResult<Bootstrap> bootstrap_with(const std::string& members) {
  return read_bootstrap(parsed(
      R"({"device":{},"profile":{"name":"P","company":"C","currency":"X"},"company":{"name":"C"},)" +
      members + "}"));
}

TEST(WireDenominations, ListKeepsTheReadableOnes) {
  auto b = bootstrap_with(R"("cash_denominations":[
      {"value":500,"label":"500","kind":"note"},
      {"label":"no value"},
      {"value":"100","kind":" COIN "},
      {"value":"abc"},
      [5],
      {"value":0.5,"value":1}])");
  ASSERT_TRUE(b) << b.error();
  ASSERT_EQ(b->cash_denominations.size(), 4u);  // the duplicate is only caught in text
  EXPECT_EQ(b->cash_denominations[0], (BootstrapDenomination{Decimal(500), "500", "note"}));
  EXPECT_EQ(b->cash_denominations[1], (BootstrapDenomination{Decimal(100), "", " COIN "}));
  // From the array [5]: values fill fields in declared order, and the missing label and kind stay
  // empty.
  EXPECT_EQ(b->cash_denominations[2], (BootstrapDenomination{Decimal(5), "", ""}));

  // A list of the wrong kind reads as empty and does not fail the bootstrap around it.
  for (const std::string shape : {"null", "{}", R"("500")", "7"}) {
    SCOPED_TRACE(shape);
    auto other = bootstrap_with(R"("cash_denominations":)" + shape);
    ASSERT_TRUE(other) << other.error();
    EXPECT_TRUE(other->cash_denominations.empty());
  }
}

TEST(WireDenominations, PhoneCodes) {
  // The code is required and third in order, so ["JO","Jordan"] is dropped along with the UAE
  // object. The number 971 is kept as the text "971".
  auto b = bootstrap_with(R"("phone_country_codes":[
      {"iso":"SA","name":"Saudi Arabia","code":"+966"},
      {"iso":"AE","name":"UAE"},
      {"code":971},
      ["JO","Jordan"],
      ["JO","Jordan","962"]])");
  ASSERT_TRUE(b) << b.error();
  ASSERT_EQ(b->phone_country_codes.size(), 3u);
  EXPECT_EQ(b->phone_country_codes[0], (BootstrapPhoneCode{"SA", "Saudi Arabia", "+966"}));
  EXPECT_EQ(b->phone_country_codes[1], (BootstrapPhoneCode{"", "", "971"}));
  EXPECT_EQ(b->phone_country_codes[2], (BootstrapPhoneCode{"JO", "Jordan", "962"}));
}

TEST(WireDenominations, RecordMessages) {
  struct Case {
    std::string json;
    std::string message;
    bool phone;
  };
  // For a short array the length reported is the position of the first required field it does not
  // reach, not its own size. `code` is at position 2, so arrays of 0, 1 and 2 elements all say 2,
  // while `value` at position 0 makes [] say 0.
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct BootstrapDenomination with 3 elements", false},
      {R"({"label":"x"})", "missing field `value`", false},
      {R"({"value":"x"})", R"(invalid decimal: "x")", false},
      {R"([1,"a","b","c"])", "invalid length 4, expected fewer elements in array", false},
      {R"("x")", R"(invalid type: string "x", expected struct BootstrapDenomination)", false},
      {"[]", "invalid length 2, expected struct BootstrapPhoneCode with 3 elements", true},
      {R"(["SA"])", "invalid length 2, expected struct BootstrapPhoneCode with 3 elements", true},
      {R"(["SA","Saudi"])", "invalid length 2, expected struct BootstrapPhoneCode with 3 elements", true},
      {R"({"iso":"SA"})", "missing field `code`", true},
      {"null", "invalid type: null, expected struct BootstrapPhoneCode", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string error = c.phone ? BootstrapPhoneCode::deserialize(parsed(c.json)).error()
                                : BootstrapDenomination::deserialize(parsed(c.json)).error();
    EXPECT_EQ(error, c.message);
  }
  // Required means that the key is present, not that it has content: null still reads as 0, and a
  // blank code below reads as "".
  auto null_value = BootstrapDenomination::deserialize(parsed(R"({"value":null})"));
  ASSERT_TRUE(null_value);
  EXPECT_EQ(null_value->value, Decimal(0));
  auto blank_code = BootstrapPhoneCode::deserialize(parsed(R"({"code":"  "})"));
  ASSERT_TRUE(blank_code);
  EXPECT_EQ(blank_code->code, "");
}

}  // namespace
}  // namespace pos_core::erp::wire
