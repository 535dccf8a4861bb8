/*
 * Exercises the order store, each test on a RestaurantDb of its own, mostly by saving states and
 * reading them back through the store or by plain SQL. Plain SQL also plants what a save would not
 * write, such as broken JSON. Expected times come from the test clock, which reads
 * 2026-01-05T07:08:09.000Z until a test advances it, or from instants the test passes in. Versions
 * are raised inside the database, so their tests cover the schema as well as the C++ code.
 */
#include "restaurant_core/store/orders.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/outlet.hpp"

namespace restaurant_core::store {
namespace {

using restaurant_testing::RestaurantDb;
namespace model = engine::model;

model::OrderState order(std::string id, std::optional<std::string> table = "T1", std::string status = "open") {
  model::OrderState s;
  s.local_id = std::move(id);
  s.status = std::move(status);
  s.source = "pos";
  s.order_type = "dine_in";
  s.table = std::move(table);
  s.covers = 2;
  return s;
}

TEST(OrderStore, SaveKeepsOneRowAndTheSyncColumns) {
  RestaurantDb db;
  auto s = order("O1");
  ASSERT_TRUE(save_order(db.conn(), s, db.clock().now()));
  auto row = load_order(db.conn(), "O1");
  ASSERT_TRUE(row && *row) << (row ? "" : row.error().message);
  EXPECT_EQ((*row)->state, s);
  EXPECT_EQ((*row)->sync_state, "local");
  EXPECT_EQ((*row)->sync_error, std::nullopt);
  EXPECT_EQ((*row)->erp_name, std::nullopt);
  EXPECT_EQ((*row)->modified, "2026-01-05T07:08:09.000Z");

  // Written past the store, so that the next save has sync values to lose if it touched those
  // columns.
  ASSERT_TRUE(db.conn().execute("UPDATE rest_order SET sync_state = 'queued', erp_name = 'ORD-1' WHERE local_id = 'O1'"));
  // The clock moves from 07:08:09.000 to 07:08:10.500. Status and table both change below, so this
  // save goes through the upsert, which must set both time columns.
  db.clock().advance(std::chrono::milliseconds(1500));
  s.status = "billed";
  s.table = std::nullopt;
  ASSERT_TRUE(save_order(db.conn(), s, db.clock().now()));
  auto n = db.conn().query_int64("SELECT COUNT(*) FROM rest_order");
  EXPECT_EQ(**n, 1);
  auto cols = db.conn().prepare("SELECT status, table_name, sync_state, erp_name, modified, updated_at FROM rest_order");
  ASSERT_TRUE(cols && *cols->step());
  EXPECT_EQ(cols->text(0), "billed");
  EXPECT_TRUE(cols->is_null(1));
  EXPECT_EQ(cols->text(2), "queued");
  EXPECT_EQ(cols->text(3), "ORD-1");
  EXPECT_EQ(cols->text(4), "2026-01-05T07:08:10.500Z");
  EXPECT_EQ(cols->text(5), "2026-01-05T07:08:10.500Z");
}

// Saves in a row, each keeping or moving the status and the table: the
// columns, the state and the indexed queries always hold the last save.
TEST(OrderStore, EachSaveLeavesTheRowOfItsState) {
  RestaurantDb db;
  struct Step {
    std::optional<std::string> table;
    std::string status;
    std::int64_t covers;
  };
  // Indexes 1 and 5 keep status and table and so take save_order's narrow UPDATE, index 5 with a
  // null table that = would not match. Index 0 inserts; 2 and 4 move the table, 3 the status, 6
  // both, and these go through the upsert.
  const std::vector<Step> steps = {{"T1", "open", 2},       {"T1", "open", 3},   {"T2", "open", 3},
                                   {"T2", "billed", 3},     {std::nullopt, "billed", 4},
                                   {std::nullopt, "billed", 5}, {"T1", "open", 5}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    auto s = order("O1", steps[i].table, steps[i].status);
    s.covers = steps[i].covers;
    db.clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(save_order(db.conn(), s, db.clock().now()));
    auto row = load_order(db.conn(), "O1");
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->state, s);
    EXPECT_EQ((*row)->modified, pos_core::clock::iso(db.clock().now()));
    auto cols = db.conn().prepare("SELECT status, table_name, updated_at FROM rest_order WHERE local_id = 'O1'");
    ASSERT_TRUE(cols && *cols->step());
    EXPECT_EQ(cols->text(0), steps[i].status);
    EXPECT_EQ(cols->opt_text(1), steps[i].table);
    EXPECT_EQ(cols->text(2), pos_core::clock::iso(db.clock().now()));
    // INDEXED BY forces the count through the status index, so an index entry out of step with the
    // row would show.
    EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM rest_order INDEXED BY rest_order_status WHERE status = ?1",
                                     steps[i].status),
              1);
    // Indexes 0, 1 and 6 are at T1 and find O1; at 2 to 5 the order is at T2 or at no table.
    EXPECT_EQ(*table_busy(db.conn(), "T1", "other"),
              steps[i].table == "T1" ? std::optional<std::string>("O1") : std::nullopt);
  }
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM rest_order"), 1);
}

TEST(OrderStore, MissingAndUnreadableRows) {
  RestaurantDb db;
  auto none = load_order(db.conn(), "nope");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  ASSERT_TRUE(save_order(db.conn(), order("O1"), db.clock().now()));
  // Valid JSON that lacks required fields. It is 17 characters long, so the reader reports the
  // missing status at the closing brace, column 17.
  ASSERT_TRUE(db.conn().execute("UPDATE rest_order SET state_json = '{\"local_id\":\"O1\"}'"));
  auto bad = load_order(db.conn(), "O1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), RestError(ErrorCode::Internal, "serialization error: missing field `status` at line 1 column 17"));
}

TEST(OrderStore, TableOrdersAndBusyTable) {
  RestaurantDb db;
  auto now = db.clock().now();
  auto with = [](model::OrderState s, std::optional<std::int64_t> seq, std::optional<std::string> opened) {
    s.table_seq = seq;
    s.opened_at = std::move(opened);
    return s;
  };
  ASSERT_TRUE(save_order(db.conn(), with(order("O-b"), 2, "2026-01-05T07:00:00Z"), now));
  ASSERT_TRUE(save_order(db.conn(), with(order("O-a"), 0, "2026-01-05T07:00:00Z"), now));
  ASSERT_TRUE(save_order(db.conn(), with(order("O-c"), -1, std::nullopt), now));
  // This order and the next two must not be listed: one is closed, one is the asking order, one is
  // at T2.
  ASSERT_TRUE(save_order(db.conn(), with(order("O-closed", "T1", "closed"), 5, "2026-01-05T06:00:00Z"), now));
  ASSERT_TRUE(save_order(db.conn(), with(order("O-self"), 9, "2026-01-05T05:00:00Z"), now));
  ASSERT_TRUE(save_order(db.conn(), with(order("O-other", "T2"), 1, "2026-01-05T05:00:00Z"), now));
  // A state whose covers is null counts one guest.
  ASSERT_TRUE(db.conn().execute(
      "UPDATE rest_order SET state_json = json_set(state_json, '$.covers', json('null')) WHERE local_id = 'O-c'"));

  auto others = table_orders(db.conn(), "T1", "O-self");
  ASSERT_TRUE(others) << others.error();
  ASSERT_EQ(others->size(), 3u);
  // O-c has no opening time and so sorts first; its null covers counts 1 and its -1 is dropped, as
  // is the 0 of O-a. O-a and O-b opened at the same time, so the id decides, although O-b was
  // saved first.
  EXPECT_EQ((*others)[0], (engine::TableOrder{"O-c", 1, std::nullopt}));
  EXPECT_EQ((*others)[1], (engine::TableOrder{"O-a", 2, std::nullopt}));
  EXPECT_EQ((*others)[2], (engine::TableOrder{"O-b", 2, 2}));

  // Goes by id alone, not by opening time: without O-a the smallest live id at T1 is O-b, and
  // without O-self it is O-a.
  EXPECT_EQ(*table_busy(db.conn(), "T1", "O-a"), "O-b");
  EXPECT_EQ(*table_busy(db.conn(), "T1", "O-self"), "O-a");
  EXPECT_EQ(*table_busy(db.conn(), "T9", "O-a"), std::nullopt);
}

}  // namespace
}  // namespace restaurant_core::store

namespace restaurant_core::store {
namespace {

TEST(OrderStoreList, LiveOrdersAndThoseSavedSince) {
  RestaurantDb db;
  // B is live and old, A is closed and saved exactly at the bound, C is void and one millisecond
  // before it. Asking since 08:00:00.000 therefore gives A and B, which shows that the bound is
  // inclusive.
  ASSERT_TRUE(save_order(db.conn(), order("B", "T1", "open"), tavelo_testing::at("2026-01-05T07:00:00.000Z")));
  ASSERT_TRUE(save_order(db.conn(), order("A", "T1", "closed"), tavelo_testing::at("2026-01-05T08:00:00.000Z")));
  ASSERT_TRUE(save_order(db.conn(), order("C", "T2", "void"), tavelo_testing::at("2026-01-05T07:59:59.999Z")));
  auto ids = [](const std::vector<OrderRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.state.local_id);
    return out;
  };
  EXPECT_EQ(ids(*list_orders(db.conn(), std::nullopt)), (std::vector<std::string>{"B"}));
  EXPECT_EQ(ids(*list_orders(db.conn(), "2026-01-05T08:00:00.000Z")), (std::vector<std::string>{"A", "B"}));
  ASSERT_TRUE(db.conn().execute("UPDATE rest_order SET state_json = 'x' WHERE local_id = 'B'"));
  auto broken = list_orders(db.conn(), std::nullopt);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("serialization error: "));
}

// The lists name the same orders with their versions, and find them
// through their indexes: no statement walks every order kept.
TEST(OrderStoreList, VersionsNameTheListedOrdersThroughTheirIndexes) {
  RestaurantDb db;
  ASSERT_TRUE(save_order(db.conn(), order("B", "T1", "open"), tavelo_testing::at("2026-01-05T07:00:00.000Z")));
  ASSERT_TRUE(save_order(db.conn(), order("A", "T1", "closed"), tavelo_testing::at("2026-01-05T08:00:00.000Z")));
  ASSERT_TRUE(save_order(db.conn(), order("C", "T2", "void"), tavelo_testing::at("2026-01-05T07:59:59.999Z")));
  auto ids = [](const std::vector<OrderVersion>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.local_id);
    return out;
  };
  EXPECT_EQ(ids(*list_versions(db.conn(), std::nullopt)), (std::vector<std::string>{"B"}));
  EXPECT_EQ(ids(*list_versions(db.conn(), "2026-01-05T08:00:00.000Z")), (std::vector<std::string>{"A", "B"}));
  // B matches both as live and as saved since 06:00, and the UNION still names it once.
  EXPECT_EQ(ids(*list_versions(db.conn(), "2026-01-05T06:00:00.000Z")), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(ids(*order_versions(db.conn(), {"C", "missing", "B", "C"})), (std::vector<std::string>{"C", "B", "C"}));

  for (bool since : {false, true})
    for (const std::string* sql : {&list_orders_sql(since), &list_versions_sql(since)}) {
      // Column 3 of EXPLAIN QUERY PLAN is the readable detail, where SCAN means a walk of a whole
      // table or index and SEARCH a lookup.
      auto st = db.conn().prepare("EXPLAIN QUERY PLAN " + *sql);
      ASSERT_TRUE(st);
      std::string plan;
      while (*st->step()) plan += st->text(3) + "\n";
      EXPECT_EQ(plan.find("SCAN rest_order"), std::string::npos) << *sql << "\n" << plan;
      // The alias o is looked for with a space or a line end after it, so that a longer name
      // beginning with o does not match.
      EXPECT_EQ(plan.find("SCAN o "), std::string::npos) << *sql << "\n" << plan;
      EXPECT_EQ(plan.find("SCAN o\n"), std::string::npos) << *sql << "\n" << plan;
    }
}

// An order's version rises with every write of its row, whatever wrote it,
// and never comes back to one seen before, not even when the row is deleted
// and written again with the same state at the same time.
TEST(OrderStoreList, AnOrdersVersionRisesWithEveryWriteAndNeverComesBack) {
  RestaurantDb db;
  const auto now = db.clock().now();
  // Reads through the join with rest_order, so a deleted order gives -1 even though its version
  // row stays.
  auto version = [&] {
    auto v = order_versions(db.conn(), {"O1"});
    EXPECT_TRUE(v);
    return v && !v->empty() ? v->front().version : -1;
  };
  // Reads the version table directly, which still answers once the order row is gone.
  auto held = [&] { return *db.conn().query_int64("SELECT version FROM rest_order_version WHERE local_id = 'O1'"); };
  std::vector<std::int64_t> seen;
  auto risen = [&](std::string_view step, std::int64_t v) {
    SCOPED_TRACE(step);
    for (std::int64_t before : seen) EXPECT_GT(v, before);
    seen.push_back(v);
  };
  ASSERT_TRUE(save_order(db.conn(), order("O1"), now));
  risen("saved", version());
  ASSERT_TRUE(save_order(db.conn(), order("O1", "T2"), now));
  risen("saved again at the same time", version());
  ASSERT_TRUE(set_order_sync(db.conn(), "O1", "error", "down", "ORD-1", now));
  risen("its sync state set", version());
  // Sets the column to itself, outside the store's functions: the version must rise even though no
  // content changes.
  ASSERT_TRUE(db.conn().execute("UPDATE rest_order SET state_json = state_json WHERE local_id = 'O1'"));
  risen("written by another statement", version());
  ASSERT_TRUE(db.conn().execute("DELETE FROM rest_order WHERE local_id = 'O1'"));
  EXPECT_EQ(version(), -1);
  // The deletion itself raises the kept number, so a row written again under this id starts above
  // what a reader saw before.
  risen("deleted", *held());
  ASSERT_TRUE(save_order(db.conn(), order("O1", "T2"), now));
  risen("written again", version());
}

TEST(OrderStoreSync, KeepsTheServerNameAndClearsTheError) {
  RestaurantDb db;
  ASSERT_TRUE(save_order(db.conn(), order("O1"), db.clock().now()));
  ASSERT_TRUE(set_order_sync(db.conn(), "O1", "error", "server down", "ORD-1", db.clock().now()));
  // Both optional arguments are none, yet the error is cleared and ORD-1 stays, since only
  // erp_name goes through COALESCE.
  ASSERT_TRUE(set_order_sync(db.conn(), "O1", "synced", std::nullopt, std::nullopt, tavelo_testing::at("2026-01-06T00:00:00.000Z")));
  auto row = load_order(db.conn(), "O1");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->sync_state, "synced");
  EXPECT_EQ((*row)->sync_error, std::nullopt);
  EXPECT_EQ((*row)->erp_name, "ORD-1");
  // Still the time of the save: setting the sync state moves updated_at only.
  EXPECT_EQ((*row)->modified, "2026-01-05T07:08:09.000Z");
  EXPECT_EQ(*db.conn().query_text("SELECT updated_at FROM rest_order"), "2026-01-06T00:00:00.000Z");
  // An id without a row updates nothing and still succeeds.
  EXPECT_TRUE(set_order_sync(db.conn(), "nope", "synced", std::nullopt, std::nullopt, db.clock().now()));
}

}  // namespace
}  // namespace restaurant_core::store
