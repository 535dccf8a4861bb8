/*
 * Drives the lock screen and manager commands through the dispatcher as the interface would, and
 * compares the JSON replies. Every test starts from the same four cashiers, written straight into
 * the database, with nobody signed in. Tests that need a session call `unlock` first, because the
 * gate refuses order commands until then. Beside the replies, the tests read the session snapshot,
 * the audit and PIN attempt rows and the captured log, since a correct reply alone would not show
 * a side effect.
 */
#include "tavelo_restaurant_lib/commands/staff_commands.hpp"

#include <gtest/gtest.h>

#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;

// googletest builds a new fixture for each test, so sessions, grants, typing runs and clock
// changes do not carry over from one test to the next.
class StaffCommands : public ::testing::Test {
 protected:
  // The four cashiers cover different cases: `sara` is a manager with a PIN, `omar` has neither
  // PIN nor roles, `gone` is disabled, and `ali` has two roles that are not a manager's. They are
  // inserted out of name order, so a sorted list cannot come from insertion order.
  void SetUp() override {
    ASSERT_TRUE(c_.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(conn, {"sara", "sara khalid", "2468", {"Restaurant Manager"}});
      tavelo_testing::add_cashier(conn, {"omar", "Omar", std::nullopt, {}});
      tavelo_testing::add_cashier(conn, {"gone", "Gone", "1111", {}, false});
      tavelo_testing::add_cashier(conn, {"ali", "Ali", "1357", {"Restaurant Kitchen", "Restaurant Captain"}});
      return {};
    }));
    // The rows went in behind the application's back, so the session is refreshed before a test
    // relies on the till being locked.
    c_.restaurant().app().refresh_session();
  }
  ServiceCommands c_;
};

// `gone` is missing because it is disabled. `ali` keeps both roles in stored order, yet the single
// "role" is captain although the kitchen role comes first; `omar`, without roles, falls back to
// cashier.
TEST_F(StaffCommands, TheEnabledStaffByNameWithTheirOwnRoles) {
  EXPECT_EQ(c_.call("list_staff"),
            (Reply{true,
                   R"([{"user":"ali","fullName":"Ali","fullNameAr":null,"roles":["Restaurant Kitchen",)"
                   R"("Restaurant Captain"],"role":"captain","hasPin":true},{"user":"omar","fullName":"Omar","fullNameAr":null,"roles":[],"role":"cashier","hasPin":false},)"
                   R"({"user":"sara","fullName":"sara khalid","fullNameAr":null,"roles":["Restaurant Manager"],)"
                   R"("role":"manager","hasPin":true}])"}));
}

TEST_F(StaffCommands, PinCheckAnswersABooleanAndSignsNobodyIn) {
  // The capture starts before the first call, so the checks at the end cover every PIN sent in
  // this test.
  tavelo_testing::LogCapture log;
  EXPECT_EQ(c_.call("pin_check", R"({"user":" sara ","pin":"2468"})"), (Reply{true, "true"}));
  // A wrong PIN is still a successful command whose answer is false. 1357 is ali's PIN, which
  // shows that the PIN is judged against the named user and not against the whole staff.
  EXPECT_EQ(c_.call("pin_check", R"({"user":"sara","pin":"1357"})"), (Reply{true, "false"}));
  EXPECT_FALSE(c_.restaurant().app().session_snapshot().second);
  // The right PIN was given above, but the till is still locked: `pin_check` opens no session.
  EXPECT_EQ(c_.call("order_create", R"({"payload":{"local_id":"O-1"}})"),
            ServiceCommands::error_of("locked", "The till is locked. Enter your PIN to continue."));

  struct Case {
    std::string_view args;
    Reply reply;
  };
  // Two kinds of refusal are told apart. A value that is present but unusable gets the core's
  // validation error: "246" is too short, "24a8" has four characters but not four digits, and a
  // blank user counts as none chosen. A missing key is refused while the arguments are read, with
  // a plain text naming the key.
  const Case cases[] = {
      {R"({"user":"sara","pin":"246"})",
       ServiceCommands::error_of("validation", "A PIN is checked while typed at 4 to 5 digits")},
      {R"({"user":"sara","pin":"24a8"})",
       ServiceCommands::error_of("validation", "A PIN is checked while typed at 4 to 5 digits")},
      {R"({"user":"  ","pin":"2468"})", ServiceCommands::error_of("validation", "Choose who enters the PIN")},
      {R"({"pin":"2468"})",
       ServiceCommands::text_of("invalid args `user` for command `pin_check`: command pin_check missing required key user")},
      {R"({"user":"sara"})",
       ServiceCommands::text_of("invalid args `pin` for command `pin_check`: command pin_check missing required key pin")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args);
    EXPECT_EQ(c_.call("pin_check", k.args), k.reply);
  }
  EXPECT_EQ(log.saying("2468"), std::vector<std::string>{});
  EXPECT_EQ(log.saying("1357"), std::vector<std::string>{});
}

TEST_F(StaffCommands, UnlockSignsInAndLockSignsOut) {
  tavelo_testing::LogCapture log;
  // ali's PIN under sara's name fails, and the snapshot after it shows that a failed unlock leaves
  // nobody signed in.
  EXPECT_EQ(c_.call("unlock", R"({"user":"sara","pin":"1357"})"), ServiceCommands::error_of("auth", "Wrong PIN"));
  EXPECT_FALSE(c_.restaurant().app().session_snapshot().second);
  EXPECT_EQ(c_.call("unlock", R"({"pin":"2468"})"),
            ServiceCommands::text_of("invalid args `user` for command `unlock`: command unlock missing required key user"));

  const Reply unlocked = c_.call("unlock", R"({"user":" sara ","pin":"2468"})");
  ASSERT_TRUE(unlocked.ok) << unlocked.json;
  auto status = pos_core::json::parse(unlocked.json);
  ASSERT_TRUE(status) << unlocked.json;
  EXPECT_EQ(pos_core::json::to_string(*status->find("session")->find("locked")), "false") << unlocked.json;
  EXPECT_TRUE(c_.restaurant().app().session_snapshot().second);
  // The payload has no items, so the order may be refused for another reason; the test asks just
  // that the refusal is no longer the lock.
  EXPECT_TRUE(c_.call("order_create", R"({"payload":{"local_id":"O-1"}})").json.find("locked") == std::string::npos);

  const Reply locked = c_.call("lock");
  ASSERT_TRUE(locked.ok) << locked.json;
  status = pos_core::json::parse(locked.json);
  ASSERT_TRUE(status) << locked.json;
  EXPECT_EQ(pos_core::json::to_string(*status->find("session")->find("locked")), "true") << locked.json;
  // The same command that passed the gate a moment ago is refused again, so `lock` ended the
  // session and did not merely report it.
  EXPECT_EQ(c_.call("order_create", R"({"payload":{"local_id":"O-2"}})"),
            ServiceCommands::error_of("locked", "The till is locked. Enter your PIN to continue."));
  EXPECT_EQ(log.saying("2468"), std::vector<std::string>{});
  EXPECT_EQ(log.saying("1357"), std::vector<std::string>{});
}

// Counts the audit rows of one event type, so a test can tell how often something was recorded,
// which the reply does not show.
std::int64_t audits(ServiceCommands& c, std::string_view event) {
  return c.service().count("SELECT count(*) FROM audit_event WHERE event_type = '" + std::string(event) + "'");
}

TEST_F(StaffCommands, EachNewTypingRunCostsOneFailedCheck) {
  struct Step {
    std::string_view args;
    std::string_view reply;
    std::int64_t charged;  // failed checks recorded so far
  };
  // The order matters, since each step is judged against the PIN typed before it. "11112" is
  // "1111" plus one digit, so the count stays at 2; "2222" does not extend "11112", so it rises to
  // 3.
  const Step steps[] = {
      {R"({"user":"ali","pin":"1357"})", "true", 1},    // a new run is charged even when right
      {R"({"user":"sara","pin":"1111"})", "false", 2},  // another cashier: charged again
      {R"({"user":"sara","pin":"11112"})", "false", 2}, // one more digit continues the run
      {R"({"user":"sara","pin":"2222"})", "false", 3},  // a new run
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.args);
    EXPECT_EQ(c_.call("pin_check", step.args), (Reply{true, std::string(step.reply)}));
    EXPECT_EQ(audits(c_, "cashier_pin_check_failed"), step.charged);
  }
}

TEST_F(StaffCommands, SettingsUnlockGrantsTheCashier900Seconds) {
  // ali is signed in and is not a manager, so the grant below has to come from sara's PIN and not
  // from the session.
  ASSERT_TRUE(c_.call("unlock", R"({"user":"ali","pin":"1357"})").ok);
  EXPECT_EQ(c_.call("manager_access"), (Reply{true, R"({"granted":false,"manager":null,"approverRoles":["Restaurant Manager"]})"}));
  EXPECT_EQ(c_.call("settings_unlock", R"({"user":"sara","pin":"1357"})"), ServiceCommands::error_of("auth", "Wrong PIN"));
  const std::string granted =
      R"({"granted":true,"manager":{"user":"sara","fullName":"sara khalid"},"approverRoles":["Restaurant Manager"]})";
  EXPECT_EQ(c_.call("settings_unlock", R"({"user":" sara ","pin":"2468"})"), (Reply{true, granted}));
  // The limit is tested from both sides: after 899 s the grant holds, and one second later, at
  // exactly 900 s, it is gone. The clock is moved by hand, so nothing waits.
  c_.service().clock().advance(std::chrono::seconds(899));
  EXPECT_EQ(c_.call("manager_access"), (Reply{true, granted}));
  c_.service().clock().advance(std::chrono::seconds(1));
  EXPECT_EQ(c_.call("manager_access"), (Reply{true, R"({"granted":false,"manager":null,"approverRoles":["Restaurant Manager"]})"}));

  // A lock drops the grant at once.
  ASSERT_TRUE(c_.call("settings_unlock", R"({"user":"sara","pin":"2468"})").ok);
  ASSERT_TRUE(c_.call("lock").ok);
  ASSERT_TRUE(c_.call("unlock", R"({"user":"ali","pin":"1357"})").ok);
  // The clock has not moved since the second grant, so its end comes from the lock and not from
  // its age; signing in again does not bring it back.
  EXPECT_EQ(c_.call("manager_access"), (Reply{true, R"({"granted":false,"manager":null,"approverRoles":["Restaurant Manager"]})"}));
}

TEST_F(StaffCommands, VerifyManagerPin) {
  ASSERT_TRUE(c_.call("unlock", R"({"user":"sara","pin":"2468"})").ok);
  // A lambda, so that every call counts the table anew.
  const auto attempts = [&] { return c_.service().count("SELECT count(*) FROM pin_attempt"); };
  const auto before = attempts();
  // A PIN of 33 digits is refused before it is checked: neither an attempt nor a failed check is
  // recorded, so it does not count against sara.
  EXPECT_EQ(c_.call("verify_manager_pin", R"({"user":"sara","pin":")" + std::string(33, '1') + R"("})"),
            ServiceCommands::error_of("validation", "Choose a manager and enter the PIN"));
  EXPECT_EQ(attempts(), before);
  EXPECT_EQ(audits(c_, "cashier_pin_check_failed"), 0);

  // ali's PIN is right, so this refusal is about the missing role.
  EXPECT_EQ(c_.call("verify_manager_pin", R"({"user":"ali","pin":"1357"})"),
            ServiceCommands::error_of("permission", "Ali may not approve voids (needs the Restaurant Manager role)"));
  EXPECT_EQ(c_.call("verify_manager_pin", R"({"user":"nobody","pin":"1357"})"),
            ServiceCommands::error_of("auth", "Unknown user"));
  // The signed-in approver approves without a PIN; one audit row.
  EXPECT_EQ(c_.call("verify_manager_pin", R"({"user":"sara","pin":""})"),
            (Reply{true, R"({"user":"sara","fullName":"sara khalid"})"}));
  EXPECT_EQ(audits(c_, "manager_approved_in_session"), 1);
  // An empty PIN works just for the person signed in. sara holds the session, so naming ali
  // without a PIN is refused.
  EXPECT_EQ(c_.call("verify_manager_pin", R"({"user":"ali","pin":""})"),
            ServiceCommands::error_of("validation", "Choose a manager and enter the PIN"));
  EXPECT_EQ(c_.call("verify_manager_pin", R"({"user":"sara","pin":"2468"})"),
            (Reply{true, R"({"user":"sara","fullName":"sara khalid"})"}));
}

TEST_F(StaffCommands, APairedTillAsksItsHubAndThereIsNone) {
  ASSERT_TRUE(c_.call("unlock", R"({"user":"sara","pin":"2468"})").ok);
  // Turns the till into a paired one by changing its profile directly; no hub answers behind it.
  c_.service().exec("UPDATE device_profile SET role = 'terminal', hub_address = 'https://10.0.0.2:8443'");
  ASSERT_TRUE(c_.call("app_status").ok);
  // This user and PIN are accepted on an unpaired till. Here the command reports the hub as
  // offline and does not fall back to the PIN hash stored locally.
  EXPECT_EQ(c_.call("verify_manager_pin", R"({"user":"sara","pin":"2468"})"),
            ServiceCommands::error_of("offline",
                                      "The outlet hub is not reachable: it checks a manager's PIN for this till. "
                                      "Try again when the hub is back"));
  // The approval without a PIN is not available on a paired till, even to the manager who is
  // signed in.
  EXPECT_EQ(c_.call("verify_manager_pin", R"({"user":"sara","pin":""})"),
            ServiceCommands::error_of("validation", "Choose a manager and enter the PIN"));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
