/*
 * Sends the outlet editor's commands as JSON text through the service fixture and compares the
 * replies, mostly word for word. A cashier is signed in before each test, and editing opens only
 * once the manager's PIN has been given. The tests follow that grant from refusal to unlock to its
 * end at the next sign-in, then go through the saves with both good and bad input.
 */
#include "tavelo_restaurant_lib/commands/admin_commands.hpp"

#include <gtest/gtest.h>

#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;

// GoogleTest makes a new fixture object for each test, so no grant, table or picture carries over
// from one test to the next.
class AdminCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(c_.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(conn, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
      return {};
    }));
    // The order matters: the cashiers are written straight into the database first, then the
    // session is refreshed, and only then does Sara sign in.
    c_.restaurant().app().refresh_session();
    // Sara has only the Cashier role, so she cannot edit the outlet without the manager's grant.
    ASSERT_EQ(c_.call("unlock", R"({"user":"sara","pin":"2468"})").ok, true);
  }
  ServiceCommands c_;
};

TEST_F(AdminCommands, UnlockThenEditAndTheSignInEndsTheGrant) {
  // Made before the first command of the test, so the check for the PIN at the end covers
  // everything logged in between.
  tavelo_testing::LogCapture log;
  constexpr std::string_view kRefused = "A manager's PIN is needed to change outlet settings";
  EXPECT_EQ(c_.call("admin_data"), ServiceCommands::error_of("permission", std::string(kRefused)));
  EXPECT_EQ(c_.call("admin_unlock", R"({"user":"mgr","pin":""})"),
            ServiceCommands::error_of("validation", "Choose a manager and enter the PIN"));
  const Reply unlocked = c_.call("admin_unlock", R"({"user":"mgr","pin":"1357"})");
  ASSERT_TRUE(unlocked.ok) << unlocked.json;
  // The comparison stops at "online":, leaving that value and the members after it open.
  EXPECT_TRUE(unlocked.json.starts_with(
      R"({"granted":true,"manager":{"user":"mgr","fullName":"Maha"},"pinKept":true,"online":)"))
      << unlocked.json;
  const Reply data = c_.call("admin_data");
  ASSERT_TRUE(data.ok) << data.json;
  EXPECT_TRUE(data.json.starts_with(R"({"floors":)")) << data.json;
  // Signing in again ends the grant even though it is the same cashier: the manager and the kept
  // PIN are both gone afterwards.
  ASSERT_TRUE(c_.call("unlock", R"({"user":"sara","pin":"2468"})").ok);
  const Reply after = c_.call("admin_access");
  EXPECT_TRUE(after.json.starts_with(R"({"granted":false,"manager":null,"pinKept":false,)")) << after.json;
  EXPECT_EQ(log.saying("1357"), std::vector<std::string>{});
}

TEST_F(AdminCommands, SavesAnswerTheRecordsNameAndReadBack) {
  // The table saved below names the floor Roof, so that floor is put among the local masters
  // first.
  ASSERT_TRUE(c_.restaurant().app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    restaurant_testing::add_master(conn, "restaurant_floor", R"({"name":"Roof"})", c_.restaurant().clock().now());
    return {};
  }));
  ASSERT_TRUE(c_.call("admin_unlock", R"({"user":"mgr","pin":"1357"})").ok);
  EXPECT_EQ(c_.call("admin_save_table", R"({"input":{"tableLabel":"Patio 1","floor":"Roof","seats":4}})").json,
            R"({"name":"T-T1-1"})");
  // Zero seats decodes well and is refused by the service with a code and a message. The next call
  // leaves seats out, so it fails while decoding and is answered with the shell's plain text.
  EXPECT_EQ(c_.call("admin_save_table", R"({"input":{"tableLabel":"P","floor":"Roof","seats":0}})"),
            ServiceCommands::error_of("validation", "Seats must be 1 to 99"));
  EXPECT_EQ(c_.call("admin_save_table", R"({"input":{"tableLabel":"P","floor":"Roof"}})").json,
            R"("invalid args `input` for command `admin_save_table`: missing field `seats`")");
  EXPECT_EQ(c_.call("admin_save_provider", R"({"input":{"providerName":"Go"}})"),
            ServiceCommands::error_of("validation",
                                      "Update tavelo_restaurant on ERPNext to 0.5.1 to add providers from the till, or "
                                      "add them in ERPNext (Tavelo Service Provider)"));
  // The refused save above has left no provider behind.
  EXPECT_EQ(c_.call("admin_providers").json, "[]");
  EXPECT_EQ(c_.call("admin_get_item", R"({"itemCode":"NOPE"})"),
            ServiceCommands::error_of("not_found", "Item NOPE not found"));
  // The price is sent as text, and the exponent form 1e3 is refused although it can be read as a
  // number.
  EXPECT_EQ(c_.call("admin_save_item", R"({"input":{"itemName":"Tea","itemGroup":"Mains","uom":"Nos",)"
                                       R"("prices":{"default":"1e3"}}})"),
            ServiceCommands::error_of("validation", "Default price: 1e3 is not a price"));
  EXPECT_EQ(c_.call("item_images").json, "[]");
  // No fileName is sent, yet the call gets as far as the check of the picture itself, so decoding
  // does not require that field.
  EXPECT_EQ(c_.call("admin_save_item_image", R"({"input":{"itemCode":"TEA","data":"AAAA"}})"),
            ServiceCommands::error_of("validation", "Choose a PNG or JPEG picture"));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
