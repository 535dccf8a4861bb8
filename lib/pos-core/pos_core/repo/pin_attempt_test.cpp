/*
 * Checks the wrong-PIN counters against a test database: how lock-outs grow and run out, which
 * clock decides, and how a stored row reads back. No test waits for real time; the calls get
 * made-up Moments, a wall time plus an optional boot reading in milliseconds. Some tests drive a
 * Typist, which counts wrong PINs through keyed_failure and moves both clocks, while others store
 * a row by hand and then look at it.
 */
#include "pos_core/repo/pin_attempt.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::pin_attempt {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::TestDb;

// A boot_ms of std::nullopt plays a computer without a boot reading, where the lock-out has to be
// judged by wall times.
Moment at(const char* wall, std::optional<std::int64_t> boot_ms) {
  return Moment{boot_ms, tavelo_testing::at(wall)};
}

// Wrong PINs at one-second steps on both clocks, starting at `start_boot`.
struct Typist {
  // Held by reference, so the TestDb must outlive the Typist; two Typists may share one database.
  TestDb& db;
  KeyedTable table = kUsers;
  std::string key = "cashier@x";
  Instant wall = tavelo_testing::at("2026-12-21T10:00:00.000Z");
  std::int64_t boot = 1'000'000;

  FailureOutcome wrong() {
    auto r = keyed_failure(db.conn(), table, key, now());
    EXPECT_TRUE(r) << r.error().message;
    // The second passes after the PIN is counted, so once a fifth wrong PIN has started a 60 s
    // lock-out, now() already stands one second into it.
    tick(1s);
    return *r;
  }
  Moment now() const { return Moment{boot, wall}; }
  void tick(std::chrono::milliseconds d) {
    wall += d;
    boot += d.count();
  }
};

TEST(PinAttempts, LockoutsGrowThenStayAtTheCap) {
  TestDb db;
  Typist t{db};
  const std::int64_t want[] = {60, 120, 240, 480, 900, 900};
  for (std::size_t round = 0; round < std::size(want); ++round) {
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(t.wrong().locked) << "round " << round;
    auto locked = t.wrong();
    ASSERT_TRUE(locked.locked);
    EXPECT_EQ(locked.lockout_secs, want[round]);
    EXPECT_EQ(locked.lockouts, round + 1);
    // Starting the lock-out also resets the count, which is why the next round again needs five
    // wrong PINs.
    EXPECT_EQ((*load(db.conn(), kUsers, t.key))->failures, 0u);
    // With the second already spent in wrong(), the next PIN comes one second after the lock-out
    // ended, 61 s after it started in the first round.
    t.tick(std::chrono::seconds(want[round]));
  }
}

TEST(PinAttempts, ADayLaterStartsAfresh) {
  TestDb db;
  Typist t{db};
  for (int i = 0; i < 5; ++i) t.wrong();
  t.tick(24h);
  EXPECT_FALSE(t.wrong().locked);
  auto row = **load(db.conn(), kUsers, t.key);
  EXPECT_EQ(row.failures, 1u);
  EXPECT_EQ(row.lockouts, 0u);
  EXPECT_EQ(row.lock, Lock{});
}

TEST(PinAttempts, BootClockDecidesWhileTheWallClockMoves) {
  TestDb db;
  Typist t{db};
  for (int i = 0; i < 5; ++i) t.wrong();  // 60 s lock-out started one second ago
  // Wall clock set forward an hour: still locked for the rest of the minute.
  Moment forward{t.boot, t.wall + 1h};
  EXPECT_EQ(*keyed_locked_for(db.conn(), kUsers, t.key, forward), 59);
  // Wall clock set back an hour: not longer than what is left.
  Moment back{t.boot + 9'000, t.wall - 1h};
  // The look above re-anchored the lock with 59 s left at boot 1,005,000 ms; 9 s of boot time
  // later 50 s remain, whatever the wall clock shows.
  EXPECT_EQ(*keyed_locked_for(db.conn(), kUsers, t.key, back), 50);
}

TEST(PinAttempts, RestartKeepsWhatWasLeft) {
  TestDb db;
  Lock lock;
  lock.lockout_secs = 900;
  lock.lock_left_ms = 600'000;
  lock.boot_anchor_ms = 5'000'000;
  lock.locked_until = tavelo_testing::at("2026-12-21T10:10:00.000Z");
  AttemptRow row{lock, 4'000'000, tavelo_testing::at("2026-12-21T10:00:00.000Z"), 0, 4};
  ASSERT_TRUE(store(db.conn(), kUsers, "m", row, at("2026-12-21T10:00:00.000Z", 5'000'000)));
  // The computer restarted: its boot clock reads 200 s, far below the anchor.
  auto left = keyed_locked_for(db.conn(), kUsers, "m", at("2026-12-21T11:00:00.000Z", 200'000));
  ASSERT_TRUE(left) << left.error().message;
  // The 200 s since the restart come off the stored 600 s. The wall time is 50 minutes past
  // locked_until, yet that does not end the lock-out.
  EXPECT_EQ(*left, 400);
}

TEST(PinAttempts, WithoutBootReadingsTheWallClockCounts) {
  TestDb db;
  AttemptRow row;
  row.lock.locked_until = tavelo_testing::at("2026-12-21T10:00:30.000Z");
  row.lock.lockout_secs = 60;
  row.last_failure_at = tavelo_testing::at("2026-12-21T09:59:30.000Z");
  ASSERT_TRUE(store(db.conn(), kUsers, "u", row, at("2026-12-21T10:00:00.000Z", std::nullopt)));
  EXPECT_EQ(*keyed_locked_for(db.conn(), kUsers, "u", at("2026-12-21T10:00:00.000Z", std::nullopt)), 30);
  // 1.5 s are left here and round up to 2.
  EXPECT_EQ(*keyed_locked_for(db.conn(), kUsers, "u", at("2026-12-21T10:00:28.500Z", std::nullopt)), 2);
  EXPECT_EQ(*keyed_locked_for(db.conn(), kUsers, "u", at("2026-12-21T10:00:31.000Z", std::nullopt)), std::nullopt);
  // The look that found the lock-out over also wrote the cleared lock back.
  auto after = **load(db.conn(), kUsers, "u");
  EXPECT_EQ(after.lock, Lock{});
  EXPECT_EQ(*keyed_locked_for(db.conn(), kUsers, "nobody", at("2026-12-21T10:00:00.000Z", 1)), std::nullopt);
  // Asking about an unknown key adds no row.
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM pin_attempt"), 1);
}

TEST(PinAttempts, RemoteCallersCountApartAndClearForgets) {
  TestDb db;
  Typist local{db};
  Typist remote{db, kRemoteCallers, "terminal:abc"};
  for (int i = 0; i < 3; ++i) remote.wrong();
  local.wrong();
  EXPECT_EQ((*load(db.conn(), kRemoteCallers, "terminal:abc"))->failures, 3u);
  EXPECT_EQ((*load(db.conn(), kUsers, local.key))->failures, 1u);
  ASSERT_TRUE(clear(db.conn(), local.key));
  EXPECT_FALSE(*load(db.conn(), kUsers, local.key));
}

TEST(PinAttempts, UnreadableStoredValuesAreClamped) {
  TestDb db;
  ASSERT_TRUE(db.conn().execute(
      "INSERT INTO pin_attempt (user, failures, lockouts, locked_until, lockout_secs, last_failure_at) "
      "VALUES ('x', -3, 99999999999, 'soon', -5, 'yesterday')"));
  auto row = **load(db.conn(), kUsers, "x");
  EXPECT_EQ(row.failures, 0u);
  EXPECT_EQ(row.lockouts, 4294967295u);
  EXPECT_EQ(row.lock.lockout_secs, 0);
  EXPECT_FALSE(row.lock.locked_until);
  EXPECT_FALSE(row.last_failure_at);
}

TEST(PinAttempts, DeviceGuardRoundTrips) {
  TestDb db;
  EXPECT_EQ(*load_device(db.conn()), GuardRow{});
  GuardRow g;
  g.failures = 2;
  g.window_at = tavelo_testing::at("2026-12-21T10:00:00.000Z");
  g.window_boot_ms = 10;
  g.lockouts = 1;
  g.lock.start(60, at("2026-12-21T10:00:05.000Z", 5'010));
  ASSERT_TRUE(store_device(db.conn(), g));
  // Compared before device_locked_for, because a look re-anchors the stored lock and the row would
  // then differ from g.
  EXPECT_EQ(*load_device(db.conn()), g);
  EXPECT_EQ(*device_locked_for(db.conn(), at("2026-12-21T10:00:06.000Z", 6'010)), 59);
}

TEST(PinAttempts, Rfc3339Parsing) {
  EXPECT_EQ(parse("2026-12-21T10:00:00Z"), tavelo_testing::at("2026-12-21T10:00:00.000Z"));
  EXPECT_EQ(parse("2026-12-21T14:00:00.5+04:00"), tavelo_testing::at("2026-12-21T10:00:00.500Z"));
  EXPECT_FALSE(parse("2026-12-21 10:00:00"));
  EXPECT_FALSE(parse("2026-02-30T10:00:00Z"));
  EXPECT_FALSE(parse("soon"));
}

}  // namespace
}  // namespace pos_core::repo::pin_attempt
