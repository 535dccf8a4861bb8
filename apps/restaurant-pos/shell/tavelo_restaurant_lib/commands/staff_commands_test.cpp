#include "tavelo_restaurant_lib/commands/staff_commands.hpp"

#include <gtest/gtest.h>

#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;

class StaffCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(c_.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(conn, {"sara", "sara khalid", "2468", {"Restaurant Manager"}});
      tavelo_testing::add_cashier(conn, {"omar", "Omar", std::nullopt, {}});
      tavelo_testing::add_cashier(conn, {"gone", "Gone", "1111", {}, false});
      return {};
    }));
    c_.restaurant().app().refresh_session();
  }
  ServiceCommands c_;
};

TEST_F(StaffCommands, TheEnabledStaffByNameWithTheirOwnRoles) {
  EXPECT_EQ(c_.call("list_staff"),
            (Reply{true,
                   R"([{"user":"omar","fullName":"Omar","fullNameAr":null,"roles":[],"role":"cashier","hasPin":false},)"
                   R"({"user":"sara","fullName":"sara khalid","fullNameAr":null,"roles":["Restaurant Manager"],)"
                   R"("role":"manager","hasPin":true}])"}));
}

TEST_F(StaffCommands, PinCheckAnswersABooleanAndSignsNobodyIn) {
  tavelo_testing::LogCapture log;
  EXPECT_EQ(c_.call("pin_check", R"({"user":" sara ","pin":"2468"})"), (Reply{true, "true"}));
  EXPECT_EQ(c_.call("pin_check", R"({"user":"sara","pin":"1357"})"), (Reply{true, "false"}));
  EXPECT_FALSE(c_.restaurant().app().session_snapshot().second);
  EXPECT_EQ(c_.call("order_create", R"({"payload":{"local_id":"O-1"}})"),
            ServiceCommands::error_of("locked", "The till is locked. Enter your PIN to continue."));

  struct Case {
    std::string_view args;
    Reply reply;
  };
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
  EXPECT_FALSE(log.contains("2468"));
  EXPECT_FALSE(log.contains("1357"));
}

TEST_F(StaffCommands, UnlockSignsInAndLockSignsOut) {
  tavelo_testing::LogCapture log;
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
  EXPECT_TRUE(c_.call("order_create", R"({"payload":{"local_id":"O-1"}})").json.find("locked") == std::string::npos);

  const Reply locked = c_.call("lock");
  ASSERT_TRUE(locked.ok) << locked.json;
  status = pos_core::json::parse(locked.json);
  ASSERT_TRUE(status) << locked.json;
  EXPECT_EQ(pos_core::json::to_string(*status->find("session")->find("locked")), "true") << locked.json;
  EXPECT_EQ(c_.call("order_create", R"({"payload":{"local_id":"O-2"}})"),
            ServiceCommands::error_of("locked", "The till is locked. Enter your PIN to continue."));
  EXPECT_FALSE(log.contains("2468"));
  EXPECT_FALSE(log.contains("1357"));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
