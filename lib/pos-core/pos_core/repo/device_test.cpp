/*
 * Checks the device row through its life on a test database: creation, connection and
 * registration, role and hub link, and clearing. register_till brings a database to the registered
 * state that most tests start from. Several tests compare the whole row or its count, so a writer
 * that touches too much is noticed as well as one that does too little.
 */
#include "pos_core/repo/device.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "pos_core/repo/settings.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::device {
namespace {

using tavelo_testing::TestDb;

// The order matters: save_connection creates the row, and save_registration would change nothing
// without it.
void register_till(TestDb& db) {
  auto now = db.clock().now();
  ASSERT_TRUE(save_connection(db.conn(), "https://erp.example.com", "till@example.com", "15.2", true, false, now));
  ASSERT_TRUE(save_registration(db.conn(), erp::RegisterResult{"server-id", "T1", "Main POS", "T1-"}, "Counter 1", now));
}

TEST(DeviceStore, EnsureCreatesOneRowWithAVersion4Id) {
  TestDb db;
  // Before anything is written, load and role must both succeed, with no row and with standalone.
  EXPECT_EQ(*load(db.conn()), std::nullopt);
  EXPECT_EQ(*role(db.conn()), types::TillRole::Standalone);
  auto first = ensure(db.conn(), db.clock().now());
  ASSERT_TRUE(first) << first.error().message;
  // The fixed 4 and the class [89ab] are the version and variant digits that new_uuid_v4 forces;
  // the other digits are random.
  EXPECT_TRUE(std::regex_match(first->device_id,
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << first->device_id;
  // A later time must not lead to a new row or a new id.
  db.clock().advance(std::chrono::seconds(5));
  auto second = ensure(db.conn(), db.clock().now());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->device_id, first->device_id);
  EXPECT_FALSE(first->view());
}

TEST(DeviceStore, RegistrationKeepsOwnIdAndGivesAView) {
  TestDb db;
  register_till(db);
  auto row = *load(db.conn());
  ASSERT_TRUE(row);
  // The server's answer carried an id of its own, which must not replace the till's.
  EXPECT_NE(row->device_id, "server-id");
  EXPECT_TRUE(row->fawtara);
  EXPECT_FALSE(row->verify_page);
  auto view = row->view();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->device_short, "T1");
  EXPECT_EQ(view->server_url, "https://erp.example.com");
  EXPECT_EQ(*view->user, "till@example.com");
  EXPECT_EQ(*view->device_name, "Counter 1");
  EXPECT_FALSE(view->site_name);

  DeviceRow partial = *row;
  // The prefix is one of the four values a view requires, so taking it away from an otherwise
  // complete row must leave no view.
  partial.offline_prefix.reset();
  EXPECT_FALSE(partial.view());
}

TEST(DeviceStore, RoleAndHubLink) {
  TestDb db;
  register_till(db);
  auto now = db.clock().now();
  ASSERT_TRUE(save_hub_link(db.conn(), HubLink{"10.0.0.2:8456", "ab12", "Hub", std::nullopt}, now));
  EXPECT_EQ(*role(db.conn()), types::TillRole::Terminal);
  // Leaving the terminal role changes the role alone; the checks below find the address,
  // fingerprint and name of the link still stored.
  ASSERT_TRUE(set_role(db.conn(), false, now));
  auto row = **load(db.conn());
  EXPECT_EQ(row.role, types::TillRole::Standalone);
  EXPECT_EQ(*row.hub_address, "10.0.0.2:8456");
  EXPECT_EQ(*row.hub_fingerprint, "ab12");
  EXPECT_EQ(*row.hub_name, "Hub");
  EXPECT_FALSE(row.erp_url);
  ASSERT_TRUE(set_role(db.conn(), true, now));
  EXPECT_EQ(*role(db.conn()), types::TillRole::Hub);
}

TEST(DeviceStore, ClearKeepsIdentityAndTimeZone) {
  TestDb db;
  register_till(db);
  auto now = db.clock().now();
  // Set with SQL because DeviceRow has no field for the time zone; it is read back the same way
  // below.
  ASSERT_TRUE(db.conn().execute("UPDATE device_profile SET site_timezone = 'Asia/Muscat' WHERE id = 1"));
  ASSERT_TRUE(settings::set_raw(db.conn(), kWorkspaceKey, R"({"url":"https://x","name":"X"})", now));
  auto before = **load(db.conn());
  auto created = *db.conn().query_text("SELECT created_at FROM device_profile WHERE id = 1");
  // Moves the clock so that a created_at rewritten by clear would differ from the one noted above.
  db.clock().advance(std::chrono::minutes(1));
  ASSERT_TRUE(clear(db.conn(), db.clock().now()));
  auto after = **load(db.conn());
  EXPECT_EQ(after.device_id, before.device_id);
  // A default row with only the id filled in is what clear must leave. As the whole row is
  // compared, a connected or registered value that clear forgets fails the test.
  DeviceRow cleared;
  cleared.device_id = before.device_id;
  EXPECT_EQ(after, cleared);
  EXPECT_FALSE(after.view());
  EXPECT_EQ(*db.conn().query_text("SELECT created_at FROM device_profile WHERE id = 1"), created);
  EXPECT_EQ(*db.conn().query_text("SELECT site_timezone FROM device_profile WHERE id = 1"), "Asia/Muscat");
  EXPECT_EQ(*settings::get_raw(db.conn(), kWorkspaceKey), std::nullopt);
}

TEST(DeviceStore, WritersWithoutRowChangeNothing) {
  TestDb db;
  auto now = db.clock().now();
  // Success here means no database error, not that something was stored; the count below shows
  // that no row was made.
  EXPECT_TRUE(save_registration(db.conn(), erp::RegisterResult{"x", "T1", "P", "T1-"}, "n", now));
  EXPECT_TRUE(set_role(db.conn(), true, now));
  EXPECT_TRUE(clear(db.conn(), now));
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM device_profile"), 0);
  // The one writer that does create the row, as it calls ensure first.
  ASSERT_TRUE(save_connection(db.conn(), "https://a", "u", "v", false, true, now));
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM device_profile"), 1);
}

}  // namespace
}  // namespace pos_core::repo::device
