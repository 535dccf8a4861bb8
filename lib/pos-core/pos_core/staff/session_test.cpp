#include "pos_core/staff/session.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/device.hpp"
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
  const auto locked = types::SessionView{std::nullopt, true, true};
  EXPECT_EQ(*build_view(db_.conn(), true, std::nullopt), locked);
  EXPECT_EQ(*build_view(db_.conn(), true, "off"), locked);
  EXPECT_EQ(*build_view(db_.conn(), true, "nopin"), locked);
  EXPECT_EQ(*build_view(db_.conn(), true, "nobody"), locked);
  auto v = *build_view(db_.conn(), true, "ok");
  EXPECT_EQ(v, (types::SessionView{types::SessionStaff{"ok", "Sara", true}, true, false}));
}

TEST_F(SessionViewTest, LockOffShowsTheTillsErpUser) {
  EXPECT_EQ(*build_view(db_.conn(), false, "ok"), types::SessionView{});
  ASSERT_TRUE(repo::device::ensure(db_.conn(), db_.clock().now()));
  ASSERT_TRUE(repo::device::save_connection(db_.conn(), "https://x", "admin@x", "1", false, false, db_.clock().now()));
  EXPECT_EQ(build_view(db_.conn(), false, std::nullopt)->staff, (types::SessionStaff{"admin@x", "admin@x", false}));
  cashier("admin@x", "Admin", true, kValidHash);
  EXPECT_EQ(build_view(db_.conn(), false, "ignored")->staff, (types::SessionStaff{"admin@x", "Admin", true}));
}

}  // namespace
}  // namespace pos_core::staff::session
