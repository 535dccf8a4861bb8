/*
 * Sends expense commands through the service fixture and checks the replies. `SetUp` stores two
 * staff members and one expense category, then unlocks as the cashier, so each test begins signed
 * in. One test covers arguments refused for their shape; the other adds an expense, lists it, asks
 * for a quote and tries a delete that the service refuses.
 */
#include "tavelo_restaurant_lib/commands/expense_commands.hpp"

#include <gtest/gtest.h>

#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;

constexpr std::string_view kOutlet =
    R"({"enabled":1,"expenses":{"enabled":true,"tax":{"template":"VAT","rows":[{"account_head":"V","rate":"15"}]}}})";
constexpr std::string_view kInput =
    R"({"modeOfPayment":"Mode 0","withVat":true,"lines":[{"category":"FOOD","amount":"100"}]})";

class ExpenseCommands : public ::testing::Test {
 protected:
  ExpenseCommands() : c_(kOutlet) {}
  void SetUp() override {
    ASSERT_TRUE(c_.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(conn, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
      auto stored = conn.execute(
          "INSERT INTO rest_master (entity, name, record_json, updated_at) VALUES "
          "('expense_category', 'FOOD', '{\"id\":\"FOOD\",\"name\":\"FOOD\",\"title\":\"Food\"}', 'x')");
      if (!stored) return std::unexpected(stored.error());
      return {};
    }));
    // The staff were written straight to the database, so the session is refreshed before the
    // unlock that needs them.
    c_.restaurant().app().refresh_session();
    ASSERT_TRUE(c_.restaurant().app().unlock("sara", "2468"));
  }
  ServiceCommands c_;
};

TEST_F(ExpenseCommands, ArgumentsAreReadForTheirShapeFirst) {
  struct Case {
    const char* command;
    std::string args;
    const char* key;
  };
  const std::string input(kInput);
  // `key` is the argument that the refusal must blame: a null `withVat` and a numeric `amount`
  // both count against `input`. An empty object is refused as an approval even where it may be
  // left out, while the edit and delete cases fail because it is absent.
  const Case cases[] = {
      {"expense_add", R"({"input":{"modeOfPayment":"Mode 0","lines":[],"withVat":null}})", "input"},
      {"expense_add", R"({"input":{"modeOfPayment":"Mode 0","lines":[{"category":"FOOD","amount":12.5}]}})", "input"},
      {"expense_add", "{\"input\":" + input + R"(,"approval":{}})", "approval"},
      {"expense_edit", "{\"localId\":\"E\",\"input\":" + input + "}", "approval"},
      {"expense_delete", R"({"localId":"E","reason":"typed twice"})", "approval"},
      {"expense_add", "{}", "input"},
  };
  for (const auto& c : cases) {
    const Reply reply = c_.call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.args;
    EXPECT_NE(reply.json.find(std::string("invalid args `") + c.key + "` for command `" + c.command + "`"),
              std::string::npos)
        << reply.json;
  }
  // The refused adds left no record behind.
  EXPECT_EQ(c_.call("expense_list").json, "[]");
}

TEST_F(ExpenseCommands, AnAddAnswersTheViewAndTheListShowsIt) {
  const Reply added = c_.call("expense_add", "{\"input\":" + std::string(kInput) + ",\"approval\":null}");
  ASSERT_TRUE(added.ok) << added.json;
  const auto view = tavelo_testing::parsed(added.json);
  // The amount of 100 includes 15 % tax: 100 / 1.15 = 86.956..., rounded to 86.96.
  EXPECT_EQ(view.find("net")->as_string(), "86.96");
  EXPECT_EQ(added.json.rfind("{\"localId\":", 0), 0u);  // keys in the view's order
  const Reply list = c_.call("expense_list");
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(tavelo_testing::parsed(list.json).as_array().size(), 1u);
  const Reply quote = c_.call("expense_quote", R"({"total":"12.5","withVat":false})");
  EXPECT_EQ(quote.json, R"({"net":"12.50","tax":"0.00","total":"12.50","taxes":[]})");
  const std::string id = view.find("localId")->as_string();
  // The reason has two characters, one short of the minimum. The arguments are well formed, so the
  // refusal comes from the service and carries a code.
  EXPECT_EQ(c_.call("expense_delete", "{\"localId\":\"" + id + R"(","reason":"ab","approval":{"approver":"mgr","pin":"1357"}})"),
            ServiceCommands::error_of("validation", "Give the reason for deleting the expense (3 to 140 characters)"));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
