#include "tavelo_restaurant_lib/commands/order_commands.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/value.hpp"
#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

namespace json = pos_core::json;
using testing::ServiceCommands;

// The id is pasted into the JSON without escaping, so it must not hold quotes or backslashes. The
// order has one line, L1, which later counts build on.
std::string create_args(std::string_view id) {
  return R"({"payload":{"local_id":")" + std::string(id) +
         R"(","order_type":"takeaway","items":[{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5","station":"Grill"}]}})";
}

// An update is a list of ops rather than a whole order; this one adds a single line. Callers pass
// L2 because create_args already used L1. The texts are pasted unescaped here too.
std::string add_line_args(std::string_view id, std::string_view line) {
  return R"({"payload":{"local_id":")" + std::string(id) + R"(","ops":[{"op":"add","line":{"line_id":")" +
         std::string(line) + R"(","item_code":"COLA","qty":"1","rate":"1.50"}}]}})";
}

// Reads answers and refusals alike, as both are JSON. Text that does not parse is reported as a
// failure but the test goes on with a default Value, so callers that dereference find() rely on
// the parse having worked.
json::Value value_of(const Reply& r) {
  auto v = json::parse(r.json);
  EXPECT_TRUE(v) << r.json;
  return v ? *v : json::Value();
}

// googletest builds a new object for each test, so orders and events do not carry over from one
// test to the next.
class OrderCommands : public ::testing::Test {
 protected:
  ServiceCommands c_;
  // Counts straight from the table and not through list_orders, so a row stored behind a refusal
  // would still show.
  std::int64_t orders() { return c_.service().count("SELECT COUNT(*) FROM rest_order"); }
  // An accepted create or update adds one row here: 1 after a create, 2 after a create and an
  // update.
  std::int64_t events() { return c_.service().count("SELECT COUNT(*) FROM sync_outbox"); }
};

// Covers a missing key, an unknown key and a value of the wrong type. The payload with only
// localId is both missing a key and carrying an unknown one; the unknown key is what gets
// reported, so that check comes first.
TEST_F(OrderCommands, ArgumentsAreCheckedBeforeAnythingRuns) {
  struct Case {
    std::string_view name;
    std::string_view args;
    std::string_view text;
  };
  // The texts are compared whole. An array in place of the argument object ("[]") reads the same
  // as an object without the key.
  const Case cases[] = {
      {"order_create", "{}", "invalid args `payload` for command `order_create`: command order_create missing required key payload"},
      {"order_update", "{}", "invalid args `payload` for command `order_update`: command order_update missing required key payload"},
      {"order_update", R"({"localId":"O-1"})", "Unknown argument \"localId\" for order_update; expected payload"},
      {"order_close", "[]", "invalid args `payload` for command `order_close`: command order_close missing required key payload"},
      {"get_order", "{}", "invalid args `localId` for command `get_order`: command get_order missing required key localId"},
      {"get_order", R"({"localId":7})", "invalid args `localId` for command `get_order`: invalid type: integer `7`, expected a string"},
      {"list_orders", R"({"scope":null})", "invalid args `scope` for command `list_orders`: invalid type: null, expected a string"},
  };
  for (const auto& k : cases) {
    // The cases share one EXPECT line, so the trace is what tells which of them failed.
    SCOPED_TRACE(std::string(k.name) + " " + std::string(k.args));
    EXPECT_EQ(c_.call(k.name, k.args), ServiceCommands::text_of(k.text));
  }
  // One check after the loop is enough, because the cases share the same database and outlet: a
  // trace left by one of them would still be here.
  EXPECT_EQ(orders(), 0);
  EXPECT_EQ(events(), 0);
  EXPECT_TRUE(c_.outlet().seen_of("orders://changed").empty());
}

TEST_F(OrderCommands, ACreateAnswersTheOrderRecordAndReachesThePages) {
  const Reply created = c_.call("order_create", create_args("O-1"));
  ASSERT_TRUE(created.ok) << created.json;
  const json::Value order = value_of(created);
  EXPECT_EQ(order.find("local_id")->as_string(), "O-1");
  EXPECT_EQ(order.find("order_type")->as_string(), "takeaway");
  // Nobody is signed in and there is no PIN lock, so the order carries the till's default user.
  // ALockedTillRefusesChangesButStillReads shows a cashier's name in this place after an unlock.
  EXPECT_EQ(order.find("waiter")->as_string(), "till@example.com");
  EXPECT_EQ(orders(), 1);
  EXPECT_EQ(events(), 1);
  // Comparing the whole vector also fails on a second or repeated event, not just on a missing
  // one.
  EXPECT_EQ(c_.outlet().seen_of("orders://changed"),
            std::vector<std::string>{R"(orders://changed {"localIds":["O-1"]})"});

  // The same record is read back, alone and in the live list.
  EXPECT_EQ(c_.call("get_order", R"({"localId":"O-1"})"), created);
  // The list must be the create's reply, character for character, inside brackets. A different key
  // order or an extra field in either command would break this.
  EXPECT_EQ(c_.call("list_orders", R"({"scope":"active"})"), (Reply{true, "[" + created.json + "]"}));
}

TEST_F(OrderCommands, AnUpdateAnswersTheChangedOrder) {
  ASSERT_TRUE(c_.call("order_create", create_args("O-1")).ok);
  const Reply updated = c_.call("order_update", add_line_args("O-1", "L2"));
  ASSERT_TRUE(updated.ok) << updated.json;
  const json::Value order = value_of(updated);
  const json::Value* lines = order.find("lines");
  ASSERT_TRUE(lines && lines->is_array());
  // L1 from the create plus the added L2.
  EXPECT_EQ(lines->as_array().size(), 2u);
  EXPECT_EQ(events(), 2);
  // The stored order must equal what the update answered, which shows that the reply was not built
  // from the request alone.
  EXPECT_EQ(c_.call("get_order", R"({"localId":"O-1"})"), updated);
  EXPECT_EQ(c_.outlet().seen_of("orders://changed").size(), 2u);
}

TEST_F(OrderCommands, RefusalsAreAnsweredAsCodeAndMessage) {
  EXPECT_EQ(c_.call("get_order", R"({"localId":"O-404"})"), ServiceCommands::error_of("not_found", "Order O-404 not found"));
  // A change the engine refuses stores nothing and tells no page.
  const Reply closed = c_.call("order_close", R"({"payload":{"local_id":"O-404"}})");
  EXPECT_FALSE(closed.ok);
  const json::Value error = value_of(closed);
  ASSERT_TRUE(error.is_object()) << closed.json;
  EXPECT_EQ(error.as_object().size(), 2u);
  // The exact code is left open; it only must not be the one for an unexpected failure. The size
  // check above holds the refusal to two members, code and message.
  EXPECT_NE(error.find("code")->as_string(), "internal") << closed.json;
  EXPECT_EQ(orders(), 0);
  EXPECT_EQ(events(), 0);
  EXPECT_TRUE(c_.outlet().seen_of("orders://changed").empty());
  // A scope without orders is an empty list and a success, unlike get_order, which refuses an
  // unknown id.
  EXPECT_EQ(c_.call("list_orders", R"({"scope":"kitchen"})"), (Reply{true, "[]"}));
}

TEST_F(OrderCommands, ALockedTillRefusesChangesButStillReads) {
  // The order has to exist before the lock comes on, since a create is refused afterwards.
  ASSERT_TRUE(c_.call("order_create", create_args("O-1")).ok);
  auto& app = c_.restaurant().app();
  // The cashier is written directly to the database, behind the session's back, so the lock takes
  // effect only with the refresh_session below.
  ASSERT_TRUE(app.with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Cashier"}});
    return {};
  }));
  app.refresh_session();  // the PIN lock is on now, and nobody is signed in

  const Reply locked = ServiceCommands::error_of("locked", "The till is locked. Enter your PIN to continue.");
  // All three are compared with the same locked reply. The update and the close name an order that
  // exists, so an unknown order cannot be the cause.
  EXPECT_EQ(c_.call("order_create", create_args("O-2")), locked);
  EXPECT_EQ(c_.call("order_update", add_line_args("O-1", "L2")), locked);
  EXPECT_EQ(c_.call("order_close", R"({"payload":{"local_id":"O-1"}})"), locked);
  // Both counts, and the single event, are what the first create left.
  EXPECT_EQ(orders(), 1);
  EXPECT_EQ(events(), 1);
  EXPECT_EQ(c_.outlet().seen_of("orders://changed").size(), 1u);

  const Reply read = c_.call("get_order", R"({"localId":"O-1"})");
  ASSERT_TRUE(read.ok) << read.json;
  // Still one line: the L2 of the refused update was not added.
  EXPECT_EQ(value_of(read).find("lines")->as_array().size(), 1u);
  EXPECT_TRUE(c_.call("list_orders", R"({"scope":"recent"})").ok);

  // Signed in, the same change goes through.
  ASSERT_TRUE(app.unlock("sara", "2468"));
  // O-2 was refused above without being stored, so the same id can be used again. The waiter is
  // now the cashier who unlocked the till.
  const Reply created = c_.call("order_create", create_args("O-2"));
  ASSERT_TRUE(created.ok) << created.json;
  EXPECT_EQ(value_of(created).find("waiter")->as_string(), "sara");
}

TEST_F(OrderCommands, FireVoidAndTransferTakeTheirPayloadAndAnswer) {
  // Five lines go in. L5 is voided before the fire, which leaves four: L1 and L2 for Grill, L3 for
  // Bar, and L4 without a station.
  const std::string_view four_lines =
      R"({"payload":{"local_id":"O-1","order_type":"takeaway","items":[)"
      R"({"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5","station":"Grill"},)"
      R"({"line_id":"L2","item_code":"STEAK","qty":"2","rate":"20","station":"Grill"},)"
      R"({"line_id":"L3","item_code":"COLA","qty":"1","rate":"1.50","station":"Bar"},)"
      R"({"line_id":"L4","item_code":"BREAD","qty":"1","rate":"0.50"},)"
      R"({"line_id":"L5","item_code":"JUICE","qty":"1","rate":"2","station":"Bar"}]}})";
  // Manual ticket mode is stored before the order is made, so it holds for the steps that follow.
  // The statement works whether or not the key already has a row.
  c_.service().exec(R"(INSERT OR REPLACE INTO rest_meta (key, value) VALUES ('print_options', '{"kotMode":"manual"}'))");
  ASSERT_TRUE(c_.call("order_create", four_lines).ok);

  for (std::string_view name : {"order_fire", "order_void", "order_transfer"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(c_.call(name, "{}"),
              ServiceCommands::text_of("invalid args `payload` for command `" + std::string(name) + "`: command " +
                                       std::string(name) + " missing required key payload"));
    EXPECT_EQ(c_.call(name, R"({"localId":"O-1"})"),
              ServiceCommands::text_of("Unknown argument \"localId\" for " + std::string(name) + "; expected payload"));
  }

  // A line the kitchen does not have yet is voided without a manager.
  const Reply voided = c_.call("order_void", R"({"payload":{"local_id":"O-1","line_ids":["L5"],"reason":"cold"}})");
  ASSERT_TRUE(voided.ok) << voided.json;
  EXPECT_EQ(value_of(voided).find("local_id")->as_string(), "O-1");
  // Filtered by operation because the create has put its own row in the outbox.
  EXPECT_EQ(c_.service().count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'void'"), 1);

  const Reply fired = c_.call("order_fire", R"({"payload":{"local_id":"O-1"}})");
  ASSERT_TRUE(fired.ok) << fired.json;
  auto raw = json::parse(fired.json, json::ParseMode::Raw);
  ASSERT_TRUE(raw) << fired.json;
  const json::Value& fire = *raw;
  // Collected into a vector, so the order of the keys is checked along with their names.
  std::vector<std::string> keys;
  for (const auto& m : fire.as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"order", "kots", "printed", "alreadyPrinted"}));
  // Two tickets for the two stations on the remaining lines, Grill (L1, L2) and Bar (L3). L4 names
  // no station and adds no ticket of its own.
  EXPECT_EQ(fire.find("kots")->as_array().size(), 2u);
  // No printer is set up in this test; the fire still succeeds and simply lists nothing as
  // printed.
  EXPECT_TRUE(fire.find("printed")->as_array().empty());
  EXPECT_FALSE(fire.find("alreadyPrinted")->as_bool());
  EXPECT_EQ(fire.find("order")->find("local_id")->as_string(), "O-1");

  // An unknown table is refused as the service says and changes nothing.
  const std::int64_t before = events();
  const Reply moved = c_.call("order_transfer", R"({"payload":{"local_id":"O-1","table":"T404"}})");
  EXPECT_FALSE(moved.ok) << moved.json;
  EXPECT_EQ(value_of(moved).as_object().size(), 2u) << moved.json;
  // Compared with the count taken just before the call, because the create and the void have
  // already written rows.
  EXPECT_EQ(events(), before);
}

TEST_F(OrderCommands, ALockedTillRefusesFireVoidAndTransfer) {
  ASSERT_TRUE(c_.call("order_create", create_args("O-1")).ok);
  auto& app = c_.restaurant().app();
  ASSERT_TRUE(app.with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Cashier"}});
    return {};
  }));
  app.refresh_session();
  const Reply locked = ServiceCommands::error_of("locked", "The till is locked. Enter your PIN to continue.");
  EXPECT_EQ(c_.call("order_fire", R"({"payload":{"local_id":"O-1"}})"), locked);
  EXPECT_EQ(c_.call("order_void", R"({"payload":{"local_id":"O-1","line_ids":["L1"],"reason":"x"}})"), locked);
  EXPECT_EQ(c_.call("order_transfer", R"({"payload":{"local_id":"O-1","table":"T2"}})"), locked);
  // Only the create from before the lock is in the outbox; none of the three refused commands
  // added to it.
  EXPECT_EQ(events(), 1);
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
