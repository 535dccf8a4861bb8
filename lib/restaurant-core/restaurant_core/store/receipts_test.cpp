#include "restaurant_core/store/receipts.hpp"

#include <gtest/gtest.h>

#include <functional>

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
    ASSERT_TRUE(db.conn().execute("INSERT INTO rest_invoice_lines (invoice_local_id, order_local_id, lines_json, "
                                  "created_at) VALUES ('S-1', 'O-1', '[]', 'x')"));
    c.returns(db.conn(), own);
    const auto receipts = order_receipts(db.conn(), "O-1", {"S-1"});
    ASSERT_TRUE(receipts) << receipts.error().message;
    ASSERT_EQ(receipts->here.size(), 1u);
    EXPECT_EQ(receipts->here[0].left_to_return, c.left);
    EXPECT_EQ(receipts->all_returned(), !c.left);
  }
}

}  // namespace
}  // namespace restaurant_core::store
