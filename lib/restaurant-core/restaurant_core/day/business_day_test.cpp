/*
 * Tests reading the day start, the cut between two business dates, and the routes into it from
 * instants, time stamps and posting texts. Most cases use a start of 06:00 and sit just before, on
 * or after it, where an error of one step changes the date. A fake clock and profiles holding no
 * more than a time zone keep the results independent of the computer that runs them.
 */
#include "restaurant_core/day/business_day.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/fake_clock.hpp"

namespace restaurant_core::business_day {
namespace {

namespace json = pos_core::json;
using tavelo_testing::at;

// Bad JSON is reported as a failure but yields an empty value, so the remaining rows still run.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The zone is the only profile member these tests set; no value means that the profile names none.
pos_core::repo::profile::Profile profile_in(std::optional<std::string> zone) {
  pos_core::repo::profile::Profile p;
  p.bootstrap.site_timezone = std::move(zone);
  return p;
}

// Turns a date into text but keeps "none" apart, so one comparison covers both outcomes.
std::optional<std::string> text_of(const std::optional<date::year_month_day>& d) {
  if (!d) return std::nullopt;
  return date_text(*d);
}

TEST(BusinessDayStart, ReadsTheSettingOrFallsBackToMidnight) {
  struct Case {
    std::string_view settings;
    std::string_view start;
  };
  // A refused setting and a real midnight look alike, so the rows expecting 00:00 show the
  // fallback, and near twins show where it begins: "6" is read but "6:" is not, and "+7:05" is
  // read but "++6" is not.
  const Case cases[] = {
      {"null", "00:00"},
      {"{}", "00:00"},
      {R"({"business_day_start":""})", "00:00"},
      {R"({"business_day_start":"abc"})", "00:00"},
      {R"({"business_day_start":"24:00"})", "00:00"},
      {R"({"business_day_start":"06:60"})", "00:00"},
      {R"({"business_day_start":"6:"})", "00:00"},
      {R"({"business_day_start":"-1"})", "00:00"},
      {R"({"business_day_start":"+"})", "00:00"},
      {R"({"business_day_start":"++6"})", "00:00"},
      {R"({"business_day_start":"4294967302"})", "00:00"},
      {R"({"business_day_start":6})", "00:00"},
      {R"({"business_day_start":"6"})", "06:00"},
      {R"({"business_day_start":" 05 : 30 "})", "05:30"},
      {R"({"business_day_start":"06:30:45"})", "06:30"},
      {R"({"business_day_start":"+7:05"})", "07:05"},
      {R"({"business_day_start":"23:59"})", "23:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(start_text(start_of(parse(c.settings))), c.start) << c.settings;
}

TEST(BusinessDate, TheDayBeginsExactlyAtTheStart) {
  using namespace std::chrono_literals;
  const DayStart six{6 * 3600};
  const auto day = date::local_days(date::year(2025) / 3 / 8);
  // One millisecond before the start, so the date is still the 7th.
  EXPECT_EQ(date_text(business_date(day + 5h + 59min + 59s + 999ms, six)), "2025-03-07");
  EXPECT_EQ(date_text(business_date(day + 6h, six)), "2025-03-08");
  EXPECT_EQ(date_text(business_date(day, DayStart{})), "2025-03-08");
  // With a start of midnight, business dates equal calendar dates, and a single nanosecond earlier
  // is already the previous day.
  EXPECT_EQ(date_text(business_date(day - 1ns, DayStart{})), "2025-03-07");
}

// The same instants in the site's zone: a zone without daylight saving, one
// whose clocks move in spring and autumn, and a zone on the other side of
// the date line from both.
TEST(BusinessDate, OfAnInstantFollowsTheSiteZone) {
  struct Case {
    std::string_view zone;
    std::string_view instant;
    std::string_view date;
  };
  // The Berlin rows use one UTC time on days either side of a clock change: 04:30Z is 05:30 on 29
  // March, before the start, but 06:30 on 30 March, after it. A fixed offset would get one of them
  // wrong.
  const Case cases[] = {
      {"Asia/Riyadh", "2025-03-08T02:59:00.000Z", "2025-03-07"},  // 05:59 local
      {"Asia/Riyadh", "2025-03-08T03:00:00.000Z", "2025-03-08"},  // 06:00 local
      {"America/New_York", "2025-03-08T03:00:00.000Z", "2025-03-07"},  // 22:00 on the 7th
      {"America/New_York", "2025-03-08T11:00:00.000Z", "2025-03-08"},  // 06:00 EST
      // Berlin moves from +01:00 to +02:00 at 01:00Z on 2025-03-30.
      {"Europe/Berlin", "2025-03-29T04:30:00.000Z", "2025-03-28"},  // 05:30 CET
      {"Europe/Berlin", "2025-03-30T04:30:00.000Z", "2025-03-30"},  // 06:30 CEST
      {"Europe/Berlin", "2025-03-30T03:59:00.000Z", "2025-03-29"},  // 05:59 CEST
      // and back from +02:00 to +01:00 at 01:00Z on 2025-10-26.
      {"Europe/Berlin", "2025-10-25T04:30:00.000Z", "2025-10-25"},  // 06:30 CEST
      {"Europe/Berlin", "2025-10-26T04:30:00.000Z", "2025-10-25"},  // 05:30 CET
      {"Europe/Berlin", "2025-10-26T05:00:00.000Z", "2025-10-26"},  // 06:00 CET
  };
  tavelo_testing::FakeClock clock;
  for (const auto& c : cases)
    EXPECT_EQ(date_text(of_instant(profile_in(std::string(c.zone)), clock, at(c.instant), DayStart{6 * 3600})), c.date)
        << c.zone << " " << c.instant;
}

TEST(BusinessDate, WithoutAKnownZoneTheComputersOwnIsUsed) {
  using namespace std::chrono_literals;
  tavelo_testing::FakeClock clock;
  // The fake computer is five hours behind UTC, which puts the instant before 06:00 and so on the
  // 7th.
  clock.set_offset(std::chrono::seconds(-5h));
  const auto instant = at("2025-03-08T08:00:00.000Z");  // 03:00 at the computer
  // No zone, an unknown name and a blank name must all give the same result.
  for (const auto& zone : {std::optional<std::string>(), std::optional<std::string>("Mars/Base"),
                           std::optional<std::string>("  ")})
    EXPECT_EQ(date_text(of_instant(profile_in(zone), clock, instant, DayStart{6 * 3600})), "2025-03-07")
        << zone.value_or("(none)");
  // In Riyadh the same instant is 11:00, so the 8th shows that the zone was used, not the
  // computer's offset, despite the spaces around its name.
  EXPECT_EQ(date_text(of_instant(profile_in(" Asia/Riyadh "), clock, instant, DayStart{6 * 3600})), "2025-03-08");
}

TEST(BusinessDate, OfATimeStamp) {
  tavelo_testing::FakeClock clock;
  const auto riyadh = profile_in("Asia/Riyadh");
  const DayStart six{6 * 3600};
  EXPECT_EQ(text_of(of_iso(riyadh, clock, "2025-03-08T02:59:00.000Z", six)), "2025-03-07");
  // The offset counts: 06:00 at +03:00 is 03:00Z, which is 06:00 again in Riyadh and so exactly
  // the start.
  EXPECT_EQ(text_of(of_iso(riyadh, clock, " 2025-03-08T06:00:00+03:00 ", six)), "2025-03-08");
  EXPECT_EQ(text_of(of_iso(riyadh, clock, "2025-03-08T05:59:59.999+03:00", six)), "2025-03-07");
  // A time stamp with a space for the "T" and no offset gives none rather than a guess at the
  // zone.
  EXPECT_EQ(of_iso(riyadh, clock, "2025-03-08 06:00:00", six), std::nullopt);
  EXPECT_EQ(of_iso(riyadh, clock, "soon", six), std::nullopt);
}

TEST(BusinessDate, OfAPostingDateAndTime) {
  struct Case {
    std::string_view date;
    std::string_view time;
    std::optional<std::string> business;
  };
  // In the fourth row the 23:00 inside the date text must be ignored: the time text 05:59 decides,
  // giving the 7th. The last rows fail for different reasons: an empty time, no colon, hour 25, a
  // date in the wrong form, and a well-formed date that is not in the calendar.
  const Case cases[] = {
      {"2025-03-08", "05:30:12.345", "2025-03-07"},
      {"2025-03-08", "7:05", "2025-03-08"},
      {"2025-03-08", "06:00:00", "2025-03-08"},
      {" 2025-03-08T23:00:00 ", " 05:59 ", "2025-03-07"},
      {"2025-03-08", "", std::nullopt},
      {"2025-03-08", "6", std::nullopt},
      {"2025-03-08", "25:00", std::nullopt},
      {"8-3-2025", "07:00", std::nullopt},
      {"2025-02-30", "07:00", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_of(of_posting(c.date, c.time, DayStart{6 * 3600})), c.business) << c.date << " " << c.time;
}

}  // namespace
}  // namespace restaurant_core::business_day
