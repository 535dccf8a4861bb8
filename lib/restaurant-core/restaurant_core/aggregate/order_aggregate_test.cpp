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
  std::string columns() {
    auto t = db.conn().query_text(
        "SELECT sync_state || '|' || COALESCE(sync_error, '-') || '|' || COALESCE(erp_name, '-') FROM rest_order "
        "WHERE local_id = 'A'");
    return t && *t ? **t : "";
  }
  engine::model::OrderState state() {
    auto row = store::load_order(db.conn(), "A");
    EXPECT_TRUE(row && *row);
    return (*row)->state;
  }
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
  f.db.change("A");
  ASSERT_TRUE(f.handler.on_synced(f.db.conn(), "A", f.answer(""), f.db.clock().now()));
  EXPECT_EQ(f.columns(), "queued|-|RO-0001");
  EXPECT_TRUE(f.shared->take_changed().empty());
  // No row: nothing to change, no failure.
  EXPECT_TRUE(f.handler.on_synced(f.db.conn(), "Z", f.answer(R"({"order":{}})"), f.db.clock().now()));
}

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

TEST(OrderAggregate, ABlockedChangeHoldsTheLaterOnes) {
  Fixture f;
  tavelo_testing::LogCapture log;
  auto refused = f.db.change("A");
  auto leased = f.db.change("A");
  auto waiting = f.db.change("A");
  auto other = f.db.change("B");
  f.db.lease(refused);
  f.db.lease(leased);
  ASSERT_TRUE(f.db.conn().execute("UPDATE rest_order SET sync_error = 'old' WHERE local_id = 'A'"));
  f.db.block(refused);
  ASSERT_TRUE(f.handler.set_state(f.db.conn(), "A", DocSyncState::Blocked, std::nullopt, f.db.clock().now()));
  EXPECT_EQ(f.db.state(waiting), "blocked");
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
  EXPECT_EQ(plan->release, std::set<std::string>{other});
  auto cursors = f.db.conn().query_int64("SELECT COUNT(*) FROM sync_cursor WHERE doctype = 'restaurant_order'");
  EXPECT_EQ(cursors->value_or(-1), 0);
  EXPECT_EQ(f.columns(), "synced|-|-");
}

TEST(OrderAggregate, ThisBuildTakesNoOrderEventsFromPairedTills) {
  Fixture f;
  auto r = f.handler.hub_accept(f.db.conn(), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, pos_core::ErrorKind::Validation);
}

}  // namespace
}  // namespace restaurant_core::aggregate
