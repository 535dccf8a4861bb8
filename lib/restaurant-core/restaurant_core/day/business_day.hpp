// Business dates: a restaurant trades past midnight, so a shift, an expense
// or a report belongs to the business date that began at the outlet's day
// start ("business_day_start" of the restaurant settings, for example 06:00)
// and runs until that time on the next calendar day.
//
// - `start_of` reads the day start from the restaurant settings and never
//   fails: anything it cannot read is 00:00. The text is trimmed and split at
//   the first ":" into hour and minute (a second ":" and what follows are
//   ignored, the hour alone means minute 0); each part, trimmed, is digits
//   with at most one leading "+", the hour below 24 and the minute below 60.
// - `business_date` of a local date and time is the previous calendar date
//   while the time of day is earlier than the start, the same date from the
//   start on (the start itself included).
// - `of_instant` takes the instant to wall time of the profile's site time
//   zone (the computer's own zone when the profile names none or an unknown
//   one) through the clock; `of_iso` does the same for an RFC 3339 time stamp
//   with an offset (none for any other text); `of_posting` reads a posting
//   date ("%Y-%m-%d" in the first ten bytes of the trimmed text) and time
//   ("%H:%M:%S", a fraction after "." ignored, else "%H:%M"), no zone applied.
// - Dates are written "%Y-%m-%d"; in this form text order is date order.
//
// Pure functions (the time-zone database is read through the clock module);
// safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

#include "pos_core/base/clock.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"

namespace restaurant_core::business_day {

// A time of day in whole minutes, as seconds after midnight (0 to 86340).
struct DayStart {
  std::int32_t seconds = 0;
  bool operator==(const DayStart&) const = default;
};

// The day start of the restaurant settings (any JSON value; null when the
// profile has none).
DayStart start_of(const pos_core::json::Value& settings);
// Two-digit hour, ":", two-digit minute: "06:00".
std::string start_text(DayStart start);

date::year_month_day business_date(pos_core::clock::NaiveDateTime local, DayStart start);
date::year_month_day of_instant(const pos_core::repo::profile::Profile& profile, const pos_core::clock::Clock& clock,
                                pos_core::clock::Instant at, DayStart start);
std::optional<date::year_month_day> of_iso(const pos_core::repo::profile::Profile& profile,
                                           const pos_core::clock::Clock& clock, std::string_view text,
                                           DayStart start);
std::optional<date::year_month_day> of_posting(std::string_view date_text, std::string_view time_text,
                                               DayStart start);

// "%Y-%m-%d".
std::string date_text(date::year_month_day date);
// Exactly "YYYY-MM-DD" naming a calendar date; none otherwise.
std::optional<date::year_month_day> read_date(std::string_view text);

}  // namespace restaurant_core::business_day
