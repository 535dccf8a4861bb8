/*
 * Pins the plain rules of the business day with hand-built values: how dates and amounts are
 * written and read, which opening reasons pass, how a mode of payment is dropped, what name a till
 * shows, when a setting is on and when a shift is behind. The tests share no state and use no
 * database or clock, so they can run in any order. Refusals are compared as whole errors, so a
 * changed code or message text fails here as well.
 */
#include "restaurant_core/service/day/day_close.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::service::day_close {
namespace {

namespace json = pos_core::json;
using pos_core::types::ShiftAmount;
using pos_core::types::ShiftView;

TEST(DayClose, DatesAreShownDayFirst) {
  EXPECT_EQ(shown_date("2025-03-07"), "07-03-2025");
  EXPECT_EQ(shown_date("soon"), "soon");
  // Month and day without their leading zero do not match the pattern, so the text comes back
  // untouched instead of half turned round.
  EXPECT_EQ(shown_date("2025-3-7"), "2025-3-7");
  EXPECT_EQ(day_already_open("Counter 1", "2025-03-08"), "Day already opened for Counter 1 on 08-03-2025");
  EXPECT_EQ(earlier_day_still_open("Counter 1", "2025-03-07"),
            "The day of 07-03-2025 is still open on Counter 1: close it in Day Close first");
  // A till without a name leaves two spaces where the name would stand.
  EXPECT_EQ(day_already_open("", "2025-03-08"), "Day already opened for  on 08-03-2025");
}

TEST(DayClose, AmountsTypedByStaff) {
  auto twelve = dec(" 12.50 ", "Opening cash");
  ASSERT_TRUE(twelve);
  // The trailing zero survives the reading: 12.50 is not shortened to 12.5.
  EXPECT_EQ(twelve->to_string(), "12.50");
  for (std::string_view bad : {"12,5", "", "abc", "1e3"}) {
    auto r = dec(bad, "Opening cash");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), RestError(ErrorCode::Validation, "Opening cash: not an amount")) << bad;
  }
}

TEST(DayClose, TheReasonOfAnOpening) {
  struct Case {
    std::optional<std::string> reason;
    std::optional<std::string> cleaned;
  };
  // An empty `cleaned` means a refusal. The length is taken after the spaces are joined: "  ab  "
  // is six characters as typed but two once cleaned, so it is refused.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"  ab  ", std::nullopt},
      {"abc", "abc"},
      {"float  short \t by\n  fifty", "float short by fifty"},
      {std::string(140, 'x'), std::string(140, 'x')},
      {std::string(141, 'x'), std::nullopt},
      // Characters, not bytes: three Arabic letters are six bytes.
      {"\u0639\u062F\u062F", "\u0639\u062F\u062F"},
  };
  for (const auto& c : cases) {
    auto r = open_reason(c.reason);
    if (c.cleaned) {
      ASSERT_TRUE(r) << c.reason.value_or("(none)");
      EXPECT_EQ(*r, *c.cleaned);
    } else {
      ASSERT_FALSE(r) << c.reason.value_or("(none)");
      EXPECT_EQ(r.error(), RestError(ErrorCode::Validation, std::string(kReasonLength)));
    }
  }
}

TEST(DayClose, WithoutAModeOfPayment) {
  ShiftView s;
  // Cash stands twice so that a version dropping just the first match would fail.
  s.expected = {{"Cash", "1"}, {"Card", "2"}, {"Cash", "3"}};
  s.counted = std::vector<ShiftAmount>{{"Card", "2"}, {"Cash", "1"}};
  EXPECT_EQ(without_mode(s, std::nullopt), s);
  const ShiftView out = without_mode(s, "Cash");
  EXPECT_EQ(out.expected, (std::vector<ShiftAmount>{{"Card", "2"}}));
  EXPECT_EQ(out.counted, (std::vector<ShiftAmount>{{"Card", "2"}}));
  // A list that was not set stays unset; it does not turn into an empty list.
  EXPECT_EQ(out.difference, std::nullopt);
  EXPECT_EQ(without_mode(s, "cash").expected.size(), 3u);
}

TEST(DayClose, TheTillsName) {
  pos_core::repo::device::DeviceRow device;
  EXPECT_EQ(counter_name(std::nullopt), "");
  EXPECT_EQ(counter_name(device), "");
  device.device_short = "T2";
  EXPECT_EQ(counter_name(device), "T2");
  device.device_name = "  ";
  EXPECT_EQ(counter_name(device), "T2");
  device.device_name = " Counter 1 ";
  EXPECT_EQ(counter_name(device), " Counter 1 ");

}

TEST(DayClose, ASettingIsOnAsTheErpSendsItsCheckFields) {
  // JSON that is not an object reads as off instead of failing, and so does the non-empty text
  // "0".
  for (std::string_view text : {R"({"day_open_required":0})", R"({"day_open_required":"0"})",
                                R"({"day_open_required":false})", "{}", "null", "[true]",
                                R"({"day_open_required":null})"}) {
    auto v = json::parse(text);
    ASSERT_TRUE(v);
    EXPECT_FALSE(flag_on(*v, "day_open_required")) << text;
  }
  // The number 1 and the texts "1" and "true" count as on, as the JSON value true does.
  for (std::string_view text : {R"({"day_open_required":true})", R"({"day_open_required":1})",
                                R"({"day_open_required":"1"})", R"({"day_open_required":"true"})"}) {
    auto v = json::parse(text);
    ASSERT_TRUE(v);
    EXPECT_TRUE(flag_on(*v, "day_open_required")) << text;
  }
}

TEST(DayClose, BehindMeansAnEarlierBusinessDate) {
  DayOf day;
  day.business_date = "2025-03-08";
  EXPECT_FALSE(day.behind());
  day.shift_business_date = "2025-03-07";
  EXPECT_TRUE(day.behind());
  day.shift_business_date = "2025-03-08";
  EXPECT_FALSE(day.behind());
  // A later date is not behind either, so the rule is an ordering and not a mere inequality.
  day.shift_business_date = "2025-03-09";
  EXPECT_FALSE(day.behind());
}

TEST(DayClose, TheStatusKeepsItsKeysInOrder) {
  DayOpenStatus status;
  status.business_date = "2025-03-08";
  status.business_day_start = "06:00";
  status.cash_mode = "Cash";
  status.counter_name = "Counter 1";
  // The whole text is compared, so key names, their order and the nulls of unset values are all
  // fixed here.
  EXPECT_EQ(json::to_string(json::to_value(status)),
            R"({"required":false,"shift":null,"businessDate":"2025-03-08","businessDayStart":"06:00",)"
            R"("shiftBusinessDate":null,"cashMode":"Cash","lastClosed":null,"lastCountedCash":null,)"
            R"("behind":false,"continued":false,"counterName":"Counter 1","closedToday":false})");
}

}  // namespace
}  // namespace restaurant_core::service::day_close
