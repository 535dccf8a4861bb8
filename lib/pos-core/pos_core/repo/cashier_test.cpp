/*
 * Runs the cashier functions against a fresh TestDb for each test, with rows inserted directly by
 * add in place of a server pull. The tests cover the list order, which hashes enable the lock, how
 * odd role texts read, and what clearing and re-pulling leave behind. Results are often
 * dereferenced at once, so the outer star opens the Result and a second one the optional row.
 */
#include "pos_core/repo/cashier.hpp"

#include <gtest/gtest.h>

#include "pos_core/base/base64.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::cashier {
namespace {

using tavelo_testing::TestDb;

// Built to pass the PIN format check, with an encoded salt and a 32-byte digest; it is not derived
// from a known PIN.
const std::string kGoodHash =
    "pbkdf2_sha256$260000$" + base64::encode("saltsalt") + "$" + base64::encode(std::string(32, 'h'));

// A failed ASSERT_TRUE in this helper ends only the helper; the calling test records the failure
// and runs on.
void add(db::Connection& conn, const char* user, const char* name, bool enabled,
         std::optional<std::string> hash, const char* roles = "[]") {
  auto r = conn.execute(
      "INSERT INTO cashier (user, full_name, enabled, pin_hash, updated_at, roles_json) VALUES (?1, ?2, ?3, ?4, 'x', ?5)",
      user, name, enabled, hash, roles);
  ASSERT_TRUE(r) << r.error().message;
}

TEST(CashierStore, ListsEnabledByNameIgnoringCase) {
  TestDb db;
  add(db.conn(), "u3", "carol", true, std::nullopt);
  add(db.conn(), "u2", "Bob", true, std::nullopt);
  add(db.conn(), "u1", "alice", true, std::nullopt);
  // Shares its name with u2 but is inserted later, so finding u0 before u2 shows that user breaks
  // ties, not insertion order.
  add(db.conn(), "u0", "Bob", true, std::nullopt);
  add(db.conn(), "u9", "aaron", false, kGoodHash);
  auto list = list_enabled(db.conn());
  ASSERT_TRUE(list);
  std::vector<std::string> users;
  for (auto& r : *list) users.push_back(r.user);
  EXPECT_EQ(users, (std::vector<std::string>{"u1", "u0", "u2", "u3"}));
  ASSERT_TRUE(*get(db.conn(), "u9"));
  EXPECT_FALSE((*get(db.conn(), "u9"))->enabled);
  // The lookup is case-sensitive: U9 does not find u9.
  EXPECT_FALSE(*get(db.conn(), "U9"));
}

TEST(CashierStore, LockNeedsAnEnabledCashierWithAUsableHash) {
  TestDb db;
  add(db.conn(), "off", "Off", false, kGoodHash);
  add(db.conn(), "bad", "Bad", true, std::string("1234"));
  add(db.conn(), "none", "None", true, std::nullopt);
  // Each of the three rows fails for its own reason: disabled, malformed hash, no hash.
  EXPECT_FALSE(*lock_enabled(db.conn()));
  add(db.conn(), "good", "Good", true, kGoodHash);
  EXPECT_TRUE(*lock_enabled(db.conn()));
  auto good = **get(db.conn(), "good");
  EXPECT_EQ(good.view(), (CashierView{"good", "Good", true}));
  EXPECT_FALSE((**get(db.conn(), "bad")).view().has_pin);
}

TEST(CashierStore, RolesReadLeniently) {
  TestDb db;
  add(db.conn(), "a", "A", true, std::nullopt, R"(["Tavelo POS User","Restaurant Manager"])");
  add(db.conn(), "b", "B", true, std::nullopt, "manager");
  add(db.conn(), "c", "C", true, std::nullopt, R"({"role":"x"})");
  // One number among the entries empties the whole list, so even x is not kept as a role.
  add(db.conn(), "d", "D", true, std::nullopt, R"(["x",1])");
  auto a = **get(db.conn(), "a");
  EXPECT_TRUE(a.has_role("Restaurant Manager"));
  EXPECT_FALSE(a.has_role("restaurant manager"));
  for (const char* u : {"b", "c", "d"}) EXPECT_TRUE((**get(db.conn(), u)).roles.empty()) << u;
}

TEST(CashierStore, ClearRepullAndSealList) {
  TestDb db;
  add(db.conn(), "a", "A", true, kGoodHash);
  add(db.conn(), "b", "B", true, std::nullopt);
  ASSERT_TRUE(db.conn().execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('cashier', 'c1'), ('item', 'i1')"));
  auto sealed = *seal_stored(db.conn());
  ASSERT_EQ(sealed.size(), 1u);
  EXPECT_EQ(sealed[0].first, "a");
  ASSERT_TRUE(repull(db.conn()));
  // Two cursors were stored and one is left, so repull removed the cashier cursor alone and did
  // not reset the item pull.
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM sync_cursor"), 1);
  ASSERT_TRUE(db.conn().execute("INSERT INTO pin_attempt (user, failures, last_failure_at) VALUES ('a', 2, 'x')"));
  ASSERT_TRUE(clear(db.conn()));
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM cashier"), 0);
  // The attempt count of user a outlives the cashier row, so clearing and pulling the list again
  // does not reset failed PIN attempts.
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM pin_attempt"), 1);
}

}  // namespace
}  // namespace pos_core::repo::cashier
