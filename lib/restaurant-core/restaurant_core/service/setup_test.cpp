/*
 * Starts the service on temporary folders and checks what is left in the database, the log and the
 * backups folder. Most tests start twice on one folder, changing the stored data or the setup in
 * between, so the second start shows what is kept, repaired or applied. Log captures are created
 * just before the start they observe, which keeps lines of an earlier start out of the check. The
 * last test calls Setup::open directly to make the core fail.
 */
#include "restaurant_core/service/setup.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/device.hpp"
#include "restaurant_core/outbox/rules.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::service {
namespace {

namespace fs = std::filesystem;
using restaurant_testing::ServiceStarter;
using StartSetup = Setup;

// A missing folder counts as zero; without this test the directory iterator would throw. Every
// entry in the folder is counted, whatever its name.
std::size_t backups(const fs::path& dir) {
  if (!fs::exists(dir / "backups")) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir / "backups"), fs::directory_iterator()));
}

// A failed query or an empty result gives -1, which no COUNT can return, so a comparison with an
// expected 0 cannot pass by accident.
std::int64_t count(Restaurant& r, std::string_view sql) {
  auto n = r.app().with_db([&](pos_core::db::Connection& c) { return c.query_int64(sql); });
  EXPECT_TRUE(n) << n.error().message;
  return n && *n ? **n : -1;
}

TEST(RestaurantStart, FirstStartOnAnEmptyFolder) {
  tavelo_testing::TempDir tmp;
  // Two levels below the temporary folder, neither created by the test, so the start has to cope
  // with a path that does not exist yet.
  const fs::path data = tmp / "data" / "tavelo";
  tavelo_testing::LogCapture log;
  ServiceStarter starter;
  auto r = starter.start(data);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(fs::exists(data / "tavelo-restaurant.db"));
  for (std::string_view table : {"sync_outbox", "device_profile", "module_migration_history", "rest_order",
                                 "rest_master", "rest_chain", "rest_outbox_put_off", "hub_push_event", "hub_client"})
    EXPECT_EQ(count(**r, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" + std::string(table) +
                             "'"),
              1)
        << table;
  // The hub's push log, the branch store and the restaurant's own set.
  EXPECT_EQ(count(**r, "SELECT COUNT(DISTINCT module) FROM module_migration_history"), 3);
  EXPECT_EQ(count(**r, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'rest_chain_on_%'"), 5);
  EXPECT_EQ(count(**r, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'rest_outbox_waiting'"), 0);
  auto made = log.matching("restaurant outbox rules created");
  // An ASSERT, because made[0] is read next and an empty list would be indexed out of range.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_NE(made[0].find("restaurant_core::outbox"), std::string::npos);
  // Has to agree with the five rest_chain_on_ entries counted above; adding a rule means changing
  // both numbers, and the count in the last test.
  EXPECT_NE(made[0].find("made=5"), std::string::npos);
  EXPECT_EQ(backups(data), 0u);
}

TEST(RestaurantStart, ASecondStartChangesNothing) {
  tavelo_testing::TempDir data;
  ServiceStarter starter;
  // The returned service is not kept, so the test itself holds no reference to it when the second
  // start opens the same folder.
  ASSERT_TRUE(starter.start(data.path()));
  tavelo_testing::LogCapture log;
  auto again = starter.start(data.path());
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(log.contains("restaurant outbox rules created"));
  EXPECT_EQ(backups(data.path()), 0u);
}

TEST(RestaurantStart, ANewMigrationIsAppliedAfterOneBackup) {
  tavelo_testing::TempDir data;
  ServiceStarter starter;
  ASSERT_TRUE(starter.start(data.path()));
  // Set after the first start, so only the second one sees migration 99 and meets a database that
  // already has its tables. That makes it a pending migration on existing data, the case that
  // calls for a backup.
  starter.adjust = [](StartSetup& s) {
    for (auto& set : s.extensions.app_migration_sets)
      if (set.module == "tavelo_restaurant")
        set.migrations.push_back({99, "0099_later", "CREATE TABLE rest_later (x TEXT)"});
  };
  auto later = starter.start(data.path());
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_EQ(backups(data.path()), 1u);
  EXPECT_EQ(count(**later, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'rest_later'"), 1);
}

TEST(RestaurantStart, AHandEditedRuleIsMadeAgain) {
  tavelo_testing::TempDir data;
  ServiceStarter starter;
  {
    auto r = starter.start(data.path());
    ASSERT_TRUE(r);
    // The trigger keeps its name and only its body changes. A check by name alone would find
    // nothing to do, so the repair has to compare the SQL text.
    auto edited = (*r)->app().with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      TRY(c.exec("DROP TRIGGER rest_chain_on_done"));
      return c.exec("CREATE TRIGGER rest_chain_on_done AFTER UPDATE OF state ON sync_outbox BEGIN SELECT 1; END");
    });
    ASSERT_TRUE(edited) << edited.error().message;
  }
  tavelo_testing::LogCapture log;
  auto again = starter.start(data.path());
  ASSERT_TRUE(again);
  // One, not five: the four untouched rules are left as they are.
  EXPECT_TRUE(log.contains("made=1"));
  auto sql = (*again)->app().with_db(
      [](pos_core::db::Connection& c) { return c.query_text("SELECT sql FROM sqlite_master WHERE name = 'rest_chain_on_done'"); });
  // The outer test is for the query, the inner one for a value; a missing trigger would give a
  // successful query without text.
  ASSERT_TRUE(sql && *sql);
  // Relies on rest_chain_on_done being the second rule in the list, so reordering the rules breaks
  // this line.
  EXPECT_EQ(**sql, outbox::rules()[1].sql);
}

// The role comes from the device row at start-up: a till paired with a hub
// is not taken for a stand-alone till before the first branch event.
TEST(RestaurantStart, TheRoleIsTheDeviceRowsFromTheStart) {
  struct Case {
    std::string_view role;
    pos_core::types::TillRole want;
  };
  for (const Case& c : {Case{"hub", pos_core::types::TillRole::Hub}, Case{"terminal", pos_core::types::TillRole::Terminal},
                        Case{"standalone", pos_core::types::TillRole::Standalone}}) {
    // A new folder for each case, so a role written by one case cannot reach the next.
    tavelo_testing::TempDir data;
    ServiceStarter starter;
    {
      auto r = starter.start(data.path());
      ASSERT_TRUE(r);
      // The hub address is written for all three roles, so only the role column can account for
      // the different results.
      ASSERT_TRUE((*r)->app().with_db([&](pos_core::db::Connection& conn) {
        return conn.execute("UPDATE device_profile SET role = ?1, hub_address = 'https://10.0.0.2:8443' WHERE id = 1",
                            c.role);
      }));
    }
    auto again = starter.start(data.path());
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->role(), c.want) << c.role;
  }
}

TEST(RestaurantStart, ACoreFailureStopsTheStartAfterTheRules) {
  tavelo_testing::TempDir data;
  StartSetup setup = StartSetup::make(std::make_shared<restaurant_testing::RecordingSink>());
  pos_core::app::AppInfo info;
  info.data_dir = data.path();
  auto clock = std::make_shared<tavelo_testing::FakeClock>();
  auto r = StartSetup::open(setup, info, [&](const pos_core::extension::Extensions&) -> pos_core::Result<pos_core::app::Deps> {
    pos_core::app::Deps d;
    // The clock gets open past its own check, and the missing secrets then make the core's
    // construction fail, which happens after the migrations and rules.
    d.clock = clock;
    return d;  // no secret store
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the application needs its secrets");
  // Opens the file directly, since there is no service to ask. The five triggers found show that
  // the rules were committed before the failure and not rolled back.
  auto conn = pos_core::db::Connection::open(data / "tavelo-restaurant.db");
  ASSERT_TRUE(conn);
  auto n = conn->query_int64("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'rest_chain_on_%'");
  ASSERT_TRUE(n);
  EXPECT_EQ(**n, 5);
}

}  // namespace
}  // namespace restaurant_core::service
