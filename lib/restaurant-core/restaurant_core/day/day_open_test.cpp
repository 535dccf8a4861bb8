/*
 * Tests the day-open record from both ends. The first two tests queue it through the service's own
 * transaction and read the outbox table back with SQL. The other two call the handler's methods
 * directly with a connection, so no sync engine takes part, and check the returned label, the
 * error texts and the captured log lines.
 */
#include "restaurant_core/day/day_open.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/canonical.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::day_open {
namespace {

namespace json = pos_core::json;
using restaurant_testing::Service;

// These values come back literally in the expected label and payload below, so a change here needs
// the same change there.
pos_core::types::ShiftView shift_12() {
  pos_core::types::ShiftView s;
  s.local_id = "SHIFT-12";
  s.shift_number = "12";
  s.cashier = "sara";
  s.opened_at = "2025-03-08T04:00:00.000Z";
  s.opening_float = "150.000";
  return s;
}

// The load can fail or find no profile. Either case fails the expectation, and the empty profile
// then lets the test go on without reading through an empty result.
pos_core::repo::profile::Profile profile_of(Service& s) {
  auto p = s.restaurant().app().with_db([](pos_core::db::Connection& c) { return pos_core::repo::profile::load(c); });
  EXPECT_TRUE(p && *p);
  return p && *p ? std::move(**p) : pos_core::repo::profile::Profile{};
}

// The shift is the same on each call, so a second call in one test is a repeat for that shift. The
// profile is loaded before `enqueue` is entered.
RestResult<bool> queue_in(Service& s, const Facts& facts) {
  const auto profile = profile_of(s);
  return s.restaurant().enqueue(
      [&](pos_core::app::EventTx& events) { return queue(events, shift_12(), profile, facts); });
}

TEST(DayOpenRecord, QueuesOneRecordPerShift) {
  Service s;
  auto first = queue_in(s, Facts{"2025-03-08", std::nullopt, std::nullopt, std::nullopt, false});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(*first);
  EXPECT_EQ(s.text("SELECT aggregate_type || '|' || aggregate_local_id || '|' || operation || '|' || label || '|' || "
                   "state FROM sync_outbox"),
            "Tavelo Day Open|SHIFT-12|submit|Day open 150.000 \u00b7 12|pending");
  // Without an approval or a last close the keys are there, as null.
  EXPECT_EQ(s.text("SELECT payload_json FROM sync_outbox"),
            R"({"approved_by":null,"business_date":"2025-03-08","company":"Acme Foods","currency":"SAR",)"
            R"("last_counted_cash":null,"local_id":"SHIFT-12","opened_at":"2025-03-08T04:00:00.000Z",)"
            R"("opening_float":"150.000","pos_profile":"Riyadh Main","reason":null,"recovered":false,)"
            R"("shift_local_id":"SHIFT-12","shift_number":"12","user":"sara"})");
  EXPECT_EQ(s.restaurant().app().sync().snapshot().pending, 1);

  // The record of a shift is never queued twice, whatever became of it.
  for (std::string_view state : {"pending", "done", "blocked"}) {
    // Needs no WHERE clause, as the table holds the single row queued above.
    s.exec("UPDATE sync_outbox SET state = '" + std::string(state) + "'");
    // The facts differ from the first call in everything but the date, which shows that the match
    // goes by shift and not by content.
    auto again = queue_in(s, Facts{"2025-03-08", "mgr", "float short", "500.000", true});
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_FALSE(*again) << state;
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox"), 1) << state;
  }
}

TEST(DayOpenRecord, CarriesTheApprovalAndTheLastCount) {
  Service s;
  // The values fill `Facts` by position: date, approver, reason, last count, recovered. Reordering
  // the fields of that struct would change what these tests mean.
  ASSERT_TRUE(queue_in(s, Facts{"2025-03-08", "mgr", "float short", "500.000", true}));
  auto payload = json::parse(s.text("SELECT payload_json FROM sync_outbox"));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->find("approved_by")->as_string(), "mgr");
  EXPECT_EQ(payload->find("reason")->as_string(), "float short");
  EXPECT_EQ(payload->find("last_counted_cash")->as_string(), "500.000");
  EXPECT_TRUE(payload->find("recovered")->as_bool());
}

TEST(DayOpenRecord, OnTheHubOnlyARestaurantTillPushesOne) {
  DayOpenAggregate handler;
  Service s;
  // Varies the two inputs `hub_accept` decides on, the device type and the payload. The payload
  // must be valid JSON, since the parse result is read unchecked.
  auto accept = [&](std::optional<std::string> type, std::string_view payload) {
    pos_core::extension::PushedEvent e;
    e.operation = "submit";
    e.local_id = "SHIFT-1";
    e.payload = *json::parse(payload);
    e.device_id = "DEV-2";
    e.device_short = "A2";
    e.device_type = std::move(type);
    return s.restaurant().app().with_db([&](pos_core::db::Connection& c) { return handler.hub_accept(c, e); });
  };
  // The last case has no device type at all and must be refused like a wrong one.
  for (auto type : {std::optional<std::string>("waiter"), std::optional<std::string>("kds"),
                    std::optional<std::string>()}) {
    auto refused = accept(type, R"({"opening_float":"10.00"})");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kTillOnly);
  }
  auto ok = accept("restaurant_pos", R"({"opening_float":"10.00"})");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->label, "Day open 10.00 \u00b7 A2");
  EXPECT_EQ(ok->depends_on, std::nullopt);
  // Without a float the event is still accepted, and the label keeps both spaces around the
  // missing amount.
  auto bare = accept("restaurant_pos", "{}");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->label, "Day open  \u00b7 A2");
}

TEST(DayOpenRecord, TheSyncEngineHearsOfItsFate) {
  DayOpenAggregate handler;
  Service s;
  tavelo_testing::LogCapture log;
  auto run = [&](auto&& f) {
    return s.restaurant().app().with_db([&](pos_core::db::Connection& c) { return f(c); });
  };
  // The result stays unset, so the log line must show the document's name as the server's answer.
  pos_core::extension::SyncedDoc doc;
  doc.erp_name = "DO-0001";
  ASSERT_TRUE(run([&](auto& c) { return handler.on_synced(c, "SHIFT-1", doc, {}); }));
  ASSERT_TRUE(run([&](auto& c) {
    return handler.set_state(c, "SHIFT-1", pos_core::types::DocSyncState::Blocked, "Opening float mismatch", {});
  }));
  ASSERT_TRUE(run([&](auto& c) {
    return handler.set_state(c, "SHIFT-2", pos_core::types::DocSyncState::Blocked, std::nullopt, {});
  }));
  // A state other than Blocked logs nothing, which the count of two refusals below confirms: they
  // are those of SHIFT-1 and SHIFT-2.
  ASSERT_TRUE(run([&](auto& c) {
    return handler.set_state(c, "SHIFT-3", pos_core::types::DocSyncState::Synced, std::nullopt, {});
  }));
  EXPECT_EQ(log.matching("day open recorded in ERPNext").size(), 1u);
  EXPECT_TRUE(log.contains(R"(day open recorded in ERPNext shift="SHIFT-1" day_open="DO-0001")"));
  EXPECT_TRUE(log.contains(R"(day open refused: Opening float mismatch shift="SHIFT-1")"));
  EXPECT_TRUE(log.contains(R"(day open refused: refused shift="SHIFT-2")"));
  EXPECT_EQ(log.matching("day open refused").size(), 2u);

  std::vector<pos_core::extension::LaterEvent> later;
  auto dismissed = run([&](auto& c) {
    pos_core::extension::Dismissal d{c, later};
    // An empty event is enough, because the refusal does not depend on what was dismissed.
    return handler.on_dismissed(d, pos_core::repo::outbox::BlockedEvent{});
  });
  ASSERT_FALSE(dismissed);
  EXPECT_EQ(dismissed.error().message,
            "A refused Tavelo Day Open cannot be dismissed; fix it in tavelo erp and retry it");
}

}  // namespace
}  // namespace restaurant_core::day_open
