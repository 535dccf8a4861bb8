/*
 * Writes instants as UTC text and reads date-times from text, either with a zone into an instant
 * or without one as a yes or no. Both readers move one Cursor over the text from left to right and
 * fill a Fields; the text must be used up and the values pass calendar_ok before they count. Only
 * then may to_instant turn them into nanoseconds, as it checks nothing itself.
 */
#include "restaurant_core/engine/times.hpp"

#include <chrono>
#include <cstdint>

#include <date/date.h>
#include <fmt/format.h>

namespace restaurant_core::engine {

namespace {

using pos_core::clock::Instant;

// Numbers as read, not yet checked: a month of 13 can stand here until calendar_ok.
struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t nanos = 0;
};

// Each reading step moves on when it matches and returns false when it does not. It holds only a
// view, so the text must outlive it.
class Cursor {
 public:
  explicit Cursor(std::string_view t) : t_(t) {}
  bool digits(int n, int& out) {
    // The position never passes the end, so this subtraction cannot wrap.
    if (t_.size() - i_ < static_cast<std::size_t>(n)) return false;
    int v = 0;
    for (int k = 0; k < n; ++k) {
      char c = t_[i_ + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    i_ += n;
    out = v;
    return true;
  }
  bool lit(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool one_of(std::string_view set, char* got = nullptr) {
    if (i_ < t_.size() && set.find(t_[i_]) != std::string_view::npos) {
      if (got) *got = t_[i_];
      ++i_;
      return true;
    }
    return false;
  }
  // "." and one or more digits; nanoseconds from the first nine.
  bool fraction(std::int64_t& nanos) {
    if (!lit('.')) return false;
    std::size_t start = i_;
    std::int64_t v = 0;
    int used = 0;
    // Digits after the ninth are read but dropped, not rounded, so a longer fraction does not stop
    // the rest from being read.
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') {
      if (used < 9) {
        v = v * 10 + (t_[i_] - '0');
        ++used;
      }
      ++i_;
    }
    if (i_ == start) return false;
    // Fills up to nine places: ".5" becomes 500000000 nanoseconds.
    for (; used < 9; ++used) v *= 10;
    nanos = v;
    return true;
  }
  // Lets a caller tell a missing fraction, which is fine, from a bad one such as a dot without
  // digits.
  bool at_fraction() const { return i_ < t_.size() && t_[i_] == '.'; }
  bool done() const { return i_ == t_.size(); }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
};

bool calendar_ok(const Fields& f) {
  // A second of 60 is refused, so leap seconds do not read. The values come from plain digits and
  // cannot be negative.
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return false;
  // An instant is nanoseconds since 1970 in 64 bits, which reach from 1677
  // to 2262: a year outside whole years of that cannot be one.
  if (f.year < 1678 || f.year > 2261) return false;
  date::year_month_day ymd{date::year{f.year}, date::month{static_cast<unsigned>(f.month)},
                           date::day{static_cast<unsigned>(f.day)}};
  // Catches month 0 or 13 and days the month does not have, such as 30 February.
  return ymd.ok();
}

// "YYYY-MM-DD" + one of `seps` + "HH:MM"; seconds required or optional.
bool date_and_minutes(Cursor& c, std::string_view seps, Fields& f) {
  return c.digits(4, f.year) && c.lit('-') && c.digits(2, f.month) && c.lit('-') && c.digits(2, f.day) &&
         c.one_of(seps) && c.digits(2, f.hour) && c.lit(':') && c.digits(2, f.minute);
}

Instant to_instant(const Fields& f) {
  date::year_month_day ymd{date::year{f.year}, date::month{static_cast<unsigned>(f.month)},
                           date::day{static_cast<unsigned>(f.day)}};
  auto day = date::sys_days{ymd};
  return Instant{std::chrono::time_point_cast<std::chrono::nanoseconds>(day).time_since_epoch() +
                 std::chrono::hours{f.hour} + std::chrono::minutes{f.minute} + std::chrono::seconds{f.second} +
                 std::chrono::nanoseconds{f.nanos}};
}

}  // namespace

std::string utc_text(Instant at) {
  // Rounding down, not towards zero, keeps the time of day positive before 1970: one nanosecond
  // before the epoch is 23:59:59.999999999 on 1969-12-31.
  auto day = std::chrono::floor<date::days>(at);
  date::year_month_day ymd{date::sys_days{day}};
  auto in_day = at - day;
  auto h = std::chrono::duration_cast<std::chrono::hours>(in_day);
  auto m = std::chrono::duration_cast<std::chrono::minutes>(in_day - h);
  auto s = std::chrono::duration_cast<std::chrono::seconds>(in_day - h - m);
  std::int64_t ns = (in_day - h - m - s).count();
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), h.count(),
                                m.count(), s.count());
  // Uses the shortest of 0, 3, 6 or 9 places that loses nothing: half a second is .500, 1500
  // microseconds are .001500.
  if (ns != 0) {
    if (ns % 1'000'000 == 0)
      out += fmt::format(".{:03}", ns / 1'000'000);
    else if (ns % 1'000 == 0)
      out += fmt::format(".{:06}", ns / 1'000);
    else
      out += fmt::format(".{:09}", ns);
  }
  out += 'Z';
  return out;
}

std::optional<Instant> read_rfc3339(std::string_view text) {
  Cursor c{text};
  Fields f;
  if (!date_and_minutes(c, "Tt", f) || !c.lit(':') || !c.digits(2, f.second)) return std::nullopt;
  if (c.at_fraction() && !c.fraction(f.nanos)) return std::nullopt;
  std::chrono::seconds offset{0};
  char sign = 0;
  if (c.one_of("Zz")) {
  } else if (c.one_of("+-", &sign)) {
    int oh = 0, om = 0;
    if (!c.digits(2, oh) || !c.lit(':') || !c.digits(2, om) || oh > 23 || om > 59) return std::nullopt;
    // The offset is how far local time is ahead of UTC, hence the subtraction at the end:
    // 13:30+04:00 is 09:30Z.
    offset = std::chrono::seconds{(oh * 3600 + om * 60) * (sign == '-' ? -1 : 1)};
  } else {
    return std::nullopt;
  }
  if (!c.done() || !calendar_ok(f)) return std::nullopt;
  // An offset moves the instant by less than a day, which the years let through by calendar_ok
  // leave room for.
  return to_instant(f) - offset;
}

// Stricter and looser than read_rfc3339: the T must be a capital, but seconds may be left out, and
// a fraction is only read after seconds. A trailing Z or offset leaves text over and gives false.
bool reads_zoneless(std::string_view text) {
  Cursor c{text};
  Fields f;
  if (!date_and_minutes(c, "T", f)) return false;
  if (c.lit(':')) {
    if (!c.digits(2, f.second)) return false;
    if (c.at_fraction() && !c.fraction(f.nanos)) return false;
  }
  return c.done() && calendar_ok(f);
}

}  // namespace restaurant_core::engine
