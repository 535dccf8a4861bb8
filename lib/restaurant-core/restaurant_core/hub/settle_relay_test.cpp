// The outlet hub's copy of a bill follows a paired till's settlement when the
// till's sales invoice reaches the hub.
#include "restaurant_core/hub/settle_relay.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "pos_core/app/hub_push.hpp"
#include "pos_core/json/canonical.hpp"
#include "restaurant_core/service/bill/settlement.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/relay_refusals.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/hub_seed.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace restaurant_core::settle {
namespace {

namespace json = pos_core::json;
using pos_core::db::Connection;
using tavelo_testing::parsed;

constexpr std::string_view kSeat = R"({"orderLocalId":"O-1","split":{"mode":"seat"}})";

// The bill block of a part paid for 5.00 (`extra` goes inside it).
std::string bill(std::string_view part, std::string_view extra = "", std::string_view request = kSeat,
                 std::string_view equal_parts = "[]") {
  return fmt::format(R"({{"part_id":"{}","equal_parts":{},"amount":"5.00","earlier_amount":"0","payable":"5.00",)"
                     R"("request":{},"receipt_no":"T2-0001"{}}})",
                     part, equal_parts, request, extra);
}

// The invoice data of a part paying `line_ids` (a JSON list) of `order`;
// `settles` is what the till's sale found of its own copy.
std::string data(std::string_view order, std::string_view settles, std::string_view bill_block,
                 std::string_view line_ids = "[]") {
  return fmt::format(R"({{"order_local_id":"{}","settles_order":{},"covers":2,"line_ids":{},"table":"T1","bill":{}}})",
                     order, settles, line_ids, bill_block);
}

constexpr std::string_view kSeat1Lines = R"(["L1"])";
constexpr std::string_view kAllLines = R"(["L1","L2","L3"])";

// A paired till's sales invoice document carrying `ext` as the restaurant's data.
json::Value invoice(std::string_view local_id, std::string_view ext, std::string_view is_return = "0") {
  return parsed(fmt::format(
      R"({{"local_id":"{}","offline_number":"T2-0001","is_return":{},"currency":"SAR","posting_date":"2024-05-01",)"
      R"("posting_time":"10:00:00","items":[{{"item_code":"BURGER","qty":"1","conversion_factor":"1"}}],)"
      R"("client_totals":{{"grand_total":"5","rounded_total":"5"}},"extensions":{{"tavelo_restaurant":{}}}}})",
      local_id, is_return, ext));
}

// A paired till's return of `qty` BURGER of its sale `sale`, carrying no
// data of the restaurant (as a till's return goes).
json::Value return_of(std::string_view local_id, std::string_view sale, std::string_view qty) {
  return parsed(fmt::format(
      R"({{"local_id":"{}","offline_number":"T2-0009","is_return":true,"return_against_local_id":"{}",)"
      R"("return_against":null,"currency":"SAR","posting_date":"2024-05-01","posting_time":"10:05:00",)"
      R"("items":[{{"item_code":"BURGER","qty":"-{}","conversion_factor":"1","against_line_no":1}}],)"
      R"("client_totals":{{"grand_total":"-5","rounded_total":"-5"}}}})",
      local_id, sale, qty));
}

TEST(SettleRelayRead, TheSettlementComesBackFromTheInvoiceData) {
  const auto read = read_settlement(
      "S-1", parsed(R"({"order_local_id":"  O-1 ","settles_order":true,)"
                    R"("shares":[{"line_id":"L1","share_no":1},{"line_id":"L2","share_no":-1},)"
                    R"({"line_id":"L3","share_no":4294967296},{"line_id":5,"share_no":1},"x",{"line_id":"L4"},)"
                    R"({"line_id":"L5","share_no":4294967295}],)"
                    R"("bill":{"part_id":" part-3 ","equal_parts":["part-1",2,"part-2"],"amount":"5.50",)"
                    R"("earlier_amount":"11.00","payable":"16.50","request":{"split":{"mode":"equal"}},)"
                    R"("copy_lines":[{"line_id":"L1","item_code":"BURGER","qty":"1","amount":"5.00"}]}})"));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_TRUE(read->has_value());
  const Settlement& s = **read;
  EXPECT_EQ(s.invoice_local_id, "S-1");
  EXPECT_EQ(s.pending.order_local_id, "O-1");
  EXPECT_EQ(s.pending.part_id, "part-3");
  EXPECT_EQ(s.pending.shares, (std::vector<Share>{{"L1", 1}, {"L5", 4294967295u}}));
  EXPECT_EQ(s.pending.equal_parts, (std::vector<std::string>{"part-1", "part-2"}));
  EXPECT_EQ(s.payable.to_string(), "16.50");
  EXPECT_EQ(s.pending.amount.to_string(), "5.50");
  EXPECT_EQ(s.pending.earlier_amount.to_string(), "11.00");
  EXPECT_EQ(json::to_string(s.pending.request), R"({"split":{"mode":"equal"}})");
  ASSERT_TRUE(s.pending.copy_lines);
  EXPECT_EQ(s.pending.copy_lines->size(), 1u);
  EXPECT_TRUE(s.pending.extension.is_null());
  EXPECT_FALSE(s.pending.credit || s.pending.service_charge);
}

// What the paid part held comes back from the invoice data too, so that
// the hub knows which lines a paired till's bill part paid.
TEST(SettleRelayRead, ThePaidPartHoldsTheLinesAndSharesTheInvoicePaid) {
  struct Case {
    std::string data;  // beside the order and the bill
    std::string part;  // "<line>[#share] ..." or "none"
  };
  const std::vector<Case> cases = {
      {R"("line_ids":["L1","L4"])", "L1 L4"},
      {R"("line_ids":["L1","L2"],"shares":[{"line_id":"L2","share_no":1}])", "L1 L2#1"},
      {R"("line_ids":["L2"],"shares":[{"line_id":"L2","share_no":0},{"line_id":"L2","share_no":2}])", "L2#0 L2#2"},
      {R"("line_ids":[])", "none"},
      {R"("line_ids":[7])", "none"},
      {R"("shares":[{"line_id":"L2","share_no":1}])", "none"},
  };
  for (const Case& c : cases) {
    auto read = read_settlement("S-1", parsed(R"({"order_local_id":"O-1",)" + c.data +
                                              R"(,"bill":{"part_id":"bill-1","amount":"81.65"}})"));
    ASSERT_TRUE(read && read->has_value()) << c.data;
    const auto& part = (*read)->pending.paid_part;
    std::string shown = part ? "" : "none";
    if (part) {
      EXPECT_EQ(part->part_id, "bill-1");
      EXPECT_EQ(part->amount, "81.65");
      for (const auto& l : part->lines)
        shown += (shown.empty() ? "" : " ") + l.line_id + (l.share_no ? "#" + std::to_string(*l.share_no) : "");
    }
    EXPECT_EQ(shown, c.part) << c.data;
  }
}

TEST(SettleRelayRead, EachFieldOnItsOwn) {
  struct Case {
    std::string data;
    std::string outcome;  // the error, or "<payable> <amount> <earlier> <copy lines>"
  };
  const std::string ok = R"("part_id":"all")";
  const std::vector<Case> cases = {
      {R"({"bill":{"part_id":"all"}})", "bill.order_local_id is missing"},
      {R"({"order_local_id":"  ","bill":{"part_id":"all"}})", "bill.order_local_id is missing"},
      {R"({"order_local_id":7,"bill":{"part_id":"all"}})", "bill.order_local_id is missing"},
      // The fields are read in order: the payable before the part.
      {R"({"order_local_id":"O-1","bill":{"payable":"five"}})", "bill.payable is not an amount"},
      {R"({"order_local_id":"O-1","bill":{"payable":"5"}})", "bill.part_id is missing"},
      {R"({"order_local_id":"O-1","bill":{"part_id":" "}})", "bill.part_id is missing"},
      {R"({"order_local_id":"O-1","bill":{"part_id":"all","amount":"1.2.3"}})", "bill.amount is not an amount"},
      {R"({"order_local_id":"O-1","bill":{"part_id":"all","earlier_amount":""}})",
       "bill.earlier_amount is not an amount"},
      // Amounts that are not texts count as nothing.
      {R"({"order_local_id":"O-1","bill":{"part_id":"all","payable":5,"amount":null}})", "0 0 0 none"},
      // One copy line that does not read: no copy lines at all.
      {R"({"order_local_id":"O-1","bill":{"part_id":"all","amount":"2.50","copy_lines":[)"
       R"({"line_id":"L1","item_code":"A","qty":"1","amount":"1"},)"
       R"({"line_id":"L2","item_code":"B","qty":"x","amount":"1"}]}})",
       "0 2.50 0 none"},
      {R"({"order_local_id":"O-1","bill":{"part_id":"all","copy_lines":[]}})", "0 0 0 0"},
  };
  for (const Case& c : cases) {
    auto read = read_settlement("S-1", parsed(c.data));
    std::string outcome;
    if (!read) {
      EXPECT_EQ(read.error().kind, ErrorCode::Validation) << c.data;
      outcome = read.error().message;
    } else {
      ASSERT_TRUE(read->has_value()) << c.data;
      const Settlement& s = **read;
      outcome = fmt::format("{} {} {} {}", s.payable.to_string(),
                            s.pending.amount.to_string(), s.pending.earlier_amount.to_string(),
                            s.pending.copy_lines ? std::to_string(s.pending.copy_lines->size()) : "none");
    }
    EXPECT_EQ(outcome, c.outcome) << c.data;
  }
  for (std::string_view none : {R"({"order_local_id":"O-1"})", R"({"order_local_id":"O-1","bill":"all"})", "[]", "7"}) {
    auto read = read_settlement("S-1", parsed(none));
    ASSERT_TRUE(read) << none;
    EXPECT_FALSE(read->has_value()) << none;
  }
}

// The outlet hub with O-1 at T1 (L1 BURGER seat 1, L2 BURGER x2 seat 2, L3
// COLA: 16.50) and the paired till "Till B" (device dev-b); holds of O-1
// by dev-b on seat-1 and by dev-c on seat-2. Relays made straight through
// a relay of the test's own use the test's shared state; pushes go through
// the hub's "sync.push_batch" to the relay the restaurant registered.
class SettleRelayHub : public ::testing::Test {
 protected:
  SettleRelayHub() {
    using restaurant_testing::catalogue_item_sql;
    s_.exec(catalogue_item_sql("BURGER", "500") + catalogue_item_sql("COLA", "150"));
    auto& app = s_.restaurant().app();
    auto seeded = app.with_db([&](Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::seed_hub(c, cert_, 0, s_.clock().now());
      till_ = tavelo_testing::add_till(c, "Till B", "dev-b", s_.clock().now(), "restaurant_pos");
      return {};
    });
    EXPECT_TRUE(seeded);
    pos_core::types::BranchStatus branch;
    branch.role = pos_core::types::TillRole::Hub;
    s_.restaurant().observer().set_branch(branch);
    app.refresh_session();
    EXPECT_TRUE(app.unlock("sara", "2468"));
    order("O-1");
    hold("O-1", "seat-1", "dev-b");
    hold("O-1", "seat-2", "dev-c");
    relay_.set_clock(clock_);
    s_.drain();
    s_.sink().clear();
    s_.exec("DELETE FROM hub_push_event");  // the order's own announcements
  }

  // O-1 at T1; any other order taken away.
  void order(std::string_view id) {
    const std::string where = id == "O-1" ? R"("order_type":"dine_in","table":"T1")" : R"("order_type":"takeaway")";
    auto made = service::order_create(
        s_.restaurant(),
        parsed(fmt::format(R"({{"local_id":"{}",{},"covers":2,"items":[)"
                           R"({{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5.00","seat":1}},)"
                           R"({{"line_id":"L2","item_code":"BURGER","qty":"2","rate":"5.00","seat":2}},)"
                           R"({{"line_id":"L3","item_code":"COLA","qty":"1","rate":"1.50"}}]}})",
                           id, where)));
    ASSERT_TRUE(made) << made.error().message;
  }
  void hold(std::string_view order, std::string_view part, std::string_view device) {
    s_.exec(fmt::format("INSERT OR REPLACE INTO rest_bill_hold (order_local_id, part_id, device_id, device_name, "
                        "created_at) VALUES ('{}', '{}', '{}', 'Till', '2024-05-01T10:00:00.000Z')",
                        order, part, device));
  }
  // Changes the hub's copy of an order.
  void edit(std::string_view id, const std::function<void(engine::model::OrderState&)>& change) {
    auto done = s_.restaurant().db([&](Connection& c) -> RestResult<void> {
      auto row = TRY(store::load_order(c, id));
      if (!row) return error::fail(RestError(ErrorCode::NotFound, "no order"));
      change(row->state);
      TRY(store::save_order(c, row->state, clock_->now()));
      return {};
    });
    ASSERT_TRUE(done) << done.error().message;
  }

  // The relay of the test's own, in a transaction of its own.
  pos_core::Result<void> relay(const json::Value& doc, const SettleRelay* with = nullptr) {
    return s_.restaurant().app().with_db([&](Connection& c) -> pos_core::Result<void> {
      auto tx = TRY(pos_core::db::Tx::begin(c));
      TRY((with ? *with : relay_).relayed(c, doc, *doc.find("extensions")->find("tavelo_restaurant")));
      return tx.commit();
    });
  }

  // The till's push of one sales invoice: each result as "<status>" or "<status> <code>: <message>".
  std::string push(const json::Value& doc, std::string_view event_id = "ev-1") {
    std::string canonical;
    json::canonical::write_value(doc, canonical);
    json::Value e = json::Value::object();
    e.push_member("event_id", std::string(event_id));
    e.push_member("aggregate_type", "Sales Invoice");
    e.push_member("operation", "submit");
    e.push_member("local_id", doc.find("local_id")->as_string());
    e.push_member("payload", doc);
    e.push_member("payload_hash", json::canonical::sha256_hex(canonical));
    e.push_member("sequence_no", static_cast<std::int64_t>(1));
    json::Value events = json::Value::array();
    events.push(std::move(e));
    pos_core::hub::service::HubRequest r;
    r.method = "sync.push_batch";
    r.authorization = till_.authorization();
    r.params = json::Value::object();
    r.params.push_member("device_id", till_.device_id);
    r.params.push_member("events", std::move(events));
    r.peer = pos_core::hub::IpAddress::parse("10.0.0.5");
    auto reply = s_.restaurant().app().hub_dispatch(r);
    if (const auto* err = reply.error()) return std::to_string(err->status) + " " + err->message;
    const json::Value& first = reply.json()->as_array().at(0);
    std::string out = first.find("status")->as_string();
    if (const json::Value* error = first.find("error"); error && error->is_object())
      out += " " + error->find("code")->as_string() + ": " + error->find("message")->as_string();
    return out;
  }

  std::int64_t count(std::string_view sql) { return s_.count(sql); }
  std::string text(std::string_view sql) { return s_.text(sql); }
  std::string holds(std::string_view order = "O-1") {
    return text(fmt::format("SELECT COALESCE(group_concat(part_id, ','), '') FROM (SELECT part_id FROM rest_bill_hold "
                            "WHERE order_local_id = '{}' ORDER BY part_id)",
                            order));
  }
  std::string order_json(std::string_view id = "O-1") {
    return text(fmt::format("SELECT json_object('status', json_extract(state_json, '$.status'), 'invoiced_total', "
                            "json_extract(state_json, '$.invoiced_total'), 'sales_invoice', "
                            "json_extract(state_json, '$.sales_invoice')) FROM rest_order WHERE local_id = '{}'",
                            id));
  }
  // The push log's events, oldest first, one a line.
  std::string events() {
    return text("SELECT COALESCE(group_concat(line, '\n'), '') FROM (SELECT kind || ' ' || topics || ' ' || data AS "
                "line FROM hub_push_event WHERE ext = 'tavelo_restaurant' ORDER BY seq)");
  }

  restaurant_testing::Service s_{R"({"enabled":1})"};
  tavelo_testing::TestCert cert_ = tavelo_testing::make_test_cert("tavelo relay test");
  tavelo_testing::SeededTill till_;
  std::shared_ptr<entities::Shared> shared_ = std::make_shared<entities::Shared>();
  std::shared_ptr<tavelo_testing::FakeClock> clock_ = std::make_shared<tavelo_testing::FakeClock>();
  SettleRelay relay_{shared_};
};

TEST_F(SettleRelayHub, APartPaidOnAPairedTillShowsPaidOnTheHub) {
  EXPECT_EQ(push(invoice("S-1", data("O-1", "false", bill("seat-1"), kSeat1Lines))), "ok");

  // The invoice is held for the server as any other, and the hub's bill follows it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice WHERE local_id = 'S-1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = 'S-1'"), 1);
  EXPECT_EQ(text("SELECT paid_json || ' ' || paid_amount FROM rest_bill WHERE order_local_id = 'O-1'"),
            R"({"seat-1":"S-1"} 5.00)");
  EXPECT_EQ(order_json(), R"({"status":"open","invoiced_total":"5.00","sales_invoice":"S-1"})");
  EXPECT_EQ(holds(), "seat-2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_charge_check"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'invoice_relay_failed'"), 0);
  // The relay's own event first; the hub's announcement of the change may follow.
  s_.drain();
  EXPECT_TRUE(events().starts_with(R"(orders://changed ["role:pos"] {"localIds":["O-1"]})")) << events();
  const auto told = s_.sink().events_of("orders://changed");
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front(), R"(orders://changed {"localIds":["O-1"]})");
}

// A till's own settlement, as its sale's outbox event carries it, read back on the hub.
TEST_F(SettleRelayHub, ATillsSettlementAsItsInvoiceCarriesIt) {
  restaurant_testing::Service till;
  till.exec(restaurant_testing::catalogue_item_sql("BURGER", "500") +
            restaurant_testing::catalogue_item_sql("COLA", "150"));
  auto& app = till.restaurant().app();
  ASSERT_TRUE(app.with_db([](Connection& c) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
    return {};
  }));
  app.refresh_session();
  ASSERT_TRUE(app.unlock("sara", "2468"));
  ASSERT_TRUE(service::order_create(
      till.restaurant(), parsed(R"({"local_id":"O-1","order_type":"dine_in","table":"T1","covers":2,"items":[)"
                                R"({"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5.00","seat":1},)"
                                R"({"line_id":"L2","item_code":"BURGER","qty":"2","rate":"5.00","seat":2},)"
                                R"({"line_id":"L3","item_code":"COLA","qty":"1","rate":"1.50"}]})")));
  // Bill 1: L1 and the first of L3's two shares.
  auto input = json::read<service::SettleInput>(parsed(
      R"({"request":{"orderLocalId":"O-1","split":{"mode":"item","bills":2,"assign":{"L1":0,"L2":1},)"
      R"("shares":{"L3":[0,1,1]}}},"partId":"bill-1","payments":[{"modeOfPayment":"Mode 0","amount":"5.75"}]})"));
  ASSERT_TRUE(input) << input.error();
  auto paid = till.restaurant().settle_bill(*input);
  ASSERT_TRUE(paid) << paid.error().message;
  till.drain();
  auto doc = json::parse(till.text(
      "SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Sales Invoice' AND operation = 'submit'"));
  ASSERT_TRUE(doc);
  hold("O-1", "bill-1", "dev-b");

  EXPECT_EQ(push(*doc), "ok");
  const std::string& invoice_id = paid->invoice_local_id;
  EXPECT_EQ(text("SELECT paid_json || ' ' || paid_amount FROM rest_bill WHERE order_local_id = 'O-1'"),
            R"({"bill-1":")" + invoice_id + R"("} 5.75)");
  EXPECT_EQ(text("SELECT json_extract(state_json, '$.invoiced_total') || ' ' || "
                 "json_extract(state_json, '$.status') FROM rest_order WHERE local_id = 'O-1'"),
            "5.75 open");
  auto hub_order = s_.restaurant().db([](Connection& c) { return store::load_order(c, "O-1"); });
  ASSERT_TRUE(hub_order && *hub_order);
  const auto* shared_line = (*hub_order)->state.line("L3");
  ASSERT_TRUE(shared_line);
  auto till_order = till.restaurant().db([](Connection& c) { return store::load_order(c, "O-1"); });
  ASSERT_TRUE(till_order && *till_order);
  EXPECT_EQ(shared_line->paid_shares.size(), 1u);
  EXPECT_EQ(shared_line->paid_shares, (*till_order)->state.line("L3")->paid_shares);
  EXPECT_EQ(holds(), "seat-1,seat-2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'invoice_relay_failed'"), 0);
}

TEST_F(SettleRelayHub, TheSameInvoiceRelayedTwiceChangesNothing) {
  const json::Value doc = invoice("S-1", data("O-1", "false", bill("seat-1"), kSeat1Lines));
  ASSERT_TRUE(relay(doc));
  const std::string bill_row = text("SELECT paid_json || ' ' || paid_amount FROM rest_bill");
  const std::string order_row = text("SELECT state_json FROM rest_order WHERE local_id = 'O-1'");
  EXPECT_EQ(shared_->take_changed(), (std::vector<std::string>{"O-1"}));
  hold("O-1", "seat-1", "dev-d");  // taken again after the first relay

  ASSERT_TRUE(relay(doc));
  EXPECT_EQ(text("SELECT paid_json || ' ' || paid_amount FROM rest_bill"), bill_row);
  EXPECT_EQ(text("SELECT state_json FROM rest_order WHERE local_id = 'O-1'"), order_row);
  EXPECT_EQ(holds(), "seat-1,seat-2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_push_event"), 1);
  EXPECT_TRUE(shared_->take_changed().empty());
}

// A till's sale of a part the hub's bill records as paid by another sale is
// never recorded on the bill: the guest paid twice, and the hub keeps the
// refusal named (the order, both sales) until that till gives it back.
TEST_F(SettleRelayHub, APartPaidByAnotherInvoiceIsNeverPaidAgainAndTheRefusalStands) {
  ASSERT_TRUE(relay(invoice("S-1", data("O-1", "false", bill("seat-1"), kSeat1Lines))));
  const std::string bill_row = text("SELECT paid_json || ' ' || paid_amount FROM rest_bill");
  const std::string order_row = order_json();
  hold("O-1", "seat-1", "dev-d");
  const std::string equal = R"({"orderLocalId":"O-1","split":{"mode":"equal","parts":2}})";
  s_.exec("DELETE FROM hub_push_event");
  (void)shared_->take_changed();
  for (const std::string& block : {bill("seat-1"), bill("part-2", "", equal, R"(["seat-1"])")}) {
    auto again = relay(invoice("S-2", data("O-1", "false", block)));
    ASSERT_TRUE(again) << block << ": " << again.error().message;
    EXPECT_EQ(text("SELECT paid_json || ' ' || paid_amount FROM rest_bill"), bill_row) << block;
    EXPECT_EQ(order_json(), order_row) << block;
    EXPECT_EQ(holds(), "seat-1,seat-2") << block;
  }
  // One refusal of the sale, however often it comes.
  auto standing = s_.restaurant().db([](Connection& c) { return store::relay_refusals_standing(c); });
  ASSERT_TRUE(standing) << standing.error().message;
  ASSERT_EQ(standing->size(), 1u);
  const store::RelayRefusal& r = standing->front();
  EXPECT_EQ(r.order_local_id, "O-1");
  EXPECT_EQ(r.part_id, "seat-1");
  EXPECT_EQ(r.sale.invoice, "S-2");
  EXPECT_EQ(r.sale.amount, "5.00");
  EXPECT_EQ(r.paid_by.invoice, "S-1");
  EXPECT_EQ(r.receipt_no, "T2-0001");
  EXPECT_EQ(r.reason, "Conflict: seat-1 of order O-1 is already paid by invoice S-1");
  // The hub's screens and the tills hear of the order.
  EXPECT_EQ(shared_->take_changed(), (std::vector<std::string>{"O-1"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_push_event"), 1);

  // Through the push the invoice is still taken, no relay failure audited,
  // and the refusal names the till that sent it.
  EXPECT_EQ(push(invoice("S-3", data("O-1", "false", bill("seat-1"), kSeat1Lines))), "ok");
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice WHERE local_id = 'S-3'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'invoice_relay_failed'"), 0);
  EXPECT_EQ(text("SELECT paid_json || ' ' || paid_amount FROM rest_bill"), bill_row);
  standing = s_.restaurant().db([](Connection& c) { return store::relay_refusals_standing(c); });
  ASSERT_TRUE(standing && standing->size() == 2u);
  EXPECT_EQ(standing->back().sale.invoice, "S-3");
  EXPECT_EQ(standing->back().sale.device_id, till_.device_id);
  EXPECT_EQ(standing->back().sale.device_name, "Till B");
  EXPECT_EQ(standing->back().sale.amount, "5");

  // The till's return of that sale in full ends its refusal, and only its.
  EXPECT_EQ(push(return_of("R-3", "S-3", "1"), "ev-2"), "ok");
  standing = s_.restaurant().db([](Connection& c) { return store::relay_refusals_standing(c); });
  ASSERT_TRUE(standing && standing->size() == 1u);
  EXPECT_EQ(standing->front().sale.invoice, "S-2");
  EXPECT_EQ(text("SELECT json_extract(detail_json, '$.how') FROM audit_event "
                 "WHERE event_type = 'invoice_relay_refused_ended'"),
            "given_back");
  EXPECT_EQ(text("SELECT paid_json || ' ' || paid_amount FROM rest_bill"), bill_row);
}

TEST_F(SettleRelayHub, AFailedRelayKeepsTheInvoiceAndUndoesEverythingItWrote) {
  // The push log refuses the event, the last thing the relay writes.
  s_.exec("CREATE TEMP TRIGGER no_push BEFORE INSERT ON hub_push_event "
          "BEGIN SELECT RAISE(ABORT, 'push log full'); END");
  const std::string order_row = text("SELECT state_json FROM rest_order WHERE local_id = 'O-1'");
  EXPECT_EQ(push(invoice("S-1", data("O-1", "true", bill("all", R"(,"copy_lines":[])")))), "ok");

  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice WHERE local_id = 'S-1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = 'S-1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_bill"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_charge_check"), 0);
  EXPECT_EQ(text("SELECT state_json FROM rest_order WHERE local_id = 'O-1'"), order_row);
  EXPECT_EQ(holds(), "seat-1,seat-2");
  EXPECT_EQ(text("SELECT entity_type || ' ' || entity_id || ' ' || detail_json FROM audit_event "
                 "WHERE event_type = 'invoice_relay_failed'"),
            R"(Sales Invoice S-1 {"app":"tavelo_restaurant","device_id":"dev-b",)"
            R"("error":"database error: push log full"})");
}

TEST_F(SettleRelayHub, ReturnsAndInvoicesWithoutTheirBillChangeNothing) {
  tavelo_testing::LogCapture log(pos_core::logging::Level::Info);
  struct Case {
    json::Value doc;
    bool logged;
  };
  const std::vector<Case> cases = {
      {invoice("R-1", data("O-1", "true", bill("all")), "1"), false},
      {invoice("R-2", data("O-1", "true", bill("all")), "true"), false},
      {invoice("S-1", R"({"order_local_id":"O-1","settles_order":true})"), true},
      {invoice("S-2", R"({"order_local_id":"O-1","bill":"all"})"), true},
      {invoice("S-3", R"(["O-1"])"), true},
  };
  for (const Case& c : cases) {
    const std::string id = c.doc.find("local_id")->as_string();
    ASSERT_TRUE(relay(c.doc)) << id;
    EXPECT_EQ(count("SELECT COUNT(*) FROM rest_bill") + count("SELECT COUNT(*) FROM hub_push_event"), 0) << id;
    EXPECT_EQ(holds(), "seat-1,seat-2") << id;
    const auto lines = log.matching("a till's invoice without its bill: the hub's order follows ERPNext");
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(id) != l.npos; }),
              c.logged)
        << id;
  }
  EXPECT_EQ(order_json(), R"({"status":"open","invoiced_total":"0","sales_invoice":null})");
  EXPECT_TRUE(shared_->take_changed().empty());
}

// The part's holds (and an equal split's), or every hold of an order the
// settlement pays; whether it pays the order is the hub's own decision
// from its order and bill, whatever the till found of its copy.
TEST_F(SettleRelayHub, WhichHoldsASettlementReleases) {
  const std::string equal = R"({"orderLocalId":"O-1","split":{"mode":"equal","parts":3}})";
  struct Case {
    std::string what;
    std::string settles;
    std::string block;
    std::string_view lines;
    std::string held;  // the holds left
    std::string status;
  };
  const std::vector<Case> cases = {
      {"a seat", "false", bill("seat-1"), kSeat1Lines, "equal,part-1,seat-2", "open"},
      {"the last of an equal split", "true", bill("part-3", "", equal, R"(["part-1","part-2"])"), kAllLines, "",
       "paid"},
      {"a seat the till found settling the order", "true", bill("seat-1"), kSeat1Lines, "equal,part-1,seat-2",
       "open"},
      {"the whole bill the till found not settling it", "false", bill("all"), kAllLines, "", "paid"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "O-" + std::to_string(10 + n);
    order(id);
    for (std::string_view part : {"seat-1", "seat-2", "part-1", "equal"}) hold(id, part, "dev-b");
    ASSERT_TRUE(relay(invoice("S-" + std::to_string(++n), data(id, c.settles, c.block, c.lines)))) << c.what;
    EXPECT_EQ(holds(id), c.held) << c.what;
    EXPECT_EQ(text("SELECT json_extract(state_json, '$.status') FROM rest_order WHERE local_id = '" + id + "'"),
              c.status)
        << c.what;
  }
  EXPECT_EQ(holds("O-1"), "seat-1,seat-2");
}

TEST_F(SettleRelayHub, AnOrderTheHubDoesNotHaveStillGetsItsBill) {
  hold("O-9", "all", "dev-b");
  ASSERT_TRUE(relay(invoice("S-1", data("O-9", "true", bill("all")))));
  EXPECT_EQ(text("SELECT paid_json || ' ' || paid_amount FROM rest_bill WHERE order_local_id = 'O-9'"),
            R"({"all":"S-1"} 5.00)");
  EXPECT_EQ(holds("O-9"), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'O-9'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_charge_check"), 0);
  EXPECT_EQ(events(), R"(orders://changed ["role:pos"] {"localIds":["O-9"]})");
  EXPECT_EQ(shared_->take_changed(), (std::vector<std::string>{"O-9"}));
}

// A bill taken from a paired till's copy is checked against the hub's
// order once the hub finds the order paid by it; one of a copy that lacked
// a line leaves that line due on the hub's order instead. A sale of an
// order the hub merged away, or of one it voided, paid or closed
// meanwhile, is a check with a gap at once.
TEST_F(SettleRelayHub, AChargeCheckForAFinalBillFromACopyOrASaleOfAnOrderNoLongerOpen) {
  const std::string all_lines =
      R"(,"copy_lines":[{"line_id":"L1","item_code":"BURGER","qty":"1","amount":"5.00"},)"
      R"({"line_id":"L2","item_code":"BURGER","qty":"2","amount":"10.00"},)"
      R"({"line_id":"L3","item_code":"COLA","qty":"1","amount":"1.50"}])";
  const std::string no_cola =
      R"(,"copy_lines":[{"line_id":"L1","item_code":"BURGER","qty":"1","amount":"5.00"},)"
      R"({"line_id":"L2","item_code":"BURGER","qty":"2","amount":"10.00"}])";
  struct Case {
    std::string what;
    std::string extra;
    std::string_view lines;
    std::string before;  // the hub's order's status before ("open", "merged", "void", "closed")
    std::string check;   // "<state> <gap_json>", or "" for none
    std::string after;   // the hub's order's status after
    std::int64_t gaps;   // the shared count afterwards
  };
  const std::vector<Case> cases = {
      {"a copy that charged everything", all_lines, kAllLines, "open", "ok ", "paid", 0},
      {"a copy without the cola", no_cola, R"(["L1","L2"])", "open", "", "open", 0},
      {"a merged order, no copy", "", kAllLines, "merged",
       R"(gap {"lines":[],"amount":"0.00","mergedInto":"O-2","receiptNo":null})", "void", 1},
      {"a final bill of the hub's own copy", "", kAllLines, "open", "", "paid", 1},
      {"a bill of an order voided meanwhile", all_lines, kAllLines, "void",
       R"(gap {"lines":[],"amount":"5.00","mergedInto":null,"receiptNo":null,"orderStatus":"void"})", "void", 2},
      {"a bill of an order closed meanwhile", "", kSeat1Lines, "closed",
       R"(gap {"lines":[],"amount":"5.00","mergedInto":null,"receiptNo":null,"orderStatus":"closed"})", "closed", 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "O-" + std::to_string(20 + n);
    const std::string invoice_id = "S-" + std::to_string(++n);
    order(id);
    if (c.before != "open")
      edit(id, [&](engine::model::OrderState& o) {
        if (c.before == "closed") {
          o.status = "closed";
          return;
        }
        o.status = "void";  // its lines voided, or gone over to O-2
        if (c.before == "merged") o.merged_into = "O-2";
        for (auto& line : o.lines) line.status = "cancelled";
      });
    hold(id, "all", "dev-b");
    ASSERT_TRUE(relay(invoice(invoice_id, data(id, "true", bill("all", c.extra), c.lines)))) << c.what;
    EXPECT_EQ(text("SELECT COALESCE((SELECT state || ' ' || COALESCE(gap_json, '') FROM rest_charge_check WHERE "
                   "invoice_local_id = '" + invoice_id + "'), '')"),
              c.check)
        << c.what;
    if (!c.check.empty()) {
      EXPECT_EQ(text("SELECT order_local_id || ' ' || receipt_no FROM rest_charge_check WHERE invoice_local_id = '" +
                     invoice_id + "'"),
                id + " T2-0001")
          << c.what;
    }
    EXPECT_EQ(text("SELECT json_extract(state_json, '$.status') FROM rest_order WHERE local_id = '" + id + "'"),
              c.after)
        << c.what;
    EXPECT_EQ(holds(id), "") << c.what;
    EXPECT_EQ(shared_->open_charges(), c.gaps) << c.what;
  }
  // What the manager reads of the void order's.
  const auto problems = s_.restaurant().sync_problems();
  ASSERT_TRUE(problems) << problems.error().message;
  std::vector<std::string> said;
  for (const auto& p : *problems)
    if (p.kind == "charge" && p.error) said.push_back(*p.error);
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[1],
            "This order was void on the outlet hub before bill T2-0001 of it (5.00) reached the hub: it was taken on a "
            "till that could not reach the hub. Refund it with a return, or charge what it paid for on a new order, "
            "then dismiss this");
}

TEST_F(SettleRelayHub, TheEventNamesAtMostThirtyTwoTopicsInLineOrder) {
  edit("O-1", [](engine::model::OrderState& o) {
    const engine::model::Line first = o.lines.front();
    o.lines.front().station = std::string(200, 'x');  // too long for any topic to name it
    for (int i = 40; i >= 1; --i) {
      engine::model::Line l = first;
      l.line_id = fmt::format("X{}", i);
      l.station = fmt::format("S{:02}", i);
      o.lines.push_back(l);
    }
    o.lines.push_back(o.lines.back());  // S01 twice
    o.lines.back().line_id = "X0";
  });
  ASSERT_TRUE(relay(invoice("S-1", data("O-1", "false", bill("seat-1"), kSeat1Lines))));
  auto topics = json::parse(text("SELECT topics FROM hub_push_event"));
  ASSERT_TRUE(topics);
  ASSERT_EQ(topics->as_array().size(), 32u);
  EXPECT_EQ(topics->as_array()[0].as_string(), "role:pos");
  EXPECT_EQ(topics->as_array()[1].as_string(), "station:S40");
  EXPECT_EQ(topics->as_array()[31].as_string(), "station:S10");
}

TEST_F(SettleRelayHub, NoClockNoSettlement) {
  SettleRelay bare{shared_};
  auto relayed = relay(invoice("S-1", data("O-1", "false", bill("seat-1"), kSeat1Lines)), &bare);
  ASSERT_FALSE(relayed);
  EXPECT_EQ(relayed.error().kind, pos_core::ErrorKind::Internal);
  EXPECT_EQ(relayed.error().message, "settlement clock missing");
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_bill"), 0);
}

// A paired till's return reaches the hub through the push as any invoice:
// once it gives a sale back in full, the hub's paid order is billed again
// and the hub's screens and tills are told, in the return's own
// transaction; an open order's is only told; a return in part changes
// nothing.
TEST_F(SettleRelayHub, APairedTillsReturnInFullBillsAPaidOrderAgainOnTheHub) {
  json::Value sale = invoice("S-1", data("O-1", "true", bill("all"), kAllLines));
  sale.find("items")->as_array().at(0).set("qty", "2");
  ASSERT_EQ(push(sale, "ev-1"), "ok");
  ASSERT_EQ(order_json(), R"({"status":"paid","invoiced_total":"5.00","sales_invoice":"S-1"})");
  s_.drain();
  s_.exec("DELETE FROM hub_push_event");
  s_.sink().clear();
  // The order changes in the push log, oldest first: the relay's own come
  // first, written with the return; the hub's announcements may follow.
  const auto changes = [&] {
    return text("SELECT COALESCE(group_concat(data, ' '), '') FROM (SELECT data FROM hub_push_event "
                "WHERE kind = 'orders://changed' ORDER BY seq)");
  };

  EXPECT_EQ(push(return_of("R-1", "S-1", "1"), "ev-2"), "ok");
  EXPECT_EQ(text("SELECT json_extract(state_json, '$.status') FROM rest_order WHERE local_id = 'O-1'"), "paid");
  EXPECT_EQ(changes(), "");

  EXPECT_EQ(push(return_of("R-2", "S-1", "1"), "ev-3"), "ok");
  EXPECT_EQ(text("SELECT json_extract(state_json, '$.status') || ' ' || "
                 "IFNULL(json_extract(state_json, '$.paid_at'), 'no paid_at') FROM rest_order WHERE local_id = 'O-1'"),
            "billed no paid_at");
  EXPECT_EQ(text("SELECT topics FROM hub_push_event WHERE kind = 'orders://changed' ORDER BY seq LIMIT 1"),
            R"(["role:pos"])");
  EXPECT_TRUE(changes().starts_with(R"({"localIds":["O-1"]})")) << changes();
  s_.drain();
  const auto told = s_.sink().events_of("orders://changed");
  EXPECT_NE(std::find(told.begin(), told.end(), R"(orders://changed {"localIds":["O-1"]})"), told.end());
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'invoice_relay_failed'"), 0);

  // An open order's bill part given back is told, its status kept.
  order("O-2");
  ASSERT_EQ(push(invoice("S-2", data("O-2", "false", bill("seat-1", "", R"({"orderLocalId":"O-2","split":{"mode":"seat"}})"))),
                 "ev-4"),
            "ok");
  s_.drain();
  s_.exec("DELETE FROM hub_push_event");
  EXPECT_EQ(push(return_of("R-3", "S-2", "1"), "ev-5"), "ok");
  EXPECT_EQ(text("SELECT json_extract(state_json, '$.status') FROM rest_order WHERE local_id = 'O-2'"), "open");
  EXPECT_TRUE(changes().starts_with(R"({"localIds":["O-2"]})")) << changes();
}

}  // namespace
}  // namespace restaurant_core::settle
