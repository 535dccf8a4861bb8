// What the QR approval's button says, on tills that are the real program
// (the headless core) at the sample outlet with guest QR ordering on: the
// outlet hub and a paired till, which asks the hub's method "qr_quote".
//
// Table G4 has an order with a guest's Chicken Mandi with Extra rice, which
// the site priced 6.50 that day (44.50; VAT 15 % on top, 6.675, so 51.18,
// and the bill 51.20 to the outlet's smallest coin). The same dish ordered
// again by another guest at the table: into that order the bill grows by
// 51.15 (102.35, its VAT 13.35 over both dishes), for a table of its own the
// dish's bill is 51.20. The button says each, on the hub and from the paired
// till, and the approval makes the bill grow by what it said.
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hub_e2e_support.hpp"
#include "pos_core/json/value.hpp"
#include "sample_outlet.hpp"

namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using hub_e2e::Answer;
using hub_e2e::OutletTill;
using hub_e2e::SampleOutlet;
using hub_e2e::text_at;
using hub_e2e::within;

// A guest's Chicken Mandi, medium, with Extra rice at 6.50, for table G4.
json::Value mandi_request(std::string_view name, std::int64_t no) {
  return *json::parse(fmt::format(
      R"({{"name":"{}","kind":"order","status":"pending","request_no":{},"table":"G4","table_label":"G4",)"
      R"("guest_name":"Noura Al Harbi","guest_phone":"0501234567","language":"ar","lines":[)"
      R"({{"line_no":1,"item_code":"CHICKEN-MANDI","item_name":"Chicken Mandi","qty":"1","rate":"38.00",)"
      R"("amount":"44.50","modifiers":[{{"group":"Spice level","option":"Medium","name":"Medium","price_delta":"0",)"
      R"("qty":"1"}},{{"group":"Extras","option":"Extra rice","name":"Extra rice","price_delta":"6.50","qty":"1"}}]}}],)"
      R"("subtotal":"44.50","total":"51.18"}})",
      name, no));
}

std::string input_of(std::string_view request, const std::optional<std::string>& target) {
  return R"({"input":{"request":")" + std::string(request) + R"(","lines":null,"targetOrder":)" +
         (target ? "\"" + *target + "\"" : std::string("null")) + R"(,"covers":2}})";
}

std::string must_ok(const OutletTill& till, std::string_view command, const std::string& args) {
  const Answer a = till.call(command, args);
  if (!a.ok) throw std::runtime_error(till.name + ": " + std::string(command) + ": " + a.message);
  return json::to_string(a.value);
}

// The order's bill as the order screen quotes it.
std::string bill_of(const OutletTill& till, std::string_view order) {
  const std::string request =
      R"({"request":{"orderLocalId":")" + std::string(order) + R"(","split":{"mode":"none"},"serviceCharge":true}})";
  return text_at(*json::parse(must_ok(till, "quote_bill", request)), "total");
}

// Waits (bounded) until `till` lists the request.
bool listed(const OutletTill& till, std::string_view name) {
  return within(60s, [&] {
    const Answer list = till.call("qr_list");
    if (!list.ok || !list.value.is_array()) return false;
    for (const json::Value& v : list.value.as_array())
      if (text_at(v, "name") == name) return true;
    return false;
  });
}

TEST(QrQuoteE2E, TheButtonSaysWhatTheOrdersBillGrowsByOnTheHubAndFromAPairedTill) {
  SampleOutlet outlet(tavelo_testing::DemoOptions{.guest_qr = true});
  OutletTill hub{"Counter 1"};
  ASSERT_NO_THROW(outlet.set_up(hub));
  ASSERT_NO_THROW(outlet.make_hub(hub));
  OutletTill till{"Till A"};
  ASSERT_NO_THROW(outlet.pair(till, hub, "127.0.0.2"));

  outlet.site().erp().place_qr(mandi_request("QR-G4-1", 41));
  ASSERT_TRUE(listed(till, "QR-G4-1")) << hub.said();
  const Answer opened = till.call("qr_approve", input_of("QR-G4-1", std::nullopt));
  ASSERT_TRUE(opened.ok) << opened.message;
  const json::Value* approved = opened.value.find("order");
  ASSERT_NE(approved, nullptr);
  const std::string order = text_at(*approved, "local_id");
  ASSERT_EQ(order, "qr-QR-G4-1");
  ASSERT_EQ(bill_of(hub, order), "51.20");

  outlet.site().erp().place_qr(mandi_request("QR-G4-2", 42));
  ASSERT_TRUE(listed(till, "QR-G4-2")) << hub.said();
  struct Case {
    const char* what;
    std::optional<std::string> target;
    std::string quote;
  };
  const std::vector<Case> cases = {
      {"into the table's order", order, R"({"itemsTotal":"44.50","taxes":"6.67","total":"51.15"})"},
      {"a table's order of its own", std::nullopt, R"({"itemsTotal":"44.50","taxes":"6.68","total":"51.20"})"},
  };
  for (const Case& c : cases)
    for (const OutletTill* asking : {&hub, &till}) {
      SCOPED_TRACE(std::string(c.what) + " on " + asking->name);
      const Answer quote = asking->call("qr_quote", input_of("QR-G4-2", c.target));
      ASSERT_TRUE(quote.ok) << quote.message;
      EXPECT_EQ(json::to_string(quote.value), c.quote);
    }

  ASSERT_NO_THROW(must_ok(till, "qr_approve", input_of("QR-G4-2", order)));
  EXPECT_EQ(bill_of(hub, order), "102.35");
  EXPECT_TRUE(within(20s, [&] { return bill_of(till, order) == "102.35"; })) << bill_of(till, order);
  // Nothing is left of the request to add.
  const Answer after = till.call("qr_quote", input_of("QR-G4-2", order));
  ASSERT_TRUE(after.ok) << after.message;
  EXPECT_EQ(json::to_string(after.value), R"({"itemsTotal":"0.00","taxes":"0.00","total":"0.00"})");
}

}  // namespace
