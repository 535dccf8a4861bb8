// "sync.push_batch" on the hub: a paired till's documents held at the hub,
// queued for the server under the till's name, answered once each.
#include "pos_core/app/hub_push.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/canonical.hpp"
#include "pos_core/json/record.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace pos_core::app {
namespace {

using hub::service::HubRequest;
using tavelo_testing::HubApp;
using tavelo_testing::SeededTill;

// Builds an event the hub accepts by default, hashing the payload in the same canonical form the
// hub recomputes. `payload_text` must be valid JSON, since the parse result is used unchecked. The
// fixed sequence number 7 is what the first test looks for in the tables.
json::Value event(std::string id, std::string type, std::string local_id, std::string payload_text,
                  std::string op = "submit") {
  json::Value payload = *json::parse(payload_text);
  std::string canonical;
  json::canonical::write_value(payload, canonical);
  json::Value e = json::Value::object();
  e.push_member("event_id", std::move(id));
  e.push_member("aggregate_type", std::move(type));
  e.push_member("operation", std::move(op));
  e.push_member("local_id", std::move(local_id));
  e.push_member("payload", std::move(payload));
  e.push_member("payload_hash", json::canonical::sha256_hex(canonical));
  e.push_member("sequence_no", static_cast<std::int64_t>(7));
  return e;
}

// `local_id` is copied, not moved, because the payload text reads it in the same call and the
// order in which arguments are evaluated is not fixed. Changing only `name` gives the same ids
// with a different hash.
json::Value customer(std::string id, std::string local_id, std::string name = "Amal") {
  return event(std::move(id), "Customer", local_id,
               R"({"local_id":")" + local_id + R"(","customer_name":")" + name + R"("})");
}

// Two BURGER at conversion factor 1, so each such sale takes 2 from the stock and leaves 2 that
// can be returned.
json::Value sale(std::string id, std::string local_id, std::string number = "T2-0001") {
  return event(std::move(id), "Sales Invoice", local_id,
               R"({"local_id":")" + local_id + R"(","offline_number":")" + number +
                   R"(","currency":"SAR","posting_date":"2024-05-01","posting_time":"10:00:00",)"
                   R"("items":[{"item_code":"BURGER","qty":"2","conversion_factor":"1"}],)"
                   R"("client_totals":{"grand_total":"10","rounded_total":"10"}})");
}

// A return of `qty` of line 1, against a local id or a server name.
json::Value return_of(std::string id, std::string local_id, std::string against, std::string qty,
                      bool by_server_name = false) {
  // The hub may know the sale by either name, so a return carries just one of the two members.
  const std::string source = by_server_name ? R"("return_against":")" + against + R"(",)"
                                            : R"("return_against_local_id":")" + against + R"(",)";
  // `qty` is passed as a positive number and gets its minus sign in the text: "3" is sent as "-3".
  // The totals stay at -5 whatever the quantity.
  return event(std::move(id), "Sales Invoice", local_id,
               R"({"local_id":")" + local_id + R"(","offline_number":"R-)" + local_id +
                   R"(","is_return":true,)" + source +
                   R"("currency":"SAR","posting_date":"2024-05-01","posting_time":"11:00:00",)"
                   R"("items":[{"item_code":"BURGER","qty":"-)" + qty +
                   R"(","against_line_no":1,"conversion_factor":"1"}],)"
                   R"("client_totals":{"grand_total":"-5","rounded_total":"-5"}})");
}

// One hub with two paired tills, so that a test can send the same document, or returns of the same
// sale, from either side.
class HubPushBatch : public ::testing::Test {
 protected:
  HubPushBatch() {
    tavelo_testing::cache_profile(hub_.conn(), hub_.clock().now());
    a_ = hub_.till("Till A", "till");
    b_ = hub_.till("Till B", "till");
  }

  // Goes through the hub's dispatch and not straight to hub_push_batch, so the till's
  // authorization is part of what is tested. `device` replaces the till's own id; an empty text
  // counts as given and is sent as it is.
  hub::service::HubReply push(const SeededTill& till, std::vector<json::Value> events,
                              std::optional<std::string> device = std::nullopt) {
    json::Value p = json::Value::object();
    p.push_member("device_id", device.value_or(till.device_id));
    json::Value list = json::Value::array();
    for (auto& e : events) list.as_array().push_back(std::move(e));
    p.push_member("events", std::move(list));
    HubRequest r;
    r.method = "sync.push_batch";
    r.authorization = till.authorization();
    r.params = std::move(p);
    r.peer = hub::IpAddress::parse("10.0.0.5");
    return hub_.app().hub_dispatch(r);
  }
  // Each result as "<status> <at_hub> <name or -> <error code: message or ->".
  static std::vector<std::string> read(const hub::service::HubReply& reply) {
    std::vector<std::string> out;
    // A call refused as a whole has no list, so it reads as a single line of status and message,
    // such as "417 events are required".
    if (const auto* e = reply.error()) return {std::to_string(e->status) + " " + e->message};
    for (const auto& r : reply.json()->as_array()) {
      const json::Value* err = r.find("error");
      // The second word is the at_hub mark and the third the name: "duplicate - SINV-9" is a
      // synced event, no longer marked at_hub, with its server name.
      std::string line = r.find("status")->as_string() + (r.find("at_hub")->as_bool() ? " at_hub" : " -") + " " +
                         (r.find("name")->is_string() ? r.find("name")->as_string() : "-");
      if (err && err->is_object())
        line += " " + err->find("code")->as_string() + ": " + err->find("message")->as_string();
      out.push_back(line);
    }
    return out;
  }
  // A query without a value reads as -1, which no expected count equals.
  std::int64_t count(std::string_view sql) { return hub_.conn().query_int64(sql).value().value_or(-1); }

  HubApp hub_;
  SeededTill a_, b_;
};

// Follows two documents from the first push through a resend to the state after the server has
// taken one of them.
TEST_F(HubPushBatch, DocumentsAreHeldQueuedUnderTheTillAndAnsweredOnce) {
  auto first = push(a_, {customer("ev-1", "C-1"), sale("ev-2", "S-1")});
  EXPECT_EQ(read(first), (std::vector<std::string>{"ok at_hub -", "ok at_hub -"}));
  EXPECT_EQ(first.json()->as_array()[1].find("doctype")->as_string(), "Sales Invoice");
  // Both the till's own sequence number and its device id must survive into the tables, as the hub
  // queues the documents on the till's behalf.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event WHERE status = 'at_hub' AND sequence_no = 7"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE origin_device_id = '" + a_.device_id +
                  "' AND state = 'pending' AND origin_sequence_no = 7"),
            2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice WHERE local_id = 'S-1' AND sync_state = 'at_hub'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_stock_line WHERE invoice_local_id = 'S-1'"), 1);

  // Sent again: the stored state, nothing written.
  EXPECT_EQ(read(push(a_, {customer("ev-1", "C-1"), sale("ev-2", "S-1")})),
            (std::vector<std::string>{"ok at_hub -", "ok at_hub -"}));
  // Still the two rows of the first push: the repeat is answered before anything is inserted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 2);
  // Stands in for the server's answer, giving the event a name and the synced state without
  // running the sync worker.
  ASSERT_TRUE(hub_.conn().execute("UPDATE branch_event SET status = 'synced', erp_name = 'SINV-9' WHERE event_id = 'ev-2'"));
  EXPECT_EQ(read(push(a_, {sale("ev-2", "S-1")})), (std::vector<std::string>{"duplicate - SINV-9"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 2);

  // An empty list is a valid call and gets an empty list back, not an error.
  EXPECT_EQ(read(push(a_, {})), (std::vector<std::string>{}));
}

// Covers the repeat branch that gathers item codes: an unsynced sale sent again must bring its
// stock figure back to the relay log.
TEST_F(HubPushBatch, ASaleSentAgainSendsItsStockAgain) {
  // The hub's stock of the item, less the outlet's unsynced sales, goes to the tills' relay log.
  ASSERT_TRUE(hub_.conn().execute(
      "INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, reserved_qty, disabled, as_of) "
      "VALUES ('S-BURGER', 'BURGER', 'Stores', '10', '0', 0, 'x')"));
  const auto logged = [&] {
    auto text = hub_.conn().query_text(
        "SELECT record_json FROM hub_relay_log WHERE entity = 'stock' AND name = 'S-BURGER' ORDER BY seq DESC LIMIT 1");
    EXPECT_TRUE(text);
    return text && *text ? json::parse(**text)->find("actual_qty")->as_string() : std::string("<none>");
  };
  EXPECT_EQ(read(push(a_, {sale("ev-1", "S-1")})), (std::vector<std::string>{"ok at_hub -"}));
  // 10 in the snapshot less the 2 sold and not yet synced gives 8.
  EXPECT_EQ(logged(), "8");
  // A push stopped after the sale's commit and before the stock's leaves the old figure logged;
  // the till's resend is a repeat and logs the figure again.
  ASSERT_TRUE(hub_.conn().execute("DELETE FROM hub_relay_log WHERE entity = 'stock'"));
  EXPECT_EQ(read(push(a_, {sale("ev-1", "S-1")})), (std::vector<std::string>{"ok at_hub -"}));
  // The log was emptied just before, so this 8 can only come from the resend.
  EXPECT_EQ(logged(), "8");
  // A second stock line would have the sale counted twice, 10 less 4.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_stock_line WHERE invoice_local_id = 'S-1'"), 1);
}

// Sends fourteen events in one call, nearly all built to fail at a different check, and expects
// one answer for each in the same order. Till A's event is stored first so that till B can collide
// with it.
TEST_F(HubPushBatch, EachRefusalInTheListTheRestGoOn) {
  ASSERT_EQ(read(push(a_, {customer("ev-1", "C-1")})), (std::vector<std::string>{"ok at_hub -"}));
  auto upper = customer("ev-up", "C-2");
  std::string hash = upper.find("payload_hash")->as_string();
  // The digest stays the same number but no longer the same text, which is enough for a refusal.
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper.set("payload_hash", json::Value(hash));
  auto no_id = customer("x", "C-3");
  std::erase_if(no_id.as_object(), [](const json::Member& m) { return m.key == "event_id"; });
  auto mismatch = event("ev-mm", "Customer", "C-4", R"({"local_id":"C-5"})");
  auto no_payload = customer("ev-np", "C-6");
  // The hash no longer fits this payload, but the shape of the payload is checked earlier, so that
  // is the refusal expected.
  no_payload.set("payload", json::Value("text"));
  // 16 characters of prefix and 100 of rest make 116, within the facility limit though longer than
  // the 65-character event id refused below.
  const std::string long_rest(100, 'n');
  // 125 characters after the 16 of the prefix make 141, one over the limit.
  const std::string too_long(141 - 16, 'n');
  ASSERT_TRUE(hub_.conn().execute(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, payload_hash, "
      "sequence_no, label, state, created_at, updated_at) VALUES ('own-1', 'Customer', 'C-0', 'submit', '{}', 'h', "
      "99, 'x', 'pending', 'x', 'x')"));

  // Till B sends "ev-1" twice: with till A's payload it meets the permission refusal, with another
  // name the conflict, because the hashes are compared first. "own-1" exists only in the outbox,
  // so it passes the branch event lookup and is caught by the next one.
  const auto got = read(push(
      b_, {no_id, customer(std::string(65, 'e'), "C-7"), event("ev-t", "Nothing", "C-8", R"({"local_id":"C-8"})"),
           event("ev-op", "Customer", "C-9", R"({"local_id":"C-9"})", "cancel"), no_payload, mismatch, upper, customer("ev-1", "C-1"),
           customer("ev-1", "C-1", "Other"), customer("own-1", "C-0"),
           event("ev-f1", "Customer Credit Facility", "credit-facility:" + long_rest,
                 R"({"local_id":"credit-facility:)" + long_rest + R"(","customer":"CUST-1"})"),
           event("ev-f2", "Customer Credit Facility", "credit-facility:   ",
                 R"({"local_id":"credit-facility:   "})"),
           event("ev-f3", "Customer Credit Facility", "credit-facility:" + too_long,
                 R"({"local_id":"credit-facility:)" + too_long + R"("})"),
           customer("ev-ok", "C-10")}));
  const std::vector<std::string> expected = {
      "error - - validation: Invalid event id",
      "error - - validation: Invalid event id",
      "error - - validation: Unsupported document type",
      "error - - validation: Unsupported operation",
      "error - - validation: Event has no payload",
      "error - - validation: Event local id does not match its payload",
      "error - - validation: Payload hash does not match the payload",
      "error - - permission: event belongs to another till",
      "error - - payload_conflict: event reused with a different payload",
      "error - - payload_conflict: event id already used by another document",
      "ok at_hub -",
      "error - - validation: Event local id does not match its payload",
      "error - - validation: Event local id does not match its payload",
      "ok at_hub -",
  };
  EXPECT_EQ(got, expected);
  // Till A's first customer, the facility with the 116-character id and the last customer; none of
  // the refused events left a row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 3);
}

// The event itself is well formed, with a matching hash, so it passes the general checks and fails
// only in the document type's own reading of the payload.
TEST_F(HubPushBatch, AMalformedDocumentIsRefusedAndTheTillsLaterOnesGoOn) {
  auto broken = event("ev-1", "Sales Invoice", "S-1", R"({"local_id":"S-1","currency":"SAR"})");
  const auto got = read(push(a_, {broken, sale("ev-2", "S-2")}));
  // An assertion that stops the test, since the lines after it index into the list.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "error - - validation: invoice payload without offline_number");
  EXPECT_EQ(got[1], "ok at_hub -");
  // Neither table may keep the refused event, or a resend would be taken for a repeat.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event WHERE event_id = 'ev-1'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE event_id = 'ev-1'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 1);
}

// Two tills returning one line of a sale the hub holds: whichever reaches
// the hub once the line is all back is refused, and stays out of the figures.
TEST_F(HubPushBatch, ALineOfASaleIsTakenBackOnceWhicheverTillReturnsIt) {
  ASSERT_EQ(read(push(a_, {sale("ev-1", "S-1")})), (std::vector<std::string>{"ok at_hub -"}));
  // The message names the sale by its offline number, not by the local id the return refers to.
  const std::string refused = " BURGER on invoice T2-0001 was already returned on another till: ";
  const std::string short_of = "error - - return_not_allowed:" + refused;
  const std::string all_back = "error - - return_already_cancelled:" + refused;
  // `till` points at the fixture's members, which outlive the list.
  struct Step {
    const SeededTill* till;
    json::Value event;
    std::string want;
  };
  // The order matters, as each step builds on what is left of the 2 sold. Asking for 3 is refused
  // with 2 left; two returns of 1 leave 1 and then 0. After that the code changes from
  // return_not_allowed to return_already_cancelled, because nothing is left.
  const std::vector<Step> steps = {
      {&a_, return_of("ev-2", "R-1", "S-1", "3"), short_of + "2 left to return, this return takes 3"},
      {&a_, return_of("ev-3", "R-2", "S-1", "1"), "ok at_hub -"},
      {&b_, return_of("ev-4", "R-3", "S-1", "1"), "ok at_hub -"},
      {&a_, return_of("ev-5", "R-4", "S-1", "1"), all_back + "0 left to return, this return takes 1"},
      // The sale's server name names it as well as its local id.
      {&b_, return_of("ev-6", "R-5", "SINV-1", "1", true), all_back + "0 left to return, this return takes 1"},
      // A return against a sale the hub does not hold is the server's to check.
      {&b_, return_of("ev-7", "R-6", "S-9", "4"), "ok at_hub -"},
  };
  // Set before the loop so that the return by server name can find the sale; the steps by local id
  // are not affected.
  ASSERT_TRUE(hub_.conn().execute("UPDATE branch_invoice SET erp_name = 'SINV-1' WHERE local_id = 'S-1'"));
  for (const auto& step : steps) {
    const std::string id = step.event.find("event_id")->as_string();
    EXPECT_EQ(read(push(*step.till, {step.event})), (std::vector<std::string>{step.want})) << id;
  }
  // R-2, R-3 and R-6, the last against a sale the hub does not hold.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice WHERE is_return = 1"), 3);
  // A refused return must not reach the server's queue either.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE event_id IN ('ev-2', 'ev-5', 'ev-6')"), 0);

  // A return the server refused gives its quantity back to the line.
  ASSERT_TRUE(hub_.conn().execute("UPDATE branch_invoice SET sync_state = 'refused' WHERE local_id = 'R-3'"));
  // With R-3 out of the count only R-2 stands, so 1 of the 2 is free again and this return of 1
  // fits.
  EXPECT_EQ(read(push(b_, {return_of("ev-8", "R-7", "SINV-1", "1", true)})), (std::vector<std::string>{"ok at_hub -"}));
}

// These refusals come before the first event is looked at, so the answer is one error and nothing
// is stored.
TEST_F(HubPushBatch, WholeCallRefusals) {
  // Till A's authorization with till B's device id.
  EXPECT_EQ(read(push(a_, {customer("ev-1", "C-1")}, b_.device_id)),
            (std::vector<std::string>{"403 A till can only push its own documents"}));
  EXPECT_EQ(read(push(a_, {customer("ev-1", "C-1")}, "")),
            (std::vector<std::string>{"403 A till can only push its own documents"}));
  std::vector<json::Value> many;
  // 51 is one over the limit.
  for (int i = 0; i < 51; ++i) many.push_back(customer("ev-" + std::to_string(i), "C-" + std::to_string(i)));
  EXPECT_EQ(read(push(a_, many)), (std::vector<std::string>{"417 At most 50 events per batch"}));
  // The first 50 are not taken either: the size is checked before any event is stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 0);
  many.pop_back();
  // Exactly 50 is still allowed, and the ids refused a moment ago are accepted as new.
  EXPECT_EQ(read(push(a_, many)).size(), 50u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), 50);

  // Built by hand because push() puts an "events" member into every request.
  HubRequest r;
  r.method = "sync.push_batch";
  r.authorization = a_.authorization();
  r.params = *json::parse(R"({"device_id":")" + a_.device_id + R"("})");
  EXPECT_EQ(read(hub_.app().hub_dispatch(r)), (std::vector<std::string>{"417 events are required"}));
}

}  // namespace
}  // namespace pos_core::app
