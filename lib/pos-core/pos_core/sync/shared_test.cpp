/*
 * Exercises the shared sync state by calling it directly, with no sync loop or server running. A
 * RecordingObserver stands in for the application: several tests count the statuses it received to
 * tell a real change from a repeated one, and read snapshot() and the getters for the state left
 * behind. Times are fixed instants handed in as arguments, so expected deadlines can be worked out
 * exactly. The two SyncTime tests cover the free time helpers, which need no SyncShared.
 */
#include "pos_core/sync/shared.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace pos_core::sync {
namespace {

using namespace std::chrono_literals;
using erp::ErpError;
using tavelo_testing::at;
using types::SyncPhase;

// The expected total of four builds up step by step: the first Pushing, stalled set, the stall
// cleared by going offline, and online set. The second Pushing leaves the status equal to what was
// there and adds nothing.
TEST(SyncShared, PublishesOnlyChanges) {
  auto observer = std::make_shared<tavelo_testing::RecordingObserver>();
  SyncShared s(observer);
  EXPECT_TRUE(s.run_id().starts_with("till-"));
  // Five characters of prefix plus the 36 of a UUID in text form, hyphens included.
  EXPECT_EQ(s.run_id().size(), 5u + 36u);
  EXPECT_EQ(s.snapshot(), SyncStatus{});
  s.update([](SyncStatus& st) { st.phase = types::SyncPhase::Pushing; });
  s.update([](SyncStatus& st) { st.phase = types::SyncPhase::Pushing; });
  EXPECT_EQ(observer->statuses().size(), 1u);
  // Phase changes say nothing about the server, so reachability is still unknown here, which
  // differs from a known false.
  EXPECT_EQ(s.online_known(), std::nullopt);
  s.update([](SyncStatus& st) { st.stalled = true; });
  s.set_online(false);
  EXPECT_EQ(s.online_known(), false);
  EXPECT_FALSE(s.snapshot().stalled);
  s.set_online(true);
  EXPECT_TRUE(s.snapshot().online);
  EXPECT_EQ(observer->statuses().size(), 4u);
}

// Seeds both the fields a reset clears and those it keeps, so a reset that wiped the whole status,
// or left the error behind, would fail the one comparison with `want`.
TEST(SyncShared, ForgettingTheServerKeepsTheCountsAndTheRefusedKeyMark) {
  auto observer = std::make_shared<tavelo_testing::RecordingObserver>();
  SyncShared s(observer);
  s.set_online(true);
  s.update([](SyncStatus& st) {
    st.last_synced_at = "2026-01-05T07:00:00.000Z";
    st.last_error = "server unreachable: refused";
    st.pending = 3;
    st.blocked = 1;
    st.auth_required = true;
    st.stalled = true;
    st.phase = types::SyncPhase::Backoff;
  });
  // Taken after the set-up, so the later checks measure the reset alone: one publication for
  // phase, online, error and stall together, not one for each field.
  const auto published = observer->statuses().size();
  s.reset();
  // Starting from a default status makes the cleared fields part of the comparison: Idle, offline,
  // no error, not stalled.
  SyncStatus want;
  want.last_synced_at = "2026-01-05T07:00:00.000Z";
  want.pending = 3;
  want.blocked = 1;
  want.auth_required = true;
  EXPECT_EQ(s.snapshot(), want);
  EXPECT_EQ(s.online_known(), std::nullopt);
  EXPECT_EQ(observer->statuses().size(), published + 1);
  s.reset();  // nothing changed: nothing published
  EXPECT_EQ(observer->statuses().size(), published + 1);
}

TEST(SyncShared, FullJitterStaysWithinTheBase) {
  using std::chrono::milliseconds;
  EXPECT_EQ(full_jitter(milliseconds(0)), milliseconds(0));
  // A negative base has no range to draw from and counts as zero.
  EXPECT_EQ(full_jitter(milliseconds(-5)), milliseconds(0));
  bool reached_base = false;
  // Each draw has four possible results, 0 to 3, so the chance of missing 3 in 1000 draws is
  // (3/4)^1000, practically nil. A range that left out the base would never set reached_base.
  for (int i = 0; i < 1000; ++i) {
    const auto j = full_jitter(milliseconds(3));
    EXPECT_GE(j.count(), 0);
    EXPECT_LE(j.count(), 3);
    reached_base = reached_base || j.count() == 3;
  }
  EXPECT_TRUE(reached_base) << "the base itself is one of the delays";
  for (int i = 0; i < 200; ++i) {
    const auto j = full_jitter(2s);
    EXPECT_GE(j.count(), 0);
    EXPECT_LE(j.count(), 2000);
  }
}

// The four publications are Pushing, Idle, the credential flag set by hand, and the last Idle,
// which leaves the phase as it was but changes the flag.
TEST(SyncShared, SettingAPhase) {
  auto observer = std::make_shared<tavelo_testing::RecordingObserver>();
  SyncShared s(observer);
  s.set_phase(SyncPhase::Pushing);
  s.set_phase(SyncPhase::Pushing);
  EXPECT_EQ(observer->statuses().size(), 1u);
  s.set_phase(SyncPhase::Idle);
  s.update([](SyncStatus& st) { st.auth_required = true; });
  s.set_phase(SyncPhase::Idle);
  ASSERT_EQ(observer->statuses().size(), 4u);
  EXPECT_FALSE(observer->statuses().back().auth_required) << "Idle clears the credential flag, even when Idle";
}

TEST(SyncShared, FailedCallsByKind) {
  // One row per failed call. `online` drives more than one check: a row with false must also lose
  // the stall set beforehand and leave an offline_seen time.
  struct Case {
    const char* what;
    ErpError error;
    SyncPhase phase;
    bool online;
    bool auth_required;
    // True for 403 and false for 401, though both need attention and set auth_required.
    bool refused;
    // A wait counted from `now`, not an instant. 1000 s asked for becomes 300 s, the cap; 20 s
    // stays 20 s; a rate limit without a figure gives 60 s; empty means no not-before time at all.
    std::optional<std::chrono::seconds> not_before;
    std::string last_error;
  };
  const std::vector<Case> cases = {
      {"time-out", ErpError::timeout(), SyncPhase::Offline, false, false, false, {}, "request to server timed out"},
      {"no connection", ErpError::unreachable("Failed to connect"), SyncPhase::Offline, false, false, false, {},
       "server unreachable: Failed to connect"},
      {"401", ErpError::unauthorized(401, "bad key"), SyncPhase::NeedsAttention, true, true, false, {},
       "not authorised (401): bad key"},
      {"403", ErpError::unauthorized(403, "disabled"), SyncPhase::NeedsAttention, true, true, true, {},
       "not authorised (403): disabled"},
      {"429 with 1000 s", ErpError::rate_limited(1000), SyncPhase::Backoff, true, false, false, 300s,
       "server is rate limiting requests"},
      {"429 with 20 s", ErpError::rate_limited(20), SyncPhase::Backoff, true, false, false, 20s,
       "server is rate limiting requests"},
      {"429 without", ErpError::rate_limited(std::nullopt), SyncPhase::Backoff, true, false, false, 60s,
       "server is rate limiting requests"},
      {"500", ErpError::server(500, "boom"), SyncPhase::Backoff, true, false, false, {}, "server error (500): boom"},
      // A 503 with Retry-After 120 used to be tried again after the 30 s interval.
      {"503 with 120 s", ErpError::server(503, "down", 120), SyncPhase::Backoff, true, false, false, 120s,
       "server error (503): down"},
      {"503 with 1000 s", ErpError::server(503, "down", 1000), SyncPhase::Backoff, true, false, false, 300s,
       "server error (503): down"},
      // A wrong pin or an unknown authority used to look like an outage.
      {"a certificate that fails the check",
       ErpError::untrusted("SSL certificate problem: unable to get local issuer certificate"),
       SyncPhase::NeedsAttention, false, false, false, {}, std::string(kUntrustedCertificate)},
      {"re-key", ErpError::rekey_required(), SyncPhase::Backoff, true, false, false, {},
       "this device must exchange its key for a device key"},
  };
  const clock::Instant now = at("2026-01-05T10:00:00.000Z");
  for (const auto& c : cases) {
    // A fresh object for each row keeps the flags and times of one failure out of the next, and
    // stalled starts as true so that clearing it can be seen.
    SyncShared s(std::make_shared<tavelo_testing::RecordingObserver>());
    s.update([](SyncStatus& st) { st.stalled = true; });
    // The capture has to be in place before the call, since the stop line is logged inside it.
    tavelo_testing::LogCapture log(logging::Level::Warn);
    s.on_transport_error(c.error, now);
    const SyncStatus st = s.snapshot();
    EXPECT_EQ(st.phase, c.phase) << c.what;
    EXPECT_EQ(st.online, c.online) << c.what;
    EXPECT_EQ(s.online_known(), c.online) << c.what;
    EXPECT_EQ(st.auth_required, c.auth_required) << c.what;
    EXPECT_EQ(s.refused_credentials().load(), c.refused) << c.what;
    EXPECT_EQ(st.last_error, c.last_error) << c.what;
    EXPECT_EQ(st.stalled, c.online) << c.what << ": only going offline clears the stall";
    if (c.not_before)
      EXPECT_EQ(s.not_before(), now + *c.not_before) << c.what;
    else
      EXPECT_EQ(s.not_before(), std::nullopt) << c.what;
    EXPECT_EQ(s.times().offline_seen.has_value(), !c.online) << c.what;
    EXPECT_EQ(s.silent(), c.error.kind == ErpError::Timeout) << c.what << ": only a time-out is silence";
    const auto lines = log.matching("sync stopped: " + c.last_error);
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_NE(lines[0].find(std::string("phase=") + std::string(types::name(c.phase))), std::string::npos) << lines[0];
  }
}

// Silence lasts from a request that ran out its limit until one reaches the
// server; every spell out of reach counts once, however it began.
TEST(SyncShared, ASilentServerStaysSilentUntilARequestReachesIt) {
  SyncShared s(std::make_shared<tavelo_testing::RecordingObserver>());
  EXPECT_FALSE(s.silent());
  EXPECT_EQ(s.offline_spells(), 0u);
  // The till has not reached the server yet, but going from unknown to offline already counts as a
  // spell.
  s.set_silent();
  EXPECT_TRUE(s.silent());
  EXPECT_EQ(s.online_known(), false);
  EXPECT_FALSE(s.snapshot().online);
  EXPECT_EQ(s.offline_spells(), 1u);
  // Both calls arrive while the till is already offline, so neither starts a new spell.
  s.set_online(false);
  s.set_silent();
  EXPECT_TRUE(s.silent()) << "a refusal after the silence does not end it";
  EXPECT_EQ(s.offline_spells(), 1u) << "still the one spell";
  s.set_online(true);
  EXPECT_FALSE(s.silent());
  // This second spell begins with a refusal, so the count goes to 2 while silent stays false.
  s.set_online(false);
  EXPECT_FALSE(s.silent()) << "a refusal is no silence";
  EXPECT_EQ(s.offline_spells(), 2u);
  // Sets the silence again so that the reset has something to clear.
  s.set_silent();
  s.reset();
  EXPECT_FALSE(s.silent());
}

TEST(SyncShared, TouchingTheContactTakesBackARefusal) {
  SyncShared s(std::make_shared<tavelo_testing::RecordingObserver>());
  EXPECT_EQ(s.last_contact(), std::nullopt);
  // The 403 raises refused_credentials. The first touch reports and clears it, so the second gives
  // false while still moving the contact on by a second.
  s.on_transport_error(ErpError::unauthorized(403, "no"), at("2026-01-05T10:00:00.000Z"));
  EXPECT_TRUE(s.touch_contact(at("2026-01-05T10:00:01.000Z")));
  EXPECT_FALSE(s.touch_contact(at("2026-01-05T10:00:02.000Z")));
  EXPECT_EQ(s.last_contact(), "2026-01-05T10:00:02.000Z");
}

TEST(SyncShared, AResetClearsWhatTheCycleLearnt) {
  auto observer = std::make_shared<tavelo_testing::RecordingObserver>();
  SyncShared s(observer);
  const clock::Instant now = at("2026-01-05T10:00:00.000Z");
  // A rate limit leaves the till online, in back-off, with an error and a not-before time 30 s
  // ahead, so the checks of those values below start from something other than their reset state.
  s.on_transport_error(ErpError::rate_limited(30), now);
  s.caps_refreshed().store(true);
  s.fawtara_unsupported().store(true);
  s.touch_contact(now);
  s.set_last_rekey_attempt(now);
  s.update([](SyncStatus& st) {
    st.last_synced_at = "2026-01-05T09:00:00.000Z";
    st.pending = 3;
    st.auth_required = true;
    st.stalled = true;
  });
  s.update_times([&](SyncTimes& t) { t.started = t.last_success = t.progress = now; });
  s.reset();
  const SyncStatus st = s.snapshot();
  EXPECT_EQ(st.phase, SyncPhase::Idle);
  EXPECT_FALSE(st.online);
  EXPECT_EQ(st.last_error, std::nullopt);
  EXPECT_FALSE(st.stalled);
  EXPECT_EQ(st.last_synced_at, "2026-01-05T09:00:00.000Z");
  EXPECT_EQ(st.pending, 3);
  EXPECT_TRUE(st.auth_required);
  EXPECT_FALSE(s.caps_refreshed().load());
  EXPECT_FALSE(s.fawtara_unsupported().load());
  EXPECT_FALSE(s.went_offline().load());
  EXPECT_EQ(s.online_known(), std::nullopt);
  EXPECT_EQ(s.last_contact(), std::nullopt);
  EXPECT_EQ(s.not_before(), std::nullopt);
  EXPECT_EQ(s.times(), SyncTimes{});
  EXPECT_EQ(s.last_rekey_attempt(), now) << "the re-key throttle outlives a reset";
}

TEST(SyncTime, OlderThan) {
  const clock::Instant now = at("2026-01-05T10:05:00.000Z");
  EXPECT_FALSE(older_than(now, std::nullopt, 300));
  EXPECT_FALSE(older_than(now, at("2026-01-05T10:06:00.000Z"), 300)) << "a time in the future";
  EXPECT_FALSE(older_than(now, at("2026-01-05T10:00:00.000Z"), 300)) << "exactly the limit";
  // Differences of 300.001 s and 300.000000001 s both count as more, so the comparison must keep
  // the fraction: cut to whole seconds, both would be 300 and give false.
  EXPECT_TRUE(older_than(now, at("2026-01-05T09:59:59.999Z"), 300));
  EXPECT_TRUE(older_than(now, now - 300s - 1ns, 300));
}

TEST(SyncTime, AddingATooLongSpanAddsNothing) {
  const clock::Instant now = at("2026-01-05T10:05:00.000Z");
  EXPECT_EQ(add(now, 1500ms), now + 1500ms);
  // In nanoseconds these millisecond counts would overflow 64 bits, so the time must come back
  // unchanged rather than wrapped to some other year.
  EXPECT_EQ(add(now, std::chrono::milliseconds::max()), now);
  EXPECT_EQ(add(now, std::chrono::milliseconds::min()), now);
}

}  // namespace
}  // namespace pos_core::sync

namespace pos_core::sync {
namespace {

// stop() can be handed text that quotes a server's answer, and the status carrying it is copied
// for the observer. A quote of five million characters therefore has to be cut, keeping its start,
// which says what went wrong.
TEST(SyncShared, AStopTextQuotingTheServerIsBounded) {
  auto observer = std::make_shared<tavelo_testing::RecordingObserver>();
  SyncShared s(observer);
  const std::string quoted = "invalid item record: unknown variant `" + std::string(5'000'000, 'x') + "`";
  s.stop(types::SyncPhase::NeedsAttention, quoted);
  const auto last = s.snapshot().last_error;
  ASSERT_TRUE(last);
  // size() counts bytes. The quoted text is ASCII, one byte a character, and the closing ellipsis
  // takes three bytes in UTF-8, hence the 3.
  EXPECT_LE(last->size(), erp::kMaxErrorTextChars + 3);
  EXPECT_TRUE(last->starts_with("invalid item record: unknown variant `xxx"));
  EXPECT_TRUE(last->ends_with("\xE2\x80\xA6"));
  EXPECT_EQ(s.snapshot().phase, types::SyncPhase::NeedsAttention);
}

}  // namespace
}  // namespace pos_core::sync
