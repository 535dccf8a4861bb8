/*
 * Runs the hooks against an application started by StaffFixture and checks what they change in its
 * session and what reaches its observer.
 */
#include "pos_core/app/app_device_hooks.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/staff_fixture.hpp"

namespace pos_core::app {
namespace {

using tavelo_testing::StaffFixture;

TEST(AppDeviceHooks, TheGateFollowsTheSessionAndRefreshSignsOutARemovedCashier) {
  StaffFixture f;
  f.cashier({"sara", "Sara", "2468", {"Cashier"}});
  auto app = f.start_app();
  ASSERT_TRUE(app);
  AppDeviceHooks hooks(*app);

  auto locked = hooks.session_gate();
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, ErrorKind::Locked);

  ASSERT_TRUE(app->unlock("sara", "2468"));
  auto open = hooks.session_gate();
  ASSERT_TRUE(open) << open.error().message;
  EXPECT_EQ(*open, "sara");

  // The row goes straight out of the database while sara is signed in, so it is the refresh below
  // that has to notice and end her session.
  ASSERT_TRUE(f.conn().exec("DELETE FROM cashier"));
  hooks.refresh_session();
  EXPECT_EQ(app->session_snapshot().second, std::nullopt);
}

TEST(AppDeviceHooks, TheBranchStatusReachesTheObserver) {
  StaffFixture f;
  auto app = f.start_app();
  ASSERT_TRUE(app);
  AppDeviceHooks hooks(*app);
  // Counted first because starting the application may already have published; exactly one more
  // entry shows that the hook published once.
  const auto before = f.observer().branches().size();
  hooks.publish_branch();
  auto branches = f.observer().branches();
  ASSERT_EQ(branches.size(), before + 1);
  auto expected = app->branch_status();
  ASSERT_TRUE(expected);
  EXPECT_EQ(branches.back(), *expected);
}

TEST(AppDeviceHooks, AKeyThatIsNotAKeyIsRefused) {
  StaffFixture f;
  auto app = f.start_app();
  ASSERT_TRUE(app);
  AppDeviceHooks hooks(*app);
  EXPECT_FALSE(hooks.keep_pin_seal_key("not a key"));
}

}  // namespace
}  // namespace pos_core::app
