/*
 * Pins down how a server invoice is read from JSON and written back: which gaps are forgiven,
 * which inputs fail and with what text, and the exact written form. Reads go through `decode`,
 * whose error carries a `message`, or straight through `ServerInvoice::deserialize`. `with_line`
 * wraps one line's JSON in a named invoice, so that the rules for a line can be checked alone. The
 * last test runs the full loop of reading, writing and reading again.
 */
#include "pos_core/erp/wire/server_invoice.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pos_core/erp/decode.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

// Uses EXPECT because GoogleTest's fatal ASSERT macros cannot be used in a function that returns a
// value.
ServerInvoice with_line(const std::string& line) {
  auto r = decode<ServerInvoice>(parsed(R"({"name":"SINV-1","items":[)" + line + "]}"));
  EXPECT_TRUE(r) << line << ": " << r.error();
  return r ? *r : ServerInvoice{};
}

// Unknown keys are skipped whatever they hold, even a nested "items" with a number in it. "name"
// is required as a key only: null passes and reads as empty text.
TEST(WireServerInvoice, OnlyNameGivesAnEmptyInvoice) {
  auto r = decode<ServerInvoice>(parsed(R"({"name":"SINV-1","unknown":{"items":5}})"));
  ASSERT_TRUE(r);
  ServerInvoice expected;
  expected.name = "SINV-1";
  EXPECT_EQ(*r, expected);
  auto null_name = ServerInvoice::deserialize(parsed(R"({"name":null,"items":null})"));
  ASSERT_TRUE(null_name);
  EXPECT_EQ(null_name->name, "");
  EXPECT_TRUE(null_name->items.empty());
}

TEST(WireServerInvoice, LineFieldsReadLeniently) {
  struct Case {
    std::string qty;
    std::string expected;
  };
  // Spaces around a number in text are ignored, and both empty text and null give 0. The bare JSON
  // number 2.50 comes out as "2.5", so a scale that matters has to arrive as text.
  const Case cases[] = {{R"("2")", "2"}, {R"(" 2.5 ")", "2.5"}, {R"("")", "0"}, {"null", "0"}, {"2.50", "2.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qty);
    EXPECT_EQ(with_line(R"({"item_code":"A","qty":)" + c.qty + "}").items[0].qty.to_string(), c.expected);
  }
  // For an optional decimal null stays absent, while empty text becomes a present 0.
  EXPECT_FALSE(with_line(R"({"item_code":"A","conversion_factor":null})").items[0].conversion_factor);
  EXPECT_EQ(with_line(R"({"item_code":"A","conversion_factor":""})").items[0].conversion_factor, Decimal(0));
  // Text must be a whole number from end to end ("3a" gives 0, not 3); a JSON fraction is cut off,
  // not rounded.
  EXPECT_EQ(with_line(R"({"item_code":"A","idx":"3"})").items[0].idx, 3);
  EXPECT_EQ(with_line(R"({"item_code":"A","idx":2.9})").items[0].idx, 2);
  EXPECT_EQ(with_line(R"({"item_code":"A","idx":"3a"})").items[0].idx, 0);

  struct Flag {
    std::string value;
    bool yes;
  };
  // Matching is case sensitive: "yes" counts as yes, but "Yes" and "TRUE" read as no without an
  // error.
  const Flag flags[] = {{R"("yes")", true}, {R"("1")", true},    {"1", true},        {"true", true},
                        {R"("Yes")", false}, {R"("TRUE")", false}, {R"("no")", false}};
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.value);
    auto r = decode<ServerInvoice>(parsed(R"({"name":"S","branch_only":)" + f.value + "}"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->branch_only, f.yes);
  }
  auto texts = decode<ServerInvoice>(parsed(R"({"name":"S","customer":42,"customer_name":"   "})"));
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->customer, "42");
  EXPECT_FALSE(texts->customer_name);
}

TEST(WireServerInvoice, Failures) {
  struct Case {
    std::string json;
    std::string message;
  };
  // For an array that is too short, the length in the message is the position of the first
  // required field it lacks, not the array's own size: the line [1] has one element, but
  // "item_code" sits at position 2, hence "invalid length 2". An array that is too long reports
  // its real size, as with the three-element payment.
  const Case cases[] = {
      {R"({"customer":"C"})", "missing field `name`"},
      {R"({"name":"S","items":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"S","items":[{"item_code":"A"},{"qty":1}]})", "missing field `item_code`"},
      {R"({"name":"S","items":[{"item_code":"A","qty":"two"}]})", R"(invalid decimal: "two")"},
      {R"({"name":"S","payments":[{"amount":5}]})", "missing field `mode_of_payment`"},
      {R"({"name":"S","items":[[1]]})", "invalid length 2, expected struct ServerInvoiceItem with 18 elements"},
      {R"({"name":"S","payments":[[]]})", "invalid length 0, expected struct ServerPayment with 2 elements"},
      {R"({"name":"S","payments":[["Cash",1,2]]})", "invalid length 3, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct ServerInvoice with 17 elements"},
      {"5", "invalid type: integer `5`, expected struct ServerInvoice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = decode<ServerInvoice>(parsed(c.json));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(WireServerInvoice, WrittenFormHasEveryKeyAndReadsBack) {
  ServerInvoice empty;
  empty.name = "S";
  // Compared as text, because key order is part of the written form and a comparison by key would
  // not show it.
  EXPECT_EQ(json::to_string(to_value(empty)),
            R"({"branch_only":false,"credited":null,"currency":"","customer":"","customer_local_id":null,)"
            R"("customer_name":null,"grand_total":"0","items":[],"loyalty_amount":"0","name":"S",)"
            R"("on_account":null,"payments":[],"pos_profile":null,"posting_date":"",)"
            R"("tavelo_local_id":null,"tavelo_offline_number":null,"taxes_and_charges":null})");

  auto invoice = decode<ServerInvoice>(parsed(R"({"name":"SINV-9","tavelo_local_id":"L-9",
      "customer":"CUST","posting_date":"2026-02-01","currency":"SAR","grand_total":"10.50",
      "loyalty_amount":0,"branch_only":1,"on_account":"5.00","credited":null,
      "items":[{"idx":1,"item_code":"TEA","item_name":"Tea","qty":"2.500","uom":"Cup",
                "conversion_factor":1,"rate":"4.20","amount":"10.50","returned_qty":"0.5",
                "returnable_qty":"2.0","is_free_item":0,"batch_no":"B1"}],
      "payments":[{"mode_of_payment":"Cash","amount":"10.50"}]})"));
  ASSERT_TRUE(invoice) << invoice.error();
  // Set before writing, so that the checks below show the mark stays out of the JSON and does not
  // come back on reading.
  invoice->credit_settled = true;
  json::Value written = to_value(*invoice);
  const json::Value& item = written.find("items")->as_array()[0];
  EXPECT_EQ(item.as_object().size(), 18u);
  EXPECT_EQ(*item.find("idx"), json::Value(1));
  EXPECT_EQ(*item.find("qty"), json::Value("2.500"));
  EXPECT_EQ(*item.find("price_list_rate"), json::Value());
  EXPECT_EQ(*written.find("grand_total"), json::Value("10.50"));
  EXPECT_EQ(*written.find("on_account"), json::Value("5.00"));
  EXPECT_EQ(*written.find("credited"), json::Value());
  EXPECT_EQ(written.as_object().size(), 17u);
  EXPECT_FALSE(written.find("credit_settled"));

  auto back = ServerInvoice::deserialize(written);
  ASSERT_TRUE(back) << back.error();
  EXPECT_FALSE(back->credit_settled);
  // The defaulted `operator==` compares this mark too, so it must be set again before the two
  // records can be equal.
  back->credit_settled = true;
  EXPECT_EQ(*back, *invoice);
  EXPECT_EQ(back->items[0].qty.to_string(), "2.500");
  EXPECT_EQ(json::to_string(to_value(*back)), json::to_string(written));

  // Changing the copy's line must leave the original alone, while the in-memory mark does travel
  // with a copy.
  ServerInvoice copy = *invoice;
  copy.items[0].item_code = "COFFEE";
  EXPECT_EQ(invoice->items[0].item_code, "TEA");
  EXPECT_TRUE(copy.credit_settled);
}

}  // namespace
}  // namespace pos_core::erp::wire
