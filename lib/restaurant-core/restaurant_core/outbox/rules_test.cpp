/*
 * Drives the outbox triggers through a `ChainDb`: events are queued, leased, refused, put off,
 * retried or finished, and the tests read back the dependency, chain and put-off rows that result.
 * SQLite runs the triggers inside those same statements, so nothing has to be called between an
 * action and its check; only the tests about installing and rebuilding call `ensure` themselves. A
 * dependency follows sequence numbers, so the order in which a test queues its events is part of
 * what it checks. The last test swaps worked cases for random steps and compares the stored state
 * with one computed from scratch.
 */
#include "restaurant_core/outbox/rules.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "pos_core/repo/outbox.hpp"
#include "restaurant_core/outbox/queries.hpp"
#include "restaurant_testing/chain_db.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::outbox {
namespace {

using restaurant_testing::ChainDb;
using Dep = std::optional<std::string>;

// The rows whose kept dependency mark differs from what their dependency
// is now (the rules rewrite dependencies inside their own triggers).
constexpr const char* kMisMarked =
    "SELECT o.event_id FROM sync_outbox AS o WHERE o.dependency_unfinished <> "
    "(o.depends_on_event_id IS NOT NULL AND EXISTS (SELECT 1 FROM sync_outbox AS d "
    "WHERE d.event_id = o.depends_on_event_id AND d.state <> 'done')) ORDER BY o.sequence_no";

// Gives -1 when the query fails or yields no value, which no count or stuck flag can equal, so the
// caller's comparison fails as well as the expectation here.
std::int64_t count(pos_core::db::Connection& conn, std::string_view sql) {
  auto n = conn.query_int64(sql);
  EXPECT_TRUE(n) << n.error().message;
  return n && *n ? **n : -1;
}

TEST(OutboxRules, FirstEnsureCreatesFiveAndASecondNone) {
  // `false` leaves the rules uninstalled, so the first `ensure` has five to create; the tests that
  // use plain `ChainDb db` start with them in place.
  ChainDb db(false);
  tavelo_testing::LogCapture log;
  auto made = ensure(db.conn());
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, 5);
  EXPECT_EQ(log.matching("restaurant outbox rules created").size(), 1u);
  EXPECT_TRUE(log.contains("made=5"));
  // SQLite keeps each text as it was given, so the comparison at the next
  // start finds every rule in place.
  for (const Rule& r : rules()) {
    auto st = db.conn().query_text("SELECT sql FROM sqlite_master WHERE name = ?1", r.name);
    ASSERT_TRUE(st && *st) << r.name;
    EXPECT_EQ(**st, r.sql) << r.name;
  }
  auto again = ensure(db.conn());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
  // Still one line in the log: `ensure` logs only when it made at least one rule, so a start that
  // changes nothing stays quiet.
  EXPECT_EQ(log.matching("restaurant outbox rules created").size(), 1u);
}

TEST(OutboxRules, EditedAndMissingRulesAreMadeAgain) {
  ChainDb db;
  ASSERT_TRUE(db.conn().exec("DROP TRIGGER rest_chain_on_done"));
  // Same name, shorter body: `ensure` must notice the difference in the stored text, since a check
  // by name alone would keep this trigger and waiters would no longer be moved on.
  ASSERT_TRUE(db.conn().exec(
      "CREATE TRIGGER rest_chain_on_done AFTER UPDATE OF state ON sync_outbox WHEN NEW.state = 'done' "
      "BEGIN DELETE FROM rest_chain WHERE event_id = NEW.event_id; END"));
  auto made = ensure(db.conn());
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, 1);
  auto sql = db.conn().query_text("SELECT sql FROM sqlite_master WHERE name = 'rest_chain_on_done'");
  ASSERT_TRUE(sql && *sql);
  // Index 1 is `rest_chain_on_done` because `rules()` keeps installation order, with the insert
  // rule first. Reordering `build_rules` breaks this line.
  EXPECT_EQ(**sql, rules()[1].sql);

  for (const Rule& r : rules()) {
    if (r.type == "trigger") {
      ASSERT_TRUE(db.conn().exec("DROP TRIGGER " + r.name));
    }
  }
  made = ensure(db.conn());
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, 5);
}

TEST(OutboxRules, RetiredTriggersAndIndexesAreDropped) {
  ChainDb db;
  // These two names come from the retired lists. The current rules are already in place here, so
  // this also shows that the drops happen when there is nothing to create.
  ASSERT_TRUE(db.conn().exec(
      "CREATE TRIGGER rest_wait_on_done AFTER UPDATE OF state ON sync_outbox BEGIN SELECT 1; END"));
  ASSERT_TRUE(db.conn().exec("CREATE INDEX rest_outbox_waiting ON sync_outbox (depends_on_event_id)"));
  ASSERT_TRUE(ensure(db.conn()));
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'rest_wait_on_done'"), 0);
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'rest_outbox_waiting'"), 0);
}

TEST(OutboxRules, AFailingRebuildLeavesNothingHalfDone) {
  ChainDb db(false);
  // SQLite does not look up the tables named in a trigger's body when it creates the trigger, so
  // the five rules are made first and the failure comes at the rebuild's DELETE. The zero count
  // below therefore proves that the rollback took finished triggers away again.
  ASSERT_TRUE(db.conn().exec("DROP TABLE rest_chain"));
  auto made = ensure(db.conn());
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, pos_core::ErrorKind::Internal);
  EXPECT_TRUE(made.error().message.starts_with("database error: ")) << made.error().message;
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'rest_chain_%'"),
            0);
  EXPECT_FALSE(db.conn().in_transaction());
}

TEST(OutboxRules, EventsQueueBehindThePreviousRestaurantEvent) {
  ChainDb db;
  auto a1 = db.change("A");
  auto b1 = db.change("B");
  auto a2 = db.change("A");
  // With nothing stuck the chain is a single line whatever the order: b1 waits for a1 although
  // they share no key, and the table edit at the end waits for the bill.
  EXPECT_EQ(db.dep(a1), Dep{});
  EXPECT_EQ(db.dep(b1), Dep{a1});
  EXPECT_EQ(db.dep(a2), Dep{b1});
  auto bill = db.bill("A");
  auto edit = db.queue("Tavelo Table", "T1", R"({"name":"T1"})");
  EXPECT_EQ(db.dep(bill), Dep{a2});
  EXPECT_EQ(db.dep(edit), Dep{bill});
}

TEST(OutboxRules, ARefusedChangeHoldsOnlyItsOwnOrder) {
  ChainDb db;
  auto a1 = db.change("A");
  auto b1 = db.change("B");
  auto a2 = db.change("A");
  auto bill = db.bill("A");
  auto c1 = db.change("C");
  db.lease(a1);
  db.block(a1);
  // a1 is stuck, and a2 and the bill are held through key A. b1 has only a stopped row before it,
  // so it gets no dependency, while c1 skips the bill and a2 and lands on b1.
  EXPECT_EQ(db.dep(b1), Dep{});
  EXPECT_EQ(db.dep(a2), Dep{a1});
  EXPECT_EQ(db.dep(bill), Dep{a2});
  EXPECT_EQ(db.dep(c1), Dep{b1});
  auto held = held_bills(db.conn());
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, std::vector<std::string>{bill});

  // Queued again by a user: the queue is one line again.
  db.retry_now(a1);
  EXPECT_EQ(db.dep(b1), Dep{a1});
  EXPECT_EQ(db.dep(a2), Dep{b1});
  EXPECT_EQ(db.dep(bill), Dep{a2});
  EXPECT_EQ(db.dep(c1), Dep{bill});
}

// A change refused as a conflict with its order's state (voided on the
// hub while this till was cut off; the hub's kind "conflict") is refused
// for good: the bill's money
// would never be booked behind it, so the bill goes after the previous
// event that is not stopped, while the later changes still wait.
TEST(OutboxRules, ABillGoesPastAChangeRefusedAsAConflict) {
  ChainDb db;
  auto a1 = db.change("A");
  auto b1 = db.change("B");
  auto a2 = db.change("A");
  auto bill = db.bill("A");
  auto c1 = db.change("C");
  db.lease(a1);
  db.block(a1, "conflict", "Conflict: order A is void; it cannot be changed");
  EXPECT_EQ(db.dep(a2), Dep{a1});
  // `held_sales` does not start from a1, so the bill takes the free-event branch: a2 is stopped,
  // which leaves b1.
  EXPECT_EQ(db.dep(bill), Dep{b1});
  // The bill still counts as stopped in `stopped("1")`, which does not look at error codes. c1
  // therefore passes over it and shares b1 with it as predecessor.
  EXPECT_EQ(db.dep(c1), Dep{b1});
  // a2 now becomes a stuck row itself and touches the bill. Without the "dependency_blocked"
  // exception in `held_sales` it would hold the bill that the conflict on a1 had let go.
  db.block(a2, "dependency_blocked");
  EXPECT_EQ(db.dep(bill), Dep{b1});
  auto held = held_bills(db.conn());
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, std::vector<std::string>{});
  db.lease(b1);
  db.done(b1);
  EXPECT_EQ(db.dep(bill), Dep{});

  // Queued again by a user with the change held behind it: nothing is
  // refused, the bill waits behind them.
  db.retry_now(a1);
  // Both retries are needed: after the first one a2 is still blocked, and so still stopped, and
  // the bill would not wait for it.
  db.retry_now(a2);
  EXPECT_EQ(db.dep(bill), Dep{a2});
}

// Only the kind a refusal was kept with decides whether the bill behind it
// goes on: a conflict in any words lets it go, a validation refusal holds
// it whatever its words say.
TEST(OutboxRules, TheRefusalsKindNotItsWordsDecidesWhetherTheBillGoesOn) {
  struct Case {
    const char* code;
    const char* words;
    bool bill_goes_on;
  };
  const Case cases[] = {
      {"conflict", "Conflict: order A is void; it cannot be changed", true},
      {"conflict", "تعارض: الطلب ملغى ولا يمكن تغييره", true},
      {"conflict", "The order was voided on the outlet hub", true},
      {"validation", "Conflict: order A is void; it cannot be changed", false},
      {"validation", "Conflict: LABAN is not on the menu", false},
      {"validation", "Payload hash does not match the payload", false},
      {"permission", "Conflict: A waiter phone cannot void an order", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.words);
    ChainDb db;
    auto a1 = db.change("A");
    // b1 sits between the change and the bill so that the two outcomes name different events: a
    // bill that goes on depends on b1, a held one on a1.
    auto b1 = db.change("B");
    auto bill = db.bill("A");
    db.lease(a1);
    db.block(a1, c.code, c.words);
    auto held = held_bills(db.conn());
    ASSERT_TRUE(held);
    EXPECT_EQ(db.dep(bill), c.bill_goes_on ? Dep{b1} : Dep{a1});
    EXPECT_EQ(*held, c.bill_goes_on ? std::vector<std::string>{} : std::vector<std::string>{bill});
  }
}

TEST(OutboxRules, ARefusedOutletEditHoldsOnlyTheLaterEditsOfItsRecord) {
  ChainDb db;
  // Three kinds of record share the local id T-A-1 on purpose. Their order keys are "Tavelo Table:
  // T-A-1", "Tavelo Menu Item: T-A-1" and plain "T-A-1" for the order, so only the second edit of
  // the same table touches the refused one.
  auto t1 = db.queue("Tavelo Table", "T-A-1", R"({"local_id":"T-A-1"})");
  auto item = db.queue("Tavelo Menu Item", "T-A-1", R"({"local_id":"T-A-1"})");
  auto t2 = db.queue("Tavelo Table", "T-A-2", R"({"local_id":"T-A-2"})");
  auto t1_again = db.queue("Tavelo Table", "T-A-1", R"({"local_id":"T-A-1"})");
  auto order = db.change("T-A-1");
  db.lease(t1);
  db.block(t1);
  EXPECT_EQ(db.dep(item), Dep{});
  EXPECT_EQ(db.dep(t2), Dep{item});
  EXPECT_EQ(db.dep(t1_again), Dep{t1});
  // `t1_again` comes directly before the order but is held, so the order goes behind t2, the
  // nearest event that is free.
  EXPECT_EQ(db.dep(order), Dep{t2});
}

TEST(OutboxRules, AMergeWaitsBehindARefusalOfItsTarget) {
  ChainDb db;
  auto a1 = db.change("A");
  // The merge has order key C and target key A, so it touches both orders. It is held by a1
  // through its target, and c2, which never names A, is then held through the merge.
  auto merge = db.change("C", R"({"local_id":"C","merge_into":"A"})");
  auto c2 = db.change("C");
  auto b1 = db.change("B");
  db.lease(a1);
  db.block(a1);
  EXPECT_EQ(db.dep(merge), Dep{a1});
  EXPECT_EQ(db.dep(c2), Dep{merge});
  EXPECT_EQ(db.dep(b1), Dep{});
}

TEST(OutboxRules, AFinishedEventLeavesTheChainAndItsWaitersMoveOn) {
  ChainDb db;
  auto a1 = db.change("A");
  auto a2 = db.change("A");
  auto bill = db.bill("A");
  db.lease(a1);
  db.block(a1);
  db.dismiss(a1);
  // Dismissing has to end in state 'done', because the trigger on that state is what deletes the
  // chain row: three rows become two. a1 was blocked, so the trigger also places the later events
  // again.
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM rest_chain"), 2);
  EXPECT_EQ(db.dep(a2), Dep{});
  EXPECT_EQ(db.dep(bill), Dep{a2});
  db.lease(a2);
  db.done(a2);
  EXPECT_EQ(db.dep(bill), Dep{});
}

TEST(OutboxRules, APutOffEventIsPulledInThenStuckAfterTheCap) {
  ChainDb db;
  // The clock is fixed because the cap is counted from the first put-off answer: 12:00:00 plus 180
  // seconds gives 12:03:00, the deadline used in the checks below.
  db.clock().set(*pos_core::clock::parse_iso("2026-01-05T12:00:00.000Z"));
  auto a1 = db.change("A");
  auto b1 = db.change("B");
  auto b2 = db.change("B");
  auto c1 = db.change("C");
  auto bill = db.bill("B");
  db.lease(b1);
  db.put_off(b1, "2026-01-05T12:05:00.000Z");
  auto row = db.put_off_row(b1);
  EXPECT_EQ(row, "1|2026-01-05T12:00:00.000Z|2026-01-05T12:00:00.000Z");
  // The server asked for 12:05, which is past the deadline, so the trigger pulls the next try in
  // to 12:03.
  EXPECT_EQ(db.next_attempt(b1), "2026-01-05T12:03:00.000Z");
  EXPECT_EQ(db.dep(b2), Dep{b1});

  // A back-off inside the cap is left alone.
  db.clock().set(*pos_core::clock::parse_iso("2026-01-05T12:01:00.000Z"));
  db.lease(b1);
  db.put_off(b1, "2026-01-05T12:02:00.000Z");
  EXPECT_EQ(db.next_attempt(b1), "2026-01-05T12:02:00.000Z");

  db.clock().set(*pos_core::clock::parse_iso("2026-01-05T12:03:05.000Z"));
  db.lease(b1);
  db.put_off(b1, "2026-01-05T12:10:00.000Z");
  // 12:03:05 is 185 seconds after the first answer, so b1 is past the cap. From here the next try
  // is no longer pulled in, and the row is marked stuck instead.
  EXPECT_EQ(db.next_attempt(b1), "2026-01-05T12:10:00.000Z");
  EXPECT_EQ(count(db.conn(), "SELECT stuck FROM rest_chain WHERE event_id = '" + b1 + "'"), 1);
  EXPECT_EQ(db.dep(b2), Dep{b1});
  EXPECT_EQ(db.dep(c1), Dep{a1});
  // A bill waits behind a change still on its way, however long.
  EXPECT_EQ(db.dep(bill), Dep{b2});
  auto held = held_bills(db.conn());
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, std::vector<std::string>{bill});
  auto late = put_off(db.conn());
  ASSERT_TRUE(late);
  ASSERT_EQ(late->size(), 1u);
  EXPECT_EQ((*late)[0].event_id, b1);
  EXPECT_EQ((*late)[0].answers, 3);

  // Finished at last: its put-off row goes with it.
  db.lease(b1);
  // The trigger deletes the put-off row as its last step, since the condition for placing the
  // later events again still reads it. With b1 gone the line is a1, b2, c1, bill.
  db.done(b1);
  EXPECT_EQ(db.put_off_row(b1), "");
  EXPECT_EQ(db.dep(b2), Dep{a1});
  EXPECT_EQ(db.dep(bill), Dep{c1});
}

TEST(OutboxRules, OtherEventsStayOutAndCoreDependenciesAreKept) {
  ChainDb db;
  auto a1 = db.change("A");
  auto customer = db.queue("Customer", "CUST-1", R"({"customer_name":"Sam"})");
  auto sale = db.queue("Sales Invoice", "S1", R"({"items":[]})");
  EXPECT_EQ(db.dep(customer), Dep{});
  EXPECT_EQ(db.dep(sale), Dep{});
  // Only a1 is counted: a customer is not a restaurant event, and this invoice's payload names no
  // order.
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM rest_chain"), 1);

  // A bill queued behind a new customer keeps that dependency until the
  // customer is done, then takes its place in the chain.
  auto bill = db.bill("A", customer);
  EXPECT_EQ(db.dep(bill), Dep{customer});
  db.lease(customer);
  // The customer has no chain row, so its dependency is kept while it is unfinished. Once it is
  // done, the trigger works out the bill's place and finds a1.
  db.done(customer);
  EXPECT_EQ(db.dep(bill), Dep{a1});
}

TEST(OutboxRules, EnsureRebuildsTheChainFromTheOutbox) {
  ChainDb db(false);
  // These events are queued with no triggers installed, so the chain must come from the outbox
  // rows alone. The finished event is left out, and a1 gets its stuck flag from its blocked state.
  auto a1 = db.change("A");
  auto b1 = db.change("B");
  auto a2 = db.change("A");
  auto done = db.change("D");
  db.lease(done);
  db.done(done);
  db.lease(a1);
  db.block(a1);
  ASSERT_TRUE(db.conn().execute("INSERT INTO rest_outbox_put_off (event_id, answers, first_at, last_at) "
                                "VALUES ('gone', 1, 'x', 'x')"));
  ASSERT_TRUE(ensure(db.conn()));
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM rest_chain"), 3);
  EXPECT_EQ(count(db.conn(), "SELECT stuck FROM rest_chain WHERE event_id = '" + a1 + "'"), 1);
  EXPECT_EQ(count(db.conn(), "SELECT COUNT(*) FROM rest_outbox_put_off"), 0);
  EXPECT_EQ(db.dep(b1), Dep{});
  EXPECT_EQ(db.dep(a2), Dep{a1});
}

TEST(OutboxRules, AnEventStoredUnderAnEarlierNumberIsPlacedAmongTheOthers) {
  ChainDb db;
  auto a1 = db.change("A");
  const std::int64_t drawn = db.reserve();
  auto a2 = db.change("A");
  // A prepared event keeps the number it drew before a2 was queued.
  auto mid = db.prepared("B", drawn);
  // The chain goes by sequence number, not by time of insertion: mid is stored last but belongs
  // between a1 and a2, so its insert must also move a2 from a1 to mid.
  EXPECT_EQ(db.dep(mid), Dep{a1});
  EXPECT_EQ(db.dep(a2), Dep{mid});
}

// An event that comes back to the queue after a lease is placed again: an
// earlier event that was queued again meanwhile goes first.
TEST(OutboxRules, AnEventBackFromALeaseIsPlacedAgain) {
  ChainDb db;
  auto w = db.change("A");
  auto x = db.change("B");
  db.lease(w);
  db.block(w);
  EXPECT_EQ(db.dep(x), Dep{});
  db.lease(x);
  // x is leased at this point, and the triggers place only pending or retry events, so x keeps its
  // empty dependency. It is corrected when `fail` puts x back in the queue.
  db.retry_now(w);
  db.fail(x);
  EXPECT_EQ(db.dep(x), Dep{w});
}

TEST(OutboxQueries, QueuedDocumentsByFirstEvent) {
  ChainDb db;
  db.change("B");
  db.change("A", R"({"local_id":"A","merge_into":"B"})");
  db.bill("B");
  db.change("B");
  db.queue("Tavelo Table", "T1", "{}");
  auto all = queued_documents_all(db.conn());
  ASSERT_TRUE(all);
  std::vector<QueuedDocument> want = {
      {"Tavelo Order", "B", true}, {"Tavelo Order", "A", true}, {"Sales Invoice", "S-B", false},
      {"Tavelo Table", "T1", false}};
  // B's second change adds no entry here, because documents are grouped and ordered by their first
  // event. The per-order query below lists it again, and includes A's change because its merge
  // target is B.
  EXPECT_EQ(*all, want);
  auto of_b = queued_documents_of(db.conn(), "B");
  ASSERT_TRUE(of_b);
  std::vector<QueuedDocument> want_b = {{"Tavelo Order", "B", true},
                                        {"Tavelo Order", "A", true},
                                        {"Sales Invoice", "S-B", false},
                                        {"Tavelo Order", "B", true}};
  EXPECT_EQ(*of_b, want_b);
}

// Any sequence of queuing, leasing, answers, refusals, retries and
// dismissals leaves every waiting event with the dependency the rules give
// it from scratch, and every chain row stuck exactly when refused or put off
// too long: placing only the events that can change is the same as placing
// them all.
TEST(OutboxRules, PlacingOnlyWhatCanChangeEqualsPlacingEverything) {
  // `dependency()` refers to the row in scope by the name `sync_outbox`, so this query must not
  // give the table an alias.
  const std::string fresh = "SELECT sync_outbox.event_id, (" + dependency() +
                            "), sync_outbox.depends_on_event_id FROM sync_outbox WHERE state IN ('pending', 'retry') "
                            "AND event_id IN (SELECT event_id FROM rest_chain)";
  const std::string stuck =
      "SELECT c.event_id FROM rest_chain AS c JOIN sync_outbox AS o ON o.event_id = c.event_id WHERE c.stuck <> "
      "(o.state = 'blocked' OR " +
      put_off_past_cap("c.event_id") + ")";
  for (int trial = 0; trial < 16; ++trial) {
    // The trial number is the seed, so a failure reported with its trial and step can be run
    // again.
    std::mt19937 rnd(static_cast<unsigned>(trial));
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rnd); };
    ChainDb db;
    db.clock().set(*pos_core::clock::parse_iso("2026-01-05T12:00:00.000Z"));
    const char* orders[] = {"A", "B", "C", "D"};
    std::vector<std::int64_t> drawn;  // numbers drawn for prepared events
    for (int step = 0; step < 120; ++step) {
      auto live = db.ids("SELECT event_id FROM sync_outbox WHERE state <> 'done' ORDER BY sequence_no");
      const auto dice = pick(100);
      if (dice < 35 || live.empty()) {
        std::string o = orders[pick(4)];
        const auto kind = pick(20);
        if (kind < 3) {
          db.change(o, R"({"local_id":")" + o + R"(","merge_into":")" + orders[pick(4)] + "\"}");
        } else if (kind < 5) {
          auto customers = db.ids("SELECT event_id FROM sync_outbox WHERE aggregate_type = 'Customer' "
                                  "AND state <> 'done'");
          db.bill(o, customers.empty() ? std::nullopt : std::optional(customers[pick(customers.size())]));
        } else if (kind < 6) {
          db.queue("Tavelo Table", "T1", "{}");
        } else if (kind < 7) {
          db.queue("Customer", "CUST", "{}");
        } else if (kind < 8) {
          // Only draws a number; a later step may queue an event under it, behind others already
          // stored. This is how the run reaches inserts into the middle of the chain.
          drawn.push_back(db.reserve());
        } else if (kind < 9 && !drawn.empty()) {
          const auto at = pick(drawn.size());
          db.prepared(o, drawn[at]);
          // A drawn number is used once, so it is taken off the list after its event is queued.
          drawn.erase(drawn.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
          db.change(o);
        }
      } else {
        const std::string& e = live[pick(live.size())];
        const std::string state = db.state(e);
        // Moves on by 0 to 119 seconds, so one step never crosses the 180-second cap but several
        // together can. Events thus get put off on both sides of it.
        db.clock().advance(std::chrono::seconds(static_cast<int>(pick(120))));
        const auto what = pick(6);
        if (state == "pending" || state == "retry") {
          if (what < 3) db.lease(e);
          else if (what < 4) db.block(e, "dependency_blocked");
          else if (what < 5) db.dismiss(e);
          else db.retry_now(e);
        } else if (state == "leased") {
          if (what < 2) db.done(e);
          else if (what < 3)
            db.block(e, step % 3 ? "validation" : "conflict", "Conflict: order A is paid; it cannot be changed");
          else if (what < 5) db.put_off(e, "2026-01-05T13:00:00.000Z");
          else db.fail(e);
        } else if (state == "blocked") {
          if (what < 3) db.retry_now(e);
          else db.dismiss(e);
        }
      }
      auto st = db.conn().prepare(fresh);
      ASSERT_TRUE(st);
      while (*st->step()) {
        // Compared as optional text, so an event that should have no dependency must hold NULL.
        ASSERT_EQ(st->opt_text(1), st->opt_text(2)) << "trial " << trial << " step " << step << " event "
                                                    << st->text(0);
      }
      ASSERT_EQ(db.ids(stuck), std::vector<std::string>{}) << "trial " << trial << " step " << step;
      ASSERT_EQ(db.ids(kMisMarked), std::vector<std::string>{}) << "trial " << trial << " step " << step;
    }
  }
}

}  // namespace
}  // namespace restaurant_core::outbox
