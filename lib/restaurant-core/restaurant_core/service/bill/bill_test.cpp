/*
 * Checks what compute_bill_as, equal_split and device_ident answer, on a test service with a small
 * catalogue and an order worth 21.50. Each test builds its own Service, so no state passes from
 * one to another. Requests are written as JSON text and read the way the service's callers write
 * them. Bills are asked for as unattended, except where the need for a session is itself under
 * test. The paired till talks to a ScriptedHub, which records the calls it gets and gives the
 * answers the test has put into it.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "pos_core/json/record.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_core/service/setup.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using restaurant_testing::Service;
using tavelo_testing::parsed;

// Service charge and tips are both on, each booked on an item of its own; SC and TIP are the codes
// add_items puts into the catalogue.
constexpr std::string_view kSettings =
    R"({"enabled":1,"service_charge":{"percent":"10","item":"SC"},"tips":{"enabled":true,"item":"TIP"}})";

// Catalogue items at 2 places: BURGER 5.00, COLA 1.50, SC and TIP without a price.
void add_items(Service& s) {
  using restaurant_testing::catalogue_item_sql;
  s.exec(catalogue_item_sql("BURGER", "500") + catalogue_item_sql("COLA", "150") +
         catalogue_item_sql("SC", std::nullopt) + catalogue_item_sql("TIP", std::nullopt));
}

// A table order with BURGER lines on seats 3, 1, 3 and a COLA without a seat.
void seated_order(Service& s, std::string_view id = "O-1", std::string_view type = "dine_in") {
  // Only a dine-in order gets a table and covers; the items are the same for both types. The lines
  // come to 5.00 + 5.00 + 10.00 + 1.50 = 21.50, the figure the tests below count on. Each middle
  // piece begins with the quote that closes the order type.
  const std::string payload = R"({"local_id":")" + std::string(id) + R"(","order_type":")" + std::string(type) +
                              (type == "dine_in" ? R"(","table":"T1","covers":4,"items":[)" : R"(","items":[)") +
                              R"({"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5.00","seat":3},)"
                              R"({"line_id":"L2","item_code":"BURGER","qty":"1","rate":"5.00","seat":1},)"
                              R"({"line_id":"L3","item_code":"BURGER","qty":"2","rate":"5.00","seat":3},)"
                              R"({"line_id":"L4","item_code":"COLA","qty":"1","rate":"1.50"}]})";
  auto order = order_create(s.restaurant(), parsed(payload));
  // A failed ASSERT leaves only this helper, not the test that called it, and it compiles only
  // because the helper returns void.
  ASSERT_TRUE(order) << order.error().message;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value.
bill::BillRequest request(std::string_view text) {
  auto r = json::read<bill::BillRequest>(parsed(text));
  EXPECT_TRUE(r) << r.error();
  return *r;
}

std::vector<std::string> part_ids(const bill::BillView& v) {
  std::vector<std::string> out;
  for (const auto& p : v.parts) out.push_back(p.id);
  return out;
}

// The lines were entered for seats 3, 1, 3, yet the parts must come in seat order, with the line
// that has no seat last, under "shared".
TEST(BillComputation, SeatsOnAStandAloneTill) {
  Service s(kSettings);
  add_items(s);
  seated_order(s);
  auto bill = s.restaurant().compute_bill_as(request(R"({"orderLocalId":"O-1","split":{"mode":"seat"}})"), true);
  ASSERT_TRUE(bill) << bill.error().message;
  const bill::BillView& v = bill->first;
  EXPECT_EQ(part_ids(v), (std::vector<std::string>{"seat-1", "seat-3", "shared"}));
  // Seat 3 has L1 and L3: 1 x 5.00 + 2 x 5.00 = 15.00, checked below.
  EXPECT_EQ(v.parts[1].lines.size(), 2u);
  EXPECT_TRUE(v.holds.empty());
  EXPECT_FALSE(v.credit_so_far);
  // A standalone till is its own source, so its copy counts as complete without a question to a
  // hub.
  EXPECT_TRUE(bill->second.complete);
  EXPECT_EQ(v.parts[0].quote.items_total, "5.00");
  EXPECT_EQ(v.parts[1].quote.items_total, "15.00");
  EXPECT_EQ(v.parts[2].quote.items_total, "1.50");
  EXPECT_EQ(v.paid, "0.00");
  // The same request gives the same bytes.
  auto again = s.restaurant().compute_bill_as(request(R"({"orderLocalId":"O-1","split":{"mode":"seat"}})"), true);
  ASSERT_TRUE(again);
  // Comparing the serialized text also catches a change in the order of parts, lines or members,
  // which a comparison of single fields would miss.
  EXPECT_EQ(json::to_string(bill::to_json(again->first)), json::to_string(bill::to_json(v)));
}

TEST(BillComputation, ServiceChargeAndTips) {
  Service s(kSettings);
  add_items(s);
  seated_order(s);
  seated_order(s, "O-2", "takeaway");
  // `extra` is spliced in right after the split, so it has to be empty or begin with a comma.
  const auto ask = [&](std::string_view id, std::string_view extra) {
    return s.restaurant().compute_bill_as(
        request(R"({"orderLocalId":")" + std::string(id) + R"(","split":{"mode":"none"})" + std::string(extra) + "}"),
        true);
  };
  auto dine = ask("O-1", R"(,"serviceCharge":true,"tips":{"all":"2"})");
  ASSERT_TRUE(dine) << dine.error().message;
  const bill::BillQuote& q = dine->first.parts[0].quote;
  ASSERT_TRUE(q.service_charge);
  // 10 percent of 21.50 is 2.15. The tip of 2.00 is not part of the base, and items_total below
  // contains neither the charge nor the tip.
  EXPECT_EQ(q.service_charge->amount, "2.15");
  EXPECT_EQ(q.service_charge->mode, "line_item");
  EXPECT_EQ(q.tip, "2.00");
  EXPECT_EQ(q.items_total, "21.50");
  // The tip comes after every other line, the service charge included.
  EXPECT_EQ(q.lines.back().key, "tip");

  auto take_away = ask("O-2", R"(,"serviceCharge":true)");
  ASSERT_TRUE(take_away) << take_away.error().message;
  // The charge was asked for, but a takeaway order gets none; the request is not refused for it.
  EXPECT_FALSE(take_away->first.parts[0].quote.service_charge);

  // An empty bill with a tip is quoted as the tip alone; a tip for a part
  // the split does not make is ignored.
  auto item = s.restaurant().compute_bill_as(
      request(R"({"orderLocalId":"O-1","split":{"mode":"item","bills":2},"tips":{"bill-2":"2","bill-7":"9"}})"), true);
  ASSERT_TRUE(item) << item.error().message;
  // No line was given to a bill, so bill-2 is empty and still exists. The tip for bill-7 adds no
  // third part.
  ASSERT_EQ(item->first.parts.size(), 2u);
  EXPECT_TRUE(item->first.parts[1].lines.empty());
  EXPECT_EQ(item->first.parts[1].quote.tip, "2.00");
  EXPECT_EQ(item->first.parts[1].quote.items_total, "0.00");
  EXPECT_FALSE(item->first.parts[1].quote.service_charge);

  auto comma = ask("O-1", R"(,"tips":{"all":"2,5"})");
  ASSERT_FALSE(comma);
  // A decimal comma is refused with the text quoted back, and not read as 2.5 or 25.
  EXPECT_EQ(comma.error(), RestError(ErrorCode::Validation, R"(Tip is not a valid amount: "2,5")"));

  auto missing = ask("O-9", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), RestError(ErrorCode::NotFound, "Order O-9 not found"));
}

// The settings here have no tips block, which means tips are off. A tip is then refused outright
// and not dropped, so nobody believes it was taken.
TEST(BillComputation, TipsOffRefuseATip) {
  Service s(R"({"enabled":1})");
  add_items(s);
  seated_order(s);
  auto bill = s.restaurant().compute_bill_as(
      request(R"({"orderLocalId":"O-1","split":{"mode":"none"},"tips":{"all":"2"}})"), true);
  ASSERT_FALSE(bill);
  EXPECT_EQ(bill.error(), RestError(ErrorCode::Validation, "Tips are off for this outlet"));
}

TEST(BillComputation, PaidPartsKeepTheStoredSplitAndShowEarlierCredit) {
  Service s(kSettings);
  add_items(s);
  seated_order(s);
  s.exec("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
         "updated_at) VALUES ('c1', 'CUST-1', 'Huda', 'huda', 'synced', 't', 't')");
  // Stands for a bill begun as an equal split with its first part already paid. The text in
  // paid_amount is deliberately not a number: the bill must show 0.00 as paid and not fail.
  store::BillProgress progress;
  progress.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"equal","parts":2},"serviceCharge":false})");
  progress.paid = {{"part-1", ""}};
  progress.paid_amount = "not a number";
  // Two payments on the account of one customer, expected further down as a single credit of
  // 35.00.
  progress.payments = {parsed(R"({"on_account":"20.00","customer_local_id":"c1"})"),
                       parsed(R"({"on_account":"15.00","customer_local_id":"c1"})")};
  ASSERT_TRUE(s.restaurant().db([&](pos_core::db::Connection& c) {
    return store::save_bill(c, "O-1", progress, s.clock().now());
  }));
  auto bill = s.restaurant().compute_bill_as(
      request(R"({"orderLocalId":"O-1","split":{"mode":"seat"},"tips":{"all":"1"}})"), true);
  ASSERT_TRUE(bill) << bill.error().message;
  const bill::BillView& v = bill->first;
  // The request said "seat", but a part is already paid, so the stored equal split wins.
  EXPECT_EQ(v.split.mode, bill::SplitMode::Equal);
  // An equal split is priced as one whole part, which is why the tip in the request is given for
  // "all".
  EXPECT_EQ(part_ids(v), (std::vector<std::string>{"all"}));
  EXPECT_EQ(v.parts[0].quote.tip, "1.00");
  EXPECT_EQ(v.paid, "0.00");
  EXPECT_TRUE(v.locked);
  ASSERT_TRUE(v.credit_so_far);
  EXPECT_EQ(v.credit_so_far->find("amount")->as_string(), "35.00");
  // The first answer comes from the stored bill, since the request says "none". The second comes
  // from the request alone, as O-9 does not exist. The third has neither and is false.
  EXPECT_TRUE(*s.restaurant().equal_split(request(R"({"orderLocalId":"O-1","split":{"mode":"none"}})")));
  EXPECT_TRUE(*s.restaurant().equal_split(request(R"({"orderLocalId":"O-9","split":{"mode":"equal","parts":2}})")));
  EXPECT_FALSE(*s.restaurant().equal_split(request(R"({"orderLocalId":"O-9","split":{"mode":"none"}})")));

  // With the customer gone the credit can no longer be shown with a name, so it is left out while
  // the bill itself still succeeds.
  s.exec("DELETE FROM customer");
  auto unknown = s.restaurant().compute_bill_as(request(R"({"orderLocalId":"O-1","split":{"mode":"none"}})"), true);
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->first.credit_so_far);
}

TEST(BillComputation, ALockedTillPricesOnlyUnattended) {
  Service s(kSettings);
  add_items(s);
  seated_order(s);
  // An order without items, kept for the last check of this test.
  ASSERT_TRUE(order_create(s.restaurant(), parsed(R"({"local_id":"O-E","order_type":"takeaway","items":[]})")));
  s.exec("INSERT INTO cashier (user, full_name, enabled, updated_at, roles_json, pin_hash) VALUES "
         "('waiter', 'Waiter', 1, 'x', '[]', 'pbkdf2_sha256$1000$c2FsdA==$AAAAAAAAAAAAAAAAAAAAAA==')");
  // A second service on the same directory sees the same orders and the new cashier with a PIN.
  // Nobody has signed in to it, so the attended request must fail with Locked while the unattended
  // one succeeds.
  restaurant_testing::ServiceStarter starter;
  auto again = starter.start(s.dir());
  ASSERT_TRUE(again) << again.error().message;
  auto attended = (*again)->compute_bill_as(request(R"({"orderLocalId":"O-1","split":{"mode":"none"}})"), false);
  ASSERT_FALSE(attended);
  EXPECT_EQ(attended.error().kind, ErrorCode::Locked);
  EXPECT_TRUE((*again)->compute_bill_as(request(R"({"orderLocalId":"O-1","split":{"mode":"none"}})"), true));
  // Nothing to price: no session is needed.
  auto empty = (*again)->compute_bill_as(request(R"({"orderLocalId":"O-E","split":{"mode":"item","bills":2}})"), false);
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(part_ids(empty->first), (std::vector<std::string>{"bill-1", "bill-2"}));
  EXPECT_EQ(empty->first.total, "0.00");
}

using restaurant_testing::ScriptedHub;

// Sets only the role the observer reports; no pairing takes place. Call it after the order is
// created, so that the order starts as the till's own with its event still queued.
void pair_till(Service& s) {
  pos_core::types::BranchStatus branch;
  branch.role = pos_core::types::TillRole::Terminal;
  s.restaurant().observer().set_branch(branch);
}

TEST(BillComputation, APairedTillWithoutItsHubBillsItsOwnCopy) {
  // The test and the service share this hub, so answers can be changed between requests and the
  // calls read afterwards.
  auto hub = std::make_shared<ScriptedHub>();
  Service s(kSettings, [hub](restaurant_core::service::Setup& setup) { setup.hub = hub; });
  add_items(s);
  seated_order(s);
  pair_till(s);
  const auto req = request(R"({"orderLocalId":"O-1","split":{"mode":"none"}})");
  auto bill = s.restaurant().compute_bill_as(req, true);
  ASSERT_TRUE(bill) << bill.error().message;
  EXPECT_TRUE(bill->first.holds.empty());
  EXPECT_TRUE(bill->second.complete);  // its create event is still queued here
  // Fixes the order of the questions: first whether the copy is complete, then the holds and
  // progress. With no answers scripted, the bill is made from what the till has.
  EXPECT_EQ(hub->calls, (std::vector<std::string>{R"(get_orders {"local_ids":["O-1"]})", R"(get_bill {"local_id":"O-1"})"}));

  // With the outbox marked as done, no queued event vouches for the copy any more, and the hub
  // gives no answer. The bill is still computed, only no longer as complete.
  s.exec("UPDATE sync_outbox SET state = 'done'");
  bill = s.restaurant().compute_bill_as(req, true);
  ASSERT_TRUE(bill) << bill.error().message;
  EXPECT_FALSE(bill->second.complete);

  // The hub's copy of the order is the till's own: the copy is complete.
  json::Value hub_orders = json::Value::array();
  // Built from the till's own record, so the hub's copy and the local one are bound to match.
  hub_orders.push(json::to_value(*s.restaurant().get_order_local("O-1")));
  hub->answers["get_orders"] = std::optional<json::Value>(std::move(hub_orders));
  hub->answers["get_bill"] = RestResult<std::optional<json::Value>>(
      std::optional<json::Value>(parsed(R"({"holds":[],"progress":{"request":{"orderLocalId":"O-1",)"
                                        R"("split":{"mode":"item","bills":2}},"paid":{"bill-2":"INV-9"},)"
                                        R"("paid_amount":"3.00","payments":[]}})")));
  bill = s.restaurant().compute_bill_as(req, true);
  ASSERT_TRUE(bill) << bill.error().message;
  EXPECT_TRUE(bill->second.complete);
  // The request still says "none"; the two parts come from the hub's split, which was stored
  // before the bill was built.
  EXPECT_EQ(part_ids(bill->first), (std::vector<std::string>{"bill-1", "bill-2"}));
  EXPECT_EQ(bill->first.paid, "3.00");
  EXPECT_EQ(bill->first.parts[1].invoice_local_id, "INV-9");
  // Shows that the hub's progress was written to this till's store, and as a single row.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_bill WHERE order_local_id = 'O-1'"), 1);

  // A refusal of the hub is only logged; the bill comes from the copies.
  hub->answers["get_bill"] = RestResult<std::optional<json::Value>>(
      std::unexpected(RestError(ErrorCode::Permission, "not your order")));
  EXPECT_TRUE(s.restaurant().compute_bill_as(req, true));
}

TEST(BillComputation, DeviceIdentity) {
  Service s(kSettings);
  auto ident = s.restaurant().device_ident();
  ASSERT_TRUE(ident) << ident.error().message;
  EXPECT_FALSE(ident->first.empty());
  // Without its short name the device no longer counts as set up, so the answer turns from an
  // identity into NotConfigured.
  s.exec("UPDATE device_profile SET device_short = NULL");
  auto none = s.restaurant().device_ident();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), RestError(ErrorCode::NotConfigured, "Set up this till with an outlet first"));
}

}  // namespace
}  // namespace restaurant_core::service
