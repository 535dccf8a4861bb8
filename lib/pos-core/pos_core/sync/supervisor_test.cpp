/*
 * Pins down when the sync loop counts as healthy, hung or stalled, and what the watchdog does
 * about it, at three levels. The Health tests feed plain values to the decision functions, the
 * SupervisorTick tests call supervisor_tick by hand on a fixture, and the Loop tests run the
 * worker and supervisor threads of a SyncLoop. Time in the Loop tests moves by hand along two
 * separate paths: f_.clock() sets what the code reads as now, while the fake timer ends a thread's
 * sleep. A test therefore advances the clock first, then elapses the timer, then waits for the
 * thread to sleep again before it checks results.
 */
#include "pos_core/sync/supervisor.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <stdexcept>

#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/sync_fixture.hpp"

namespace pos_core::sync {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::at;
using tavelo_testing::eventually;
using tavelo_testing::FakeLoopTimer;
using tavelo_testing::SyncFixture;

// The times of a tick, each given as seconds before `now` (none: absent).
struct Ago {
  // The case tables fill these by position, so the order matters: {900, 100, 900, {}, {}, {}, 30}
  // is started 900 s ago, last success 100 s ago, a cycle running for 900 s and progress 30 s ago.
  std::optional<int> started, last_success, cycle_started, cycle_ended, restarted, offline_seen, progress;
};

// A negative number of seconds gives a time after `now`, which the watchdog test uses for a clock
// that was set back.
SyncTimes times_at(clock::Instant now, const Ago& a) {
  auto t = [&](std::optional<int> s) -> std::optional<clock::Instant> {
    if (!s) return std::nullopt;
    return now - std::chrono::seconds(*s);
  };
  SyncTimes out;
  out.started = t(a.started);
  out.last_success = t(a.last_success);
  out.cycle_started = t(a.cycle_started);
  out.cycle_ended = t(a.cycle_ended);
  out.restarted = t(a.restarted);
  out.offline_seen = t(a.offline_seen);
  out.progress = t(a.progress);
  return out;
}

TEST(Health, AtATick) {
  const clock::Instant now = at("2026-01-05T12:00:00.000Z");
  struct Case {
    const char* what;
    Ago ago;
    // An absent value means it is not known whether the till is online; the stall rule then treats
    // it like online, as the 301 s case shows.
    std::optional<bool> online;
    bool transport;
    std::int64_t idle_limit;
    SyncHealth want;
    std::optional<int> not_before_in = {};  // seconds from now; negative: passed
  };
  // Most limits are tried on both sides: exactly 600 s of one cycle or 300 s since a success is
  // still Ok, and one second more is not. The other fields keep a second rule from deciding the
  // result. The 600 s cycle has a success 10 s ago because its 700 s since the start would
  // otherwise be a stall, and the idle rows are offline for the same reason. With a server's wait,
  // 600 s without success is still Ok when the wait ended 299 s ago, and Stalled at 301 s.
  const std::vector<Case> cases = {
      {"no transport", {5000, {}, 5000, {}, {}, {}, {}}, true, false, 600, SyncHealth::Ok},
      {"a cycle running 601 s", {700, {}, 601, {}, {}, {}, {}}, true, true, 600, SyncHealth::Hung},
      {"a cycle running 600 s", {700, 10, 600, {}, {}, {}, {}}, true, true, 600, SyncHealth::Ok},
      {"a long cycle with progress", {900, 100, 900, {}, {}, {}, 30}, true, true, 600, SyncHealth::Ok},
      {"no cycle for longer than the idle limit", {900, {}, {}, 801, {}, {}, {}}, false, true, 800, SyncHealth::Hung},
      {"no cycle, within the idle limit", {900, {}, {}, 799, {}, {}, {}}, false, true, 800, SyncHealth::Ok},
      {"online, no success for 301 s", {301, {}, {}, 5, {}, {}, {}}, true, true, 600, SyncHealth::Stalled},
      {"unknown online, no success for 301 s", {301, {}, {}, 5, {}, {}, {}}, std::nullopt, true, 600,
       SyncHealth::Stalled},
      {"known offline is never stalled", {3000, {}, {}, 5, {}, {}, {}}, false, true, 600, SyncHealth::Ok},
      {"a recent offline sighting", {3000, {}, {}, 5, {}, 100, {}}, true, true, 600, SyncHealth::Ok},
      {"a recent success", {3000, 300, {}, 5, {}, {}, {}}, true, true, 600, SyncHealth::Ok},
      // A wait the server asked for is no stall: the limits count from its end.
      {"no success for 301 s, the server's wait ends in 200 s", {301, {}, {}, 5, {}, {}, {}}, true, true, 600,
       SyncHealth::Ok, 200},
      {"no success for 600 s, the server's wait ended 299 s ago", {600, {}, {}, 5, {}, {}, {}}, true, true, 600,
       SyncHealth::Ok, -299},
      {"no success for 700 s, the server's wait ended 301 s ago", {700, {}, {}, 5, {}, {}, {}}, true, true, 600,
       SyncHealth::Stalled, -301},
      {"no cycle for 801 s while the server's wait lasts", {900, {}, {}, 801, {}, {}, {}}, false, true, 800,
       SyncHealth::Ok, 100},
  };
  for (const auto& c : cases) {
    HealthFacts f{now, c.transport, c.online, c.idle_limit, times_at(now, c.ago), std::nullopt};
    // Without a value the fact stays nullopt, so the limits count from the tick's own times; a
    // negative value gives a wait that is already over.
    if (c.not_before_in) f.not_before = now + std::chrono::seconds(*c.not_before_in);
    EXPECT_EQ(health_at(f), c.want) << c.what;
  }
  // The values fit a floor of 600 s and twice the argument above it: 30 would give 60 and stays at
  // 600, while 400 gives 800.
  EXPECT_EQ(idle_limit_for(0), 600);
  EXPECT_EQ(idle_limit_for(30), 600);
  EXPECT_EQ(idle_limit_for(400), 800);
}

// A restart needs bad health and more than 300 s since the last one: 300 s is too early, 301 s is
// enough, and no recorded restart at all allows it. A restart time 60 s in the future holds the
// watchdog back as well.
TEST(Health, TheWatchdogSpacesItsRestarts) {
  const clock::Instant now = at("2026-01-05T12:00:00.000Z");
  auto restarted = [&](int ago) { return times_at(now, Ago{{}, {}, {}, {}, ago, {}, {}}); };
  EXPECT_FALSE(watchdog_restarts(SyncHealth::Ok, {}, now));
  EXPECT_TRUE(watchdog_restarts(SyncHealth::Hung, {}, now));
  EXPECT_FALSE(watchdog_restarts(SyncHealth::Hung, restarted(300), now));
  EXPECT_TRUE(watchdog_restarts(SyncHealth::Stalled, restarted(301), now));
  EXPECT_FALSE(watchdog_restarts(SyncHealth::Stalled, restarted(-60), now)) << "a clock set back";
}

TEST(SupervisorTick, OnlineWithoutSuccessIsStalled) {
  SyncFixture f;
  f.start();
  f.app().sync().set_online(true);
  f.app().sync().update_times([&](SyncTimes& t) {
    t.started = f.clock().now();
    t.cycle_ended = f.clock().now();
  });
  f.clock().advance(301s);
  // The last cycle's end moves along with the clock, so the result rests on the missing success
  // and not on a worker that has gone quiet.
  f.app().sync().update_times([&](SyncTimes& t) { t.cycle_ended = f.clock().now(); });
  EXPECT_EQ(supervisor_tick(f.app()), SyncHealth::Stalled);
  auto st = f.app().sync().snapshot();
  EXPECT_TRUE(st.stalled);
  EXPECT_EQ(st.last_error, "No successful sync for more than 5 minutes");
  // The stall text gives way to a concrete error: the next tick still finds no success but must
  // leave this message in place.
  f.app().stop(types::SyncPhase::Backoff, "server error (500): x");
  supervisor_tick(f.app());
  EXPECT_EQ(f.app().sync().snapshot().last_error, "server error (500): x") << "an error of its own stays";
  // One success is enough for the next tick to take the stalled mark back.
  f.app().sync().update_times([&](SyncTimes& t) { t.last_success = f.clock().now(); });
  EXPECT_EQ(supervisor_tick(f.app()), SyncHealth::Ok);
  EXPECT_FALSE(f.app().sync().snapshot().stalled);
}

TEST(SupervisorTick, OfflineSightingsAndNoTransport) {
  SyncFixture f;
  f.start();
  f.app().sync().set_online(false);
  // With no cycle since a start 5000 s ago the idle limit is long passed, so this is Hung; that
  // rule holds offline too, unlike the stall rule.
  f.app().sync().update_times([&](SyncTimes& t) { t.started = f.clock().now() - 5000s; });
  EXPECT_EQ(supervisor_tick(f.app()), SyncHealth::Hung) << "offline, no cycle for 5000 s";
  EXPECT_FALSE(f.app().sync().snapshot().stalled) << "never stalled while known offline";
  EXPECT_EQ(f.app().sync().times().offline_seen, f.clock().now());
  EXPECT_TRUE(f.app().sync().went_offline().load()) << "not taken while known offline";
  // The went_offline flag is still set from the offline spell, so the first tick after coming back
  // records offline_seen once more and clears the flag. A short outage is thereby counted from its
  // end, and the stall limit does not strike right after it.
  f.app().sync().set_online(true);
  f.clock().advance(10s);
  supervisor_tick(f.app());
  EXPECT_EQ(f.app().sync().times().offline_seen, f.clock().now()) << "the offline spell is taken back once";
  EXPECT_FALSE(f.app().sync().went_offline().load());
  f.app().set_transport(nullptr);
  EXPECT_EQ(supervisor_tick(f.app()), SyncHealth::Ok) << "a till without a transport is always Ok";
}

// A transport whose bootstrap calls wait until the test lets them through.
class GateTransport final : public erp::ErpTransport {
 public:
  // The wrapped transport still gets the calls, so the fixture's fake server goes on counting and
  // answering them.
  explicit GateTransport(std::shared_ptr<const erp::ErpTransport> inner) : inner_(std::move(inner)) {}

  erp::ErpResult<json::Value> call(std::string_view method, const json::Value& params) const override {
    if (method == "device.get_bootstrap") {
      // The lock is held for this block alone; the inner call below runs without it, so the test
      // thread can use the gate meanwhile.
      std::unique_lock lock(mu_);
      ++waiting_;
      // The test thread and the gated call sleep on the same condition variable, so notify_all is
      // used throughout: waking just one could pick the wrong sleeper.
      cv_.notify_all();
      cv_.wait(lock, [&] { return passes_ > 0 || open_; });
      // An open gate uses up no passes; otherwise the count would fall below zero.
      if (!open_) --passes_;
      --waiting_;
    }
    return inner_->call(method, params);
  }
  erp::ErpResult<erp::RawAnswer> get_raw(std::string_view method, const erp::QueryPairs& q) const override {
    return inner_->get_raw(method, q);
  }

  // The 20 s are real time, a bound for a thread that never arrives; the result is then false. The
  // count covers calls inside the gate now, not those that have gone through.
  bool await_waiting(int n) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return waiting_ >= n; });
  }
  // A pass is kept until a call uses it, so it can be given before the worker thread exists.
  void let_one_through() const {
    std::lock_guard lock(mu_);
    ++passes_;
    cv_.notify_all();
  }
  void open() const {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::shared_ptr<const erp::ErpTransport> inner_;
  // The transport's call functions are const, so the gate's state has to be mutable, and so do the
  // lock and condition variable that guard it.
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable int waiting_ = 0;
  mutable int passes_ = 0;
  mutable bool open_ = false;
};

class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.start();
    f_.answer_everything();
  }

  // The worker begins its first cycle without being asked, so hooks, scripted answers and the gate
  // have to be in place before this call.
  std::unique_ptr<SyncLoop> start_loop() {
    SyncLoop::Options o;
    o.timer = timer_;
    return std::make_unique<SyncLoop>(f_.app_handle(), f_.hooks, o);
  }

  SyncFixture f_;
  std::shared_ptr<FakeLoopTimer> timer_ = std::make_shared<FakeLoopTimer>();
};

// The duration of the worker's latest wait (the supervisor's waits are in
// the same list, in whatever order the two threads reached them).
std::chrono::nanoseconds last_worker_wait(const tavelo_testing::FakeLoopTimer& timer) {
  const auto waits = timer.waits();
  for (auto it = waits.rbegin(); it != waits.rend(); ++it)
    if (it->loop == LoopName::Worker) return it->duration;
  // No worker wait yet gives -1 ns, which equals none of the durations the tests expect.
  return std::chrono::nanoseconds(-1);
}

TEST_F(Loop, TheWorkerCyclesAndSleepsUntilWoken) {
  auto gate = std::make_shared<GateTransport>(f_.base().transports().transport());
  f_.app().set_transport(gate);
  // Two passes cover the first two cycles; the third one then stops at the gate, where the test
  // wants it.
  gate->let_one_through();
  gate->let_one_through();
  auto loop = start_loop();
  // The worker sleeps only after a cycle, so its first wait means that the first cycle is over and
  // the counts below are settled.
  ASSERT_TRUE(timer_->await_wait(LoopName::Worker, 1));
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::Idle);
  EXPECT_EQ(f_.erp().count("device.get_bootstrap"), 1u);
  EXPECT_EQ(last_worker_wait(*timer_), std::chrono::nanoseconds(30s)) << "the default interval";
  EXPECT_TRUE(f_.app().sync().times().started.has_value());

  f_.queue(1);  // queuing wakes the worker
  ASSERT_TRUE(timer_->await_wait(LoopName::Worker, 2));
  EXPECT_EQ(f_.erp().count("device.get_bootstrap"), 2u);
  EXPECT_EQ(f_.erp().count("sync.push_batch"), 1u);

  // Two wake-ups while a cycle runs collapse into one more cycle.
  f_.app().sync_now();
  // The third cycle must already be running here; earlier, the next two wake-ups could merge with
  // the one that starts it.
  ASSERT_TRUE(gate->await_waiting(1)) << "the third cycle is in its first call";
  f_.app().sync_now();
  f_.app().sync_now();
  gate->open();
  // The third cycle's wait is number 3 and ends at once on the kept wake-up; the fourth cycle then
  // ends in wait 4. Elapsing that one gives cycle 5, so a wake-up that had not been merged would
  // show as a sixth call.
  ASSERT_TRUE(timer_->await_wait(LoopName::Worker, 4));
  ASSERT_TRUE(timer_->elapse(LoopName::Worker));
  ASSERT_TRUE(timer_->await_wait(LoopName::Worker, 5));
  EXPECT_EQ(f_.erp().count("device.get_bootstrap"), 5u) << "two wake-ups in a row collapse into one";
  EXPECT_EQ(timer_->waits_of(LoopName::Worker), 5u);
  EXPECT_EQ(f_.app().sync().restarts().load(), 0u);
}

TEST_F(Loop, AHungCycleIsRestartedOnceInFiveMinutes) {
  auto gate = std::make_shared<GateTransport>(f_.base().transports().transport());
  f_.app().set_transport(gate);
  tavelo_testing::LogCapture log(logging::Level::Warn);
  auto loop = start_loop();
  ASSERT_TRUE(gate->await_waiting(1));
  ASSERT_TRUE(timer_->await_wait(LoopName::Supervisor, 1));
  // One second over the 600 s limit, while the first cycle is still held in its bootstrap call.
  f_.clock().advance(601s);
  ASSERT_TRUE(timer_->elapse(LoopName::Supervisor));
  // The watchdog cancels the worker, which ends once its call returns.
  ASSERT_TRUE(eventually([&] { return log.contains("sync loop restarted by the watchdog"); }));
  gate->let_one_through();
  // The restart is awaited before the gate is looked at again, so that the waiting call found
  // below is the new worker's and not the old one's.
  ASSERT_TRUE(eventually([&] { return f_.app().sync().restarts().load() == 1; }));
  const auto line = log.matching("sync loop restarted by the watchdog")[0];
  EXPECT_NE(line.find("health=Hung"), std::string::npos) << line;
  EXPECT_EQ(f_.app().sync().times().restarted, f_.clock().now());
  ASSERT_TRUE(gate->await_waiting(1)) << "the new worker is in its first call";

  // Still no success: stalled, but the last restart was 10 s ago.
  ASSERT_TRUE(timer_->await_wait(LoopName::Supervisor, 2));
  // The new cycle is 10 s old and so not hung, but 611 s without a success make a stall; the tick
  // reports it and leaves the worker alone.
  f_.clock().advance(10s);
  ASSERT_TRUE(timer_->elapse(LoopName::Supervisor));
  ASSERT_TRUE(timer_->await_wait(LoopName::Supervisor, 3));
  EXPECT_EQ(loop->last_health(), SyncHealth::Stalled);
  EXPECT_EQ(f_.app().sync().restarts().load(), 1u);
  EXPECT_EQ(f_.app().sync().snapshot().last_error, "No successful sync for more than 5 minutes");
  EXPECT_TRUE(f_.app().sync().snapshot().stalled);

  // 10 s and 291 s make 301 s since the first restart, just past the spacing of 300 s.
  f_.clock().advance(291s);
  ASSERT_TRUE(timer_->elapse(LoopName::Supervisor));
  ASSERT_TRUE(eventually([&] { return log.matching("sync loop restarted by the watchdog").size() == 2; }));
  gate->open();
  ASSERT_TRUE(eventually([&] { return f_.app().sync().restarts().load() == 2; }));
  ASSERT_TRUE(eventually([&] { return f_.app().sync().snapshot().phase == types::SyncPhase::Idle; }));
  EXPECT_FALSE(f_.app().sync().snapshot().stalled) << "a complete cycle clears the stall";
}

TEST_F(Loop, APanickedWorkerIsRestartedAtOnce) {
  // The hook runs on the worker's thread, hence the atomic; declared before the loop, the counter
  // is destroyed after it.
  std::atomic<int> refreshes{0};
  f_.hooks.refresh_session = [&] {
    if (refreshes.fetch_add(1) == 0) throw std::runtime_error("session store broke");
  };
  tavelo_testing::LogCapture log(logging::Level::Error);
  auto loop = start_loop();
  // Neither the clock nor the supervisor's timer is moved here, so this restart does not depend on
  // the 300 s spacing.
  ASSERT_TRUE(eventually([&] { return f_.app().sync().restarts().load() == 1; }));
  ASSERT_TRUE(timer_->await_wait(LoopName::Worker, 1));
  EXPECT_EQ(refreshes.load(), 2);
  EXPECT_TRUE(log.contains("sync loop panicked; restarting it"));
  EXPECT_TRUE(log.contains("panic: sync worker: session store broke"));
}

// A 429 asking for 1000 s: the till waits the 300 s it allows, and the
// watchdog does not take that wait for a stall (it used to restart the
// worker at the 300 s mark, clearing the wait, and the new worker called
// early).
TEST_F(Loop, AWaitTheServerAskedForIsNoStall) {
  f_.erp().script("sync.push_batch", std::unexpected(erp::ErpError::rate_limited(1000)));
  f_.queue(1);
  // The queued event's wake-up is taken here: kept, it would end the worker's
  // wait at once, and on a busy machine its next cycle could start after the
  // clock below had already passed the server's wait.
  (void)f_.app().sync().wake().wait_for(std::chrono::nanoseconds(0), {});
  tavelo_testing::LogCapture log(logging::Level::Warn);
  auto loop = start_loop();
  ASSERT_TRUE(timer_->await_wait(LoopName::Worker, 1));
  const auto asked_at = f_.clock().now();
  EXPECT_EQ(f_.app().sync().not_before(), asked_at + 300s);
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::Backoff);
  EXPECT_EQ(last_worker_wait(*timer_), std::chrono::nanoseconds(300s));
  // The three ticks fall inside the wait, 1 s after its end and 251 s after its end, which is
  // under the stall limit of 300 s. The worker's timer is not elapsed, so no cycle runs in
  // between, and 551 s also stays below the idle limit of 600 s.
  for (const auto step : {200s, 101s, 250s}) {  // 200 s, 301 s, 551 s after the answer
    ASSERT_TRUE(timer_->await_wait(LoopName::Supervisor, timer_->waits_of(LoopName::Supervisor)));
    f_.clock().advance(step);
    const auto ticks = timer_->waits_of(LoopName::Supervisor);
    ASSERT_TRUE(timer_->elapse(LoopName::Supervisor));
    ASSERT_TRUE(timer_->await_wait(LoopName::Supervisor, ticks + 1));
    EXPECT_EQ(loop->last_health(), SyncHealth::Ok) << step.count();
  }
  EXPECT_EQ(f_.app().sync().restarts().load(), 0u);
  EXPECT_FALSE(log.contains("sync loop restarted by the watchdog"));
  EXPECT_FALSE(f_.app().sync().snapshot().stalled);
}

// The server's wait outlives a restart of the worker: the new worker does
// not call before it.
TEST_F(Loop, TheServersWaitOutlivesAWorkerRestart) {
  std::atomic<int> refreshes{0};
  f_.hooks.refresh_session = [&] {
    if (refreshes.fetch_add(1) == 0) {
      // The wait is stored in the shared sync state before the throw, so it does not go down with
      // the worker that set it.
      f_.app().sync().set_not_before(f_.clock().now() + 100s);
      throw std::runtime_error("session store broke");
    }
  };
  auto loop = start_loop();
  ASSERT_TRUE(eventually([&] { return f_.app().sync().restarts().load() == 1; }));
  ASSERT_TRUE(timer_->await_wait(LoopName::Worker, 1));
  EXPECT_EQ(f_.app().sync().not_before(), f_.clock().now() + 100s);
  // The one call is the first worker's, made before its hook threw; the new worker is turned back
  // by run_cycle before it reaches the server.
  EXPECT_EQ(f_.erp().count("device.get_bootstrap"), 1u) << "no call before the server's time";
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::Backoff);
  EXPECT_EQ(last_worker_wait(*timer_), std::chrono::nanoseconds(100s));
}

}  // namespace
}  // namespace pos_core::sync
