/*
 * Checks how long the worker sleeps and which checks a cycle passes before it calls the server.
 * The NextWait tests run no cycle: they set the phase, the outbox rows and the not-before time by
 * hand and ask next_wait for the result. The RunCycle tests start from a fixture whose fake server
 * answers everything, spoil one condition and look at the phase and the calls made. The clock
 * moves only when a test advances it, so durations can be compared exactly.
 */
#include "pos_core/sync/worker.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pos_core/repo/settings.hpp"
#include "tavelo_testing/sync_fixture.hpp"

namespace pos_core::sync {
namespace {

using namespace std::chrono_literals;
using erp::ErpError;
using tavelo_testing::SyncFixture;
using types::SyncPhase;

// A failed ASSERT leaves this helper but not the calling test, which is marked as failed and goes
// on. The doubled braces are literal ones for fmt, and the last {} takes the seconds.
void set_interval(SyncFixture& f, int seconds) {
  ASSERT_TRUE(repo::settings::set_raw(
      f.conn(), repo::settings::kAppSettingsKey,
      fmt::format(R"({{"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":{}}})", seconds),
      f.clock().now()));
}

TEST(NextWait, TheIntervalTheNextRetryAndTheNotBeforeTime) {
  struct Case {
    const char* what;
    int interval;
    SyncPhase phase;
    std::optional<std::chrono::milliseconds> retry_in;  // a retry due this far from now
    std::optional<std::chrono::seconds> not_before_in;
    std::chrono::nanoseconds want;
  };
  // Interval 0 is raised to 1 s. A retry in 12.5 s beats the interval of 60 s, one in 500 ms is
  // lifted to the least wait, and one in 600 s loses to the interval. After Backoff the outbox is
  // not asked, so the same 500 ms leave 60 s. A not-before time only lengthens the wait: 200 s
  // ahead wins over 60 s, and 20 s past counts as 0.
  const std::vector<Case> cases = {
      {"interval 0", 0, SyncPhase::Idle, {}, {}, 1s},
      {"interval 60", 60, SyncPhase::Idle, {}, {}, 60s},
      {"a retry sooner", 60, SyncPhase::Idle, 12'500ms, {}, 12'500ms},
      {"a retry in half a second", 60, SyncPhase::Idle, 500ms, {}, 1s},
      {"an overdue retry: still due after the cycle", 60, SyncPhase::Idle, -5'000ms, {}, kBacklogWait},
      {"a retry later than the interval", 60, SyncPhase::Idle, 600'000ms, {}, 60s},
      {"a retry after a failed cycle", 60, SyncPhase::Backoff, 500ms, {}, 60s},
      {"a not-before time ahead", 60, SyncPhase::Backoff, {}, 200s, 200s},
      {"a not-before time past", 60, SyncPhase::Idle, {}, -20s, 60s},
  };
  for (const auto& c : cases) {
    SyncFixture f;
    f.start();
    set_interval(f, c.interval);
    f.app().set_phase(c.phase);
    if (c.retry_in) {
      // A queued event has no attempt time of its own, so the row is turned into a retry with the
      // time this case needs.
      const auto id = f.queue(1)[0];
      ASSERT_TRUE(f.conn().execute("UPDATE sync_outbox SET state = 'retry', next_attempt_at = ?1 WHERE event_id = ?2",
                                   clock::iso(f.clock().now() + *c.retry_in), id));
    }
    if (c.not_before_in) f.app().sync().set_not_before(f.clock().now() + *c.not_before_in);
    EXPECT_EQ(next_wait(f.ctx()), c.want) << c.what;
  }
}

// A backlog larger than one push run: events never tried have no time of
// their own, and they used to leave the full interval between runs (2,000
// events took a minute); now the next run starts after the least wait of
// a second. Events held
// behind an earlier change of their document do not count as due.
TEST(NextWait, EventsStillDueStartTheNextCycleAfterTheLeastWait) {
  SyncFixture f;
  f.start();
  set_interval(f, 60);
  f.app().set_phase(SyncPhase::Idle);
  f.queue(2);
  EXPECT_EQ(next_wait(f.ctx()), kBacklogWait) << "never tried: due now";
  // The two events are still due; the phase alone makes the difference.
  f.app().stop(SyncPhase::Backoff, "server error (500): x");
  EXPECT_EQ(next_wait(f.ctx()), 60s) << "after a failed cycle, the interval";

  SyncFixture g;
  g.start();
  set_interval(g, 60);
  g.app().set_phase(SyncPhase::Idle);
  const auto first = g.insert_raw("Customer", "C-1");
  const auto second = g.insert_raw("Customer", "C-1");
  ASSERT_TRUE(g.conn().execute("UPDATE sync_outbox SET state = 'retry', next_attempt_at = ?1 WHERE event_id = ?2",
                               clock::iso(g.clock().now() + 20s), first));
  // This one is 5 s overdue, and would give the least wait of 1 s if it counted; the result of 20
  // s comes from the first event.
  ASSERT_TRUE(g.conn().execute("UPDATE sync_outbox SET state = 'retry', next_attempt_at = ?1 WHERE event_id = ?2",
                               clock::iso(g.clock().now() - 5s), second));
  EXPECT_EQ(next_wait(g.ctx()), 20s) << "the second waits for the first of its document";
}

// A server certificate the till does not trust needs a person: the till
// tries again less often (a wake-up still ends the wait).
TEST(NextWait, AnUntrustedCertificateIsTriedLessOften) {
  SyncFixture f;
  f.start();
  // 30 s is below the certificate's 300 s, so the longer wait must come from that rule.
  set_interval(f, 30);
  f.app().on_transport_error(ErpError::untrusted("SSL certificate problem: unable to get local issuer certificate"));
  EXPECT_EQ(f.app().sync().snapshot().phase, SyncPhase::NeedsAttention);
  EXPECT_EQ(next_wait(f.ctx()), std::chrono::nanoseconds(kUntrustedCertificateWait));
  // The new error replaces the certificate's, and the longer wait goes with it.
  f.app().on_transport_error(ErpError::unreachable("Failed to connect"));
  EXPECT_EQ(next_wait(f.ctx()), 30s) << "an outage is tried at the interval";
}

TEST(NextWait, SettingsThatCannotBeReadGiveThirtySeconds) {
  SyncFixture f;
  f.start();
  // An interval other than 30 s first shows that the settings are read, so the 30 s further down
  // can only be the fallback.
  set_interval(f, 45);
  EXPECT_EQ(next_wait(f.ctx()), 45s);
  // With the table renamed the query fails, which is different from finding no settings.
  ASSERT_TRUE(f.conn().exec("ALTER TABLE settings RENAME TO settings_away"));
  EXPECT_EQ(next_wait(f.ctx()), 30s);
}

class RunCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.start();
    f_.answer_everything();
  }
  SyncFixture f_;
};

TEST_F(RunCycle, ATillThatIsNotSetUpIsIdle) {
  // Starts from Backoff, so that Idle below must have been set by the cycle.
  f_.app().stop(SyncPhase::Backoff, "old");
  // Without its prefix the registration is incomplete; the device row itself still loads.
  ASSERT_TRUE(f_.conn().execute("UPDATE device_profile SET offline_prefix = NULL"));
  run_cycle(f_.ctx());
  EXPECT_EQ(f_.app().sync().snapshot().phase, SyncPhase::Idle);
  EXPECT_TRUE(f_.erp().calls().empty());
  ASSERT_TRUE(f_.conn().execute("UPDATE device_profile SET offline_prefix = 'T01-'"));
  f_.app().set_transport(nullptr);
  run_cycle(f_.ctx());
  EXPECT_TRUE(f_.erp().calls().empty());
}

TEST_F(RunCycle, ANotBeforeTimeAheadHoldsTheCycleBack) {
  f_.app().sync().set_not_before(f_.clock().now() + 200s);
  run_cycle(f_.ctx());
  EXPECT_EQ(f_.app().sync().snapshot().phase, SyncPhase::Backoff);
  EXPECT_TRUE(f_.erp().calls().empty());
  // Lands exactly on the not-before time, which already lets the cycle through.
  f_.clock().advance(200s);
  run_cycle(f_.ctx());
  EXPECT_EQ(f_.app().sync().not_before(), std::nullopt) << "a passed time is cleared";
  EXPECT_EQ(f_.app().sync().snapshot().phase, SyncPhase::Idle);
}

TEST_F(RunCycle, ALeaseHeldElsewhereSkipsTheCycle) {
  // The other owner's lease has 60 s left, so it has not run out and cannot be taken over.
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_lease SET owner = 'till-other', lease_until = ?1",
                                clock::iso(f_.clock().now() + 60s)));
  run_cycle(f_.ctx());
  EXPECT_TRUE(f_.erp().calls().empty());
  const auto status = f_.app().sync().snapshot();
  EXPECT_EQ(status.phase, SyncPhase::Backoff) << "never Idle while it waits";
  EXPECT_EQ(status.last_error, kPushLeaseHeld);
}

TEST_F(RunCycle, TheLeaseIsGivenBackAfterTheCycle) {
  run_cycle(f_.ctx());
  EXPECT_EQ(f_.app().sync().snapshot().phase, SyncPhase::Idle);
  EXPECT_EQ(f_.conn().query_text("SELECT owner FROM sync_lease")->value_or("none"), "none");
}

TEST_F(RunCycle, APairedTillLooksForAMovedHub) {
  // A fixture of its own, as the role is set before start() and f_ has already been started by
  // SetUp.
  SyncFixture g;
  g.set_role("terminal");
  g.start();
  g.answer_everything();
  auto hub = std::make_shared<tavelo_testing::FakeHubLink>();
  g.hooks.hub = hub;
  // The scripted failure serves one call; the repeated cycle gets the normal answer and can end
  // Idle.
  g.erp().script("device.get_bootstrap", std::unexpected(ErpError::unreachable("no route to host")));
  hub->set_relocated(true);
  run_cycle(g.ctx());
  EXPECT_EQ(hub->relocations(), 1);
  EXPECT_EQ(g.erp().count("device.get_bootstrap"), 2u) << "the cycle runs once more at once";
  EXPECT_EQ(g.app().sync().snapshot().phase, SyncPhase::Idle);

  // The hub would still report a move, but a server error stops with a phase other than Offline,
  // so relocate() is not called.
  g.erp().script("device.get_bootstrap", std::unexpected(ErpError::server(500, "no")));
  run_cycle(g.ctx());
  EXPECT_EQ(hub->relocations(), 1) << "only an offline stop sends it looking";
}

TEST_F(RunCycle, OneLockedRunMarksItsTimes) {
  f_.queue(2);
  int published = 0;
  f_.hooks.publish_branch = [&] { ++published; };
  // The timeout stops the cycle before the push, so both queued events are still pending in the
  // returned status.
  f_.erp().answer("device.get_bootstrap", std::unexpected(ErpError::timeout()));
  const auto status = sync_cycle(f_.ctx());
  EXPECT_EQ(status.phase, SyncPhase::Offline);
  EXPECT_EQ(status.pending, 2);
  EXPECT_EQ(published, 1);
  const auto times = f_.app().sync().times();
  EXPECT_EQ(times.cycle_started, std::nullopt);
  EXPECT_EQ(times.cycle_ended, f_.clock().now());
  EXPECT_TRUE(f_.app().sync().cycle_lock().try_lock()) << "the lock is released";
  // A try_lock that succeeds holds the lock, so it has to be given back here.
  f_.app().sync().cycle_lock().unlock();
}

}  // namespace
}  // namespace pos_core::sync
