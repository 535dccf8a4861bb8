/*
 * Checks payment methods and card terminals, first a method read alone, then both lists inside a
 * bootstrap. The two lists differ on purpose in how they treat bad entries: a bad method fails the
 * whole bootstrap, a bad terminal is merely left out. Cases with repeated keys go in as text
 * through read_bootstrap_text, the others as parsed values through read_bootstrap.
 */
#include "pos_core/erp/wire/payments.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pos_core/erp/wire/bootstrap.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

// `members` is spliced in as JSON text after a comma, so it must hold at least one member and no
// leading or trailing comma. The fixed part supplies the profile's required name, company and
// currency, so that a failure comes from `members`.
json::ReadResult<Bootstrap> bootstrap_with(const std::string& members) {
  return read_bootstrap(parsed(
      R"({"device":{},"profile":{"name":"P","company":"C","currency":"X"},"company":{"name":"C"},)" +
      members + "}"));
}

TEST(WirePayments, MethodDefaults) {
  auto only = BootstrapPayment::deserialize(parsed(R"({"mode_of_payment":"Cash"})"));
  ASSERT_TRUE(only);
  EXPECT_EQ(*only, (BootstrapPayment{"Cash", "", false, std::nullopt}));
  auto arabic = BootstrapPayment::deserialize(parsed(R"({"mode_of_payment":"Cash","mode_of_payment_ar":"نقدًا"})"));
  ASSERT_TRUE(arabic);
  EXPECT_EQ(arabic->mode_of_payment_ar, "نقدًا");
  // The record has four fields, so a fifth array value is an error and is not ignored.
  EXPECT_EQ(BootstrapPayment::deserialize(parsed(R"(["Cash","Cash",true,"نقدًا",1])")).error(),
            "invalid length 5, expected fewer elements in array");
  auto typed = BootstrapPayment::deserialize(parsed(R"({"mode_of_payment":"Card","type":1})"));
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->type, "1");

  struct Case {
    std::string value;
    bool is_default;
  };
  // Each value is JSON source text, which keeps the number 1 apart from the string "1". Case
  // matters unevenly: "True" is yes, but "Yes" is no. Unrecognised text and null give false
  // without an error.
  const Case cases[] = {{"1", true},        {"true", true},     {R"("1")", true},  {R"("true")", true},
                        {R"("True")", true}, {R"("yes")", true}, {"0", false},      {"false", false},
                        {R"("Yes")", false}, {R"("no")", false}, {"null", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = BootstrapPayment::deserialize(parsed(R"({"mode_of_payment":"Cash","default":)" + c.value + "}"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->is_default, c.is_default);
  }
}

// Null counts as an empty list, but a bare "Cash" is not shorthand for a method, neither as an
// entry nor in place of the list. In the first case the good "Cash" method does not save the
// bootstrap from the second one, which lacks its required key.
TEST(WirePayments, MethodListIsStrict) {
  auto null_list = bootstrap_with(R"("payment_methods":null)");
  ASSERT_TRUE(null_list);
  EXPECT_TRUE(null_list->payment_methods.empty());
  struct Case {
    std::string list;
    std::string message;
  };
  const Case cases[] = {
      {R"([{"mode_of_payment":"Cash"},{"type":"Cash"}])", "missing field `mode_of_payment`"},
      {R"(["Cash"])", R"(invalid type: string "Cash", expected struct BootstrapPayment)"},
      {"[null]", "invalid type: null, expected struct BootstrapPayment"},
      {"[true]", "invalid type: boolean `true`, expected struct BootstrapPayment"},
      {R"("Cash")", R"(invalid type: string "Cash", expected a sequence)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    auto r = bootstrap_with(R"("payment_methods":)" + c.list);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
  auto dup = read_bootstrap_text(
      R"({"device":{},"profile":{"name":"P","company":"C","currency":"X"},"company":{"name":"C"},
          "payment_methods":[{"mode_of_payment":"Cash","type":"a","type":"b"}]})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "duplicate field `type`");
}

// Seven entries go in and three come out: the one without a name, the string, the number and the
// null are dropped. The survivors keep their order, so T1, T3 and T4 are at 0, 1 and 2.
TEST(WirePayments, TerminalListIsLenient) {
  auto b = bootstrap_with(R"("payment_terminals":[
      {"name":"T1","provider":"geidea","mode_of_payment":"Card","label":5,"needs_internet":"yes",
       "config":{"security_token":"s","port":1}},
      {"provider":"x"},
      "T2", 4, null,
      {"name":"T3","needs_internet":"Yes","config":"raw text"},
      {"name":"T4"}])");
  ASSERT_TRUE(b) << b.error();
  ASSERT_EQ(b->payment_terminals.size(), 3u);
  const auto& t1 = b->payment_terminals[0];
  EXPECT_EQ(t1.name, "T1");
  EXPECT_EQ(t1.provider, "geidea");
  EXPECT_EQ(t1.label, "5");
  EXPECT_TRUE(t1.needs_internet);
  // `config` is passed through whole; its keys print sorted, so "port" comes before
  // "security_token" although it was sent second.
  EXPECT_EQ(json::to_string(t1.config), R"({"port":1,"security_token":"s"})");
  EXPECT_FALSE(b->payment_terminals[1].needs_internet);
  // `config` need not be an object: a plain string is kept as it is.
  EXPECT_EQ(b->payment_terminals[1].config, json::Value("raw text"));
  EXPECT_TRUE(b->payment_terminals[2].config.is_null());

  // Even a wrong kind in place of the list gives no terminals, where `payment_methods` would fail.
  auto object = bootstrap_with(R"("payment_terminals":{"name":"T1"})");
  ASSERT_TRUE(object);
  EXPECT_TRUE(object->payment_terminals.empty());
  // The repeated key costs only the terminal that holds it; the next one is still read.
  auto dup = read_bootstrap_text(
      R"({"device":{},"profile":{"name":"P","company":"C","currency":"X"},"company":{"name":"C"},
          "payment_terminals":[{"name":"a","name":"b"},{"name":"c"}]})");
  ASSERT_TRUE(dup) << dup.error();
  ASSERT_EQ(dup->payment_terminals.size(), 1u);
  EXPECT_EQ(dup->payment_terminals[0].name, "c");
}

}  // namespace
}  // namespace pos_core::erp::wire
