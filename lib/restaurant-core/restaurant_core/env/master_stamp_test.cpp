/*
 * Checks that Ctx::load never answers with outdated master data, whether the tables changed
 * through the same connection, another connection, a rollback or a table being made again. The
 * tests follow one pattern: load once so that there is a snapshot to keep, change something, then
 * load again and compare. Two tests look beside that pattern, one at the values that belong to a
 * single load and one at the stamps themselves. The last test goes through the service, with
 * pulled pages followed by order commands.
 */
#include "restaurant_core/env/master_stamp.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "pos_core/db/open.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/entities/pulled.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::env {
namespace {

using restaurant_testing::RestaurantDb;
using tavelo_testing::parsed;
namespace json = pos_core::json;

// The members are public because the write functions of the case table reach them through a
// MasterCacheTest reference, which protected access from a derived test class would not allow.
class MasterCacheTest : public ::testing::Test {
 public:
  RestaurantDb db;

  void SetUp() override {
    restaurant_testing::seed_outlet(db.conn(), db.clock().now(), parsed(R"({"enabled":1})"));
    master("restaurant_table", R"({"name":"T1","seats":4})");
    master("kitchen_station", R"({"name":"Grill","sort_order":1})");
  }
  // ASSERT macros need a void function, so a failed load is recorded with EXPECT and answered with
  // an empty Ctx; the calling test carries on.
  Ctx load(std::optional<std::string> user = std::nullopt) {
    auto c = Ctx::load(db.conn(), std::move(user), db.clock());
    EXPECT_TRUE(c) << c.error();
    return c ? std::move(*c) : Ctx{};
  }
  void master(std::string_view entity, std::string_view record) {
    restaurant_testing::add_master(db.conn(), entity, record, db.clock().now());
  }
  // A failed ASSERT returns from this helper alone; the test that called it continues.
  void sql(std::string_view text) { ASSERT_TRUE(db.conn().exec(text)) << text; }
};

// Gives 0 when T1 is missing, so a check for 6 seats fails without touching an invalid iterator.
std::size_t seats_of_t1(const Ctx& c) {
  auto it = c.table_seats.find("T1");
  return it == c.table_seats.end() ? 0 : static_cast<std::size_t>(it->second);
}

// The cases share one database and run in order, each starting from what the earlier ones left.
// Deleting every cashier, for instance, proves something because the case before it added "mgr".
// Reordering them can make the check before the write fail.
TEST_F(MasterCacheTest, EveryWriteToAWatchedTableIsSeenByTheNextLoad) {
  // `seen` must be false before `write` runs and true afterwards.
  struct Case {
    std::string name;
    std::function<void(MasterCacheTest&)> write;
    std::function<bool(const Ctx&)> seen;
  };
  // The deletes without a WHERE clause are cases of their own because SQLite can empty a table
  // without visiting its rows when the table has no triggers. The watch's DELETE trigger makes it
  // go row by row, so the mark changes.
  const std::vector<Case> cases = {
      {"a master added", [](auto& t) { t.master("kitchen_station", R"({"name":"Bar","sort_order":2})"); },
       [](const Ctx& c) { return c.stations.size() == 2; }},
      {"a master changed",
       [](auto& t) { t.sql("UPDATE rest_master SET record_json = '{\"name\":\"T1\",\"seats\":6}' WHERE name = 'T1'"); },
       [](const Ctx& c) { return seats_of_t1(c) == 6; }},
      {"a master deleted", [](auto& t) { t.sql("DELETE FROM rest_master WHERE entity = 'restaurant_table'"); },
       [](const Ctx& c) { return c.tables.empty(); }},
      {"every master deleted at once", [](auto& t) { t.sql("DELETE FROM rest_master"); },
       [](const Ctx& c) { return c.stations.empty(); }},
      {"a cashier", [](auto& t) { restaurant_testing::add_cashier(t.db.conn(), "mgr", true, {"Restaurant Manager"}); },
       [](const Ctx& c) { return c.staff_roles.contains("mgr"); }},
      {"every cashier deleted", [](auto& t) { t.sql("DELETE FROM cashier"); },
       [](const Ctx& c) { return c.staff_roles.empty(); }},
      {"the profile",
       [](auto& t) {
         restaurant_testing::seed_outlet(t.db.conn(), t.db.clock().now(),
                                         parsed(R"({"enabled":1,"kot_number_prefix":"K9-"})"));
       },
       [](const Ctx& c) { return c.kot_prefix == "K9-"; }},
      {"the device", [](auto& t) { t.sql("UPDATE device_profile SET device_short = 'T7'"); },
       [](const Ctx& c) { return c.device_short == "T7"; }},
      {"an item group",
       [](auto& t) {
         t.sql("INSERT INTO item_group (name, parent_item_group, lft, rgt, updated_at) "
               "VALUES ('Drinks', NULL, 1, 2, '2026-01-05T10:00:00.000Z')");
       },
       [](const Ctx& c) { return c.item_groups.size() == 1 && c.item_groups[0].name == "Drinks"; }},
  };
  for (const Case& c : cases) {
    // This load also leaves a snapshot for the current rows. Without it, the load after the write
    // would have nothing outdated to return and the case would prove nothing.
    Ctx before = load();
    ASSERT_FALSE(c.seen(before)) << c.name;
    c.write(*this);
    EXPECT_TRUE(c.seen(load())) << c.name;
    // Nothing is written between the two loads, so this one may use the kept snapshot, which must
    // hold the new values too.
    EXPECT_TRUE(c.seen(load())) << c.name << " (kept)";
  }
}

TEST_F(MasterCacheTest, RolledBackWritesAreNotKept) {
  // Loading before BEGIN sets up the watch outside the transaction, so the rollback below undoes
  // the mark but not the triggers.
  ASSERT_EQ(load().stations.size(), 1u);
  // A load inside the transaction sees its write; after the rollback the
  // table holds the old rows again and so does the next load.
  sql("BEGIN IMMEDIATE");
  master("kitchen_station", R"({"name":"Bar","sort_order":2})");
  // This load keeps a snapshot of rows that are about to vanish. If the mark was 5 before the
  // write and 6 now, the rollback brings back 5, which does not match the kept 6, so the tables
  // are read again.
  EXPECT_EQ(load().stations.size(), 2u);
  sql("ROLLBACK");
  EXPECT_EQ(load().stations.size(), 1u);

  sql("BEGIN IMMEDIATE");
  sql("SAVEPOINT s");
  master("kitchen_station", R"({"name":"Bar","sort_order":2})");
  EXPECT_EQ(load().stations.size(), 2u);
  // ROLLBACK TO undoes the write but leaves the savepoint and the transaction open, so the next
  // load still runs inside them; RELEASE and COMMIT then close both.
  sql("ROLLBACK TO s");
  EXPECT_EQ(load().stations.size(), 1u);
  sql("RELEASE s");
  sql("COMMIT");

  // The watch itself made inside a transaction that rolls back.
  RestaurantDb fresh;
  restaurant_testing::seed_outlet(fresh.conn(), fresh.clock().now(), parsed(R"({"enabled":1})"));
  ASSERT_TRUE(fresh.conn().exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(Ctx::load(fresh.conn(), std::nullopt, fresh.clock()));
  // Takes away the TEMP table and triggers made by the load above, while the SQL function stays
  // registered on the connection. The next load has to create them again.
  ASSERT_TRUE(fresh.conn().exec("ROLLBACK"));
  ASSERT_TRUE(Ctx::load(fresh.conn(), std::nullopt, fresh.clock()));
  restaurant_testing::add_master(fresh.conn(), "kitchen_station", R"({"name":"Bar"})", fresh.clock().now());
  auto after = Ctx::load(fresh.conn(), std::nullopt, fresh.clock());
  ASSERT_TRUE(after) << after.error();
  // The fresh database had no station, so the one found is Bar: its insert fired the remade
  // triggers.
  EXPECT_EQ(after->stations.size(), 1u);
}

TEST_F(MasterCacheTest, AnotherConnectionsCommitIsSeen) {
  ASSERT_EQ(load().stations.size(), 1u);
  // The TEMP triggers belong to the first connection, so a write made here leaves its mark alone.
  // What gives the commit away is the first connection's data_version.
  auto other = pos_core::db::Connection::open(db.conn().file_path());
  ASSERT_TRUE(other) << other.error();
  restaurant_testing::add_master(*other, "kitchen_station", R"({"name":"Bar","sort_order":2})", db.clock().now());
  EXPECT_EQ(load().stations.size(), 2u);
}

TEST_F(MasterCacheTest, ATableMadeAgainIsWatchedAgain) {
  ASSERT_EQ(load().item_groups.size(), 0u);
  // The CREATE statement has to be copied before the drop, which removes it from sqlite_master.
  auto made = db.conn().query_text("SELECT sql FROM sqlite_master WHERE name = 'item_group'");
  ASSERT_TRUE(made && *made);
  // Dropping the table drops its watch; it is made again with the table.
  sql("DROP TABLE item_group");
  sql(**made);
  // This load finds a schema version other than the one the triggers were made at and creates them
  // again. The insert that follows changes neither version number for its own connection, so a new
  // trigger is what reveals it.
  EXPECT_EQ(load().item_groups.size(), 0u);
  sql("INSERT INTO item_group (name, lft, rgt, updated_at) VALUES ('Drinks', 1, 2, '2026-01-05T10:00:00.000Z')");
  EXPECT_EQ(load().item_groups.size(), 1u);
}

TEST_F(MasterCacheTest, TimeDateAndUserAreEachLoadsOwn) {
  // No table changes between the loads, so the master data may be kept while time, date and user
  // must not be. In Riyadh 20:00Z is 23:00 on the 5th, and 22:30Z is 01:30 on the 6th.
  db.clock().set(tavelo_testing::at("2026-01-05T20:00:00.000Z"));
  Ctx first = load("cashier1");
  EXPECT_EQ(first.today, "2026-01-05");
  EXPECT_EQ(first.acting_user, "cashier1");
  db.clock().set(tavelo_testing::at("2026-01-05T22:30:00.000Z"));
  Ctx second = load();
  EXPECT_EQ(second.today, "2026-01-06");  // Asia/Riyadh is three hours ahead
  EXPECT_EQ(second.now, tavelo_testing::at("2026-01-05T22:30:00.000Z"));
  // The first load's user must not carry over into a load that names none.
  EXPECT_EQ(second.acting_user, std::nullopt);
}

TEST_F(MasterCacheTest, StampsOfOneConnection) {
  auto a = master_stamp(db.conn());
  auto b = master_stamp(db.conn());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  sql("UPDATE rest_order SET status = status");  // not a watched table
  EXPECT_EQ(master_stamp(db.conn()), a);
  master("restaurant_table", R"({"name":"T2"})");
  EXPECT_NE(master_stamp(db.conn()), a);
  // The slot belongs to the connection, so asking twice gives the same object and not a new one.
  EXPECT_EQ(master_slot(db.conn()), master_slot(db.conn()));
}

// Through the service: pulled pages change the station an item goes to and
// the tables; the next change on the till follows them.
TEST(MasterCacheService, APullIsSeenByTheNextChange) {
  restaurant_testing::Service s;
  auto& r = s.restaurant();
  auto shared = std::make_shared<entities::Shared>();
  // Applies a page of records through MasterEntity inside with_db, as one pulled page for the
  // given entity.
  auto pull = [&](std::string_view entity, std::vector<std::string_view> records) {
    pos_core::erp::wire::PullPage page;
    page.entity = std::string(entity);
    for (auto rec : records) page.records.push_back(parsed(rec));
    auto applied = r.app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      pos_core::extension::PullCtx ctx;
      ctx.entity = std::string(entity);
      auto profile = pos_core::repo::profile::load(conn);
      if (profile && *profile) ctx.profile = std::move(**profile);
      ctx.now = s.clock().now();
      return entities::MasterEntity(entity, shared).apply(conn, page, ctx);
    });
    ASSERT_TRUE(applied) << applied.error();
  };
  // The added line names no station, so the one it ends up with has to come from the station
  // masters in force at that moment.
  auto add = [&](std::string_view line) {
    return service::order_update(
        r, parsed(R"({"local_id":"O-1","ops":[{"op":"add","line":{"line_id":")" + std::string(line) +
                  R"(","item_code":"COLA","qty":"1","rate":"1.50"}}]})"));
  };
  ASSERT_TRUE(service::order_create(
      r, parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[{"line_id":"L0","item_code":"BURGER",)"
                R"("qty":"1","rate":"5","station":"Grill"}]})")));

  pull("kitchen_station", {R"({"name":"Bar","sort_order":2,"items":["COLA"]})"});
  auto first = add("L1");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->lines.back().station, "Bar");

  // COLA moves from Bar to Grill: Bar is sent again without items and Grill now lists it. An
  // outdated snapshot would still answer Bar.
  pull("kitchen_station", {R"({"name":"Bar","sort_order":2})", R"({"name":"Grill","sort_order":1,"items":["COLA"]})"});
  auto second = add("L2");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->lines.back().station, "Grill");

  // A table pulled away is refused at once.
  auto moved = service::order_create(
      r, parsed(R"({"local_id":"O-2","table":"T9","items":[{"line_id":"L0","item_code":"BURGER","qty":"1","rate":"5"}]})"));
  // T9 has no record yet. The same request with the same local_id succeeds once the table is
  // pulled, so the refusal does not use up the id.
  ASSERT_FALSE(moved);
  pull("restaurant_table", {R"({"name":"T9","seats":2,"active":1})"});
  auto seated = service::order_create(
      r, parsed(R"({"local_id":"O-2","table":"T9","items":[{"line_id":"L0","item_code":"BURGER","qty":"1","rate":"5"}]})"));
  EXPECT_TRUE(seated) << seated.error();
}

}  // namespace
}  // namespace restaurant_core::env
