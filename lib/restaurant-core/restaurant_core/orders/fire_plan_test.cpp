/*
 * Runs fire planning against a test till, mostly by planning and applying in one transaction and
 * then checking both the payloads and the order they lead to. The cases cover grouping by station,
 * the numbering across business days and rollbacks, tickets the request already brings, refusals,
 * and a plan applied to an order that has grown since. Most of them share one four-line order, and
 * the helper's `commit` flag decides whether a fire's numbers and changes stay.
 */
#include "restaurant_core/orders/fire_plan.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_testing/till.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::orders {
namespace {

namespace json = pos_core::json;
using restaurant_testing::Till;
using tavelo_testing::parsed;

// Grill appears twice with another line between, which shows grouping rather than runs; L2 has no
// station, so it must end up outside the tickets.
const std::string kOrder =
    R"({"local_id":"O-1","table":"T1","items":[)"
    R"({"line_id":"L1","item_code":"STEAK","qty":"1","rate":"20","station":"Grill"},)"
    R"({"line_id":"L2","item_code":"COLA","qty":"1","rate":"2"},)"
    R"({"line_id":"L3","item_code":"WINGS","qty":"1","rate":"9","station":"Grill"},)"
    R"({"line_id":"L4","item_code":"BEER","qty":"1","rate":"4","station":"Bar"}]})";

// Plans a fire of the request inside one transaction and applies each planned
// payload; commits only when `commit` and everything succeeded.
struct Fired {
  // The two lists run in parallel: applied[i] is the outcome of plan[i].
  std::vector<json::Value> plan;
  std::vector<Applied> applied;
};
RestResult<Fired> plan_and_apply(Till& till, std::string_view request, bool commit = true) {
  // Opened before the order is loaded, so reading, drawing numbers and applying share one
  // transaction. With `commit` false, or on an early return by TRY, it ends uncommitted, which the
  // rollback tests rely on.
  auto tx = pos_core::db::Tx::begin(till.conn());
  if (!tx) return error::fail(tx.error());
  auto state = TRY(load_state(till.conn(), "O-1"));
  Fired out;
  out.plan = TRY(plan_fire(till.conn(), till.ctx(), state, parsed(request)));
  // Each payload is applied on top of what the one before it left, so the last result shows the
  // effect of the whole plan.
  for (const auto& p : out.plan)
    out.applied.push_back(TRY(apply(till.conn(), till.ctx(), "fire", p, own_origin(till.ctx()))));
  if (commit) TRY(tx->commit());
  return out;
}

// Only for a payload that has "kots": the result of find is dereferenced unchecked, and a payload
// with "line_ids" has no such member.
std::vector<std::string> printed(const json::Value& payload) {
  std::vector<std::string> out;
  for (const auto& k : payload.find("kots")->as_array()) out.push_back(k.find("printed_no")->as_string());
  return out;
}

TEST(PlanFire, TicketsPerStationThenTheLinesWithoutOne) {
  Till till("{}", "K1");
  ASSERT_TRUE(till.apply("create", kOrder));
  // 06:00 UTC is 09:00 in Riyadh, so the order is created on one business day and fired on the
  // next.
  till.clock().set(tavelo_testing::at("2026-01-06T06:00:00.000Z"));  // a new business day in Riyadh
  till.reload();
  auto fired = plan_and_apply(till, R"({"local_id":"O-1","fired_at":"2026-01-06T06:00:00Z"})");
  ASSERT_TRUE(fired) << fired.error();
  ASSERT_EQ(fired->plan.size(), 2u);
  const auto& tickets = fired->plan[0].find("kots")->as_array();
  ASSERT_EQ(tickets.size(), 2u);
  EXPECT_EQ(json::to_string(*tickets[0].find("line_ids")), R"(["L1","L3"])");
  EXPECT_EQ(json::to_string(*tickets[1].find("line_ids")), R"(["L4"])");
  // The numbers follow ticket order: Grill comes first because L1 is the order's first line, so it
  // gets 1 and Bar gets 2.
  EXPECT_EQ(printed(fired->plan[0]), (std::vector<std::string>{"K1-1", "K1-2"}));
  EXPECT_EQ(fired->plan[0].find("fired_at")->as_string(), "2026-01-06T06:00:00Z");
  EXPECT_EQ(json::to_string(*fired->plan[1].find("line_ids")), R"(["L2"])");

  EXPECT_EQ(fired->applied[0].new_kots.size(), 2u);
  // Taken from the second payload's result, so it holds the effects of both. L2 went out without a
  // ticket and is "ready" at once, while L1 is "sent"; the ticket count therefore stays at two.
  const auto& doc = fired->applied[1].orders[0];
  EXPECT_EQ(doc.lines[1].status, "ready");
  EXPECT_EQ(doc.lines[0].status, "sent");
  EXPECT_EQ(doc.kots.size(), 2u);
  EXPECT_EQ(doc.kots[0].printed_no, "K1-1");
}

TEST(PlanFire, PrefixedOutletNumbersFollowThePrefix) {
  // The till is set up with "T1", yet the printed numbers must start with the outlet's "K1-".
  Till till(R"({"kot_number_prefix":"K1-"})", "T1");
  ASSERT_TRUE(till.apply("create", kOrder));
  // L2 is new but not listed, so there is no line without a station to send and the plan is a
  // single payload.
  auto fired = plan_and_apply(till, R"({"local_id":"O-1","line_ids":["L1","L4"]})");
  ASSERT_TRUE(fired) << fired.error();
  EXPECT_EQ(printed(fired->plan[0]), (std::vector<std::string>{"K1-1", "K1-2"}));
  ASSERT_EQ(fired->plan.size(), 1u);
  EXPECT_EQ(fired->applied[0].new_kots.size(), 2u);
}

// Behind an outlet prefix the numbers start again at 1 on each business day,
// and a fire that rolls back gives its numbers back.
TEST(PlanFire, PrefixedNumbersStartAgainOnANewDay) {
  Till till(R"({"kot_number_prefix":"K1-"})", "T1");
  ASSERT_TRUE(till.apply("create", kOrder));
  // Only L1 is fired, which leaves L3 and L4 new for the fires of the next day.
  auto first_day = plan_and_apply(till, R"({"local_id":"O-1","line_ids":["L1"]})");
  ASSERT_TRUE(first_day) << first_day.error();
  EXPECT_EQ(printed(first_day->plan[0]), (std::vector<std::string>{"K1-1"}));
  till.clock().set(tavelo_testing::at("2026-01-06T06:00:00.000Z"));  // the next business day in Riyadh
  till.reload();
  // Draws 1 and 2 for Grill and Bar and is then dropped; L3 and L4 stay new as well, so the same
  // request can be planned again below.
  auto rolled_back = plan_and_apply(till, R"({"local_id":"O-1","line_ids":["L3","L4"]})", false);
  ASSERT_TRUE(rolled_back) << rolled_back.error();
  EXPECT_EQ(printed(rolled_back->plan[0]), (std::vector<std::string>{"K1-1", "K1-2"}));
  auto next_day = plan_and_apply(till, R"({"local_id":"O-1","line_ids":["L3","L4"]})");
  ASSERT_TRUE(next_day) << next_day.error();
  EXPECT_EQ(printed(next_day->plan[0]), (std::vector<std::string>{"K1-1", "K1-2"}));
  auto doc = record_of(till.conn(), 2, "O-1");
  ASSERT_TRUE(doc);
  // One ticket from the first day and two from the second. The first day's ticket is also K1-1, so
  // a printed number can occur twice within one order and does not identify a ticket.
  ASSERT_EQ(doc->kots.size(), 3u);
  EXPECT_EQ(doc->kots[1].printed_no, "K1-1");
  EXPECT_EQ(doc->kots[2].printed_no, "K1-2");
}

TEST(PlanFire, ARolledBackFireDrawsTheSameNumberAgain) {
  Till till;
  ASSERT_TRUE(till.apply("create", kOrder));
  auto first = plan_and_apply(till, R"({"local_id":"O-1","line_ids":["L1"]})", false);
  ASSERT_TRUE(first);
  EXPECT_EQ(printed(first->plan[0]), (std::vector<std::string>{"T1-1"}));
  auto again = plan_and_apply(till, R"({"local_id":"O-1","line_ids":["L1"]})");
  ASSERT_TRUE(again);
  EXPECT_EQ(printed(again->plan[0]), (std::vector<std::string>{"T1-1"}));
  // Number 1 was committed by the fire before, so this one moves on to 2.
  auto next = plan_and_apply(till, R"({"local_id":"O-1","line_ids":["L4"]})");
  ASSERT_TRUE(next);
  EXPECT_EQ(printed(next->plan[0]), (std::vector<std::string>{"T1-2"}));
}

TEST(PlanFire, PlannedTicketsKeepWhatTheyHave) {
  Till till;
  ASSERT_TRUE(till.apply("create", kOrder));
  // The given T1-9 does not touch the counter, so the second ticket gets T1-1 and not T1-10. Its
  // null "local_id" is replaced like an absent one.
  auto fired = plan_and_apply(
      till, R"({"local_id":"O-1","kots":[{"local_id":"K-A","printed_no":"T1-9","line_ids":["L1"]},{"line_ids":["L4"],"local_id":null}]})");
  ASSERT_TRUE(fired) << fired.error();
  const auto& tickets = fired->plan[0].find("kots")->as_array();
  EXPECT_EQ(tickets[0].find("local_id")->as_string(), "K-A");
  EXPECT_EQ(printed(fired->plan[0]), (std::vector<std::string>{"T1-9", "T1-1"}));
  // A UUID in text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(tickets[1].find("local_id")->as_string().size(), 36u);
}

TEST(PlanFire, NothingNewAndRefusals) {
  Till till;
  // Created without items, so there is no new line to plan.
  ASSERT_TRUE(till.apply("create", R"({"local_id":"O-1","order_type":"takeaway"})"));
  auto state = load_state(till.conn(), "O-1");
  // A null "line_ids" is accepted and filters nothing. The exact text below also shows that it is
  // not carried into the payload, and that an absent "fired_at" is left out rather than written as
  // null.
  auto same = plan_fire(till.conn(), till.ctx(), *state, parsed(R"({"local_id":"O-1","line_ids":null})"));
  ASSERT_TRUE(same);
  ASSERT_EQ(same->size(), 1u);
  EXPECT_EQ(json::to_string((*same)[0]), R"({"local_id":"O-1","kots":[]})");
  // Both lists are empty and it is still refused: sending the two keys is what counts, not what
  // they hold.
  auto bad = plan_fire(till.conn(), till.ctx(), *state, parsed(R"({"local_id":"O-1","kots":[],"line_ids":[]})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), RestError(ErrorCode::Validation, "send either kots or line_ids, not both"));
  // A failing ticket counter is the database's error.
  ASSERT_TRUE(till.conn().exec("DROP TABLE rest_kot_seq"));
  // A new line with a station is needed here, because a plan without tickets returns before it
  // ever reads the counter.
  ASSERT_TRUE(till.apply("update", R"({"local_id":"O-1","ops":[{"op":"add","line":{"line_id":"L1","item_code":"X","qty":"1","rate":"1","station":"Grill"}}]})"));
  auto fresh = load_state(till.conn(), "O-1");
  auto failed = plan_fire(till.conn(), till.ctx(), *fresh, parsed(R"({"local_id":"O-1"})"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorCode::Internal);
  EXPECT_TRUE(failed.error().message.starts_with("database error: ")) << failed.error();
}

// A fire planned where nothing was new, applied where the copy of the order
// has a new line (a line another device added meanwhile): that line is not
// sent, and no ticket is made up there.
TEST(PlanFire, NothingNewHereSendsNothingWhereTheCopyHasMore) {
  Till till;
  ASSERT_TRUE(till.apply("create", R"({"local_id":"O-1","order_type":"takeaway"})"));
  // Loaded before L1 is added below; the plan is made from this older copy.
  auto seen = load_state(till.conn(), "O-1");
  ASSERT_TRUE(seen);
  auto plan =
      plan_fire(till.conn(), till.ctx(), *seen, parsed(R"({"local_id":"O-1","fired_at":"2026-01-05T07:00:00Z"})"));
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_EQ(plan->size(), 1u);
  EXPECT_EQ(json::to_string((*plan)[0]), R"({"local_id":"O-1","fired_at":"2026-01-05T07:00:00Z","kots":[]})");

  ASSERT_TRUE(till.apply("update", R"({"local_id":"O-1","ops":[{"op":"add","line":)"
                                   R"({"line_id":"L1","item_code":"X","qty":"1","rate":"1","station":"Grill"}}]})"));
  // The stored order has L1 by now, but the payload's explicit empty "kots" settles that nothing
  // is sent.
  auto applied = apply(till.conn(), till.ctx(), "fire", (*plan)[0], own_origin(till.ctx()));
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_TRUE(applied->new_kots.empty());
  auto after = load_state(till.conn(), "O-1");
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->kots.empty());
  EXPECT_EQ(after->lines.at(0).status, "new");
}

}  // namespace
}  // namespace restaurant_core::orders
