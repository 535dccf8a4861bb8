/*
 * Counts failed PIN attempts and turns them into timed lockouts, per key in a table named by
 * KeyedTable and once for the whole device in a single row. A failure call loads the row, changes
 * it in memory using the Moment passed in, and writes it back; a lock query does the same unless
 * no lock is set. A lock keeps both a wall-clock end and a remaining time tied to the boot clock,
 * and the boot clock is preferred when its readings are present. Load and store are separate
 * statements, and no transaction is opened here.
 */
#include "pos_core/repo/pin_attempt.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

#include <fmt/format.h>

namespace pos_core::repo::pin_attempt {

namespace {

using std::chrono::milliseconds;

// This is 24 hours in milliseconds: a gap this long between two failures wipes the earlier lockout
// history.
constexpr std::int64_t kFreshAfterMs = 86'400'000;
constexpr std::uint32_t kFailuresPerLockout = 5;
// Counters stop at this value instead of wrapping to 0, which would restart the lockout steps.
constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

std::uint32_t clamp_count(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, kMaxCount));
}

std::optional<Instant> read_time(const db::Statement& st, int col) {
  auto t = st.opt_text(col);
  if (!t) return std::nullopt;
  return parse(*t);
}

std::optional<std::string> time_text(const std::optional<Instant>& t) {
  if (!t) return std::nullopt;
  return clock::iso(*t);
}

// Writes out only on success and checks the length first, so parse can call it on text that is too
// short.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

// Accepts a date and time with T, t or a space between them, an optional fraction and a required
// zone: without Z or an offset the result is empty.
std::optional<Instant> parse(std::string_view s) {
  int y, mo, d, h, mi, sec;
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
    return std::nullopt;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    int scale = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the ninth are read but dropped. A shorter fraction is padded below: .123 gives
      // 123, and six more zeros make it 123000000 ns.
      if (scale < 9) {
        nanos = nanos * 10 + (s[i] - '0');
        ++scale;
      }
      ++i;
    }
    if (i == start) return std::nullopt;
    for (; scale < 9; ++scale) nanos *= 10;
  }
  if (i >= s.size()) return std::nullopt;
  int offset_min = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om))
      return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset_min = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  date::year_month_day ymd{date::year(y), date::month(static_cast<unsigned>(mo)), date::day(static_cast<unsigned>(d))};
  // Second 60 is allowed and rolls over in the addition below: 23:59:60 becomes 00:00:00 of the
  // next day.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  // The offset is subtracted to reach UTC: 07:08 at +05:30 becomes 01:38.
  auto t = date::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(sec) +
           std::chrono::nanoseconds(nanos) - std::chrono::minutes(offset_min);
  return Instant(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()));
}

std::int64_t lockout_seconds(std::uint32_t lockouts) {
  // Lockouts 1 to 5 give 60, 120, 240, 480 and 900 seconds, the last cut from 960; 0 counts as 1.
  // The limit of 16 on the exponent keeps the shift in range for huge counts.
  std::uint32_t exp = std::min<std::uint32_t>(lockouts == 0 ? 0 : lockouts - 1, 16);
  return std::min<std::int64_t>(60LL << exp, 900);
}

void Lock::start(std::int64_t secs, const Moment& now) {
  lockout_secs = secs;
  locked_until = now.wall + std::chrono::seconds(secs);
  lock_left_ms = secs * 1000;
  boot_anchor_ms = now.boot_ms;
}

// Returns whether the lock still runs and the milliseconds left. It also moves the lock forward to
// now, so the caller has to store the row afterwards.
std::pair<bool, std::int64_t> Lock::left(const Moment& now) {
  std::int64_t left_ms;
  if (lock_left_ms && boot_anchor_ms && now.boot_ms) {
    left_ms = *lock_left_ms - now.since(now.wall, boot_anchor_ms);
  } else if (!locked_until) {
    return {false, 0};
  } else {
    // Without the boot clock the wall clock decides, capped by the last known remainder: with
    // 60000 ms left and the clock set back an hour, the difference is 3660000 ms but the result
    // stays 60000.
    std::int64_t cap = lock_left_ms ? *lock_left_ms : std::max<std::int64_t>(lockout_secs, 1) * 1000;
    std::int64_t by_wall =
        std::chrono::duration_cast<milliseconds>(*locked_until - now.wall).count();
    left_ms = std::min(by_wall, cap);
  }
  if (left_ms <= 0) {
    lock_left_ms.reset();
    boot_anchor_ms.reset();
    locked_until.reset();
    lockout_secs = 0;
    return {false, 0};
  }
  // Remainder and anchor must move together: 60000 ms at boot 1000, asked at 11000, becomes 50000
  // at 11000. With the old anchor the same 10 seconds would be taken off twice.
  lock_left_ms = left_ms;
  boot_anchor_ms = now.boot_ms;
  locked_until = now.wall + milliseconds(left_ms);
  return {true, left_ms};
}

// Table and column names cannot be bound as SQL parameters, so they are formatted in from
// KeyedTable and must be fixed program text; the key is bound.
Result<std::optional<AttemptRow>> load(db::Connection& conn, const KeyedTable& table, std::string_view key) {
  auto st = TRY(conn.prepare(fmt::format(
      "SELECT failures, lockouts, locked_until, lockout_secs, last_failure_at, lock_left_ms, boot_anchor_ms, "
      "failure_boot_ms FROM {} WHERE {} = ?1",
      table.table, table.key_column)));
  TRY(st.bind(1, key));
  if (!TRY(st.step())) return std::optional<AttemptRow>{};
  AttemptRow r;
  r.failures = clamp_count(st.int64(0));
  r.lockouts = clamp_count(st.int64(1));
  r.lock.locked_until = read_time(st, 2);
  r.lock.lockout_secs = std::max<std::int64_t>(st.int64(3), 0);
  r.last_failure_at = read_time(st, 4);
  r.lock.lock_left_ms = st.opt_int64(5);
  r.lock.boot_anchor_ms = st.opt_int64(6);
  r.failure_boot_ms = st.opt_int64(7);
  return std::optional<AttemptRow>(r);
}

// Inserts or overwrites the one row of the key; ON CONFLICT needs a unique key column. A missing
// failure time is written as now, never as NULL.
Result<void> store(db::Connection& conn, const KeyedTable& table, std::string_view key, const AttemptRow& row,
                   const Moment& now) {
  auto sql = fmt::format(
      "INSERT INTO {0} ({1}, failures, lockouts, locked_until, lockout_secs, last_failure_at, lock_left_ms, "
      "boot_anchor_ms, failure_boot_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
      "ON CONFLICT({1}) DO UPDATE SET failures = excluded.failures, lockouts = excluded.lockouts, "
      "locked_until = excluded.locked_until, lockout_secs = excluded.lockout_secs, "
      "last_failure_at = excluded.last_failure_at, lock_left_ms = excluded.lock_left_ms, "
      "boot_anchor_ms = excluded.boot_anchor_ms, failure_boot_ms = excluded.failure_boot_ms",
      table.table, table.key_column);
  TRY(conn.execute(sql, key, static_cast<std::int64_t>(row.failures), static_cast<std::int64_t>(row.lockouts),
                   time_text(row.lock.locked_until), row.lock.lockout_secs,
                   clock::iso(row.last_failure_at.value_or(now.wall)), row.lock.lock_left_ms,
                   row.lock.boot_anchor_ms, row.failure_boot_ms));
  return {};
}

namespace {
bool lock_idle(const Lock& l) {
  return l.lockout_secs == 0 && !l.locked_until && !l.lock_left_ms && !l.boot_anchor_ms;
}
// Rounds up, so a lock with 1 ms left reports 1 second and not 0, and 1001 ms reports 2.
std::int64_t whole_seconds_up(std::int64_t ms) { return (ms + 999) / 1000; }
}  // namespace

Result<std::optional<std::int64_t>> keyed_locked_for(db::Connection& conn, const KeyedTable& table,
                                                     std::string_view key, const Moment& now) {
  auto row = TRY(load(conn, table, key));
  if (!row || lock_idle(row->lock)) return std::optional<std::int64_t>{};
  auto [locked, left] = row->lock.left(now);
  // Stored even when the lock has just ended, so that the cleared fields reach the table. The
  // lockouts count stays, which makes the next lockout within the day a step longer, up to the
  // cap.
  TRY(store(conn, table, key, *row, now));
  if (!locked) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(whole_seconds_up(left));
}

// Five failures, each less than a day after the one before, give a lockout of 60 seconds and set
// failures back to 0; five more give 120. Whether a lock is still running is not asked here but in
// keyed_locked_for.
Result<FailureOutcome> keyed_failure(db::Connection& conn, const KeyedTable& table, std::string_view key,
                                     const Moment& now) {
  auto loaded = TRY(load(conn, table, key));
  AttemptRow row = loaded.value_or(AttemptRow{});
  bool fresh = !loaded || !row.last_failure_at ||
               now.since(*row.last_failure_at, row.failure_boot_ms) >= kFreshAfterMs;
  if (fresh) {
    row.failures = 1;
    row.lockouts = 0;
    row.lock = Lock{};
  } else if (row.failures < kMaxCount) {
    ++row.failures;
  }
  row.last_failure_at = now.wall;
  row.failure_boot_ms = now.boot_ms;
  FailureOutcome outcome;
  if (row.failures >= kFailuresPerLockout) {
    row.failures = 0;
    if (row.lockouts < kMaxCount) ++row.lockouts;
    std::int64_t secs = lockout_seconds(row.lockouts);
    row.lock.start(secs, now);
    outcome = FailureOutcome{true, secs, row.lockouts};
  }
  TRY(store(conn, table, key, row, now));
  return outcome;
}

// Deletes the row together with its lockouts, so the user's next failure starts again at 1. The
// device guard is left alone.
Result<void> clear(db::Connection& conn, std::string_view user) {
  TRY(conn.execute("DELETE FROM pin_attempt WHERE user = ?1", user));
  return {};
}

Result<GuardRow> load_device(db::Connection& conn) {
  auto st = TRY(conn.prepare(
      "SELECT failures, window_at, window_boot_ms, lockouts, locked_until, lockout_secs, lock_left_ms, "
      "boot_anchor_ms, last_failure_at, failure_boot_ms FROM pin_device_guard WHERE id = 1"));
  GuardRow g;
  // Before the first store there is no row, and the default values stand in for it.
  if (!TRY(st.step())) return g;
  g.failures = clamp_count(st.int64(0));
  g.window_at = read_time(st, 1);
  g.window_boot_ms = st.opt_int64(2);
  g.lockouts = clamp_count(st.int64(3));
  g.lock.locked_until = read_time(st, 4);
  g.lock.lockout_secs = std::max<std::int64_t>(st.int64(5), 0);
  g.lock.lock_left_ms = st.opt_int64(6);
  g.lock.boot_anchor_ms = st.opt_int64(7);
  g.last_failure_at = read_time(st, 8);
  g.failure_boot_ms = st.opt_int64(9);
  return g;
}

Result<void> store_device(db::Connection& conn, const GuardRow& g) {
  TRY(conn.execute(
      "INSERT INTO pin_device_guard (id, failures, window_at, window_boot_ms, lockouts, locked_until, "
      "lockout_secs, lock_left_ms, boot_anchor_ms, last_failure_at, failure_boot_ms) "
      "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
      "ON CONFLICT(id) DO UPDATE SET failures = excluded.failures, window_at = excluded.window_at, "
      "window_boot_ms = excluded.window_boot_ms, lockouts = excluded.lockouts, "
      "locked_until = excluded.locked_until, lockout_secs = excluded.lockout_secs, "
      "lock_left_ms = excluded.lock_left_ms, boot_anchor_ms = excluded.boot_anchor_ms, "
      "last_failure_at = excluded.last_failure_at, failure_boot_ms = excluded.failure_boot_ms",
      static_cast<std::int64_t>(g.failures), time_text(g.window_at), g.window_boot_ms,
      static_cast<std::int64_t>(g.lockouts), time_text(g.lock.locked_until), g.lock.lockout_secs,
      g.lock.lock_left_ms, g.lock.boot_anchor_ms, time_text(g.last_failure_at), g.failure_boot_ms));
  return {};
}

Result<std::optional<std::int64_t>> device_locked_for(db::Connection& conn, const Moment& now) {
  GuardRow g = TRY(load_device(conn));
  if (lock_idle(g.lock)) return std::optional<std::int64_t>{};
  auto [locked, left] = g.lock.left(now);
  TRY(store_device(conn, g));
  if (!locked) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(whole_seconds_up(left));
}

// Failures count inside a window that starts at the first one and does not slide. With a 10 minute
// window and limit 3, failures at 0, 4 and 9 minutes lock the device; at 0, 4 and 11 the third
// opens a new window with count 1.
Result<FailureOutcome> device_failure(db::Connection& conn, std::chrono::nanoseconds window, std::uint32_t limit,
                                      const Moment& now) {
  GuardRow g = TRY(load_device(conn));
  // Only the lockouts are forgotten after a day; unlike in keyed_failure, a lock in place is left
  // as it is.
  if (!g.last_failure_at || now.since(*g.last_failure_at, g.failure_boot_ms) >= kFreshAfterMs) g.lockouts = 0;
  const std::int64_t window_ms = std::chrono::duration_cast<milliseconds>(window).count();
  if (g.window_at && now.since(*g.window_at, g.window_boot_ms) < window_ms) {
    if (g.failures < kMaxCount) ++g.failures;
  } else {
    g.window_at = now.wall;
    g.window_boot_ms = now.boot_ms;
    g.failures = 1;
  }
  g.last_failure_at = now.wall;
  g.failure_boot_ms = now.boot_ms;
  FailureOutcome outcome;
  if (g.failures >= limit) {
    g.failures = 0;
    // Dropping the window makes the first failure after a lockout open a new one instead of
    // joining the old.
    g.window_at.reset();
    g.window_boot_ms.reset();
    if (g.lockouts < kMaxCount) ++g.lockouts;
    const std::int64_t secs = lockout_seconds(g.lockouts);
    g.lock.start(secs, now);
    outcome = FailureOutcome{true, secs, g.lockouts};
  }
  TRY(store_device(conn, g));
  return outcome;
}

}  // namespace pos_core::repo::pin_attempt
