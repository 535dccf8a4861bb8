/*
 * Checks how the order event handler changes a stored order, the outbox and the log when the
 * server answers, refuses a change or a user dismisses one, and what it lets a paired device do on
 * the hub. The tests that need a database each build their own fixture with one open order "A",
 * put events into the outbox, call the handler directly and read the tables back. The list of
 * changed orders held by the shared object is emptied by each read, so it shows what was marked
 * since the last one. The device rules need no database and run as a table of cases.
 */
#include "restaurant_core/aggregate/order_aggregate.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/outbox.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_testing/chain_db.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::aggregate {
namespace {

namespace json = pos_core::json;
using pos_core::types::DocSyncState;
using restaurant_testing::ChainDb;

// Order "A" is a takeaway with one sent line, L1, on the open ticket K1, and no ticket number yet.
// `shared` must stay declared before `handler`: members are initialised in that order and the
// handler takes the pointer.
struct Fixture {
  ChainDb db;
  std::shared_ptr<entities::Shared> shared = std::make_shared<entities::Shared>();
  OrderAggregate handler{shared};

  Fixture() {
    engine::model::OrderState s;
    s.local_id = "A";
    s.status = "open";
    s.source = "pos";
    s.order_type = "takeaway";
    engine::model::Line line;
    line.line_id = "L1";
    line.item_code = "BURGER";
    line.status = "sent";
    line.kot = "K1";
    s.lines.push_back(line);
    engine::model::Kot kot;
    kot.local_id = "K1";
    kot.status = "open";
    kot.line_ids = {"L1"};
    s.kots.push_back(kot);
    EXPECT_TRUE(store::save_order(db.conn(), s, db.clock().now()));
  }
  // Joins the sync state, error and server name as "state|error|name". A NULL error or name shows
  // as "-", because a NULL left in the concatenation would make the whole text NULL.
  std::string columns() {
    auto t = db.conn().query_text(
        "SELECT sync_state || '|' || COALESCE(sync_error, '-') || '|' || COALESCE(erp_name, '-') FROM rest_order "
        "WHERE local_id = 'A'");
    return t && *t ? **t : "";
  }
  // Loads the order again on each call, so a test sees what was saved and not an object the
  // handler may have changed in memory.
  engine::model::OrderState state() {
    auto row = store::load_order(db.conn(), "A");
    EXPECT_TRUE(row && *row);
    return (*row)->state;
  }
  // An empty text leaves the result unset, which stands for an answer without a body. `followup`
  // marks an answer that came late through the outlet hub.
  pos_core::extension::SyncedDoc answer(std::string_view result_json, bool followup = false) {
    pos_core::extension::SyncedDoc d;
    d.erp_name = "RO-0001";
    if (!result_json.empty()) d.result = *json::parse(result_json);
    d.followup = followup;
    return d;
  }
};

TEST(OrderAggregate, AnAnswerWithoutAnOrderSetsTheSyncColumnsOnly) {
  Fixture f;
  ASSERT_TRUE(f.handler.on_synced(f.db.conn(), "A", f.answer(R"({"ok":true})"), f.db.clock().now()));
  EXPECT_EQ(f.columns(), "synced|-|RO-0001");
  // With another change of A waiting, the same kind of answer must give "queued" instead of
  // "synced". The change list stays empty in both calls because only the sync columns were
  // written.
  f.db.change("A");
  ASSERT_TRUE(f.handler.on_synced(f.db.conn(), "A", f.answer(""), f.db.clock().now()));
  EXPECT_EQ(f.columns(), "queued|-|RO-0001");
  EXPECT_TRUE(f.shared->take_changed().empty());
  // No row: nothing to change, no failure.
  EXPECT_TRUE(f.handler.on_synced(f.db.conn(), "Z", f.answer(R"({"order":{}})"), f.db.clock().now()));
}

// The ticket id in the answer has spaces around it and must still match K1. The answer's line
// entry carries no number, so the 12 on L1 can only come from its ticket.
TEST(OrderAggregate, TicketNumbersAndKitchenStatusesFromTheAnswer) {
  constexpr std::string_view kAnswer =
      R"({"order":{"kots":[{"local_id":" K1 ","kot_no":12,"status":"ready"}],"lines":[{"line_id":"L1","status":"ready"}]}})";
  {
    Fixture f;
    ASSERT_TRUE(f.handler.on_synced(f.db.conn(), "A", f.answer(kAnswer), f.db.clock().now()));
    auto s = f.state();
    EXPECT_EQ(s.kots[0].kot_no, 12);
    EXPECT_EQ(s.kots[0].status, "ready");
    EXPECT_EQ(s.lines[0].kot_no, 12);
    EXPECT_EQ(s.lines[0].status, "ready");
    EXPECT_EQ(f.shared->take_changed(), std::vector<std::string>{"A"});
  }
  {
    // Through the outlet hub, late: numbers only.
    Fixture f;
    ASSERT_TRUE(f.handler.on_synced(f.db.conn(), "A", f.answer(kAnswer, true), f.db.clock().now()));
    auto s = f.state();
    EXPECT_EQ(s.kots[0].kot_no, 12);
    EXPECT_EQ(s.kots[0].status, "open");
    EXPECT_EQ(s.lines[0].status, "sent");
  }
  // Zero, a negative number, a fraction and a number sent as text are not ticket numbers, and a
  // status of blanks is no status. Nothing is taken over, so the order must not be marked changed
  // either.
  for (std::string_view no : {"0", "-3", "2.5", "\"12\""}) {
    Fixture f;
    const std::string answer = R"({"order":{"kots":[{"local_id":"K1","kot_no":)" + std::string(no) +
                               R"(,"status":"  "}]}})";
    ASSERT_TRUE(f.handler.on_synced(f.db.conn(), "A", f.answer(answer), f.db.clock().now()));
    EXPECT_EQ(f.state().kots[0].kot_no, std::nullopt) << no;
    EXPECT_EQ(f.state().kots[0].status, "open");
    EXPECT_TRUE(f.shared->take_changed().empty());
  }
}

// Order A has three changes: one refused, one already leased for sending and one waiting. Order B
// has one, to show that the hold stays within the order.
TEST(OrderAggregate, ABlockedChangeHoldsTheLaterOnes) {
  Fixture f;
  tavelo_testing::LogCapture log;
  auto refused = f.db.change("A");
  auto leased = f.db.change("A");
  auto waiting = f.db.change("A");
  auto other = f.db.change("B");
  f.db.lease(refused);
  f.db.lease(leased);
  // An old error is planted so that the "-" expected below proves that a state without an error
  // text clears the column.
  ASSERT_TRUE(f.db.conn().execute("UPDATE rest_order SET sync_error = 'old' WHERE local_id = 'A'"));
  f.db.block(refused);
  // No error text is passed here, so the reason "refused" in the held event and in the log has to
  // come from the blocked outbox event. It must therefore be blocked before this call.
  ASSERT_TRUE(f.handler.set_state(f.db.conn(), "A", DocSyncState::Blocked, std::nullopt, f.db.clock().now()));
  EXPECT_EQ(f.db.state(waiting), "blocked");
  // A leased change is already on its way and is left alone, so the log counts one later change,
  // not two.
  EXPECT_EQ(f.db.state(leased), "leased");
  EXPECT_EQ(f.db.state(other), "pending");
  auto text = f.db.conn().query_text("SELECT last_error_code || '|' || last_error_text FROM sync_outbox WHERE event_id = ?1",
                                     waiting);
  EXPECT_EQ(text->value_or(""), "dependency_blocked|An earlier change of this order was refused: refused");
  EXPECT_TRUE(log.contains("order change refused: refused"));
  EXPECT_TRUE(log.contains("later=1"));
  EXPECT_EQ(f.columns(), "blocked|-|-");
  EXPECT_EQ(f.shared->take_changed(), std::vector<std::string>{"A"});

  ASSERT_TRUE(f.handler.set_state(f.db.conn(), "A", DocSyncState::Refused, "no such item", f.db.clock().now()));
  EXPECT_EQ(f.columns(), "refused|no such item|-");
}

TEST(OrderAggregate, ADismissalTakesTheOrdersLaterChangesAlong) {
  Fixture f;
  f.handler.set_clock(std::make_shared<tavelo_testing::FakeClock>());
  auto refused = f.db.change("A");
  auto own_later = f.db.change("A");
  auto other = f.db.change("B");
  // A pull cursor for orders is planted so that its removal can be seen below. Without a cursor
  // the next pull starts from the beginning and brings the server's version of A again.
  ASSERT_TRUE(f.db.conn().execute("INSERT INTO sync_cursor (doctype) VALUES ('restaurant_order')"));
  auto dismissed = pos_core::repo::outbox::get_full(f.db.conn(), refused);
  ASSERT_TRUE(dismissed && *dismissed);
  pos_core::extension::Dismissal d{f.db.conn(), {{own_later}, {other}}, "the guest left", "mona"};
  tavelo_testing::LogCapture log;
  auto plan = f.handler.on_dismissed(d, **dismissed);
  ASSERT_TRUE(plan) << plan.error().message;
  const auto lines = log.matching("refused order change dismissed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"(INFO restaurant_core::aggregate: refused order change dismissed: the guest left )"
                          R"(order="A" event=")" + refused + R"(" later=2 approved_by="mona")"),
            std::string::npos)
      << lines[0];
  // Only B's event is queued again. A's own later change is missing from the set because it was
  // built on the dismissed one and goes with it.
  EXPECT_EQ(plan->release, std::set<std::string>{other});
  auto cursors = f.db.conn().query_int64("SELECT COUNT(*) FROM sync_cursor WHERE doctype = 'restaurant_order'");
  EXPECT_EQ(cursors->value_or(-1), 0);
  EXPECT_EQ(f.columns(), "synced|-|-");
}

// The rules of a paired device's order event on the hub, by its confirmed
// type: "" means it may make the change.
TEST(OrderAggregateHub, TheDeviceRules) {
  struct Case {
    std::optional<std::string> type;
    std::string operation;
    std::string payload;
    std::string want;  // "KIND: text", or ""
  };
  const std::string waiter_ops = "A waiter phone cannot change an order with ";
  // Types match exactly, so "KDS" is treated like a missing type. An "ops" that is not an array
  // counts as absent and passes, while an element that is not an object has no op name and is
  // refused, for a waiter with a text that ends in an empty name. An empty "settled_by" is no
  // payment.
  const std::vector<Case> cases = {
      {"restaurant_pos", "void", R"({"local_id":"A"})", ""},
      {std::nullopt, "update", R"({"local_id":"A"})", "server: A manager has not confirmed this device on the outlet hub yet"},
      {"KDS", "update", R"({"local_id":"A"})", "server: A manager has not confirmed this device on the outlet hub yet"},
      {"waiter", "void", R"({"local_id":"A"})", "validation: A waiter phone cannot void an order"},
      {"waiter", "create", R"({"local_id":"A"})", ""},
      {"waiter", "close", R"({"local_id":"A","settled_by":[]})", ""},
      {"waiter", "close", R"({"local_id":"A","settled_by":["S-1"]})", "validation: A waiter phone takes no payments"},
      {"waiter", "update", R"({"ops":[{"op":"status","status":"served"},{"op":"qty"},{"op":"kot_printed"}]})", ""},
      {"waiter", "update", R"({"ops":[{"op":"status","status":"ready"}]})",
       "validation: A waiter phone only marks items served"},
      {"waiter", "update", R"({"ops":[{"op":"status"}]})", "validation: A waiter phone only marks items served"},
      {"waiter", "update", R"({"ops":[{"op":"price"}]})", "validation: " + waiter_ops + "price"},
      {"waiter", "update", R"({"ops":["qty"]})", "validation: " + waiter_ops},
      {"waiter", "update", R"({"ops":"qty"})", ""},
      {"kds", "update", R"({"local_id":"A"})", ""},
      {"kds", "update", R"({"ops":[{"op":"kot_bump"},{"op":"status","status":"ready"}]})", ""},
      {"kds", "update", R"({"ops":[{"op":"price"}]})",
       "validation: A kitchen display only moves items through the kitchen"},
      {"kds", "update", R"({"ops":[7]})", "validation: A kitchen display only moves items through the kitchen"},
      {"kds", "fire", R"({"local_id":"A"})", "validation: A kitchen display only moves items through the kitchen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation + " " + c.payload);
    // The view points into the case's own string and is only valid while `c` is.
    const auto type = c.type ? std::optional<std::string_view>(*c.type) : std::nullopt;
    const auto refused = device_refusal(type, c.operation, *json::parse(c.payload));
    // Kind and text are compared as one string, since the kind decides whether the device may send
    // the event again: "server" allows it, "validation" does not.
    const std::string got =
        refused ? std::string(pos_core::kind_code(refused->kind)) + ": " + refused->message : std::string();
    EXPECT_EQ(got, c.want);
  }
}

// Before the clock is installed an event is relayed as it came (no owner
// check, not applied), unless it needs a manager's approval.
TEST(OrderAggregateHub, WithoutAClockAnEventIsOnlyRelayed) {
  Fixture f;
  pos_core::extension::PushedEvent event{"E-1", "update", "A", *json::parse(R"({"local_id":"A","ops":[]})"),
                                         "dev-a", std::nullopt, "restaurant_pos"};
  // Takes the stored order and its sync state together, so an unchanged value shows both that the
  // event was not applied and that the order was not marked "queued".
  auto row = [&] {
    auto t = f.db.conn().query_text("SELECT state_json || '|' || COALESCE(sync_state, '-') FROM rest_order");
    return t && *t ? **t : std::string();
  };
  const std::string before = row();
  auto accepted = f.handler.hub_accept(f.db.conn(), event);
  ASSERT_TRUE(accepted) << accepted.error().message;
  // The order has no number here, so its local id stands in the label. The device "dev-a" is not
  // in the hub's registry, so the name after the last separator is empty.
  EXPECT_EQ(accepted->label, "Order A \u00B7 update \u00B7 ");
  EXPECT_EQ(accepted->depends_on, std::nullopt);
  EXPECT_EQ(row(), before);

  // A till of type "restaurant_pos" may void, so the device rules let this through. Naming a
  // manager is what stops it: an approval cannot be spent before the clock is installed, and the
  // Server kind lets the till try again later.
  event.operation = "void";
  event.payload = *json::parse(R"({"local_id":"A","line_ids":["L1"],"approved_by":"boss"})");
  auto refused = f.handler.hub_accept(f.db.conn(), event);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, pos_core::ErrorKind::Server);
  EXPECT_EQ(refused.error().message, "The restaurant is starting");
}

}  // namespace
}  // namespace restaurant_core::aggregate
