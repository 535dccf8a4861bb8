/*
 * Turns instants, time stamps and posting texts into business dates. Each route ends in
 * `business_date`, the one place where the day start is compared: `of_iso` parses and hands on to
 * `of_instant`, which converts to local time first, while `of_posting` reads its texts as local
 * time already. The small readers at the top return no value for bad text, which `start_of` turns
 * into midnight and the date readers pass on to the caller.
 */
#include "restaurant_core/day/business_day.hpp"

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "pos_core/base/white_space.hpp"
#include "pos_core/repo/pin_attempt.hpp"

namespace restaurant_core::business_day {

namespace json = pos_core::json;
namespace ws = pos_core::white_space;
using pos_core::clock::NaiveDateTime;

namespace {

// Digits with at most one leading "+", as an unsigned 32-bit number.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  // Removes a single sign only, so in "++6" the second one fails the digit test below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is, and
    // 4294967302 is refused rather than wrapping round to 6.
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// One to two digits.
std::optional<int> read_field(std::string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// "%H:%M:%S" (seconds present) or "%H:%M", each field one or two digits.
std::optional<std::chrono::seconds> read_clock_time(std::string_view text, bool with_seconds) {
  int parts[3] = {0, 0, 0};
  const int wanted = with_seconds ? 3 : 2;
  for (int i = 0; i < wanted; ++i) {
    // The last field takes all that is left. Without seconds, "05:30:12" therefore leaves "30:12"
    // as the minute, which `read_field` refuses as too long.
    const std::size_t colon = i + 1 < wanted ? text.find(':') : std::string_view::npos;
    if (i + 1 < wanted && colon == std::string_view::npos) return std::nullopt;
    auto v = read_field(text.substr(0, colon));
    if (!v) return std::nullopt;
    parts[i] = *v;
    text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  }
  // Second 60 is let through as a leap second: 23:59:60 gives 86400 seconds, which `of_posting`
  // adds to the date as midnight of the next day.
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 60) return std::nullopt;
  return std::chrono::seconds(parts[0] * 3600 + parts[1] * 60 + parts[2]);
}

}  // namespace

DayStart start_of(const json::Value& settings) {
  if (!settings.is_object()) return {};
  const json::Value* value = settings.find("business_day_start");
  if (!value || !value->is_string()) return {};
  const std::string_view text = ws::trim(value->as_string());
  const std::size_t colon = text.find(':');
  std::string_view hour = text.substr(0, colon);
  std::string_view minute;
  if (colon != std::string_view::npos) {
    minute = text.substr(colon + 1);
    // Cuts at a second colon; without one, `find` gives npos and the minute stays whole.
    minute = minute.substr(0, minute.find(':'));
  }
  auto h = read_u32(ws::trim(hour));
  // Only a missing colon means minute 0. In "6:" the minute is present but empty, so it fails and
  // the whole setting falls back to 00:00.
  auto m = colon == std::string_view::npos ? std::optional<std::uint32_t>(0) : read_u32(ws::trim(minute));
  if (!h || !m || *h >= 24 || *m >= 60) return {};
  return DayStart{static_cast<std::int32_t>(*h * 3600 + *m * 60)};
}

std::string start_text(DayStart start) {
  return fmt::format("{:02}:{:02}", start.seconds / 3600, (start.seconds / 60) % 60);
}

date::year_month_day business_date(NaiveDateTime local, DayStart start) {
  // `floor` rounds towards the past, also for dates before 1970, so the time of day is never
  // negative.
  const auto day = date::floor<date::days>(local);
  const auto time_of_day = local - day;
  // With a start of 06:00 (21600 seconds), 05:59:59.999 still belongs to the day before and 06:00
  // to the new one.
  if (time_of_day < std::chrono::seconds(start.seconds)) return date::year_month_day(day - date::days(1));
  return date::year_month_day(day);
}

date::year_month_day of_instant(const pos_core::repo::profile::Profile& profile, const pos_core::clock::Clock& clock,
                                pos_core::clock::Instant at, DayStart start) {
  return business_date(clock.local_at(at, profile.time_zone()).local, start);
}

std::optional<date::year_month_day> of_iso(const pos_core::repo::profile::Profile& profile,
                                           const pos_core::clock::Clock& clock, std::string_view text,
                                           DayStart start) {
  auto at = pos_core::repo::pin_attempt::parse(ws::trim(text));
  if (!at) return std::nullopt;
  return of_instant(profile, clock, *at, start);
}

std::optional<date::year_month_day> of_posting(std::string_view date_text, std::string_view time_text,
                                               DayStart start) {
  date_text = ws::trim(date_text);
  // Ten ASCII bytes of a date always end on a character boundary.
  if (date_text.size() < 10) return std::nullopt;
  auto day = read_date(date_text.substr(0, 10));
  if (!day) return std::nullopt;
  time_text = ws::trim(time_text);
  // The fraction is cut off for this attempt only; the second one gets the full text, so "7:05.5"
  // is refused.
  auto time = read_clock_time(time_text.substr(0, time_text.find('.')), true);
  if (!time) time = read_clock_time(time_text, false);
  if (!time) return std::nullopt;
  // For example, 2025-03-08 at 05:30:12 with a start of 06:00 gives 2025-03-07.
  return business_date(NaiveDateTime(date::local_days(*day).time_since_epoch() + *time), start);
}

std::string date_text(date::year_month_day d) {
  // The zero padding keeps the width fixed for four-digit years, which text order relies on.
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

std::optional<date::year_month_day> read_date(std::string_view text) {
  // The length is tested first, which makes the two index reads valid.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int y = 0;
  for (char c : text.substr(0, 4)) {
    if (c < '0' || c > '9') return std::nullopt;
    y = y * 10 + (c - '0');
  }
  auto m = read_field(text.substr(5, 2));
  auto d = read_field(text.substr(8, 2));
  if (!m || !d) return std::nullopt;
  date::year_month_day ymd{date::year(y), date::month(static_cast<unsigned>(*m)), date::day(static_cast<unsigned>(*d))};
  // The field reader allows any two digits; this rejects month 13 or 30 February.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

}  // namespace restaurant_core::business_day
