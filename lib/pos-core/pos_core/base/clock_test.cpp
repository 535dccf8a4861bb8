/*
 * Pins the clock's text forms, zone lookups and elapsed-time arithmetic to fixed instants, so
 * those results do not depend on when the tests run. A fake clock supplies the wall time, the
 * machine offset and the boot reading where a test has to control them. The cases on the real
 * system clock check relations between readings instead of fixed values. The last of them works in
 * nested child processes, because it changes the time namespace, and reports through a text that
 * is empty on success.
 */
#include "pos_core/base/clock.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tavelo_testing/child_process.hpp"
#include "tavelo_testing/fake_clock.hpp"

namespace pos_core::clock {
namespace {

using namespace std::chrono;
using tavelo_testing::at;
using tavelo_testing::FakeClock;

// The sum is held in 64-bit nanoseconds since 1970, so the date must lie between late 1677 and
// April 2262. `ns` counts from the start of the second: 5'000'000 is 5 ms.
Instant make(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns) {
  auto day = date::sys_days{date::year{y} / mo / d};
  return Instant{day.time_since_epoch()} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

NaiveDateTime naive(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns = 0) {
  auto day = date::local_days{date::year{y} / mo / d};
  return NaiveDateTime{day.time_since_epoch()} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

TEST(ClockIso, TruncatesToMillisecondsWithFixedWidth) {
  // Rounding would give .124 here, and in the 1999 case below it would carry into the year 2000.
  EXPECT_EQ(iso(make(2026, 1, 5, 7, 8, 9, 123'999'000)), "2026-01-05T07:08:09.123Z");
  EXPECT_EQ(iso(make(2026, 1, 5, 7, 8, 9, 0)), "2026-01-05T07:08:09.000Z");
  EXPECT_EQ(iso(make(1999, 12, 31, 23, 59, 59, 999'999'999)), "1999-12-31T23:59:59.999Z");
  struct Case {
    Instant at;
    const char* text;
  };
  // The 1969 case is 1 ms before the epoch: cutting its seconds toward zero would land in 1970, so
  // they must be floored. In the 2262 case, .854 is the last whole millisecond an Instant can
  // hold.
  const Case cases[] = {
      {make(1970, 1, 1, 0, 0, 0, 0), "1970-01-01T00:00:00.000Z"},
      {make(1969, 12, 31, 23, 59, 59, 999'000'000), "1969-12-31T23:59:59.999Z"},
      {make(2000, 2, 29, 12, 30, 45, 10'000'000), "2000-02-29T12:30:45.010Z"},
      {make(2262, 4, 11, 23, 47, 16, 854'000'000), "2262-04-11T23:47:16.854Z"},  // near the last instant
      {make(1678, 1, 1, 9, 0, 0, 0), "1678-01-01T09:00:00.000Z"},
      {make(2026, 10, 10, 10, 10, 10, 100'000'000), "2026-10-10T10:10:10.100Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(iso(c.at), c.text);
}

TEST(ClockIso, ParsesBackExactlyItsOwnForm) {
  // The round trip is exact only because this instant has whole milliseconds; `iso` drops anything
  // finer.
  auto t = make(2026, 3, 1, 0, 0, 1, 5'000'000);
  EXPECT_EQ(parse_iso(iso(t)), t);
  // In turn: no Z, a space for the T, a day February 2026 lacks, two millisecond digits, two years
  // outside the range of an Instant, and no text.
  for (std::string_view bad : {"2026-03-01T00:00:01.005", "2026-03-01 00:00:01.005Z", "2026-02-30T00:00:01.005Z",
                               "2026-03-01T00:00:01.05Z", "1012-05-01T09:30:00.000Z", "9999-12-31T23:59:59.999Z", ""})
    EXPECT_EQ(parse_iso(bad), std::nullopt) << bad;
}

TEST(ClockServerTime, ReadsTheServerForms) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<NaiveDateTime> want;
  };
  // An offset is subtracted to reach UTC: 07:08:09+03:00 becomes 04:08:09, and 23:30-01:00 moves
  // to 00:30 the next day. Fraction digits past the ninth are dropped.
  const Case cases[] = {
      {"2026-01-05 07:08:09", naive(2026, 1, 5, 7, 8, 9)},
      {"2026-01-05 07:08:09.5", naive(2026, 1, 5, 7, 8, 9, 500'000'000)},
      {"  2026-01-05T07:08:09  ", naive(2026, 1, 5, 7, 8, 9)},
      {"2026-01-05T07:08:09.123456789123", naive(2026, 1, 5, 7, 8, 9, 123'456'789)},
      {"2026-01-05T07:08:09+03:00", naive(2026, 1, 5, 4, 8, 9)},
      {"2026-01-05T07:08:09.25Z", naive(2026, 1, 5, 7, 8, 9, 250'000'000)},
      {"2026-01-05T23:30:00-01:00", naive(2026, 1, 6, 0, 30, 0)},
      {"05/01/2026", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"2026-01-05T07:08", std::nullopt},
      {"2026-13-05 07:08:09", std::nullopt},
      {"2026-01-05 07:08:09.", std::nullopt},
      // Years nanoseconds since 1970 cannot hold are no time (they overflowed).
      {"1012-05-01T09:30:00+03:00", std::nullopt},
      {"2262-05-01 00:00:00", std::nullopt},
      {"1678-01-01 00:00:00", naive(1678, 1, 1, 0, 0, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_server_time(c.text), c.want) << c.text.value_or("<none>");
}

TEST(ClockZone, FindsExactNamesOnly) {
  auto z = parse_zone("  Asia/Riyadh ");
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->name, "Asia/Riyadh");
  EXPECT_EQ(parse_zone("asia/riyadh"), std::nullopt);
  EXPECT_EQ(parse_zone("UTC+3"), std::nullopt);
  EXPECT_EQ(parse_zone(""), std::nullopt);
  // Some systems keep a file of this name beside their zone files, but it is no IANA name.
  EXPECT_EQ(parse_zone("localtime"), std::nullopt);
  EXPECT_TRUE(parse_zone("UTC").has_value());
}

TEST(ClockLocal, ZoneOffsetAndMachineOffset) {
  FakeClock c(at("2026-01-05T07:08:09.000Z"));
  auto riyadh = parse_zone("Asia/Riyadh");
  auto l = c.local_now(riyadh);
  EXPECT_EQ(l.offset, hours{3});
  EXPECT_EQ(l.local, naive(2026, 1, 5, 10, 8, 9));

  c.set_offset(seconds{-3600});
  // One hour west of UTC, 00:30 falls on the previous day, so the date must move along with the
  // time.
  auto m = c.local_at(at("2026-01-05T00:30:00.000Z"), std::nullopt);
  EXPECT_EQ(m.offset, seconds{-3600});
  EXPECT_EQ(m.local, naive(2026, 1, 4, 23, 30, 0));
}

TEST(ClockLocal, SystemClockNoZoneEqualsMachineZone) {
  SystemClock sys;
  auto own = parse_zone(date::current_zone()->name());
  ASSERT_TRUE(own.has_value());
  // Both conversions use this one instant, so a tick or an offset change between the calls cannot
  // make them differ.
  auto t = sys.now();
  EXPECT_EQ(sys.local_at(t, std::nullopt), sys.local_at(t, own));
}

TEST(ClockLocal, DaylightSavingFollowsTheZone) {
  auto berlin = parse_zone("Europe/Berlin");
  ASSERT_TRUE(berlin.has_value());
  EXPECT_EQ(zone_local(at("2026-01-15T12:00:00.000Z"), *berlin).offset, hours{1});
  EXPECT_EQ(zone_local(at("2026-07-15T12:00:00.000Z"), *berlin).offset, hours{2});
}

TEST(ClockMoment, SinceUsesBootClockAcrossWallChanges) {
  Instant t0 = at("2026-01-05T10:00:00.000Z");
  Moment now{2000, t0};
  EXPECT_EQ(now.since(t0 - hours{5}, 5000), 2000);  // restarted since
  Moment later{7000, t0};
  // 7000 - 5000 = 2000, although the wall clock went back an hour.
  EXPECT_EQ(later.since(t0 + hours{1}, 5000), 2000);  // wall clock ignored
  Moment no_boot{std::nullopt, t0};
  EXPECT_EQ(no_boot.since(t0 + hours{1}, std::nullopt), 0);  // wall set back
  // An earlier boot reading alone is not enough: without a current one the wall difference counts,
  // and 1500.7 ms is cut to 1500.
  EXPECT_EQ(no_boot.since(t0 - milliseconds{1500} - microseconds{700}, 5000), 1500);
}

TEST(ClockMoment, BootMillisSaturates) {
  EXPECT_EQ(boot_millis({12, 345'678'901}), 12'345);
  // A tenth of the maximum times 1000 is far beyond 64 bits, so the result must stop at the
  // maximum.
  EXPECT_EQ(boot_millis({std::numeric_limits<std::int64_t>::max() / 10, 0}), std::numeric_limits<std::int64_t>::max());
}

TEST(ClockMoment, MomentOfReadsBothClocks) {
  FakeClock c(at("2026-01-05T10:00:00.000Z"));
  c.set_boot(BootElapsed{42, 7'000'000});
  auto m = moment_of(c);
  EXPECT_EQ(m.wall, at("2026-01-05T10:00:00.000Z"));
  EXPECT_EQ(m.boot_ms, 42'007);
  c.set_boot(std::nullopt);
  EXPECT_EQ(moment_of(c).boot_ms, std::nullopt);
}

TEST(ClockSystem, BootClockReads) {
  SystemClock sys;
  auto b = sys.boot_elapsed();
  ASSERT_TRUE(b.has_value());
  EXPECT_GE(b->seconds, 0);
  EXPECT_LT(b->nanoseconds, 1'000'000'000);
}

std::int64_t nanoseconds_of(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Inside a time namespace whose boot-time clock runs a day ahead, the boot
// clock must still read CLOCK_MONOTONIC: a reading lies between two
// monotonic readings taken around it.
TEST(ClockSystem, BootClockIsTheMonotonicClock) {
  // Leaving the time namespace in a child keeps the test process and the tests after it
  // unaffected.
  auto outcome = tavelo_testing::run_in_child([]() -> std::string {
    if (unshare(CLONE_NEWTIME) != 0) {
      int e = errno;
      // EPERM (no privilege) and EINVAL (flag unknown to the kernel) mean the machine cannot run
      // this check; any other error lacks the prefix and fails the test.
      return (e == EPERM || e == EINVAL ? "skip: " : "") + std::string("no time namespace: ") + std::strerror(e);
    }
    {
      // The kernel accepts offsets only until the first process enters the namespace, so this must
      // come before the inner child starts. The flush forces the write, so that a refusal shows in
      // the stream state.
      std::ofstream offsets("/proc/self/timens_offsets");
      offsets << "boottime 86400 0\n";
      offsets.flush();
      if (!offsets) return "could not set the namespace's clock offsets";
    }
    // Only children enter the new namespace.
    return tavelo_testing::run_in_child([]() -> std::string {
      const std::int64_t half_a_day = 43'200'000'000'000;
      // Confirms the day's shift first; without it the two clocks could be too close for the check
      // below to tell them apart.
      if (nanoseconds_of(CLOCK_BOOTTIME) - nanoseconds_of(CLOCK_MONOTONIC) < half_a_day)
        return "offset not in force";
      std::int64_t before = nanoseconds_of(CLOCK_MONOTONIC);
      auto b = SystemClock().boot_elapsed();
      std::int64_t after = nanoseconds_of(CLOCK_MONOTONIC);
      if (!b) return "no reading";
      std::int64_t read = b->seconds * 1'000'000'000 + b->nanoseconds;
      // CLOCK_MONOTONIC never runs backwards, so its reading must fall within these bounds, while
      // a CLOCK_BOOTTIME reading would lie about a day above `after`.
      if (read < before || read > after)
        return "reading " + std::to_string(read) + " outside [" + std::to_string(before) + ", " +
               std::to_string(after) + "]";
      return {};
    });
  });
  if (outcome.starts_with("skip: ")) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome, "");
}

}  // namespace
}  // namespace pos_core::clock
