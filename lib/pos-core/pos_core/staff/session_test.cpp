/*
 * Checks the session view and the PIN lock rule against a real test database. The view tests
 * insert cashier rows by SQL and compare whole views, with the lock state passed in by hand. The
 * lock tests run one body over a table of tills: each case builds its till step by step, stores
 * its cashiers and then asks lock_on once.
 */
#include "pos_core/staff/session.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "pos_core/repo/device.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::staff::session {
namespace {

constexpr std::string_view kValidHash =
    "pbkdf2_sha256$1000$c2FsdHNhbHRzYWx0c2FsdA==$7zHDRSbM5ILmsAfkmnhSPCPg1aqlXJ1KjQQI6Pa4SGU=";

class SessionViewTest : public ::testing::Test {
 protected:
  void cashier(std::string_view user, std::string_view name, bool enabled, std::optional<std::string_view> hash) {
    ASSERT_TRUE(db_.conn().execute(
        "INSERT INTO cashier (user, full_name, enabled, pin_hash, updated_at) VALUES (?1, ?2, ?3, ?4, 't')", user,
        name, enabled, hash));
  }
  tavelo_testing::TestDb db_;
};

TEST_F(SessionViewTest, LockOnShowsOnlyAValidCashier) {
  cashier("ok", "Sara", true, kValidHash);
  cashier("off", "Ali", false, kValidHash);
  cashier("nopin", "Omar", true, std::nullopt);
  // The members are staff, lock_enabled and locked, in that order. A disabled row, a row without a
  // PIN, an unknown user and no user must all give this same view.
  const auto locked = types::SessionView{std::nullopt, true, true};
  EXPECT_EQ(*build_view(db_.conn(), true, std::nullopt), locked);
  EXPECT_EQ(*build_view(db_.conn(), true, "off"), locked);
  EXPECT_EQ(*build_view(db_.conn(), true, "nopin"), locked);
  EXPECT_EQ(*build_view(db_.conn(), true, "nobody"), locked);
  auto v = *build_view(db_.conn(), true, "ok");
  EXPECT_EQ(v, (types::SessionView{types::SessionStaff{"ok", "Sara", true}, true, false}));
}

TEST_F(SessionViewTest, LockOffShowsTheTillsErpUser) {
  // There is no device row yet, so the view stays at its defaults; the passed user "ok" is ignored
  // because the lock is off.
  EXPECT_EQ(*build_view(db_.conn(), false, "ok"), types::SessionView{});
  ASSERT_TRUE(repo::device::ensure(db_.conn(), db_.clock().now()));
  ASSERT_TRUE(repo::device::save_connection(db_.conn(), "https://x", "admin@x", "1", false, false, db_.clock().now()));
  // With no cashier row for the ERP user, the name falls back to the user text and has_pin is
  // false. The row added next changes both.
  EXPECT_EQ(build_view(db_.conn(), false, std::nullopt)->staff, (types::SessionStaff{"admin@x", "admin@x", false}));
  cashier("admin@x", "Admin", true, kValidHash);
  EXPECT_EQ(build_view(db_.conn(), false, "ignored")->staff, (types::SessionStaff{"admin@x", "Admin", true}));
}

// What the till stores, and whether its PIN lock is on.
struct LockCase {
  const char* name;
  enum class Till { NotSetUp, Connected, Standalone, Hub, Paired } till;
  bool list_came;                          // a page of cashiers applied
  std::vector<std::optional<std::string>> pins;  // the stored cashiers' PINs
  bool lock_on;
};

// Names the case in test listings, which would otherwise show its bytes.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockOn : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockOn, FollowsTheTillAndItsCashiers) {
  const LockCase& c = GetParam();
  tavelo_testing::TestDb db;
  db::Connection& conn = db.conn();
  const auto now = db.clock().now();
  // Even the NotSetUp case has a device row, so it covers a row that is not registered rather than
  // a missing one.
  ASSERT_TRUE(repo::device::ensure(conn, now));
  using Till = LockCase::Till;
  if (c.till != Till::NotSetUp) {
    ASSERT_TRUE(repo::device::save_connection(conn, "https://x", "admin@x", "1", false, false, now));
  }
  // The steps build on each other: Connected has only the connection, Standalone adds the
  // registration, and Hub and Paired each add one more step to that.
  if (c.till != Till::NotSetUp && c.till != Till::Connected) {
    ASSERT_TRUE(repo::device::save_registration(conn, {"DEV-1", "T01", "Olaya Bistro", "T01-"}, "Counter 1", now));
  }
  if (c.till == Till::Hub) {
    ASSERT_TRUE(repo::device::set_role(conn, true, now));
  }
  if (c.till == Till::Paired) {
    ASSERT_TRUE(repo::device::save_hub_link(conn, {"192.168.1.20:8456", std::string(64, 'a'), "Counter 1", {}}, now));
  }
  // Marks the list as come without storing a cashier, which lets a case tell a known empty list
  // from one not yet pulled.
  if (c.list_came) tavelo_testing::cashiers_pulled(conn);
  int n = 0;
  for (const auto& pin : c.pins)
    tavelo_testing::add_cashier(conn, {"staff" + std::to_string(++n) + "@olaya-bistro.test", "Amal Rahman", pin,
                                       {"Cashier"}});
  auto on = lock_on(conn);
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_EQ(*on, c.lock_on);
}

using Till = LockCase::Till;
// The cases come in near pairs that differ in one fact. Standalone with no cashiers is locked
// while list_came is false and open once it is true. Two stored cashiers without a PIN also make
// the list known, so that case is open with list_came false. Every Paired case expects the lock
// on, whatever its list holds.
INSTANTIATE_TEST_SUITE_P(
    Tills, LockOn,
    ::testing::Values(
        LockCase{"NotSetUp", Till::NotSetUp, false, {}, false},
        LockCase{"ConnectedNotRegistered", Till::Connected, false, {}, false},
        LockCase{"NotSetUpWithAPin", Till::NotSetUp, false, {"1234"}, true},
        LockCase{"RegisteredBeforeItsCashiersCame", Till::Standalone, false, {}, true},
        LockCase{"RegisteredOutletWithNoCashierAtAll", Till::Standalone, true, {}, false},
        LockCase{"RegisteredOutletGivingNoPin", Till::Standalone, false, {std::nullopt, std::nullopt}, false},
        LockCase{"RegisteredOutletWithAPin", Till::Standalone, true, {std::nullopt, "1234"}, true},
        LockCase{"HubBeforeItsCashiersCame", Till::Hub, false, {}, true},
        LockCase{"HubOutletGivingNoPin", Till::Hub, true, {std::nullopt}, false},
        LockCase{"PairedBeforeTheHubsCashiersCame", Till::Paired, false, {}, true},
        LockCase{"PairedWithAnEmptyListFromTheHub", Till::Paired, true, {}, true},
        LockCase{"PairedOutletGivingNoPin", Till::Paired, true, {std::nullopt}, true},
        LockCase{"PairedWithAPin", Till::Paired, true, {"1234"}, true}),
    [](const ::testing::TestParamInfo<LockCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace pos_core::staff::session
