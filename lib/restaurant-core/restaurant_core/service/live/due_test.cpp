/*
 * Checks `keep_due` and `Restaurant::keep_holds` through the tables they change. The fixture
 * creates two orders, the tests rewrite their queued rows with plain SQL, and the results are read
 * back with SQL too. Times are compared as ISO text taken from the service's clock, so the exact
 * matches need that clock to stand still within a test.
 */
#include "restaurant_core/service/live/due.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::live {
namespace {

using namespace std::chrono_literals;
using restaurant_testing::ScriptedHub;
using restaurant_testing::Service;
using tavelo_testing::parsed;

class TillCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[]})")));
    ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-2","order_type":"takeaway","items":[]})")));
  }
  Restaurant& r() { return s_.restaurant(); }
  std::string at(std::chrono::seconds later) { return pos_core::clock::iso(s_.clock().now() + later); }
  // The latest time among the document's events, so a match with now means none waits longer. MAX
  // skips events without a time; "-" means no event has one.
  std::string due_of(std::string_view id) {
    return s_.text("SELECT IFNULL(MAX(next_attempt_at), '-') FROM sync_outbox WHERE aggregate_local_id = '" +
                   std::string(id) + "'");
  }
  void wait_until(std::string_view id, std::string_view state, const std::string& when) {
    s_.exec("UPDATE sync_outbox SET state = '" + std::string(state) + "', next_attempt_at = '" + when +
            "' WHERE aggregate_local_id = '" + std::string(id) + "'");
  }
  static holds::Hold hold(std::string order, std::string part) {
    return holds::Hold{std::move(order), std::move(part), "dev-b", "Till B", std::nullopt, std::nullopt,
                       "2026-01-01T00:00:00Z", std::nullopt};
  }
  // Sorted in the inner query, so the text does not depend on insert order. No rows give an empty
  // text, not NULL.
  std::string parts_of(std::string_view order) {
    return s_.text("SELECT IFNULL(group_concat(part_id, ','), '') FROM (SELECT part_id FROM rest_bill_hold WHERE "
                   "order_local_id = '" + std::string(order) + "' ORDER BY part_id)");
  }

  // Must stay declared before `s_`: members are initialized in this order, and the setup lambda
  // copies this pointer.
  std::shared_ptr<ScriptedHub> hub_ = std::make_shared<ScriptedHub>();
  Service s_{R"({"enabled":1})", [hub = hub_](restaurant_core::service::Setup& setup) { setup.hub = hub; }};
};

TEST_F(TillCopies, QueuedChangesBecomeDueNowButNeverLater) {
  const outbox::QueuedDocument o1{"Tavelo Order", "O-1", true};
  wait_until("O-1", "retry", at(3600s));
  wait_until("O-2", "retry", at(3600s));
  keep_due(r(), {});
  EXPECT_EQ(due_of("O-1"), at(3600s));
  keep_due(r(), {o1});
  EXPECT_EQ(due_of("O-1"), at(0s));
  // O-2 was not in the list and nothing ties it to O-1, so it keeps its full hour.
  EXPECT_EQ(due_of("O-2"), at(3600s));
  // An event due earlier keeps its time.
  wait_until("O-1", "pending", at(-60s));
  keep_due(r(), {o1});
  EXPECT_EQ(due_of("O-1"), at(-60s));
}

TEST_F(TillCopies, TheEventADocumentDependsOnIsMadeDueToo) {
  wait_until("O-1", "retry", at(3600s));
  wait_until("O-2", "retry", at(3600s));
  // Only O-1 is passed below, so O-2 can become due only by way of this link.
  s_.exec("UPDATE sync_outbox SET depends_on_event_id = (SELECT event_id FROM sync_outbox WHERE aggregate_local_id = "
          "'O-2') WHERE aggregate_local_id = 'O-1'");
  keep_due(r(), {outbox::QueuedDocument{"Tavelo Order", "O-1", true}});
  EXPECT_EQ(due_of("O-1"), at(0s));
  EXPECT_EQ(due_of("O-2"), at(0s));
}

TEST_F(TillCopies, TheHubsReservationsReplaceAnOrdersOwn) {
  // bill-9 belongs to O-2 but comes in the list for O-1: it must be stored under neither order.
  r().keep_holds("O-1", {hold("O-1", "bill-1"), hold("O-2", "bill-9"), hold("O-1", "bill-2")});
  EXPECT_EQ(parts_of("O-1"), "bill-1,bill-2");
  EXPECT_EQ(parts_of("O-2"), "");
  r().keep_holds("O-1", {hold("O-1", "bill-3")});
  EXPECT_EQ(parts_of("O-1"), "bill-3");
  // An empty list clears the order; `refresh_holds_from_hub` passes one when the hub's answer has
  // no entry for an order it covers.
  r().keep_holds("O-1", {});
  EXPECT_EQ(parts_of("O-1"), "");
}

// A save that fails half-way leaves the reservations as they were: no part
// another till is paying is ever shown free.
TEST_F(TillCopies, AFailedSaveKeepsTheStoredReservations) {
  r().keep_holds("O-1", {hold("O-1", "bill-1"), hold("O-1", "bill-2")});
  s_.exec("CREATE TRIGGER refuse_bad_part BEFORE INSERT ON rest_bill_hold WHEN NEW.part_id = 'bill-bad' "
          "BEGIN SELECT RAISE(ABORT, 'no such part'); END");
  // The good bill-3 comes before the refused part: had its insert, or the removal of the old rows,
  // outlived the abort, the parts would no longer read "bill-1,bill-2".
  r().keep_holds("O-1", {hold("O-1", "bill-3"), hold("O-1", "bill-bad")});
  EXPECT_EQ(parts_of("O-1"), "bill-1,bill-2");
}

}  // namespace
}  // namespace restaurant_core::service::live
