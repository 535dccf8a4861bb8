#include "restaurant_core/store/receipts.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "pos_core/repo/device.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/returned_sales.hpp"

namespace restaurant_core::store {
namespace {

using restaurant_testing::ReturnAgainst;

// What is left to return of an order's receipt counts every return against
// it: this till's, synced ones included, and on the outlet hub a paired
// till's return of the hub's receipt (the hub's own returns stand among its
// copies too and count once). A receipt left nothing is not returned again
// by a whole-order void.
TEST(OrderReceipts, WhatIsLeftToReturnCountsThePairedTillsReturnsOnTheHub) {
  struct Case {
    const char* what;
    std::function<void(pos_core::db::Connection&, const std::string& own)> returns;
    bool left;
  };
  const ReturnAgainst by_id{"S-1", std::nullopt, std::nullopt};
  const Case cases[] = {
      {"nothing returned", [](auto&, auto&) {}, true},
      {"returned here in full", [&](auto& c, auto&) { restaurant_testing::store_return(c, "R-1", by_id, 8165, {{1, "1"}, {2, "1"}}); },
       false},
      {"returned here in part", [&](auto& c, auto&) { restaurant_testing::store_return(c, "R-1", by_id, 345, {{2, "1"}}); },
       true},
      {"returned in full on a paired till",
       [](auto& c, auto&) {
         restaurant_testing::store_branch_invoice(c, "R-B", "DEV-2", "-81.65", {{1, "1"}, {2, "1"}}, ReturnAgainst{"S-1", {}, {}});
       },
       false},
      {"the water here, the fish on a paired till",
       [&](auto& c, auto&) {
         restaurant_testing::store_return(c, "R-1", by_id, 345, {{2, "1"}});
         restaurant_testing::store_branch_invoice(c, "R-B", "DEV-2", "-78.20", {{1, "1"}}, ReturnAgainst{"S-1", {}, {}});
       },
       false},
      {"the hub's own return of the water, counted once",
       [&](auto& c, const std::string& own) {
         restaurant_testing::store_return(c, "R-1", by_id, 345, {{2, "1"}});
         restaurant_testing::store_branch_invoice(c, "R-1", own, "-3.45", {{2, "1"}}, ReturnAgainst{"S-1", {}, {}});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restaurant_testing::RestaurantDb db;
    restaurant_testing::seed_outlet(db.conn(), db.clock().now(), pos_core::json::Value::object());
    const std::string own = (*pos_core::repo::device::load(db.conn()))->device_id;
    restaurant_testing::store_sale(db.conn(), "S-1", 8165, {{1, "1"}, {2, "1"}});
    restaurant_testing::settled_order(db.conn(), "S-1", "O-1");
    c.returns(db.conn(), own);
    const auto receipts = order_receipts(db.conn(), "O-1", {"S-1"});
    ASSERT_TRUE(receipts) << receipts.error().message;
    ASSERT_EQ(receipts->here.size(), 1u);
    EXPECT_EQ(receipts->here[0].left_to_return, c.left);
    EXPECT_EQ(receipts->all_returned(), !c.left);
  }
}


// The order of the sale a return gives back, found from the return's side:
// this till's sale by its local id or its server name; on the hub a paired
// till's sale (the return against its branch id) by the order its data
// names. None for a sale, an
// unknown id, a return of a sale not here, or of a sale of no order.
TEST(ReturnedOrder, TheOrderOfTheSaleAReturnGivesBack) {
  restaurant_testing::RestaurantDb db;
  auto& conn = db.conn();
  restaurant_testing::store_sale(conn, "S-1", 8165, {{1, "1"}, {2, "1"}}, "SINV-1");
  restaurant_testing::settled_order(conn, "S-1", "O-1");
  restaurant_testing::store_sale(conn, "S-2", 300, {{1, "1"}});  // settled no order
  restaurant_testing::store_branch_invoice(conn, "S-B", "DEV-2", "47.15", {{1, "1"}});
  ASSERT_TRUE(conn.execute("UPDATE branch_invoice SET payload_json = json_set(payload_json, "
                           "'$.extensions.tavelo_restaurant.order_local_id', 'O-B') WHERE local_id = 'S-B'"));
  restaurant_testing::store_return(conn, "R-ID", {"S-1", {}, {}}, 345, {{2, "1"}});
  restaurant_testing::store_return(conn, "R-NAME", {{}, {}, "SINV-1"}, 345, {{2, "1"}}, "synced");
  restaurant_testing::store_return(conn, "R-HUB", {{}, "S-B", {}}, 4715, {{1, "1"}});
  restaurant_testing::store_return(conn, "R-ELSEWHERE", {{}, {}, "SINV-9"}, 300, {{1, "1"}});
  restaurant_testing::store_return(conn, "R-NO-ORDER", {"S-2", {}, {}}, 300, {{1, "1"}});
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"R-ID", "O-1"},          {"R-NAME", "O-1"},        {"R-HUB", "O-B"},
      {"R-ELSEWHERE", std::nullopt}, {"R-NO-ORDER", std::nullopt}, {"S-1", std::nullopt}, {"none", std::nullopt},
  };
  for (const auto& [id, order] : cases) {
    const auto got = returned_order(conn, id);
    ASSERT_TRUE(got) << id << ": " << got.error().message;
    EXPECT_EQ(*got, order) << id;
  }
}

}  // namespace
}  // namespace restaurant_core::store
