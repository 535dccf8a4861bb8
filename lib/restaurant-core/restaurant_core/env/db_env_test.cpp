/*
 * Seeds an outlet's master rows, loads a Ctx from them once, and checks the answers a DbEnv gives
 * from that context and the same connection. The fixture writes every master before the load,
 * because the context is a snapshot that each test then shares. Tests that need other context
 * values copy it first, and tests about orders, units or invoices write to or read from the
 * database directly. One test also drops a table, to show that a failed read turns into an
 * ordinary answer.
 */
#include "restaurant_core/env/db_env.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "restaurant_core/store/orders.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::env {
namespace {

using restaurant_testing::RestaurantDb;
using tavelo_testing::parsed;

class DbEnvTest : public ::testing::Test {
 protected:
  RestaurantDb db;
  Ctx ctx;

  void SetUp() override {
    auto now = db.clock().now();
    // Grill goes in before Bar with the same sort order and item group, so the expected "Bar" for
    // BURGER cannot come from insertion order.
    restaurant_testing::add_master(db.conn(), "kitchen_station",
                                   R"({"name":"Grill","sort_order":1,"item_groups":["Burgers"]})", now);
    restaurant_testing::add_master(db.conn(), "kitchen_station",
                                   R"({"name":"Bar","sort_order":1,"item_groups":["Burgers"]})", now);
    // Fryer has the lowest sort order and lists Food, the parent of Burgers. BURGER still goes to
    // Bar, which shows that the item's own group is matched before its parent's, whatever the sort
    // orders are.
    restaurant_testing::add_master(db.conn(), "kitchen_station",
                                   R"({"name":"Fryer","sort_order":0,"item_groups":["Food"],"disabled":0})", now);
    // Lists FRIES by item code, so it would be a direct match if it were not disabled.
    restaurant_testing::add_master(db.conn(), "kitchen_station",
                                   R"({"name":"Off","items":["FRIES"],"disabled":1})", now);
    restaurant_testing::add_master(db.conn(), "restaurant_table", R"({"name":"T1","seats":4})", now);
    restaurant_testing::add_master(db.conn(), "delivery_driver", R"({"name":"D1","active":1})", now);
    // No "active" key: the driver is known but counts as inactive. A provider without "enabled",
    // such as Talabat below, counts as usable instead.
    restaurant_testing::add_master(db.conn(), "delivery_driver", R"({"name":"D2"})", now);
    restaurant_testing::add_master(db.conn(), "service_provider", R"({"name":"Talabat"})", now);
    restaurant_testing::add_master(db.conn(), "service_provider", R"({"name":"Keeta","enabled":0})", now);
    // The lft/rgt pairs nest: Food spans 1 to 6 and encloses Burgers (2 to 3) and Sides (4 to 5).
    ASSERT_TRUE(db.conn().exec(
        "INSERT INTO item_group (name, parent_item_group, lft, rgt, updated_at) VALUES "
        "('Food', NULL, 1, 6, 'x'), ('Burgers', 'Food', 2, 3, 'x'), ('Sides', 'Food', 4, 5, 'x');"
        "INSERT INTO item (item_code, item_name, item_group, stock_uom, updated_at) VALUES "
        "('BURGER', 'Burger', 'Burgers', 'Nos', 'x'), ('FRIES', 'Fries', 'Sides', 'Kg', 'x');"));
    restaurant_testing::add_cashier(db.conn(), "mgr", true, {"Cashier", "Restaurant Manager"});
    restaurant_testing::add_cashier(db.conn(), "waiter", true, {"Cashier"});
    restaurant_testing::add_cashier(db.conn(), "gone", false, {"Restaurant Manager"});
    restaurant_testing::seed_outlet(db.conn(), now, parsed(R"({"pricing":{}})"));
    auto c = Ctx::load(db.conn(), std::nullopt, db.clock());
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an empty
    // context.
    ASSERT_TRUE(c) << c.error();
    ctx = std::move(*c);
  }
};

TEST_F(DbEnvTest, Stations) {
  DbEnv env(db.conn(), ctx);
  EXPECT_EQ(env.resolve_station("BURGER"), "Bar");    // two at sort order 1: name order
  EXPECT_EQ(env.resolve_station("FRIES"), "Fryer");   // the parent group's station; the disabled one is skipped
  EXPECT_EQ(env.resolve_station("UNKNOWN"), std::nullopt);
  EXPECT_TRUE(env.station_ok("Grill"));
  EXPECT_FALSE(env.station_ok("Off"));
  // Station names are compared with case.
  EXPECT_FALSE(env.station_ok("grill"));
}

TEST_F(DbEnvTest, UsersApproversDriversProviders) {
  DbEnv env(db.conn(), ctx);
  EXPECT_TRUE(env.user_ok("mgr"));
  // A user without a cashier row is accepted; "gone" is refused because its row was added as
  // inactive.
  EXPECT_TRUE(env.user_ok("nobody"));
  EXPECT_FALSE(env.user_ok("gone"));
  EXPECT_TRUE(env.is_void_approver("mgr"));
  EXPECT_FALSE(env.is_void_approver("waiter"));
  // Holding the manager role is not enough: the inactive row outweighs it.
  EXPECT_FALSE(env.is_void_approver("gone"));
  EXPECT_EQ(env.driver_problem("D1"), std::nullopt);
  EXPECT_EQ(env.driver_problem("D2"), "is no longer an active delivery driver");
  EXPECT_EQ(env.driver_problem("D9"), "is not a delivery driver of this outlet");
  EXPECT_EQ(env.service_provider("Talabat"), engine::ProviderAnswer::Usable);
  EXPECT_EQ(env.service_provider("Keeta"), engine::ProviderAnswer::NotUsable);
  EXPECT_EQ(env.service_provider("Other"), engine::ProviderAnswer::Unknown);
  // An absent list and an empty one differ: without a list every provider asked about here is
  // usable, while an empty list makes even Talabat unknown. The copies must outlive the DbEnv made
  // from them, as it keeps a pointer to its context.
  Ctx no_list = ctx;
  no_list.service_providers.reset();
  EXPECT_EQ(DbEnv(db.conn(), no_list).service_provider("Other"), engine::ProviderAnswer::Usable);
  Ctx empty_list = ctx;
  empty_list.service_providers.emplace();
  EXPECT_EQ(DbEnv(db.conn(), empty_list).service_provider("Talabat"), engine::ProviderAnswer::Unknown);
}

TEST_F(DbEnvTest, TablesAndIds) {
  engine::model::OrderState s;
  s.local_id = "O1";
  s.status = "open";
  s.source = "pos";
  s.order_type = "dine_in";
  s.table = "T1";
  s.covers = 3;
  ASSERT_TRUE(store::save_order(db.conn(), s, db.clock().now()));
  // The void order reuses the state, so it sits on T1 too, and its id sorts before O1. The answers
  // below name O1 alone, so the void order does not occupy the table.
  s.local_id = "O0";
  s.status = "void";
  ASSERT_TRUE(store::save_order(db.conn(), s, db.clock().now()));
  DbEnv env(db.conn(), ctx, true);
  EXPECT_TRUE(env.late());
  EXPECT_EQ(env.table_busy("T1", "O2"), "O1");
  // The asking order's own id is left out, so an order never finds its table busy because of
  // itself.
  EXPECT_EQ(env.table_busy("T1", "O1"), std::nullopt);
  EXPECT_EQ(env.table_orders("T1", "O2"), (std::vector<engine::TableOrder>{{"O1", 3, std::nullopt}}));
  EXPECT_EQ(env.table_seats("T1"), 4);
  EXPECT_EQ(env.table_seats("T2"), std::nullopt);
  std::string a = env.new_id(), b = env.new_id();
  EXPECT_NE(a, b);
  // The pattern is a version 4 UUID in lower case: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << a;
  EXPECT_EQ(env.ids_made(), 2u);
  // A table read that fails counts as free.
  ASSERT_TRUE(db.conn().exec("DROP TABLE rest_order"));
  EXPECT_EQ(env.table_busy("T1", "O2"), std::nullopt);
  EXPECT_TRUE(env.table_orders("T1", "O2").empty());
}

TEST_F(DbEnvTest, QuantityRulesAndInvoices) {
  // Nos is the one unit given a row here. Kg has none, so it falls back to allowing fractions.
  ASSERT_TRUE(db.conn().execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x')"));
  DbEnv env(db.conn(), ctx);
  // Without a unit in the question, the item's stock unit is used: BURGER gives Nos.
  EXPECT_EQ(env.qty_rules("BURGER", std::nullopt), (engine::QtyRules{"Nos", true, 3}));
  EXPECT_EQ(env.qty_rules("BURGER", "Kg"), (engine::QtyRules{"Kg", false, 3}));
  EXPECT_EQ(env.qty_rules("MISSING", std::nullopt), (engine::QtyRules{std::nullopt, false, 3}));
  // An id that matches no invoice still gets an entry, with no value beside it, rather than being
  // dropped from the answer.
  auto found = env.find_invoices(std::vector<std::string>{"SINV-X"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (std::pair<std::string, std::optional<std::string>>{"SINV-X", std::nullopt}));
}

}  // namespace
}  // namespace restaurant_core::env
