/*
 * Feeds hand-built outbox rows to `outbox_problems` and checks the entries and the JSON written
 * from them, with no database. The table test passes each row alone against one put-off map and
 * one held set, so a row's id decides which of them it falls in. The other tests cover a row that
 * is left out, where a put-off entry's text comes from, and the exact text of the answers.
 */
#include "restaurant_core/views/sync_problems.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::views {
namespace {

namespace json = pos_core::json;
using pos_core::repo::outbox::OutboxRow;
using pos_core::types::OutboxState;

// Local id, label and time are fixed because the JSON test spells them out. The initializer is
// positional, so it has to follow the field order of `OutboxRow`.
OutboxRow row(std::string id, std::string type, OutboxState state, std::optional<std::string> code = std::nullopt,
              std::optional<std::string> text = std::nullopt) {
  return OutboxRow{std::move(id), std::move(type), "L-1", "label", state, 1, std::nullopt, std::move(code),
                   std::move(text), "2026-12-20T10:00:00.000Z"};
}

// The cases fill this by position. The six flags are all bool, so reordering them here still
// compiles but changes what every case expects.
struct Flags {
  bool held_back, dismissible, put_off, waits, retryable, by_hub;
  std::string kind;
};

TEST(SyncProblemList, FlagsByStateCodeTypeAndRole) {
  // Id "E" is in neither collection, so the flags of those rows come from state, code, type and
  // role alone.
  const PutOffMap put_off{{"P", std::optional<std::string>("server busy")}};
  const std::set<std::string, std::less<>> held{"H", "HB"};
  struct Case {
    const char* name;
    OutboxRow row;
    bool paired;
    Flags want;
  };
  // The first two cases differ only in `paired`: the same blocked "validation" sale expects
  // retryable true and by_hub false stand-alone, and the reverse when paired. "HB" is in the held
  // set but blocked, so it expects waits false and retryable true.
  const Case cases[] = {
      {"refused sale, stand-alone", row("E", "Sales Invoice", OutboxState::Blocked, "validation"), false,
       {false, false, false, false, true, false, "sale"}},
      {"refused sale, paired", row("E", "Sales Invoice", OutboxState::Blocked, "validation"), true,
       {false, false, false, false, false, true, "sale"}},
      {"refused order", row("E", "Tavelo Order", OutboxState::Blocked, "validation"), false,
       {false, true, false, false, true, false, "order"}},
      {"held order change", row("E", "Tavelo Order", OutboxState::Blocked, "dependency_blocked"), false,
       {true, true, false, false, false, false, "order"}},
      {"held order change, paired", row("E", "Tavelo Order", OutboxState::Blocked, "dependency_blocked"), true,
       {true, true, false, false, false, false, "order"}},
      {"facility the hub does not know, paired",
       row("E", "Customer Credit Facility", OutboxState::Blocked, "hub_unsupported"), true,
       {false, false, false, false, true, false, "customer"}},
      {"refused shift without a code", row("E", "Tavelo POS Shift", OutboxState::Blocked), false,
       {false, false, false, false, true, false, "shift"}},
      {"refused table", row("E", "Tavelo Table", OutboxState::Blocked, "validation"), false,
       {false, true, false, false, true, false, "Tavelo Table"}},
      {"put off", row("P", "Sales Invoice", OutboxState::Retry), false,
       {false, false, true, false, false, false, "sale"}},
      {"bill waiting for its order", row("H", "Sales Invoice", OutboxState::Retry), false,
       {false, false, false, true, false, false, "sale"}},
      {"blocked bill in the held set", row("HB", "Sales Invoice", OutboxState::Blocked, "validation"), false,
       {false, false, false, false, true, false, "sale"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = outbox_problems({c.row}, put_off, held, c.paired);
    // An assertion rather than an expectation, since `list[0]` on an empty list is undefined. A
    // failure here ends the test, so later cases do not run.
    ASSERT_EQ(list.size(), 1u);
    const SyncProblem& p = list[0];
    EXPECT_EQ(p.kind, c.want.kind);
    EXPECT_EQ(p.held_back, c.want.held_back);
    EXPECT_EQ(p.dismissible, c.want.dismissible);
    EXPECT_EQ(p.put_off, c.want.put_off);
    EXPECT_EQ(p.waits_for_order, c.want.waits);
    EXPECT_EQ(p.retryable, c.want.retryable);
    EXPECT_EQ(p.refused_by_hub, c.want.by_hub);
  }
}

TEST(SyncProblemList, APendingEventOutsideTheSetsIsNotListedAndAPutOffOneTakesItsText) {
  const PutOffMap put_off{{"P", std::optional<std::string>("server busy")}};
  // Both rows are pending, so only the map entry for "P" gets it listed. Its row has no text,
  // which leaves the map as the source of "server busy".
  const auto list = outbox_problems({row("N", "Sales Invoice", OutboxState::Pending), row("P", "Customer", OutboxState::Pending)},
                                    put_off, {}, false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].event_id, "P");
  EXPECT_EQ(list[0].error, "server busy");
}

TEST(SyncProblemList, WrittenWithItsKeysInOrderAndChargeOnlyWhenThere) {
  auto list = outbox_problems({row("E", "Tavelo Order", OutboxState::Blocked, "validation", "Unknown table")}, {}, {},
                              false);
  // Comparing the whole text pins the key order and also shows that "charge", "held" and
  // "accepted" are absent when unset.
  EXPECT_EQ(json::to_string(to_json(list)),
            R"([{"eventId":"E","kind":"order","localId":"L-1","label":"label","error":"Unknown table",)"
            R"("heldBack":false,"dismissible":true,"putOff":false,"waitsForOrder":false,)"
            R"("createdAt":"2026-12-20T10:00:00.000Z","retryable":true,"refusedByHub":false,)"
            R"("cancelRefused":false,"facilityRefused":false}])");
  // An empty object is enough, as presence and not content decides whether "charge" is written.
  // The comma ending the searched text shows that another key follows it.
  list[0].charge = json::Value::object();
  EXPECT_NE(json::to_string(to_json(list[0])).find(R"("createdAt":"2026-12-20T10:00:00.000Z","charge":{},)"),
            std::string::npos);
  EXPECT_EQ(json::to_string(to_json(RetryOutcome{{"a", "b"}})), R"({"retried":["a","b"]})");
}

}  // namespace
}  // namespace restaurant_core::views
