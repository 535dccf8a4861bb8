// The business day on a started restaurant service: a real database in a
// temporary folder, the fake clock and the outlet "Riyadh Main" (site zone
// Asia/Riyadh, UTC+03:00 all year; cash mode "Mode 0").
#include <gtest/gtest.h>

#include <future>

#include "pos_core/json/canonical.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/day/day_open.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using namespace day_close;
using restaurant_testing::Service;
using tavelo_testing::at;

// The settings most tests start from: the opening rule on, the record's sync on and a business day
// that begins at 06:00 local time. The fixtures further down change or leave out one of these
// fields at a time.
constexpr std::string_view kRuleOn =
    R"({"enabled":1,"day_open_required":true,"business_day_start":"06:00","day_open_sync":true})";

// Wraps the text in quotes and escapes nothing, so what the tests pass in must not contain a
// single quote.
std::string sql_text(std::string_view text) { return "'" + std::string(text) + "'"; }

// Starts the service with the given settings, adds a cashier "sara" (PIN 2468) and a manager "mgr"
// (PIN 1357), and signs sara in. Tests therefore act as a plain cashier unless they lock the till
// or unlock it as the manager. Shift, count and audit rows are written straight into the database,
// so a test can set up states without going through the service's own open and close.
class BusinessDay : public ::testing::Test {
 protected:
  explicit BusinessDay(std::string_view settings = kRuleOn) : s_(settings) {
    auto& app = s_.restaurant().app();
    auto added = app.with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(c, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
      return {};
    });
    // The users were added behind the running app's back, directly in its database; the session is
    // refreshed before sara's PIN is tried.
    EXPECT_TRUE(added);
    app.refresh_session();
    EXPECT_TRUE(app.unlock("sara", "2468"));
    s_.drain();  // the start-up's own re-queue has run
  }

  Restaurant& r() { return s_.restaurant(); }
  void now(std::string_view iso) { s_.clock().set(at(iso)); }

  // A shift row as the shift code stores it, opened at `opened_at` (UTC).
  void shift(std::string_view id, std::string_view opened_at, std::string_view status = "open",
             std::uint32_t places = 2) {
    // A closed shift gets its opening time as its closing time too, so a test that needs a close
    // on a certain day only has to choose `opened_at`.
    const std::string closed = status == "closed" ? sql_text(opened_at) : "NULL";
    s_.exec("INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, closed_at, "
            "currency, currency_precision, cash_mode, opening_float_minor, sync_state, created_at, updated_at) "
            "VALUES (" +
            sql_text(id) + ", " + sql_text(std::string("SH-T1-") + std::string(id)) + ", 'Riyadh Main', 'Acme Foods', " +
            "'sara', " + sql_text(status) + ", " + sql_text(opened_at) + ", " + closed + ", 'SAR', " +
            std::to_string(places) + ", 'Mode 0', 15000, 'queued', 'x', 'x')");
  }
  // Stores one counted payment with the expected amount equal to the counted one, so there is no
  // difference to explain. The amount is in minor units of the shift's precision: 500000 on a
  // shift with 3 places reads as 500.000. `idx` runs on over the whole table, not per shift, so
  // the first row of a second shift may get 2.
  void counted(std::string_view id, std::string_view mode, std::int64_t minor) {
    s_.exec("INSERT INTO shift_payment (shift_local_id, idx, mode_of_payment, expected_minor, counted_minor) VALUES (" +
            sql_text(id) + ", (SELECT COUNT(*) + 1 FROM shift_payment), " + sql_text(mode) + ", " + std::to_string(minor) +
            ", " + std::to_string(minor) + ")");
  }
  // Adds an audit row about a shift, with sara as the actor. The re-queue tests use it to say how
  // a shift was opened and who approved it.
  void shift_audit(std::string_view event, std::string_view id, std::string_view detail) {
    s_.exec("INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, actor, created_at) VALUES (" +
            sql_text(event) + ", 'Tavelo POS Shift', " + sql_text(id) + ", " + sql_text(detail) + ", 'sara', 'x')");
  }
  std::int64_t audits(std::string_view event) {
    return s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = " + sql_text(event));
  }
  std::int64_t day_open_events() {
    return s_.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Day Open'");
  }
  // Moves the till to another time zone in the middle of a test. The zone is set both in the raw
  // profile and in the typed bootstrap, because save() is given the two together and they should
  // agree.
  void set_zone(std::string_view zone) {
    auto saved = r().app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
      auto p = TRY(pos_core::repo::profile::load(c));
      json::Value raw = p->raw();
      raw.set("site_timezone", std::string(zone));
      p->bootstrap.site_timezone = std::string(zone);
      return pos_core::repo::profile::save(c, p->bootstrap, raw, s_.clock().now());
    });
    ASSERT_TRUE(saved) << saved.error().message;
  }

  Service s_;
};

// Leaves out `day_open_required`, so the rule is off by absence and not by an explicit false. The
// record's sync stays on.
class BusinessDayRuleOff : public BusinessDay {
 protected:
  BusinessDayRuleOff() : BusinessDay(R"({"enabled":1,"business_day_start":"06:00","day_open_sync":true})") {}
};

// The rules as the ERP sends its check fields: 0/1, or text.
class BusinessDayCheckFields : public BusinessDay {
 protected:
  BusinessDayCheckFields()
      : BusinessDay(R"({"enabled":1,"day_open_required":1,"business_day_start":"06:00","day_open_sync":"1"})") {}
};

// Keeps the rule on but leaves out `day_open_sync`, so an opening queues no record for the server.
class BusinessDayNoSync : public BusinessDay {
 protected:
  BusinessDayNoSync() : BusinessDay(R"({"enabled":1,"day_open_required":true,"business_day_start":"06:00"})") {}
};

// A valid approval by the manager. The reason is there to show that continuing a day ignores it:
// the audit detail checked in TheGrantNamesTheManagerAndTheDates has no reason field.
const DayOpenApproval kManager{"mgr", "1357", "a reason nobody keeps"};

// Checks both sides of the 06:00 boundary. At 05:59 local time on the 8th the business date is
// still the 7th; one minute later, at exactly 06:00, it is the 8th, so the start time belongs to
// the new day.
TEST_F(BusinessDay, TheDayFactsOfNowAndOfAShift) {
  now("2025-03-08T02:59:00.000Z");  // 05:59 in Riyadh
  auto day = r().day_of(std::nullopt);
  ASSERT_TRUE(day) << day.error().message;
  EXPECT_EQ(*day, (DayOf{"2025-03-07", "06:00", "Mode 0", "Counter 1", std::nullopt, true}));
  now("2025-03-08T03:00:00.000Z");  // 06:00
  EXPECT_EQ(r().day_of(std::nullopt)->business_date, "2025-03-08");
}

// Start 06:00; the shift opened at 02:00 on 2025-03-08, so in the business
// day of 2025-03-07.
TEST_F(BusinessDay, BillingWaitsForTheEarlierDayToCloseOrContinue) {
  now("2025-03-08T01:00:00.000Z");  // 04:00: still the day the shift opened in
  EXPECT_EQ(r().require_day_open().error().message, kOpenTheDayFirst);
  shift("S1", "2025-03-07T23:00:00.000Z");
  // Shift and clock both fall before 06:00 on the 8th, so both count as the 7th and billing may go
  // on, although the calendar date has changed since the evening.
  EXPECT_TRUE(r().require_day_open());

  now("2025-03-08T04:00:00.000Z");  // 07:00
  auto refused = r().require_day_open();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            RestError(ErrorCode::Validation,
                      "Close the earlier day in Day Close first, or a manager lets billing continue into it: "
                      "2025-03-07"));

  // The grant covers the business date it was given on. The shift is still behind afterwards; only
  // `continued` lets billing through.
  auto status = r().continue_open_day(kManager);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(status->behind);
  EXPECT_TRUE(status->continued);
  EXPECT_TRUE(r().require_day_open());

  now("2025-03-09T03:30:00.000Z");  // 06:30 the next morning
  // The grant was given on the 8th and it is now the business day of the 9th, so billing waits
  // again with the very same error, which still names the 7th as the day to close.
  EXPECT_EQ(r().require_day_open().error(), refused.error());
  auto later = r().day_open_status();
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->behind);
  EXPECT_FALSE(later->continued);
}

// Berlin moves its clocks from +01:00 to +02:00 at 01:00Z on 2025-03-30: the
// business day of the 30th begins at 04:00Z, an hour earlier than the day
// before.
TEST_F(BusinessDay, TheDayStartFollowsTheSitesClockChange) {
  set_zone("Europe/Berlin");
  shift("S1", "2025-03-29T22:00:00.000Z");  // 23:00 CET on the 29th
  now("2025-03-30T03:59:00.000Z");          // 05:59 CEST
  // One minute before the new start, the shift and the clock are both in the business day of the
  // 29th. If the offset had stayed at +01:00, 04:00Z would be 05:00 local time and the next check
  // would pass as well, so the pair of checks proves that the new offset is used.
  EXPECT_TRUE(r().require_day_open());
  now("2025-03-30T04:00:00.000Z");  // 06:00 CEST
  EXPECT_EQ(r().require_day_open().error().message, std::string(kCloseEarlierDay) + " 2025-03-29");
}

// Business dates are worked out from the stored UTC instant and the current zone. In Riyadh both
// the shift and the clock fall on the 8th. In New York (UTC-05:00 on that date) the shift opened
// at 22:30 on the 7th while the clock shows 07:00 on the 8th, so the same row is now a day behind.
TEST_F(BusinessDay, TheSameInstantInAnotherZoneIsAnotherBusinessDate) {
  shift("S1", "2025-03-08T03:30:00.000Z");  // 06:30 in Riyadh, 22:30 on the 7th in New York
  now("2025-03-08T12:00:00.000Z");
  EXPECT_TRUE(r().require_day_open());
  set_zone("America/New_York");
  EXPECT_EQ(r().require_day_open().error().message, std::string(kCloseEarlierDay) + " 2025-03-07");
}

// Only a shift with an earlier business date blocks billing. One dated the 10th while the clock
// says the 8th does not, and neither does one whose opening time cannot be read: its date is
// reported as missing, not guessed.
TEST_F(BusinessDay, AShiftDatedAfterTodayOrWithoutADateIsNotBehind) {
  shift("S1", "2025-03-10T04:00:00.000Z");
  now("2025-03-08T04:00:00.000Z");  // the clock set back
  EXPECT_TRUE(r().require_day_open());
  s_.exec("UPDATE shift SET opened_at = 'yesterday'");
  EXPECT_TRUE(r().require_day_open());
  auto status = r().day_open_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->shift_business_date, std::nullopt);
  EXPECT_FALSE(status->behind);
}

TEST_F(BusinessDayRuleOff, BillingNeverWaits) {
  now("2025-03-10T04:00:00.000Z");
  EXPECT_TRUE(r().require_day_open());
  shift("S1", "2025-03-07T23:00:00.000Z");
  EXPECT_TRUE(r().require_day_open());
  // The shift is of the 7th and the clock says the 10th, yet with the rule off there is nothing to
  // continue, and even a valid manager gets the same answer as for a shift of today.
  auto status = r().continue_open_day(kManager);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), RestError(ErrorCode::Validation, std::string(kDayIsToday)));
}

// The setting arrives as the number 1 here, not as `true`. Both the billing gate and the reported
// status must read it as on.
TEST_F(BusinessDayCheckFields, TheRuleGivenAsOneIsOn) {
  now("2025-03-10T04:00:00.000Z");
  auto gate = r().require_day_open();
  ASSERT_FALSE(gate);
  EXPECT_EQ(gate.error().message, kOpenTheDayFirst);
  auto status = r().day_open_status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->required);
}

// The PIN given is wrong on purpose: if it were tried first, the refusal would be about the PIN
// and not about the day. The count covers the whole audit table, so a refusal that wrote an event
// of any type would be noticed.
TEST_F(BusinessDay, ContinuingNeedsAnOpenShiftBeforeAnyPin) {
  now("2025-03-08T04:00:00.000Z");
  const auto before = s_.count("SELECT COUNT(*) FROM audit_event");
  auto refused = r().continue_open_day(DayOpenApproval{"mgr", "0000", std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), RestError(ErrorCode::Validation, std::string(kNoDayOpen)));
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event"), before);
  // Nor is a PIN tried for a day that is today's.
  shift("S1", "2025-03-08T03:30:00.000Z");
  EXPECT_EQ(r().continue_open_day(DayOpenApproval{"mgr", "0000", std::nullopt}).error().message, kDayIsToday);
  s_.exec("UPDATE shift SET opened_at = 'not a time'");
  EXPECT_EQ(r().continue_open_day(DayOpenApproval{"mgr", "0000", std::nullopt}).error().message, kDayIsToday);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event"), before);
}

TEST_F(BusinessDay, ALockedTillRefusesToContinue) {
  shift("S1", "2025-03-07T23:00:00.000Z");
  now("2025-03-08T04:00:00.000Z");
  // The session is locked after the shift is set up, with a valid approval at hand, so the refusal
  // can only come from the lock.
  r().lock();
  auto refused = r().continue_open_day(kManager);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Locked);
  EXPECT_EQ(audits(kDayContinued), 0);
}

TEST_F(BusinessDay, TheGrantNamesTheManagerAndTheDates) {
  shift("S1", "2025-03-07T23:00:00.000Z");
  now("2025-03-08T04:00:00.000Z");
  // A wrong PIN leaves no grant in the audit. The manager " " of the next call is only white space
  // and counts as not chosen, although its PIN is a real one.
  auto wrong = r().continue_open_day(DayOpenApproval{"mgr", "9999", std::nullopt});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(audits(kDayContinued), 0);
  auto blank = r().continue_open_day(DayOpenApproval{" ", "1357", std::nullopt});
  EXPECT_EQ(blank.error(), RestError(ErrorCode::Validation, "Choose a manager and enter the PIN"));

  tavelo_testing::LogCapture log;
  ASSERT_TRUE(r().continue_open_day(kManager));
  // Continuing again on the same business day is allowed and audited again, hence two rows. The
  // query below reads the first of them: the actor is the manager who approved, while `user` in
  // the detail is the cashier who was signed in.
  ASSERT_TRUE(r().continue_open_day(kManager));
  EXPECT_EQ(audits(kDayContinued), 2);
  EXPECT_EQ(s_.text("SELECT entity_type || '|' || entity_id || '|' || actor || '|' || detail_json FROM audit_event "
                    "WHERE event_type = 'day_continued_unclosed' ORDER BY id LIMIT 1"),
            R"(Tavelo POS Shift|S1|mgr|{"approved_by":"mgr","business_date":"2025-03-08",)"
            R"("shift_business_date":"2025-03-07","shift_number":"SH-T1-S1","user":"sara"})");
  EXPECT_TRUE(log.contains(R"(billing continues into a day not closed shift="SH-T1-S1" by="mgr")"));
  EXPECT_TRUE(r().require_day_open());
}

TEST_F(BusinessDayRuleOff, TheStatusOfAFreshTill) {
  now("2025-03-08T04:00:00.000Z");
  auto status = r().day_open_status();
  ASSERT_TRUE(status) << status.error().message;
  // Compares the whole JSON text, so a renamed, reordered or dropped field fails the test. On a
  // fresh till the missing values are sent as null and are not left out.
  EXPECT_EQ(json::to_string(json::to_value(*status)),
            R"({"required":false,"shift":null,"businessDate":"2025-03-08","businessDayStart":"06:00",)"
            R"("shiftBusinessDate":null,"cashMode":"Mode 0","lastClosed":null,"lastCountedCash":null,)"
            R"("behind":false,"continued":false,"counterName":"Counter 1","closedToday":false})");
}

// Two closed shifts, so the later one must be picked: S1 counted 500.000 in cash, S0 450.000. S1
// also has a "Mode 1" row stored before its cash row, which must not be taken for cash. It is
// 18:00 on the 8th in Riyadh and S1 is of the 8th, so the day counts as closed today.
TEST_F(BusinessDay, TheStatusAfterACloseToday) {
  now("2025-03-08T15:00:00.000Z");
  shift("S0", "2025-03-07T04:00:00.000Z", "closed", 3);
  counted("S0", "Mode 0", 450000);
  shift("S1", "2025-03-08T04:00:00.000Z", "closed", 3);
  counted("S1", "Mode 1", 12000);
  counted("S1", "Mode 0", 500000);
  auto status = r().day_open_status();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->shift, std::nullopt);
  ASSERT_TRUE(status->last_closed);
  EXPECT_EQ(status->last_closed->local_id, "S1");
  EXPECT_EQ(status->last_counted_cash, "500.000");
  EXPECT_TRUE(status->closed_today);
  EXPECT_EQ(r().last_counted_cash().value(), "500.000");

  // A last close that counted no cash has no last counted cash.
  now("2025-03-09T15:00:00.000Z");
  shift("S2", "2025-03-09T04:00:00.000Z", "closed", 3);
  counted("S2", "Mode 1", 100);
  status = r().day_open_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->last_closed->local_id, "S2");
  // The figure comes from the last closed shift alone. S2 has only a "Mode 1" count, and the
  // status does not go back to the 500.000 of S1.
  EXPECT_EQ(status->last_counted_cash, std::nullopt);
}

TEST_F(BusinessDay, TheStatusNeedsASignedInSession) {
  r().lock();
  auto status = r().day_open_status();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ErrorCode::Locked);
}

// ---- opening the day ---------------------------------------------------------------

// The last close, on 2025-03-07, counted 500.000 in cash; today is 2025-03-08.
class OpeningTheDay : public BusinessDay {
 protected:
  // The clock is set to 08:00 on the 8th in Riyadh, and S0 is closed and of the 7th. A test thus
  // starts with no open shift, a counted amount to compare with, and nothing closed today.
  OpeningTheDay() {
    now("2025-03-08T05:00:00.000Z");
    shift("S0", "2025-03-07T04:00:00.000Z", "closed", 3);
    counted("S0", "Mode 0", 500000);
  }
  RestResult<pos_core::types::ShiftView> open(std::string_view cash,
                                              std::optional<DayOpenApproval> approval = std::nullopt) {
    return r().open_day(cash, approval);
  }
};

// The cash is compared by value, not as text: " 500 " equals the stored 500.000 once trimmed,
// though the new shift shows it with two places as 500.00. The refusal repeats the amount as
// typed, "450", and must leave no open shift behind.
TEST_F(OpeningTheDay, TheSameCashAsTheLastCloseNeedsNoApproval) {
  auto refused = open("450");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            RestError(ErrorCode::Permission, "Opening the day with 450 instead of the 500.000 counted at the last "
                                             "close needs a manager's PIN and a reason"));
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 0);

  auto opened = open(" 500 ");
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->shift_number, "SH-T1-000001");
  EXPECT_EQ(opened->opening_float, "500.00");
  EXPECT_EQ(opened->cashier, "sara");
  EXPECT_EQ(audits(kDayOpenApproved), 0);
  EXPECT_EQ(audits(kShiftOpened), 1);
  EXPECT_EQ(s_.text("SELECT label FROM sync_outbox WHERE aggregate_type = 'Tavelo Day Open'"),
            "Day open 500.00 \u00b7 SH-T1-000001");
  auto payload = json::parse(s_.text("SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Tavelo Day Open'"));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->find("business_date")->as_string(), "2025-03-08");
  // The record keeps the last count with the three places of the shift it came from, while the new
  // shift's own amount has two.
  EXPECT_EQ(payload->find("last_counted_cash")->as_string(), "500.000");
  EXPECT_TRUE(payload->find("approved_by")->is_null());
  EXPECT_FALSE(payload->find("recovered")->as_bool());
  EXPECT_TRUE(r().require_day_open());

  // The re-queue finds the record there.
  ASSERT_TRUE(r().reconcile_day_open());
  EXPECT_EQ(day_open_events(), 1);
  // A second opening meets the open day.
  EXPECT_EQ(open("500").error(),
            RestError(ErrorCode::Validation, "Day already opened for Counter 1 on 08-03-2025"));
}

TEST_F(OpeningTheDay, AManagersApprovalIsAuditedAndTravelsWithTheRecord) {
  // The reason is tidied before it is stored: white space at the ends goes, and each run inside,
  // tabs included, becomes one space. The audit row and the queued record must carry the same
  // cleaned text.
  auto opened = open("450", DayOpenApproval{"mgr", "1357", "  short \t by   fifty "});
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(s_.text("SELECT actor || '|' || entity_type || '|' || entity_id || '|' || detail_json FROM audit_event "
                    "WHERE event_type = 'day_open_approved'"),
            "mgr|Tavelo POS Shift|" + opened->local_id +
                R"(|{"approved_by":"mgr","business_date":"2025-03-08","last_counted_cash":"500.000",)"
                R"("opened_by":"sara","opening_float":"450.00","reason":"short by fifty","reopen":false,)"
                R"("shift_number":"SH-T1-000001"})");
  auto payload = json::parse(s_.text("SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Tavelo Day Open'"));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->find("approved_by")->as_string(), "mgr");
  EXPECT_EQ(payload->find("reason")->as_string(), "short by fifty");
}

// The first call has both a bad reason and a wrong PIN, and the answer is about the reason. " ab "
// is two characters once trimmed and too short, 141 characters are too many, and a missing reason
// is refused in the same way. Only with a good reason do the manager's name and then the PIN
// matter.
TEST_F(OpeningTheDay, TheReasonIsCheckedBeforeThePin) {
  EXPECT_EQ(open("450", DayOpenApproval{"mgr", "0000", " ab "}).error(),
            RestError(ErrorCode::Validation, std::string(kReasonLength)));
  EXPECT_EQ(open("450", DayOpenApproval{"mgr", "1357", std::string(141, 'x')}).error().message, kReasonLength);
  EXPECT_EQ(open("450", DayOpenApproval{"mgr", "1357", std::nullopt}).error().message, kReasonLength);
  EXPECT_EQ(open("450", DayOpenApproval{"", "1357", "float short"}).error(),
            RestError(ErrorCode::Validation, "Choose a manager and enter the PIN"));
  EXPECT_FALSE(open("450", DayOpenApproval{"mgr", "0000", "float short"}));
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 0);
  EXPECT_EQ(audits(kDayOpenApproved), 0);
}

TEST_F(OpeningTheDay, AnApprovalNotNeededIsNotLookedAt) {
  // An empty amount opens the day with 0.00. That needs no approval even though the last close
  // counted 500.000, so the wrong PIN and the one-letter reason do no harm and nothing is audited
  // as approved.
  auto opened = open("", DayOpenApproval{"mgr", "0000", "x"});
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->opening_float, "0.00");
  EXPECT_EQ(audits(kDayOpenApproved), 0);
}

// A negative amount has its own message, found after trimming. A comma is not taken as a decimal
// separator, so "12,50" is refused and not read as 12.50 or 1250.
TEST_F(OpeningTheDay, TheOpeningCashMustBeAnAmountAndNotNegative) {
  EXPECT_EQ(open(" -0.01 ").error(), RestError(ErrorCode::Validation, std::string(kNegativeOpening)));
  EXPECT_EQ(open("12,50").error(), RestError(ErrorCode::Validation, "Opening cash: not an amount"));
}

TEST_F(OpeningTheDay, ADayAlreadyClosedTodayNeedsAManagerEvenForTheSameCash) {
  now("2025-03-08T15:00:00.000Z");
  shift("S1", "2025-03-08T04:00:00.000Z", "closed", 3);
  counted("S1", "Mode 0", 500000);
  // Either amount would pass on a normal morning: 500 matches the last count and 0 needs no
  // approval. Here S1 was already closed on the 8th, so opening again needs a manager whatever the
  // cash.
  for (std::string_view cash : {"500", "0"})
    EXPECT_EQ(open(cash).error(),
              RestError(ErrorCode::Permission, "Day already opened and closed for Counter 1 on 08-03-2025: opening "
                                               "it again needs a manager's PIN and a reason"))
        << cash;
  ASSERT_TRUE(open("500", DayOpenApproval{"mgr", "1357", "second sitting"}));
  auto detail = json::parse(s_.text("SELECT detail_json FROM audit_event WHERE event_type = 'day_open_approved'"));
  ASSERT_TRUE(detail);
  // `reopen` marks an approval given for a second opening on one business date; an approval for
  // differing cash on a first opening has it false.
  EXPECT_TRUE(detail->find("reopen")->as_bool());
}

// Opened at 08:00 on the 7th in Riyadh, the shift belongs to an earlier business day, so the
// answer asks for its close and is not the "already opened" message given for a shift of today.
TEST_F(OpeningTheDay, AnEarlierDayStillOpenIsNamed) {
  shift("S1", "2025-03-07T05:00:00.000Z");
  EXPECT_EQ(open("500").error(),
            RestError(ErrorCode::Validation,
                      "The day of 07-03-2025 is still open on Counter 1: close it in Day Close first"));
}

// With no earlier close there is no count to compare with. Opening with 100 therefore needs a
// manager, while opening with 0 does not.
TEST_F(BusinessDay, TheFirstDayOfATillNeedsAManager) {
  now("2025-03-08T05:00:00.000Z");
  EXPECT_EQ(r().open_day("100", std::nullopt).error(), RestError(ErrorCode::Permission, std::string(kFirstDay)));
  ASSERT_TRUE(r().open_day("0", std::nullopt));
}

// The audit of an approval does not depend on the sync setting: the approval is written down
// locally and the outbox stays empty.
TEST_F(BusinessDayNoSync, WithoutTheRecordTheApprovalIsStillAudited) {
  now("2025-03-08T05:00:00.000Z");
  ASSERT_TRUE(r().open_day("100", DayOpenApproval{"mgr", "1357", "first day"}));
  EXPECT_EQ(audits(kDayOpenApproved), 1);
  EXPECT_EQ(day_open_events(), 0);
}

// With the rule off, the signed-in user's role decides instead of an approval. Sara is refused.
// Once the manager is signed in, the wrong PIN in the approval is not looked at and no approval is
// audited, yet the record is still queued because sync is on.
TEST_F(BusinessDayRuleOff, OnlyAManagerOpensTheDayAndNoApprovalIsAsked) {
  now("2025-03-08T05:00:00.000Z");
  EXPECT_EQ(r().open_day("100", std::nullopt).error(),
            RestError(ErrorCode::Permission,
                      "Only a manager can change this device's settings (needs the Restaurant Manager role)"));
  ASSERT_TRUE(r().app().unlock("mgr", "1357"));
  auto opened = r().open_day("100", DayOpenApproval{"mgr", "0000", "ignored"});
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->cashier, "mgr");
  EXPECT_EQ(audits(kDayOpenApproved), 0);
  EXPECT_EQ(day_open_events(), 1);
}

// Either thread may win, so the test asks only that exactly one succeeds and then looks at the
// other's error. The loser must see the winner's shift; if the two openings could overlap, both
// might find no open day, leaving two shifts and two records.
TEST_F(BusinessDay, OpeningsOfOneTillRunOneAfterTheOther) {
  now("2025-03-08T05:00:00.000Z");
  auto first = std::async(std::launch::async, [&] { return r().open_day("0", std::nullopt); });
  auto second = std::async(std::launch::async, [&] { return r().open_day("0", std::nullopt); });
  auto a = first.get();
  auto b = second.get();
  EXPECT_NE(a.has_value(), b.has_value());
  const auto& refused = a ? b : a;
  EXPECT_EQ(refused.error(), RestError(ErrorCode::Validation, "Day already opened for Counter 1 on 08-03-2025"));
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM shift"), 1);
  EXPECT_EQ(day_open_events(), 1);
}

// ---- the day-open record's re-queue ---------------------------------------------

TEST_F(BusinessDay, AMissingRecordIsQueuedOnce) {
  now("2025-03-08T12:00:00.000Z");
  shift("S0", "2025-03-07T04:00:00.000Z", "closed", 3);
  counted("S0", "Mode 0", 500000);
  shift("S1", "2025-03-08T04:00:00.000Z");
  shift_audit(kShiftOpened, "S1", R"({"opening_float":"150.00"})");
  shift_audit(kDayOpenApproved, "S1", R"({"approved_by":"old","reason":"first"})");
  // The second approval of the same shift is the one the record must carry: the payload below
  // names "mgr" and "float short", not the earlier "old" and "first".
  shift_audit(kDayOpenApproved, "S1", R"({"approved_by":"mgr","reason":"float short"})");
  tavelo_testing::LogCapture log;
  ASSERT_TRUE(r().reconcile_day_open());
  ASSERT_TRUE(r().reconcile_day_open());
  pos_core::sync::SyncStatus online;
  online.online = true;
  // Going online is a third trigger after the two direct calls. The work it starts is drained
  // before anything is counted, so a late duplicate would show up in both the outbox and the log.
  r().observer().on_status(online);
  s_.drain();
  EXPECT_EQ(day_open_events(), 1);
  EXPECT_EQ(log.matching("Day Open queued again: the open had no event").size(), 1u);
  EXPECT_TRUE(log.contains(R"(Day Open queued again: the open had no event shift="SH-T1-S1")"));
  auto payload = json::parse(s_.text("SELECT payload_json FROM sync_outbox"));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->find("business_date")->as_string(), "2025-03-08");
  EXPECT_EQ(payload->find("approved_by")->as_string(), "mgr");
  EXPECT_EQ(payload->find("reason")->as_string(), "float short");
  EXPECT_EQ(payload->find("last_counted_cash")->as_string(), "500.000");
  // `recovered` tells a record rebuilt later from one queued by the opening itself, which has it
  // false.
  EXPECT_TRUE(payload->find("recovered")->as_bool());
  EXPECT_EQ(r().app().sync().snapshot().pending, 1);
}

TEST_F(BusinessDay, NothingIsQueuedForAShiftThatHasItsRecordOrWasNotOpenedThroughDayOpen) {
  now("2025-03-08T12:00:00.000Z");
  shift("S1", "2025-03-08T04:00:00.000Z");
  tavelo_testing::LogCapture log;
  // No "shift_opened" row at all.
  ASSERT_TRUE(r().reconcile_day_open());
  EXPECT_EQ(day_open_events(), 0);
  // Opened automatically by a sale.
  shift_audit(kShiftOpened, "S1", R"({"auto":true})");
  ASSERT_TRUE(r().reconcile_day_open());
  EXPECT_EQ(day_open_events(), 0);
  EXPECT_TRUE(log.matching("Day Open").empty());
  // Through Day Open, the record already sent or refused.
  shift_audit(kShiftOpened, "S1", R"({"auto":false})");
  for (std::string_view state : {"done", "blocked"}) {
    // Each round clears the outbox and plants one record in the state under test. A count of 1
    // afterwards means the planted row is still the only one, so a blocked record is not queued a
    // second time any more than a sent one.
    s_.exec("DELETE FROM sync_outbox");
    s_.exec("INSERT INTO sync_outbox (event_id, sequence_no, aggregate_type, aggregate_local_id, operation, "
            "payload_json, payload_hash, state, attempt_count, created_at, updated_at, next_attempt_at, label) "
            "VALUES ('E1', 1, 'Tavelo Day Open', 'S1', 'submit', '{}', 'x', " +
            sql_text(state) + ", 1, 'x', 'x', 'x', 'Day open')");
    ASSERT_TRUE(r().reconcile_day_open());
    EXPECT_EQ(day_open_events(), 1) << state;
  }
  EXPECT_TRUE(log.matching("Day Open").empty());
}

TEST_F(BusinessDayCheckFields, TheSyncSettingAsTextQueuesTheRecord) {
  now("2025-03-08T12:00:00.000Z");
  shift("S1", "2025-03-08T04:00:00.000Z");
  // The detail has no `auto` field, which counts as an opening through Day Open. The sync setting
  // is the text "1" here and must be read as on.
  shift_audit(kShiftOpened, "S1", "{}");
  ASSERT_TRUE(r().reconcile_day_open());
  EXPECT_EQ(day_open_events(), 1);
}

// The record needs a business date and "whenever" gives none. The re-queue still returns success
// and queues nothing; the warning in the log is the only trace.
TEST_F(BusinessDay, AShiftWithoutABusinessDateIsOnlyWarnedAbout) {
  shift("S1", "whenever");
  shift_audit(kShiftOpened, "S1", "{}");
  tavelo_testing::LogCapture log;
  ASSERT_TRUE(r().reconcile_day_open());
  EXPECT_EQ(day_open_events(), 0);
  EXPECT_TRUE(log.contains(R"(Day Open not queued again: the shift's business date is unknown shift="SH-T1-S1")"));
}

TEST_F(BusinessDay, ABackgroundRunThatFailsOnlyLogs) {
  shift("S1", "2025-03-08T04:00:00.000Z");
  shift_audit(kShiftOpened, "S1", "{}");
  // Renaming the table makes the re-queue's audit lookup fail with a real database error. The
  // outbox keeps its name, so the last check can still count the records.
  s_.exec("ALTER TABLE audit_event RENAME TO audit_elsewhere");
  tavelo_testing::LogCapture log;
  r().reconcile_day_open_later();
  // The run happens in the background and hands no result to its caller, so the test waits for it
  // to finish before reading the log.
  s_.drain();
  EXPECT_TRUE(log.contains("day open reconcile: database error: no such table: audit_event"));
  EXPECT_EQ(day_open_events(), 0);
}

// The start-up runs the re-queue too: two start-ups over one folder leave one
// record.
TEST_F(BusinessDay, TwoStartUpsQueueTheMissingRecordOnce) {
  shift("S1", "2025-03-08T04:00:00.000Z");
  shift_audit(kShiftOpened, "S1", "{}");
  for (int run = 0; run < 2; ++run) {
    restaurant_testing::ServiceStarter starter;
    // Starts another service over the fixture's own folder, so both runs work on the database that
    // holds S1. The first finds no record and queues one; the second must find that one and leave
    // it alone.
    auto again = starter.start(s_.dir());
    ASSERT_TRUE(again) << again.error().message;
    // Waits for the start-up's background tasks, the re-queue among them, before this service ends
    // with the loop round. Without it the final count could be taken too early.
    ASSERT_TRUE((*again)->app().tasks().settle(std::chrono::seconds(10)));
  }
  EXPECT_EQ(day_open_events(), 1);
}

}  // namespace
}  // namespace restaurant_core::service
