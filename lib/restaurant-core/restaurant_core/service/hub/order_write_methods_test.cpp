// The outlet hub's order changes for its paired devices: a started hub
// service with paired tills in its registry, called as the hub's router
// calls it ("/api/method/tavelo_restaurant.api.NAME" with the till's
// credentials), kitchen tickets going to a recording printer connector.
#include "restaurant_core/service/hub/order_write_methods.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "pos_core/escpos/profile.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/hub/approvals.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_testing/hub_callers.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/hub_seed.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using pos_core::db::Connection;
using tavelo_testing::parsed;

constexpr std::string_view kCreate =
    R"({"local_id":"O-1","order_type":"takeaway","items":[)"
    R"({"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5","station":"Grill"},)"
    R"({"line_id":"L2","item_code":"COLA","qty":"1","rate":"2","station":"Grill"}]})";
constexpr std::string_view kFire =
    R"({"local_id":"O-1","kots":[{"local_id":"K-1","station":"Grill","line_ids":["L1","L2"]}]})";

// The envelope a paired till sends as "event".
json::Value envelope(std::string_view event_id, std::string_view operation, std::string_view payload_text,
                     std::int64_t sequence = 1) {
  json::Value payload = parsed(payload_text);
  std::string canonical;
  json::canonical::write_value(payload, canonical);
  json::Value e = json::Value::object();
  e.push_member("event_id", std::string(event_id));
  e.push_member("aggregate_type", "Tavelo Order");
  e.push_member("operation", std::string(operation));
  const json::Value* id = payload.find("local_id");
  e.push_member("local_id", id && id->is_string() ? id->as_string() : std::string());
  e.push_member("sequence_no", sequence);
  e.push_member("payload_hash", json::canonical::sha256_hex(canonical));
  e.push_member("payload", std::move(payload));
  return e;
}

json::Value args_of(json::Value event) {
  json::Value args = json::Value::object();
  args.push_member("event", std::move(event));
  return args;
}

// An outlet hub with tills A and B ("restaurant_pos"), a waiter phone W and
// a kitchen display K in its registry; Grill tickets print on a printer the
// recording connector takes.
class HubOrderChanges : public ::testing::Test {
 protected:
  HubOrderChanges()
      : k_(nullptr, R"({"enabled":1})", [this](::restaurant_core::service::Setup& setup) { hub_ = setup.restaurant_hub; }) {
    k_.patch_station("Grill", R"({"printer_name":"Grill printer"})");
    k_.set_printers(R"([{"name":"Grill printer","connection":"network","host":"127.0.0.1","port":9100,"profile":)" +
                    json::to_string(json::to_value(pos_core::escpos::preset_80())) + "}]");
    k_.set_print_options(R"({"kotMode":"auto"})");
    auto seeded = r().app().with_db([&](Connection& c) -> pos_core::Result<void> {
      tavelo_testing::seed_hub(c, cert_, 0, s().clock().now());
      a_ = tavelo_testing::add_till(c, "Till A", "dev-a", s().clock().now(), "restaurant_pos");
      b_ = tavelo_testing::add_till(c, "Till B", "dev-b", s().clock().now(), "restaurant_pos");
      w_ = tavelo_testing::add_till(c, "Waiter W", "dev-w", s().clock().now(), "waiter");
      kds_ = tavelo_testing::add_till(c, "Grill K", "dev-k", s().clock().now(), "kds");
      return {};
    });
    EXPECT_TRUE(seeded) << seeded.error().message;
    pos_core::types::BranchStatus branch;
    branch.role = pos_core::types::TillRole::Hub;
    r().observer().set_branch(branch);
  }

  restaurant_testing::Service& s() { return k_.service(); }
  Restaurant& r() { return k_.restaurant(); }
  std::size_t printed() { return k_.recorder()->jobs().size(); }

  // The hub's answer to a till's call: the JSON value, or "STATUS MESSAGE".
  std::string call(const tavelo_testing::SeededTill& till, std::string_view method, json::Value params) {
    pos_core::hub::service::HubRequest req;
    req.method = "tavelo_restaurant.api." + std::string(method);
    req.authorization = till.authorization();
    req.params = std::move(params);
    req.peer = pos_core::hub::IpAddress::parse("10.0.0.5");
    auto reply = r().app().hub_dispatch(req);
    if (const auto* err = reply.error()) return std::to_string(err->status) + " " + err->message;
    return json::to_string(*reply.json());
  }
  json::Value answer(const tavelo_testing::SeededTill& till, std::string_view method, json::Value params) {
    const std::string text = call(till, method, std::move(params));
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value();
  }

  // The till's push of queued events: each result as "<status>" or
  // "<status> <code> <retryable>: <message>".
  std::vector<std::string> push(const tavelo_testing::SeededTill& till, std::vector<json::Value> events) {
    json::Value list = json::Value::array();
    for (json::Value& e : events) list.push(std::move(e));
    json::Value params = json::Value::object();
    params.push_member("device_id", till.device_id);
    params.push_member("events", std::move(list));
    pos_core::hub::service::HubRequest req;
    req.method = "sync.push_batch";
    req.authorization = till.authorization();
    req.params = std::move(params);
    req.peer = pos_core::hub::IpAddress::parse("10.0.0.5");
    auto reply = r().app().hub_dispatch(req);
    if (const auto* err = reply.error()) return {std::to_string(err->status) + " " + err->message};
    std::vector<std::string> out;
    for (const json::Value& result : reply.json()->as_array()) {
      std::string line = result.find("status")->as_string();
      if (const json::Value* error = result.find("error"); error && error->is_object())
        line += " " + error->find("code")->as_string() + " " +
                (error->find("retryable")->as_bool() ? "retryable" : "final") + ": " +
                error->find("message")->as_string();
      out.push_back(std::move(line));
    }
    return out;
  }

  std::int64_t count(std::string_view sql) { return s().count(sql); }
  std::string text(std::string_view sql) { return s().text(sql); }
  std::int64_t recorded() { return count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order'"); }

  // Set while `k_` starts, so declared before it.
  std::shared_ptr<const ::restaurant_core::hub::RestaurantHub> hub_;
  restaurant_testing::KitchenTill k_;
  tavelo_testing::TestCert cert_ = tavelo_testing::make_test_cert("tavelo order methods test");
  tavelo_testing::SeededTill a_, b_, w_, kds_;
};

// A till's change is recorded as its own document, applied on the hub and
// answered with the order as it now stands; sent again (its answer lost), it
// is answered the same way without being recorded or applied twice, and so
// is the till's queued copy pushed later.
TEST_F(HubOrderChanges, AChangeIsRecordedOnceAndAnsweredAsTheOrderNowStands) {
  const json::Value create = envelope("ev-1", "create", kCreate);
  const json::Value first = answer(a_, "order_event", args_of(create));
  ASSERT_TRUE(first.is_object()) << json::to_string(first);
  ASSERT_EQ(first.find("orders")->as_array().size(), 1u);
  EXPECT_EQ(first.find("orders")->as_array()[0].find("local_id")->as_string(), "O-1");
  EXPECT_EQ(json::to_string(*first.find("newKots")), "[]");
  EXPECT_EQ(text("SELECT sync_state FROM rest_order WHERE local_id = 'O-1'"), "queued");
  const std::string label = text("SELECT origin_device_id || ' | ' || label FROM sync_outbox WHERE event_id = 'ev-1'");
  EXPECT_TRUE(label.starts_with("dev-a | Order ")) << label;
  EXPECT_TRUE(label.ends_with(" \u00B7 create \u00B7 Till A")) << label;
  EXPECT_FALSE(r().shared().is_live("ev-1"));

  const json::Value again = answer(a_, "order_event", args_of(create));
  EXPECT_EQ(json::to_string(*again.find("orders")), json::to_string(*first.find("orders")));
  EXPECT_EQ(json::to_string(*again.find("newKots")), "[]");
  EXPECT_EQ(push(a_, {create}), std::vector<std::string>{"ok"});
  EXPECT_EQ(recorded(), 1);

  const json::Value more = answer(
      a_, "order_event",
      args_of(envelope("ev-2", "update", R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L2","qty":"3"}]})", 2)));
  ASSERT_TRUE(more.is_object()) << json::to_string(more);
  EXPECT_EQ(more.find("orders")->as_array()[0].find("lines")->as_array()[1].find("qty")->as_string(), "3");
  EXPECT_EQ(text("SELECT depends_on_event_id FROM sync_outbox WHERE event_id = 'ev-2'"), "ev-1");
  EXPECT_EQ(recorded(), 2);
}

// A till's reopen of an order the hub holds paid or closed (its House
// Account bill cancelled, to be billed again) opens the hub's copy and is
// kept at the hub: done there and synced for the till, never queued for the
// server, which refuses a reopen of a closed order. A reopen of an order
// still billed is queued for the server as any change.
TEST_F(HubOrderChanges, AReopenOfAClosedOrderStaysAtTheHub) {
  struct Case {
    const char* order;
    const char* status;
    bool kept;
  };
  const Case cases[] = {{"O-1", "closed", true}, {"O-2", "paid", true}, {"O-3", "billed", false}};
  std::int64_t sequence = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    std::string create(kCreate);
    create.replace(create.find("O-1"), 3, c.order);
    const std::string made = "ev-create-" + std::string(c.order);
    ASSERT_EQ(push(a_, {envelope(made, "create", create, ++sequence)}), std::vector<std::string>{"ok"});
    s().exec(fmt::format("UPDATE rest_order SET status = '{1}', sync_state = 'synced', "
                         "state_json = json_set(state_json, '$.status', '{1}') WHERE local_id = '{0}'",
                         c.order, c.status));
    const std::string reopen = "ev-reopen-" + std::string(c.order);
    EXPECT_EQ(push(a_, {envelope(reopen, "update",
                                 fmt::format(R"({{"local_id":"{}","ops":[{{"op":"reopen"}}]}})", c.order), ++sequence)}),
              std::vector<std::string>{"ok"});
    EXPECT_EQ(text(fmt::format("SELECT status || ' ' || sync_state FROM rest_order WHERE local_id = '{}'", c.order)),
              c.kept ? "open synced" : "open queued");
    EXPECT_EQ(text("SELECT state || ' ' || COALESCE(aggregate_erp_name, '-') FROM sync_outbox WHERE event_id = '" +
                   reopen + "'"),
              c.kept ? "done -" : "pending -");
    EXPECT_EQ(text("SELECT status FROM branch_event WHERE event_id = '" + reopen + "'"), c.kept ? "synced" : "at_hub");
    EXPECT_EQ(text("SELECT state FROM sync_outbox WHERE event_id = '" + made + "'"), "pending");
  }
  // Sent again (its answer lost), the kept reopen is a repeat, applied once.
  EXPECT_EQ(push(a_, {envelope("ev-reopen-O-1", "update", R"({"local_id":"O-1","ops":[{"op":"reopen"}]})", 2)}),
            std::vector<std::string>{"duplicate"});
}

// A merge answers both orders, the one merged into first; a move to another
// table answers the order alone.
TEST_F(HubOrderChanges, AMergeAnswersBothOrders) {
  ASSERT_EQ(call(a_, "order_event", args_of(envelope("ev-1", "create", kCreate))).substr(0, 1), "{");
  ASSERT_EQ(call(a_, "order_event",
                 args_of(envelope("ev-2", "create",
                                  R"({"local_id":"O-2","order_type":"takeaway","items":[)"
                                  R"({"line_id":"L9","item_code":"COLA","qty":"1","rate":"2"}]})",
                                  2)))
                .substr(0, 1),
            "{");
  const json::Value merged = answer(
      a_, "order_event", args_of(envelope("ev-3", "transfer", R"({"local_id":"O-2","merge_into":"O-1"})", 3)));
  ASSERT_TRUE(merged.is_object()) << json::to_string(merged);
  const auto& orders = merged.find("orders")->as_array();
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0].find("local_id")->as_string(), "O-1");
  EXPECT_EQ(orders[1].find("local_id")->as_string(), "O-2");
  EXPECT_EQ(orders[0].find("lines")->as_array().size(), 3u);
  EXPECT_EQ(json::to_string(*merged.find("newKots")), "[]");
}

// Refused before anything is recorded: the wrong method for the change, an
// order the hub does not hold, a screen, and what the push rules refuse.
TEST_F(HubOrderChanges, RefusedChangesLeaveNothingRecorded) {
  ASSERT_EQ(call(a_, "order_event", args_of(envelope("ev-1", "create", kCreate))).substr(0, 1), "{");
  const json::Value other_payload =
      envelope("ev-1", "create", R"({"local_id":"O-1","order_type":"takeaway","covers":3,"items":[]})");
  json::Value bad_hash = envelope("ev-9", "update", R"({"local_id":"O-1","ops":[]})");
  bad_hash.set("payload_hash", std::string(64, '0'));
  struct Case {
    const tavelo_testing::SeededTill* till;
    std::string method;
    json::Value args;
    std::string want;
  };
  const Case cases[] = {
      {&a_, "order_fire", args_of(envelope("ev-3", "update", R"({"local_id":"O-1"})")), "417 order_fire sends a fire"},
      {&a_, "order_event", args_of(envelope("ev-3", "fire", kFire)), "417 A fire goes with order_fire"},
      {&a_, "order_event", parsed(R"({"event":"x"})"), "417 The till's change is missing"},
      {&a_, "order_event", args_of(envelope("ev-3", "update", R"({"local_id":"O-9","ops":[]})")),
       "404 Order O-9 not found"},
      {&a_, "order_event", args_of(envelope("ev-3", "update", R"({"local_id":"  ","ops":[]})")),
       "417 local_id is required"},
      {&a_, "order_event", args_of(bad_hash), "417 Payload hash does not match the payload"},
      {&a_, "order_event", args_of(other_payload), "409 event reused with a different payload"},
      {&b_, "order_event", args_of(envelope("ev-1", "create", kCreate)), "403 event belongs to another till"},
      {&kds_, "order_event", args_of(envelope("ev-4", "create", kCreate)),
       "403 A kitchen display cannot do this on the outlet hub (order_event)"},
      {&w_, "order_event", args_of(envelope("ev-4", "void", R"({"local_id":"O-1","line_ids":["L1"]})")),
       "403 A waiter device may not send Tavelo Order void to the branch master"},
      {&w_, "order_event",
       args_of(envelope("ev-4", "update",
                        R"({"local_id":"O-1","ops":[{"op":"status","line_ids":["L1"],"status":"ready"}]})")),
       "417 A waiter phone only marks items served"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(call(*c.till, c.method, c.args), c.want);
  }
  auto screen = hub_->handle(restaurant_testing::grill_screen(), "order_event", args_of(envelope("ev-5", "create", kCreate)));
  ASSERT_FALSE(screen);
  EXPECT_EQ(screen.error().message, "Only a paired till may do this");
  EXPECT_EQ(recorded(), 1);
}

// A fire sent twice (its first answer lost) prints once: the repeat answers
// from the hub's print state with "alreadyPrinted".
TEST_F(HubOrderChanges, AFireSentTwicePrintsOnce) {
  ASSERT_EQ(call(a_, "order_event", args_of(envelope("ev-1", "create", kCreate))).substr(0, 1), "{");
  const json::Value fire = envelope("ev-2", "fire", kFire, 2);
  const json::Value first = answer(a_, "order_fire", args_of(fire));
  ASSERT_TRUE(first.is_object()) << json::to_string(first);
  EXPECT_FALSE(first.find("alreadyPrinted")->as_bool());
  ASSERT_EQ(first.find("kots")->as_array().size(), 1u);
  ASSERT_EQ(first.find("printed")->as_array().size(), 1u);
  EXPECT_TRUE(first.find("printed")->as_array()[0].find("ok")->as_bool());
  const std::size_t jobs = printed();
  EXPECT_GT(jobs, 0u);
  const std::int64_t events = recorded();

  const json::Value again = answer(a_, "order_fire", args_of(fire));
  ASSERT_TRUE(again.is_object()) << json::to_string(again);
  EXPECT_TRUE(again.find("alreadyPrinted")->as_bool());
  ASSERT_EQ(again.find("printed")->as_array().size(), 1u);
  EXPECT_TRUE(again.find("printed")->as_array()[0].find("ok")->as_bool());
  EXPECT_EQ(again.find("kots")->as_array()[0].find("local_id")->as_string(), "K-1");
  EXPECT_EQ(printed(), jobs);
  EXPECT_EQ(recorded(), events);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE origin_device_id = 'dev-a'"), 2);
}

// What a repeated fire reports for each ticket, from the hub's queue.
TEST(HubRepeatPrints, FromTheQueueThenThePrintCount) {
  record::KotRecord waiting;
  waiting.local_id = "K-1";
  waiting.station = "Grill";
  record::KotRecord printed = waiting;
  printed.local_id = "K-2";
  printed.print_count = 1;
  record::KotRecord never = waiting;
  never.local_id = "K-3";
  kot_queue::QueuedPrint whole;
  whole.job.kot_local_id = "K-1";
  whole.job.kind = "ticket";
  whole.job.printer = "Grill printer";
  whole.job.last_error = "Printer Grill printer is offline";
  kot_queue::QueuedPrint other_kind = whole;
  other_kind.job.kot_local_id = "K-2";
  other_kind.job.kind = "void";
  const std::vector<record::KotRecord> tickets{waiting, printed, never};
  const std::vector<kot_queue::QueuedPrint> rows{whole, other_kind};
  const auto got = hub_orders::repeat_prints(tickets, rows);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0].ok);
  EXPECT_EQ(got[0].printer, "Grill printer");
  EXPECT_EQ(got[0].problem, "Printer Grill printer is offline");
  EXPECT_TRUE(got[1].ok);
  EXPECT_FALSE(got[2].ok);
  EXPECT_EQ(got[2].problem, std::nullopt);
}

// A kitchen moves items through the kitchen only; a full till's update is
// applied as the hub's own change.
TEST_F(HubOrderChanges, KitchenUpdatesMoveItemsOnly) {
  ASSERT_EQ(call(a_, "order_event", args_of(envelope("ev-1", "create", kCreate))).substr(0, 1), "{");
  ASSERT_EQ(call(a_, "order_fire", args_of(envelope("ev-2", "fire", kFire, 2))).substr(0, 1), "{");
  const std::string price = R"({"payload":{"local_id":"O-1","ops":[{"op":"qty","line_id":"L1","qty":"2"}]}})";
  const std::string add =
      R"({"payload":{"local_id":"O-1","ops":[{"op":"add","line":)"
      R"({"line_id":"L3","item_code":"FRIES","qty":"1","rate":"3","station":"Grill"}}]}})";
  const std::string ready = R"({"local_id":"O-1","ops":[{"op":"status","line_ids":["L1"],"status":"ready"}]})";
  EXPECT_EQ(call(kds_, "order_update", parsed(price)), "403 A kitchen display only moves items through the kitchen");
  auto screen = hub_->handle(restaurant_testing::grill_screen(), "order_update", parsed(price));
  ASSERT_FALSE(screen);
  EXPECT_EQ(screen.error().status, 403);
  EXPECT_EQ(screen.error().message, "A kitchen display only moves items through the kitchen");

  const json::Value moved = answer(kds_, "order_update", parsed(ready));
  ASSERT_TRUE(moved.is_object()) << json::to_string(moved);
  EXPECT_EQ(moved.find("lines")->as_array()[0].find("status")->as_string(), "ready");
  const json::Value changed = answer(a_, "order_update", parsed(add));
  ASSERT_TRUE(changed.is_object()) << json::to_string(changed);
  EXPECT_EQ(changed.find("lines")->as_array().size(), 3u);
  EXPECT_EQ(call(w_, "order_update", parsed(ready)),
            "403 A waiter phone cannot do this on the outlet hub (order_update)");
}

TEST_F(HubOrderChanges, TableLetter) {
  EXPECT_EQ(call(a_, "table_letter", parsed(R"({"table":"T1","local_id":"O-2"})")), R"({"table_seq":1})");
  EXPECT_EQ(call(a_, "table_letter", parsed(R"({"table":"T1","localId":"O-2"})")), R"({"table_seq":1})");
  EXPECT_EQ(call(a_, "table_letter", parsed(R"({"local_id":"O-2"})")), "417 table is required");
  EXPECT_EQ(call(a_, "table_letter", parsed(R"({"table":"T1","local_id":5,"localId":"O-2"})")),
            "417 localId is required");
  EXPECT_EQ(call(w_, "table_letter", parsed(R"({"table":"T1","local_id":"O-2"})")),
            "403 A waiter phone cannot do this on the outlet hub (table_letter)");
  auto bill = r().hub_bill("O-1");
  ASSERT_TRUE(bill) << bill.error().message;
  EXPECT_FALSE(*bill);
}

// A paired device's queued changes meet its device's rules, and a void naming
// a manager spends one approval the hub issued to that till; a live void
// prints its void slips on the hub.
TEST_F(HubOrderChanges, ChangesMeetTheDeviceRulesAndTheHubsApprovals) {
  ASSERT_EQ(call(a_, "order_event", args_of(envelope("ev-1", "create", kCreate))).substr(0, 1), "{");
  ASSERT_EQ(call(a_, "order_fire", args_of(envelope("ev-2", "fire", kFire, 2))).substr(0, 1), "{");
  EXPECT_EQ(push(w_, {envelope("ev-w1", "update",
                               R"({"local_id":"O-1","ops":[{"op":"status","line_ids":["L1"],"status":"ready"}]})"),
                      envelope("ev-w2", "update",
                               R"({"local_id":"O-1","ops":[{"op":"status","line_ids":["L1"],"status":"served"}]})",
                               2)}),
            (std::vector<std::string>{"error validation final: A waiter phone only marks items served", "ok"}));

  ASSERT_TRUE(r().app().with_db([](Connection& c) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(c, {"boss", "The Boss", "1357", {"Restaurant Manager"}});
    return {};
  }));
  ASSERT_TRUE(r().db([&](Connection& c) { return approvals::issue(c, "tok-1", "dev-a", "boss", s().clock().now()); }));
  EXPECT_EQ(
      push(a_, {envelope("ev-v1", "void", R"({"local_id":"O-1","line_ids":["L1"],"approved_by":"boss","reason":"guest left"})", 3),
                envelope("ev-v2", "void", R"({"local_id":"O-1","line_ids":["L2"],"approved_by":"boss","reason":"guest left"})", 4)}),
      (std::vector<std::string>{"ok", "error validation final: " + std::string(approvals::kChangeNotApproved) +
                                          " (boss)"}));
  EXPECT_EQ(text("SELECT used_for FROM rest_hub_approval WHERE token = 'tok-1'"), "ev-v1");

  ASSERT_TRUE(r().db([&](Connection& c) { return approvals::issue(c, "tok-2", "dev-a", "boss", s().clock().now()); }));
  const std::size_t jobs = printed();
  const json::Value voided = answer(
      a_, "order_event",
      args_of(envelope("ev-v3", "void", R"({"local_id":"O-1","line_ids":["L2"],"approved_by":"boss","reason":"guest left"})", 5)));
  ASSERT_TRUE(voided.is_object()) << json::to_string(voided);
  EXPECT_EQ(voided.find("orders")->as_array()[0].find("lines")->as_array()[1].find("status")->as_string(), "cancelled");
  EXPECT_GT(printed(), jobs);
}

// A paired till's whole-order void gives back on the hub only what its
// dialog showed of the shares the hub holds on the bill: sent live showing
// less, it is refused and nothing is recorded or applied; showing them, it
// is applied and the refund recorded. Pushed late (the till voided it
// alone while cut off), it is applied as the till showed it.
TEST_F(HubOrderChanges, AVoidGivesBackOnTheHubOnlyWhatTheTillsDialogShowed) {
  ASSERT_TRUE(r().app().with_db([](Connection& c) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(c, {"boss", "The Boss", "1357", {"Restaurant Manager"}});
    return {};
  }));
  const auto share_held = [&](std::string_view order) {
    store::BillProgress bill{json::Value::object(), {{"part-1", ""}}, "3.50", {}, {}};
    bill.payments.push_back(parsed(R"({"mode_of_payment":"Card","amount":"3.50","reference":"slip-4"})"));
    ASSERT_TRUE(r().db([&](Connection& c) { return store::save_bill(c, order, bill, s().clock().now()); }));
  };
  const auto void_of = [](std::string_view order, std::string_view refunds) {
    return R"({"local_id":")" + std::string(order) + R"(","approved_by":"boss","reason":"guest left")" +
           std::string(refunds) + "}";
  };
  ASSERT_EQ(call(a_, "order_event", args_of(envelope("ev-1", "create", kCreate))).substr(0, 1), "{");
  share_held("O-1");
  ASSERT_TRUE(r().db([&](Connection& c) { return approvals::issue(c, "tok-1", "dev-a", "boss", s().clock().now()); }));
  const std::int64_t before = recorded();
  const std::string order = text("SELECT state_json FROM rest_order WHERE local_id = 'O-1'");
  for (const std::string_view shown : {std::string_view(""), std::string_view(R"(,"refunds":[])"),
                                       std::string_view(R"(,"refunds":[{"mode":"Cash","amount":"3.50"}])")}) {
    SCOPED_TRACE(shown);
    const std::string refused = call(a_, "order_event", args_of(envelope("ev-2", "void", void_of("O-1", shown), 2)));
    EXPECT_NE(refused.find("Part of this order was paid since: look at the void again"), std::string::npos) << refused;
    EXPECT_EQ(recorded(), before);
    EXPECT_EQ(text("SELECT state_json FROM rest_order WHERE local_id = 'O-1'"), order);
    EXPECT_EQ(count("SELECT COUNT(*) FROM rest_bill WHERE order_local_id = 'O-1'"), 1);
  }
  const json::Value voided = answer(
      a_, "order_event",
      args_of(envelope("ev-2", "void", void_of("O-1", R"(,"refunds":[{"mode":"Card","amount":"3.50"}])"), 2)));
  ASSERT_TRUE(voided.is_object()) << json::to_string(voided);
  EXPECT_EQ(voided.find("orders")->as_array()[0].find("status")->as_string(), "void");
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_bill WHERE order_local_id = 'O-1'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded' AND entity_id = 'O-1'"),
            1);

  // Late: the till's own void while it was cut off from the hub.
  ASSERT_EQ(call(a_, "order_event",
                 args_of(envelope("ev-3", "create", std::string(kCreate).replace(13, 3, "O-2"), 3)))
                .substr(0, 1),
            "{");
  share_held("O-2");
  ASSERT_TRUE(r().db([&](Connection& c) { return approvals::issue(c, "tok-2", "dev-a", "boss", s().clock().now()); }));
  EXPECT_EQ(push(a_, {envelope("ev-4", "void", void_of("O-2", ""), 4)}), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(text("SELECT status FROM rest_order WHERE local_id = 'O-2'"), "void");
}

// A queued change to an order whose till is away is refused for now: that
// event alone stays queued on the pushing till (retryable), the rest of its
// push is taken.
TEST_F(HubOrderChanges, AnOwnerRefusalHoldsBackOnlyItsOwnEvent) {
  ASSERT_EQ(call(a_, "order_event", args_of(envelope("ev-1", "create", kCreate))).substr(0, 1), "{");
  s().clock().advance(std::chrono::seconds(200));
  const std::vector<std::string> results =
      push(b_, {envelope("ev-b1", "update", R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L1","qty":"4"}]})", 1),
                envelope("ev-b2", "create", R"({"local_id":"O-2","order_type":"takeaway","items":[{"line_id":"L1","item_code":"COLA","qty":"1","rate":"2"}]})", 2)});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].starts_with("error server retryable: ")) << results[0];
  EXPECT_NE(results[0].find("Till A"), std::string::npos) << results[0];
  EXPECT_EQ(results[1], "ok");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE event_id = 'ev-b1'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'O-2'"), 1);
  EXPECT_EQ(r().get_order_local("O-1")->lines[0].qty, "1");

  // Live, the same change is refused by the owner rule as a conflict.
  EXPECT_TRUE(call(b_, "order_event",
                   args_of(envelope("ev-b3", "update",
                                    R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L1","qty":"4"}]})", 3)))
                  .starts_with("409 "));
}

// A change the hub's copy of the order refuses (a conflict with its state)
// is answered by that kind, pushed (final, code "conflict") and live (409),
// so that the till keeps the kind and never reads it from the words; any
// other refusal of the engine keeps "validation" (417 live). Neither is
// recorded.
TEST_F(HubOrderChanges, AConflictWithTheHubsCopyIsAnsweredByItsKind) {
  ASSERT_EQ(call(a_, "order_event", args_of(envelope("ev-1", "create", kCreate))).substr(0, 1), "{");
  constexpr std::string_view kReadyUnsent = R"({"local_id":"O-1","ops":[{"op":"status","line_ids":["L2"],"status":"ready"}]})";
  constexpr std::string_view kNoSuchOp = R"({"local_id":"O-1","ops":[{"op":"juggle","line_id":"L2"}]})";
  const std::string unsent = "Conflict: item L2 has not been sent to the kitchen";
  const std::vector<std::string> pushed =
      push(a_, {envelope("ev-2", "update", kReadyUnsent, 2), envelope("ev-3", "update", kNoSuchOp, 3)});
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[0], "error conflict final: " + unsent);
  EXPECT_TRUE(pushed[1].starts_with("error validation final: ")) << pushed[1];
  EXPECT_EQ(call(a_, "order_event", args_of(envelope("ev-4", "update", kReadyUnsent, 4))), "409 " + unsent);
  EXPECT_TRUE(call(a_, "order_event", args_of(envelope("ev-5", "update", kNoSuchOp, 5))).starts_with("417 "));
  EXPECT_EQ(recorded(), 1);
  EXPECT_EQ(r().get_order_local("O-1")->lines[1].status, "new");
}

}  // namespace
}  // namespace restaurant_core::service
