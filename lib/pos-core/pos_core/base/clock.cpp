/*
 * Reads the wall clock, the machine's UTC offset and the monotonic clock, and converts instants to
 * and from text. Instants count nanoseconds since 1970 in UTC; a naive time has the same count
 * without a zone, so moving between them is adding or subtracting an offset. Both time parsers
 * read text through `Cursor` into `Fields`, and `to_naive` then checks the values and does the
 * arithmetic. `Moment` pairs a wall time with a boot time, so that elapsed time can be measured
 * even if the wall clock is changed.
 */
#include "pos_core/base/clock.hpp"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>

namespace pos_core::clock {

namespace {

using std::chrono::days;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

std::string_view trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A small cursor over a time text; every reader consumes only on success.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  bool done() const { return i == s.size(); }
  bool lit(char c) {
    if (i < s.size() && s[i] == c) { ++i; return true; }
    return false;
  }
  bool one_of(std::string_view cs, char* got = nullptr) {
    if (i < s.size() && cs.find(s[i]) != std::string_view::npos) {
      if (got) *got = s[i];
      ++i;
      return true;
    }
    return false;
  }
  // Exactly n ASCII digits.
  bool digits(int n, int& out) {
    // The length is checked before any character is read, and `out` and `i` change only after all
    // n digits have passed.
    if (i + static_cast<std::size_t>(n) > s.size()) return false;
    int v = 0;
    for (int k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    i += n;
    out = v;
    return true;
  }
  // One or more digits of a fraction of a second, kept to nanoseconds.
  bool fraction(std::int64_t& nanos) {
    std::size_t start = i;
    std::int64_t v = 0;
    int kept = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits after the ninth are consumed but dropped, so the fraction is cut, not rounded.
      if (kept < 9) { v = v * 10 + (s[i] - '0'); ++kept; }
      ++i;
    }
    if (i == start) return false;
    // Scales a short fraction up to nanoseconds: ".5" keeps one digit and becomes 500,000,000.
    while (kept < 9) { v *= 10; ++kept; }
    nanos = v;
    return true;
  }
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t nanos = 0;
};

// "YYYY-MM-DD" sep "HH:MM:SS" ["." digits]; `seps` are the allowed separators.
bool read_date_time(Cursor& c, std::string_view seps, bool fraction_optional, Fields& f) {
  if (!c.digits(4, f.year) || !c.lit('-') || !c.digits(2, f.month) || !c.lit('-') || !c.digits(2, f.day)) return false;
  if (!c.one_of(seps)) return false;
  if (!c.digits(2, f.hour) || !c.lit(':') || !c.digits(2, f.minute) || !c.lit(':') || !c.digits(2, f.second)) return false;
  // Once a "." is read at least one digit must follow, so "07:08:09." is refused even where the
  // fraction is optional.
  if (c.lit('.')) {
    if (!c.fraction(f.nanos)) return false;
  } else if (!fraction_optional) {
    return false;
  }
  return true;
}

// The readers check only the shape of the text; here the values are checked. February 30 is
// refused, and so is second 60.
std::optional<NaiveDateTime> to_naive(const Fields& f) {
  date::year_month_day ymd{date::year{f.year}, date::month{static_cast<unsigned>(f.month)},
                           date::day{static_cast<unsigned>(f.day)}};
  if (!ymd.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  // Times are kept in nanoseconds since 1970 in 64 bits, which reach from
  // 1677 to 2262: a year outside whole years of that cannot be one.
  if (f.year < 1678 || f.year > 2261) return std::nullopt;
  // The year has been checked by now, so the sum in nanoseconds cannot overflow.
  auto d = date::local_days{ymd};
  return NaiveDateTime{d.time_since_epoch()} + std::chrono::hours{f.hour} + std::chrono::minutes{f.minute} +
         seconds{f.second} + nanoseconds{f.nanos};
}

}  // namespace

// ---- Clock -----------------------------------------------------------------

LocalDateTime Clock::local_now(const std::optional<Zone>& zone) const { return local_at(now(), zone); }

LocalDateTime Clock::local_at(Instant at, const std::optional<Zone>& zone) const {
  // Without a zone, or with one whose `tz` is null, the machine's own offset applies.
  if (zone && zone->tz) return zone_local(at, *zone);
  seconds off = machine_offset(at);
  return LocalDateTime{NaiveDateTime{at.time_since_epoch()} + off, off};
}

LocalDateTime zone_local(Instant at, const Zone& zone) {
  // The offset is looked up for the instant itself, so it follows daylight saving time. Rounding
  // down, not towards zero, keeps instants before 1970 in their own second.
  auto info = zone.tz->get_info(std::chrono::floor<seconds>(at));
  return LocalDateTime{NaiveDateTime{at.time_since_epoch()} + info.offset, info.offset};
}

Instant SystemClock::now() const {
  return std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
}

seconds SystemClock::machine_offset(Instant at) const {
  time_t t = static_cast<time_t>(std::chrono::floor<seconds>(at).time_since_epoch().count());
  struct tm tm {};
  // If the system cannot convert the time, local time is taken as UTC.
  if (localtime_r(&t, &tm) == nullptr) return seconds{0};
  return seconds{tm.tm_gmtoff};
}

std::optional<BootElapsed> SystemClock::boot_elapsed() const {
  struct timespec ts {};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return std::nullopt;
  if (ts.tv_sec < 0 || ts.tv_nsec < 0 || ts.tv_nsec >= 1'000'000'000) return std::nullopt;
  return BootElapsed{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec)};
}

// ---- Moment ----------------------------------------------------------------

std::int64_t boot_millis(const BootElapsed& b) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  std::int64_t ms_of_ns = b.nanoseconds / 1'000'000;
  // Tested before multiplying, so a huge reading is capped at the maximum instead of overflowing.
  if (b.seconds > (max - ms_of_ns) / 1000) return max;
  return b.seconds * 1000 + ms_of_ns;
}

Moment moment_of(const Clock& clock) {
  Moment m;
  m.wall = clock.now();
  // Without a monotonic reading `boot_ms` stays empty, and `since` then uses the wall times.
  if (auto b = clock.boot_elapsed()) m.boot_ms = boot_millis(*b);
  return m;
}

std::int64_t Moment::since(Instant earlier_wall, std::optional<std::int64_t> earlier_boot_ms) const {
  if (boot_ms && earlier_boot_ms) {
    // A boot count that has not gone down is taken as the same boot, and the difference ignores
    // any change to the wall clock.
    if (*boot_ms >= *earlier_boot_ms) return *boot_ms - *earlier_boot_ms;
    // A lower count means the machine restarted in between. The time since that start is the least
    // that has passed: 50,000 earlier and 8,000 now gives 8,000.
    return *boot_ms;
  }
  auto diff = std::chrono::duration_cast<milliseconds>(wall - earlier_wall).count();
  // A wall clock that was set back gives 0, not a negative time.
  return diff > 0 ? diff : 0;
}

// ---- texts -----------------------------------------------------------------

std::string iso(Instant at) {
  // Rounding down keeps the time of day non-negative before 1970: one nanosecond before it becomes
  // 1969-12-31T23:59:59.999Z.
  auto ms = std::chrono::floor<milliseconds>(at);
  auto day = std::chrono::floor<days>(ms);
  date::year_month_day ymd{date::sys_days{day.time_since_epoch()}};
  auto in_day = ms - day;
  auto h = std::chrono::duration_cast<std::chrono::hours>(in_day);
  auto m = std::chrono::duration_cast<std::chrono::minutes>(in_day - h);
  auto s = std::chrono::duration_cast<seconds>(in_day - h - m);
  auto frac = (in_day - h - m - s).count();
  const int year = static_cast<int>(ymd.year());
  if (year < 0 || year > 9999)
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year, static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()), h.count(), m.count(), s.count(), frac);
  // Four-digit years, the form of every time the till stores, digit by
  // digit into the fixed layout.
  std::string out = "0000-00-00T00:00:00.000Z";
  // Writes `v` backwards from index `end`, with leading zeros: `put(6, 3, 2)` sets out[6] to '3'
  // and out[5] to '0'.
  const auto put = [&](std::size_t end, long long v, int digits) {
    for (int i = 0; i < digits; ++i, v /= 10) out[end - static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
  };
  put(3, year, 4);
  put(6, static_cast<unsigned>(ymd.month()), 2);
  put(9, static_cast<unsigned>(ymd.day()), 2);
  put(12, h.count(), 2);
  put(15, m.count(), 2);
  put(18, s.count(), 2);
  put(22, frac, 3);
  return out;
}

std::optional<Instant> parse_iso(std::string_view text) {
  // Accepts just the 24-character layout that `iso` writes for four-digit years, with no trimming
  // and no other offset than "Z".
  if (text.size() != 24) return std::nullopt;
  Cursor c{text};
  Fields f;
  if (!c.digits(4, f.year) || !c.lit('-') || !c.digits(2, f.month) || !c.lit('-') || !c.digits(2, f.day) ||
      !c.lit('T') || !c.digits(2, f.hour) || !c.lit(':') || !c.digits(2, f.minute) || !c.lit(':') ||
      !c.digits(2, f.second) || !c.lit('.'))
    return std::nullopt;
  int ms = 0;
  if (!c.digits(3, ms) || !c.lit('Z') || !c.done()) return std::nullopt;
  f.nanos = static_cast<std::int64_t>(ms) * 1'000'000;
  auto naive = to_naive(f);
  if (!naive) return std::nullopt;
  return Instant{naive->time_since_epoch()};
}

// The result is in UTC when the text has an offset, and otherwise the time as written. Missing or
// unreadable text gives nothing.
std::optional<NaiveDateTime> parse_server_time(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = trim(*text);

  // RFC 3339 with an offset.
  {
    Cursor c{t};
    Fields f;
    // Text without a zone also reads well here; it finds no offset below and goes on to the
    // zone-less forms.
    if (read_date_time(c, "Tt ", true, f)) {
      char z = 0;
      std::optional<seconds> offset;
      if (c.one_of("Zz")) {
        offset = seconds{0};
      } else if (c.one_of("+-", &z)) {
        int oh = 0, om = 0;
        if (c.digits(2, oh) && c.lit(':') && c.digits(2, om) && oh <= 23 && om <= 59)
          offset = seconds{(oh * 3600 + om * 60) * (z == '-' ? -1 : 1)};
      }
      if (offset && c.done()) {
        // Local time minus its offset is UTC: 09:00:00+02:00 becomes 07:00:00.
        if (auto naive = to_naive(f)) return *naive - *offset;
        return std::nullopt;
      }
    }
  }
  // Zone-less forms, taken as written.
  for (std::string_view sep : {std::string_view(" "), std::string_view("T")}) {
    // Each attempt needs a fresh cursor, because a failed read may have consumed part of the text.
    Cursor c{t};
    Fields f;
    if (read_date_time(c, sep, true, f) && c.done()) return to_naive(f);
  }
  return std::nullopt;
}

std::optional<Zone> parse_zone(std::string_view name) {
  std::string_view n = trim(name);
  // "localtime" is the system's own alias file, not a zone name.
  if (n.empty() || n == "localtime") return std::nullopt;
  // The zone database may throw when it cannot be loaded; the caller then gets no zone, as for an
  // unknown name.
  try {
    const auto& db = date::get_tzdb();
    // With the system's tzdata every zone file is a zone here, links included.
    bool known = std::any_of(db.zones.begin(), db.zones.end(), [&](const auto& z) { return z.name() == n; });
    if (!known) return std::nullopt;
    return Zone{std::string(n), date::locate_zone(n)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace pos_core::clock
