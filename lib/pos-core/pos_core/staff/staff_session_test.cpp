/*
 * Drives PosApp's session handling through a fixture with a settable clock, a database the tests
 * can change directly and an observer that keeps the published views. Most tests store cashiers
 * and settings first, start the app, sign in, then move the clock or edit rows and call the check
 * or refresh themselves. They look at three results together: the session snapshot, the audit rows
 * and the views the observer got. Only the last test runs the session loop on a thread, with an
 * observer it can wait on.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/admin.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/settings.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/staff_fixture.hpp"

namespace pos_core::app {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::StaffFixture;

// The registered address and the workspace address must match to the character for the site name
// to show, so the tests share this one.
constexpr std::string_view kServer = "https://erp.example.com";

// The till's "autoLockMinutes".
void set_auto_lock(StaffFixture& f, std::uint32_t minutes) {
  // The other settings keep their defaults. check_idle_lock reads the settings on each call, so
  // the app needs no refresh after this.
  types::Settings s;
  s.auto_lock_minutes = minutes;
  ASSERT_TRUE(repo::settings::set_raw(f.conn(), repo::settings::kAppSettingsKey, json::to_text(s), f.clock().now()));
}

class StaffSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two cashiers hold a PIN, so the lock is on at start and stays on when only one of them is
    // disabled.
    f_.cashier({"sara", "Sara", "2468", {"Cashier", "Manager"}});
    f_.cashier({"omar", "Omar", "1357", {"Supervisor"}});
  }
  void auto_lock(std::uint32_t minutes) { set_auto_lock(f_, minutes); }
  // Must run before sign_in, which uses app_. Rows the app should see at start-up have to be
  // stored earlier.
  void start() { app_ = f_.start_app(); }
  void sign_in(std::string_view user, std::string_view pin) {
    auto r = app_->unlock(user, pin);
    ASSERT_TRUE(r) << r.error().message;
  }
  std::int64_t locked_rows(std::string_view reason) {
    return f_.conn()
                .query_int64("SELECT COUNT(*) FROM audit_event WHERE event_type = 'cashier_locked' "
                             "AND json_extract(detail_json, '$.reason') = ?1",
                             reason)
                ->value_or(-1);
  }

  StaffFixture f_;
  std::shared_ptr<PosApp> app_;
};

TEST_F(StaffSessionTest, FiveIdleMinutesSignTheCashierOutAndNotATenthOfASecondEarlier) {
  auto_lock(5);
  start();
  sign_in("sara", "2468");
  // Five minutes are 300,000 ms. At 299,900 the cashier stays; 100 ms more reaches the limit
  // exactly, and reaching it is enough.
  f_.clock().advance(299'900ms);
  EXPECT_FALSE(app_->check_idle_lock());
  EXPECT_EQ(app_->session_snapshot().second, "sara");
  f_.clock().advance(100ms);
  EXPECT_TRUE(app_->check_idle_lock());
  EXPECT_EQ(app_->session_snapshot().second, std::nullopt);
  // The stored text has minutes first although the code adds reason first.
  EXPECT_EQ(f_.text("SELECT detail_json FROM audit_event WHERE event_type = 'cashier_locked'"),
            R"({"minutes":5,"reason":"idle"})");
  EXPECT_TRUE(f_.observer().sessions().back().locked);
  EXPECT_FALSE(app_->check_idle_lock());  // nobody left to sign out
}

TEST_F(StaffSessionTest, ActivityThroughTheGateKeepsTheSessionAlive) {
  auto_lock(5);
  start();
  sign_in("sara", "2468");
  // Activity at 200 s restarts the count, so at 400 s only 200 s are idle. The look at 400 s must
  // not restart it: at 500 s the idle time is 300 s and the lock falls. Had the look counted, it
  // would be 100 s.
  f_.clock().advance(200s);
  ASSERT_TRUE(app_->session_gate(true));
  f_.clock().advance(200s);
  EXPECT_FALSE(app_->check_idle_lock());
  ASSERT_TRUE(app_->session_gate(false));  // a look is no activity
  f_.clock().advance(100s);
  EXPECT_TRUE(app_->check_idle_lock());
}

TEST_F(StaffSessionTest, NoIdleLockWhenItIsOffOrThereIsNoPinLock) {
  // Zero minutes means no idle lock at all, not an immediate one, so even a day changes nothing.
  auto_lock(0);
  start();
  sign_in("sara", "2468");
  f_.clock().advance(24h);
  EXPECT_FALSE(app_->check_idle_lock());
  EXPECT_EQ(app_->session_snapshot().second, "sara");

  // This till has no cashiers, so its lock is off and nobody is signed in. The one-minute setting
  // then has nothing to act on.
  StaffFixture bare;
  set_auto_lock(bare, 1);
  auto app = bare.start_app();
  ASSERT_TRUE(app);
  bare.clock().advance(1h);
  EXPECT_FALSE(app->check_idle_lock());
}

TEST_F(StaffSessionTest, TheWallClockSetBackCountsOnlyWithTheBootClock) {
  auto_lock(5);
  start();
  sign_in("sara", "2468");
  // Only the wall clock moves back. After the next 300 s the wall-clock idle time is 300 - 3600 =
  // -3300 s.
  f_.clock().set_wall_only(f_.clock().now() - 1h);
  f_.clock().advance(300s);
  EXPECT_FALSE(app_->check_idle_lock());  // wall-clock idle time is negative

  StaffFixture boot;
  // Set before the app starts. The same clock moves now lock the till, because the boot clock
  // counts 300 s and the larger value wins.
  boot.extensions().idle_boot_clock = true;
  boot.cashier({"sara", "Sara", "2468", {}});
  set_auto_lock(boot, 5);
  auto app = boot.start_app();
  ASSERT_TRUE(app && app->unlock("sara", "2468"));
  boot.clock().set_wall_only(boot.clock().now() - 1h);
  boot.clock().advance(300s);
  EXPECT_TRUE(app->check_idle_lock());
  // Set forward, the wall clock alone signs the cashier out.
  ASSERT_TRUE(app->unlock("sara", "2468"));
  // Here the boot clock has not moved since the unlock, but the wall clock shows 3600 s, well over
  // the 300 s limit.
  boot.clock().set_wall_only(boot.clock().now() + 1h);
  EXPECT_TRUE(app->check_idle_lock());
}

TEST_F(StaffSessionTest, ACashierDisabledByAPullIsSignedOutOnce) {
  start();
  sign_in("sara", "2468");
  // Start-up and sign-in may have published views already, so the test counts from here instead of
  // from zero.
  const auto before = f_.observer().sessions().size();
  ASSERT_TRUE(f_.conn().execute("UPDATE cashier SET enabled = 0 WHERE user = 'sara'"));
  app_->refresh_session();
  // The lock stays on because omar still has a PIN; only the user is gone.
  EXPECT_EQ(app_->session_snapshot(), (std::pair<bool, std::optional<std::string>>{true, std::nullopt}));
  EXPECT_EQ(locked_rows("cashier_removed"), 1);
  ASSERT_EQ(f_.observer().sessions().size(), before + 1);
  EXPECT_TRUE(f_.observer().sessions().back().locked);
  // A second refresh finds nobody signed in and an unchanged view, so it adds neither an audit row
  // nor a published view.
  app_->refresh_session();
  EXPECT_EQ(f_.observer().sessions().size(), before + 1);
  EXPECT_EQ(locked_rows("cashier_removed"), 1);
}

TEST_F(StaffSessionTest, TheLastPinGoneTurnsTheLockOffWithoutAnAuditRow) {
  // Registration gives the till an ERP user, who is the one working once the lock is off.
  f_.register_device(kServer);
  start();
  sign_in("sara", "2468");
  // Clears the PIN of every cashier. The rows remain, so the list still counts as known and the
  // lock can go off.
  ASSERT_TRUE(f_.conn().execute("UPDATE cashier SET pin_hash = NULL"));
  app_->refresh_session();
  EXPECT_EQ(app_->session_snapshot(), (std::pair<bool, std::optional<std::string>>{false, std::nullopt}));
  EXPECT_EQ(f_.audits("cashier_locked"), 0);
  const auto view = f_.observer().sessions().back();
  EXPECT_FALSE(view.lock_enabled);
  ASSERT_TRUE(view.staff);
  EXPECT_EQ(view.staff->user, "cashier@example.com");
}

TEST(StaffSessionLockOn, TheLockTurningOnRestartsTheIdleTime) {
  StaffFixture f;
  auto app = f.start_app();
  ASSERT_TRUE(app);
  // This hour passes with the lock off. If it counted, the first cashier could be signed out by
  // the next idle check.
  f.clock().advance(1h);
  f.cashier({"sara", "Sara", "2468", {}});
  app->refresh_session();
  const SessionState s = app->session_state();
  EXPECT_TRUE(s.lock_enabled);
  EXPECT_EQ(s.last_activity, app->moment());
}

TEST_F(StaffSessionTest, AFailedAuditRowStillSignsOutAndPublishes) {
  auto_lock(1);
  start();
  sign_in("sara", "2468");
  // Makes each audit insert fail. The user is taken out before the row is written, so the sign-out
  // and the published view must come through regardless.
  ASSERT_TRUE(f_.conn().exec("DROP TABLE audit_event"));
  tavelo_testing::LogCapture log(logging::Level::Warn);
  f_.clock().advance(60s);
  EXPECT_TRUE(app_->check_idle_lock());
  EXPECT_EQ(app_->session_snapshot().second, std::nullopt);
  EXPECT_TRUE(f_.observer().sessions().back().locked);
  EXPECT_TRUE(log.contains("could not record cashier_locked: database error: no such table: audit_event"));
}

TEST_F(StaffSessionTest, PublishingTheSameViewTwiceTellsTheObserverOnce) {
  start();
  const auto before = f_.observer().sessions().size();
  app_->publish_session();
  app_->publish_session();
  EXPECT_EQ(f_.observer().sessions().size(), before);  // construction's view is already the stored one
  // Signing in publishes the one new view counted below; the explicit call after it adds none.
  sign_in("sara", "2468");
  app_->publish_session();
  EXPECT_EQ(f_.observer().sessions().size(), before + 1);
}

TEST_F(StaffSessionTest, StaffRolesOfEnabledCashiersInUserOrder) {
  f_.cashier({"aziz", "Zed", "1111", {"Waiter"}});
  // The last member stores this cashier as disabled. Such a user and an unknown one both give an
  // empty role list, not an error.
  f_.cashier({"off", "Off", "1111", {"Manager"}, false});
  start();
  // The spaces around the user are trimmed before the lookup.
  EXPECT_EQ(*app_->staff_roles("  sara "), (std::vector<std::string>{"Cashier", "Manager"}));
  EXPECT_TRUE(app_->staff_roles("off")->empty());
  EXPECT_TRUE(app_->staff_roles("ghost")->empty());
  const auto all = *app_->all_staff_roles();
  std::vector<std::string> users;
  for (const auto& [u, roles] : all) users.push_back(u);
  EXPECT_EQ(users, (std::vector<std::string>{"aziz", "omar", "sara"}));
  EXPECT_EQ(all.at("omar"), (std::vector<std::string>{"Supervisor"}));
}

TEST_F(StaffSessionTest, TheStatusShowsARegisteredConfiguredTill) {
  start();
  auto s = app_->app_status();
  ASSERT_TRUE(s) << s.error().message;
  // Without a registered device the status still succeeds, with the role falling back to
  // Standalone.
  EXPECT_FALSE(s->device);
  EXPECT_FALSE(s->configured);
  EXPECT_EQ(s->role, types::TillRole::Standalone);
  EXPECT_EQ(s->app_version, "0.11.2");
  EXPECT_TRUE(s->session.locked);

  f_.register_device(kServer);
  ASSERT_TRUE(repo::settings::set_raw(f_.conn(), "setup_workspace",
                                      R"({"url":"https://erp.example.com","name":"Main site"})", f_.clock().now()));
  s = app_->app_status();
  ASSERT_TRUE(s && s->device);
  EXPECT_EQ(s->device->site_name, "Main site");
  // Registration alone does not make the till configured; that follows from a stored profile,
  // added next.
  EXPECT_FALSE(s->profile);
  EXPECT_FALSE(s->configured);
  tavelo_testing::cache_profile(f_.conn(), f_.clock().now());
  s = app_->app_status();
  EXPECT_TRUE(s->profile);
  EXPECT_TRUE(s->configured);
  // A site chosen for another address (even by a trailing slash) is not named.
  ASSERT_TRUE(repo::settings::set_raw(f_.conn(), "setup_workspace", R"(["https://erp.example.com/","Main site"])",
                                      f_.clock().now()));
  EXPECT_EQ(app_->app_status()->device->site_name, std::nullopt);
  ASSERT_TRUE(repo::settings::set_raw(f_.conn(), "setup_workspace", R"(["https://erp.example.com","Array site"])",
                                      f_.clock().now()));
  EXPECT_EQ(app_->app_status()->device->site_name, "Array site");
  ASSERT_TRUE(repo::settings::set_raw(f_.conn(), "setup_workspace", "not json", f_.clock().now()));
  EXPECT_EQ(app_->app_status()->device->site_name, std::nullopt);
  // Without an offline prefix the till is not registered.
  ASSERT_TRUE(f_.conn().execute("UPDATE device_profile SET offline_prefix = NULL, role = 'hub'"));
  s = app_->app_status();
  EXPECT_FALSE(s->device);
  EXPECT_FALSE(s->profile);
  EXPECT_FALSE(s->configured);
  EXPECT_EQ(s->role, types::TillRole::Hub);
}

TEST_F(StaffSessionTest, TheBranchStatusFollowsTheRole) {
  start();
  EXPECT_EQ(*app_->branch_status(), types::BranchStatus{});
  f_.register_device(kServer);
  ASSERT_TRUE(f_.conn().execute(
      "UPDATE device_profile SET role = 'terminal', hub_name = 'Front', hub_address = 'https://10.0.0.2:8456'"));
  auto b = *app_->branch_status();
  ASSERT_TRUE(b.hub);
  EXPECT_EQ(b.hub->name, "Front");
  EXPECT_EQ(b.hub->address, "https://10.0.0.2:8456");
  EXPECT_FALSE(b.service);
  ASSERT_TRUE(f_.conn().execute("UPDATE device_profile SET role = 'hub'"));
  b = *app_->branch_status();
  ASSERT_TRUE(b.service);
  // No hub_config row exists yet, so the port is the default and the fingerprint is empty.
  EXPECT_EQ(b.service->port, hub::admin::kDefaultHubPort);
  EXPECT_EQ(b.service->fingerprint, "");
  const std::string now = clock::iso(f_.clock().now());
  // One second past two minutes, old enough for a terminal to count as offline.
  const std::string old = clock::iso(f_.clock().now() - 121s);
  ASSERT_TRUE(f_.conn().execute(
      "INSERT INTO hub_config (id, port, cert_pem, key_pem, fingerprint, created_at, updated_at) "
      "VALUES (1, 9000, 'c', 'k', 'AB01FF', ?1, ?1)",
      now));
  // t1 was seen now, t2 121 s ago, and t3 now but is revoked. The revoked one counts nowhere, so
  // there are 2 devices with 1 online.
  for (auto [id, seen, revoked] : {std::tuple{"t1", now, 0}, std::tuple{"t2", old, 0}, std::tuple{"t3", now, 1}})
    ASSERT_TRUE(f_.conn().execute(
        "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, last_seen_at, revoked, "
        "paired_at, updated_at) VALUES (?1, ?1, 's', 'h', ?1, ?2, ?3, ?2, ?2)",
        id, seen, revoked));
  b = *app_->branch_status();
  EXPECT_EQ(b.service->port, 9000);
  // The stored AB01FF is shown in pairs joined by colons.
  EXPECT_EQ(b.service->fingerprint, "AB:01:FF");
  EXPECT_EQ(b.service->devices, 2u);
  EXPECT_EQ(b.service->devices_online, 1u);
  // A stored hub configuration alone does not make the service count as listening.
  EXPECT_FALSE(b.service->listening);
}

// Hears the published views and lets the test wait for one.
class WaitingObserver final : public sync::SyncObserver {
 public:
  void on_status(const sync::SyncStatus&) const override {}
  void on_branch(const types::BranchStatus&) const override {}
  void on_session(const types::SessionView& view) const override {
    std::lock_guard lock(mu_);
    last_ = view;
    cv_.notify_all();
  }
  bool wait_locked() const {
    std::unique_lock lock(mu_);
    // The predicate looks at the stored view, so one published before the wait began is not
    // missed. After 10 s without a locked view the result is false and the test fails instead of
    // hanging.
    return cv_.wait_for(lock, 10s, [&] { return last_ && last_->locked; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::optional<types::SessionView> last_;
};

TEST(SessionLoop, ChecksTheIdleLockUntilStopped) {
  StaffFixture f;
  f.cashier({"sara", "Sara", "2468", {}});
  set_auto_lock(f, 1);
  auto observer = std::make_shared<WaitingObserver>();
  Deps deps = f.deps();
  // Replaces the fixture's observer, and has to happen before deps is moved into the app.
  deps.observer = observer;
  auto app = PosApp::from_connection(f.connect(), f.info(), std::move(deps));
  ASSERT_TRUE(app);
  ASSERT_TRUE((*app)->unlock("sara", "2468"));
  f.clock().advance(61s);
  // With a period of one hour, the timer can't cause the check within the 10 s wait; the wake-up
  // has to.
  std::jthread loop([&](std::stop_token stop) { (*app)->run_session_loop(stop, 1h); });
  (*app)->wake_session_loop();
  EXPECT_TRUE(observer->wait_locked());
  // The user is cleared before the view is published, so once the locked view has arrived this
  // read is settled.
  EXPECT_EQ((*app)->session_snapshot().second, std::nullopt);
  loop.request_stop();
  // The join returns only if the stop request ends the loop's hour-long wait.
  loop.join();
}

}  // namespace
}  // namespace pos_core::app
