/*
 * Sends the day commands as JSON text through the dispatcher and compares the replies with what
 * the page would get. Each test starts with a fresh fixture: two cashiers in the database, Sara
 * unlocked without manager rights, and a fake clock that fixes the business date. Tables of
 * refused calls mostly come first, because they must leave the till unchanged for the successful
 * call that follows. Other checks read the database to see what was stored, or captured log lines
 * to see that no PIN was written.
 */
#include "tavelo_restaurant_lib/commands/day_commands.hpp"

#include <gtest/gtest.h>

#include <span>

#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;

// The argument text of one call and the whole reply expected for it. Comparing the whole Reply
// also pins the order of the JSON members and tells a shell refusal (a JSON string) from a service
// refusal (an object with a code).
struct Case {
  std::string_view args;
  Reply reply;
};

class DayCommands : public ::testing::Test {
 protected:
  // The order matters: the cashiers are written straight to the database, the session is refreshed
  // after that, and only then is Sara unlocked with the PIN just stored.
  void SetUp() override {
    ASSERT_TRUE(c_.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(conn, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
      return {};
    }));
    c_.restaurant().app().refresh_session();
    ASSERT_TRUE(c_.restaurant().app().unlock("sara", "2468"));
    // One hour past the 06:00 day start, so the business date is the calendar date, 2025-03-08.
    // Moving this before 03:00Z would put the tests in the business day of 2025-03-07.
    c_.service().clock().set(tavelo_testing::at("2025-03-08T04:00:00.000Z"));  // 07:00 in Riyadh
  }
  // A shift opened at 02:00 in Riyadh, in the business day of 2025-03-07.
  void open_shift_of_yesterday() {
    // Written by SQL, so the row exists without an approval or the rules of open_day. The float is
    // in minor units: 15000 at precision 2 is 150.00 SAR.
    c_.service().exec(
        "INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, currency, "
        "currency_precision, cash_mode, opening_float_minor, sync_state, created_at, updated_at) VALUES ('S1', "
        "'SH-T1-000001', 'Riyadh Main', 'Acme Foods', 'sara', 'open', '2025-03-07T23:00:00.000Z', 'SAR', 2, "
        "'Mode 0', 15000, 'queued', 'x', 'x')");
  }
  // The calls share one till, so a case that changed its state would affect the cases after it. A
  // mismatch does not stop the loop, and the trace names the arguments that failed.
  void expect_replies(std::string_view command, std::span<const Case> cases) {
    for (const auto& k : cases) {
      SCOPED_TRACE(k.args);
      EXPECT_EQ(c_.call(command, k.args), k.reply);
    }
  }
  // The settings the tests rest on: the day-open rule is on, and the hours before 06:00 belong to
  // the previous business date.
  ServiceCommands c_{R"({"enabled":1,"day_open_required":true,"business_day_start":"06:00"})"};
};

TEST_F(DayCommands, TheStatusOfTheDay) {
  // With no shift and no earlier close, the members that depend on them are present as null, not
  // left out.
  EXPECT_EQ(c_.call("day_open_status"),
            (Reply{true, R"({"required":true,"shift":null,"businessDate":"2025-03-08","businessDayStart":"06:00",)"
                         R"("shiftBusinessDate":null,"cashMode":"Mode 0","lastClosed":null,"lastCountedCash":null,)"
                         R"("behind":false,"continued":false,"counterName":"Counter 1","closedToday":false})"}));
  // The same call that has just succeeded must now be refused, which shows that the status needs
  // an unlocked session.
  c_.restaurant().lock();
  EXPECT_EQ(c_.call("day_open_status"),
            ServiceCommands::error_of("locked", "The till is locked. Enter your PIN to continue."));
}

TEST_F(DayCommands, TheApprovalIsAnObjectWithTheManagerAndThePin) {
  // The cases go from the outside in: the key itself, its type, its fields, their types, an
  // undescribed key, and last the service. The pin must be text: the number 1357 is refused even
  // though its digits are right.
  const Case cases[] = {
      {"{}", ServiceCommands::text_of("invalid args `approval` for command `continue_open_day`: command "
                                      "continue_open_day missing required key approval")},
      {R"({"approval":null})", ServiceCommands::text_of("invalid args `approval` for command `continue_open_day`: "
                                                        "invalid type: null, expected struct DayOpenApproval")},
      {R"({"approval":["mgr","1357"]})",
       ServiceCommands::text_of("invalid args `approval` for command `continue_open_day`: invalid type: sequence, "
                                "expected struct DayOpenApproval")},
      {R"({"approval":{"approver":"mgr"}})",
       ServiceCommands::text_of("invalid args `approval` for command `continue_open_day`: missing field `pin`")},
      {R"({"approval":{"approver":"mgr","pin":1357}})",
       ServiceCommands::text_of("invalid args `approval` for command `continue_open_day`: invalid type: integer "
                                "`1357`, expected a string")},
      {R"({"approval":{"approver":"mgr","pin":"0000","extra":1}})",
       ServiceCommands::text_of("Unknown argument \"extra\" for continue_open_day; expected approver, pin, reason")},
      // Well formed, but no day is open: refused before the PIN is tried.
      {R"({"approval":{"approver":"mgr","pin":"0000"}})",
       ServiceCommands::error_of("validation", "No day is open on this till")},
  };
  expect_replies("continue_open_day", cases);
}

TEST_F(DayCommands, OpeningTheDayAnswersTheShift) {
  // The last two cases reach the service. A null approval counts as none, so the refusal is about
  // permission. The amount "abc" also comes without an approval yet answers validation, so the
  // amount is judged before the approval.
  const Case cases[] = {
      {"{}", ServiceCommands::text_of("invalid args `openingFloat` for command `open_day`: command open_day missing "
                                      "required key openingFloat")},
      {R"({"openingFloat":100})", ServiceCommands::text_of("invalid args `openingFloat` for command `open_day`: "
                                                           "invalid type: integer `100`, expected a string")},
      {R"({"openingFloat":"100","approval":"mgr"})",
       ServiceCommands::text_of("invalid args `approval` for command `open_day`: invalid type: string \"mgr\", "
                                "expected struct DayOpenApproval")},
      {R"({"openingFloat":"100","approval":null})",
       ServiceCommands::error_of("permission", "Opening this till's first day needs a manager's PIN and a reason")},
      {R"({"openingFloat":"abc"})", ServiceCommands::error_of("validation", "Opening cash: not an amount")},
  };
  // All of these must be refused without opening a day, or the successful call below would find
  // one already open.
  expect_replies("open_day", cases);
  // The capture starts before the call that carries the PIN, so the check below covers what that
  // call logs.
  tavelo_testing::LogCapture log;
  const Reply opened =
      c_.call("open_day", R"({"openingFloat":"100","approval":{"approver":"mgr","pin":"1357","reason":"first day"}})");
  ASSERT_TRUE(opened.ok) << opened.json;
  auto shift = pos_core::json::parse(opened.json);
  ASSERT_TRUE(shift);
  // Still the first number, so the refused attempts above used none up.
  EXPECT_EQ(shift->find("shiftNumber")->as_string(), "SH-T1-000001");
  EXPECT_EQ(shift->find("openingFloat")->as_string(), "100.00");
  EXPECT_EQ(shift->find("status")->as_string(), "open");
  EXPECT_EQ(log.saying("1357"), std::vector<std::string>{});
  // A second open on the same business date is refused. The message writes the date day first, so
  // 2025-03-08 reads 08-03-2025.
  EXPECT_EQ(c_.call("open_day", R"({"openingFloat":"100"})"),
            ServiceCommands::error_of("validation", "Day already opened for Counter 1 on 08-03-2025"));
}

// The shift, the manager's approval row and the day-open record are
// stored together or not at all: a failure answers a day that is not open.
TEST_F(DayCommands, OpeningTheDayIsOneTransaction) {
  auto& app = c_.restaurant().app();
  const auto exec = [&](std::string_view sql) {
    return app.with_db([&](pos_core::db::Connection& c) { return c.exec(sql); });
  };
  // A failed query or a missing value gives -1, which no COUNT can return, so a broken query
  // cannot pass for an expected 0.
  const auto count = [&](std::string_view sql) {
    auto n = app.with_db([&](pos_core::db::Connection& c) { return c.query_int64(sql); });
    return n && *n ? **n : -1;
  };
  // The trigger makes just the approval row fail. In SQLite, RAISE(ABORT) undoes the failing
  // statement but keeps earlier ones of an open transaction, so the shift row disappears only if
  // the service rolls the whole transaction back.
  ASSERT_TRUE(exec("CREATE TRIGGER no_approval BEFORE INSERT ON audit_event WHEN NEW.event_type = 'day_open_approved' "
                   "BEGIN SELECT RAISE(ABORT, 'audit is full'); END"));
  const std::string args = R"({"openingFloat":"100","approval":{"approver":"mgr","pin":"1357","reason":"first day"}})";
  const Reply failed = c_.call("open_day", args);
  EXPECT_FALSE(failed.ok) << failed.json;
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift"), 0);
  // The audit row of the opening must go with the shift, or the audit would tell of a shift that
  // does not exist.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'shift_opened'"), 0);
  // With the cause removed, the same arguments succeed, so the failed attempt left nothing behind
  // that blocks a retry.
  ASSERT_TRUE(exec("DROP TRIGGER no_approval"));
  const Reply opened = c_.call("open_day", args);
  ASSERT_TRUE(opened.ok) << opened.json;
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'day_open_approved'"), 1);
}

TEST_F(DayCommands, AManagerLetsBillingContinue) {
  open_shift_of_yesterday();
  tavelo_testing::LogCapture log;
  // A null reason is accepted here, and the later call leaves the key out altogether.
  const Reply reply = c_.call("continue_open_day", R"({"approval":{"approver":"mgr","pin":"1357","reason":null}})");
  ASSERT_TRUE(reply.ok) << reply.json;
  auto status = pos_core::json::parse(reply.json);
  ASSERT_TRUE(status);
  // The grant does not move the shift to today: the day stays behind, and continued is set beside
  // it.
  EXPECT_TRUE(status->find("behind")->as_bool());
  EXPECT_TRUE(status->find("continued")->as_bool());
  EXPECT_EQ(status->find("shiftBusinessDate")->as_string(), "2025-03-07");
  EXPECT_EQ(status->find("shift")->find("shiftNumber")->as_string(), "SH-T1-000001");
  // An earlier grant does not excuse a wrong PIN: the second call is still checked and refused.
  EXPECT_EQ(c_.call("continue_open_day", R"({"approval":{"approver":"mgr","pin":"9999"}})").ok, false);
  // Neither the accepted PIN nor the refused one may appear in the log.
  EXPECT_EQ(log.saying("1357"), std::vector<std::string>{});
  EXPECT_EQ(log.saying("9999"), std::vector<std::string>{});
}

TEST_F(DayCommands, ClosingTheDayAnswersTheZReportAndTheListShowsTheClose) {
  const Case refused[] = {
      {"{}", ServiceCommands::text_of("invalid args `input` for command `close_day`: command close_day missing "
                                      "required key input")},
      {R"({"input":{"reason":"x"}})",
       ServiceCommands::text_of("invalid args `input` for command `close_day`: missing field `counted`")},
  };
  // Both refusals come from argument decoding, so Sara's missing rights do not show yet.
  expect_replies("close_day", refused);
  // Sara is no manager.
  const Reply not_manager = c_.call("close_day", R"({"input":{"counted":[]}})");
  EXPECT_FALSE(not_manager.ok);
  EXPECT_NE(not_manager.json.find(R"("code":"permission")"), std::string::npos) << not_manager.json;

  // From here the manager holds the session, so the refusals that follow are about the day and not
  // about permission.
  ASSERT_TRUE(c_.restaurant().app().unlock("mgr", "1357"));
  EXPECT_EQ(c_.call("close_day", R"({"input":{"counted":[]}})"),
            ServiceCommands::error_of("validation", "No bill since the last day close: there is nothing to close"));
  EXPECT_EQ(c_.call("day_report", R"({"print":false})"),
            ServiceCommands::error_of("validation", "No bill since the last day close"));
  EXPECT_FALSE(c_.call("day_report", R"({"shiftLocalId":null})").ok);  // print is required

  // Opened through the app and not by open_day, as the opening is not under test here. The open
  // shift is enough for an X report and a close, even without a bill.
  ASSERT_TRUE(c_.restaurant().app().open_shift("100"));
  const Reply status = c_.call("day_status");
  ASSERT_TRUE(status.ok) << status.json;
  EXPECT_NE(status.json.find(R"("report":{"kind":"X")"), std::string::npos) << status.json.substr(0, 300);

  // The count equals the opening float of 100, the only cash this till has had.
  const Reply closed = c_.call("close_day", R"({"input":{"counted":[{"modeOfPayment":"Mode 0","amount":"100"}]}})");
  ASSERT_TRUE(closed.ok) << closed.json;
  EXPECT_TRUE(closed.json.starts_with(R"({"report":{"kind":"Z")")) << closed.json.substr(0, 200);
  // The input had no print key, so the close answers null for it.
  EXPECT_TRUE(closed.json.ends_with(R"(,"print":null})"));

  const Reply list = c_.call("day_closes", R"({"limit":5})");
  ASSERT_TRUE(list.ok) << list.json;
  auto rows = pos_core::json::parse(list.json);
  ASSERT_TRUE(rows && rows->is_array());
  // Must stop the test on a mismatch, because the lines below index the first row.
  ASSERT_EQ(rows->as_array().size(), 1u);
  // The list gives the manager's display name, not the login "mgr" that unlocked the till.
  EXPECT_EQ(rows->as_array()[0].find("approvedBy")->as_string(), "Maha");
  EXPECT_EQ(rows->as_array()[0].find("businessDateFrom")->as_string(), "2025-03-08");
  // The id from the list is what day_report takes to give the closed shift's Z report again.
  const std::string id = rows->as_array()[0].find("shift")->find("localId")->as_string();
  const Reply z = c_.call("day_report", R"({"shiftLocalId":")" + id + R"(","print":false})");
  ASSERT_TRUE(z.ok) << z.json;
  EXPECT_TRUE(z.json.starts_with(R"({"report":{"kind":"Z")"));
  EXPECT_FALSE(c_.call("day_closes", "{}").ok);  // limit is required
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
