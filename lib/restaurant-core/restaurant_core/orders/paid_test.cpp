#include "restaurant_core/orders/paid.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/returned_sales.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::orders::paid {
namespace {

using pos_core::Decimal;

// The one rule, on the order and its bill as stored: an order with part of
// its bill invoiced is paid once every line not voided is paid by an
// invoice that stands, and nothing is held on its bill without an invoice;
// only an order still open (draft, open, billed) becomes paid, and then its
// payment holds end.
TEST(OrderPaid, AnOrderIsPaidWhenEveryLineIsPaidByAnInvoiceThatStands) {
  const std::vector<store::PaidLine> both{{"L1", std::nullopt}, {"L2", std::nullopt}};
  const std::vector<store::PaidLine> l1{{"L1", std::nullopt}};
  struct Case {
    const char* what;
    std::string status;
    std::vector<store::PaidLine> on_bill_1;
    bool l2_voided = false;
    bool returned = false;  // Bill 1's invoice given back in full
    bool held = false;      // a payment on the bill without an invoice
    bool invoiced = true;
    bool left = true;       // nothing is left to pay
    bool paid = true;       // and the order becomes paid
  };
  const Case cases[] = {
      {.what = "every line on a paid part", .status = "billed", .on_bill_1 = both},
      {.what = "a draft order", .status = "draft", .on_bill_1 = both},
      {.what = "an open order", .status = "open", .on_bill_1 = both},
      {.what = "a line left to pay", .status = "billed", .on_bill_1 = l1, .left = false, .paid = false},
      {.what = "the line left voided", .status = "billed", .on_bill_1 = l1, .l2_voided = true},
      {.what = "the part's invoice given back in full", .status = "billed", .on_bill_1 = both, .returned = true,
       .left = false, .paid = false},
      {.what = "money held without an invoice", .status = "billed", .on_bill_1 = both, .held = true, .left = false,
       .paid = false},
      {.what = "nothing invoiced", .status = "billed", .on_bill_1 = both, .invoiced = false, .left = false,
       .paid = false},
      {.what = "a void order", .status = "void", .on_bill_1 = both, .paid = false},
      {.what = "a closed order", .status = "closed", .on_bill_1 = both, .paid = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restaurant_testing::RestaurantDb db;
    auto& conn = db.conn();
    engine::model::OrderState order;
    order.local_id = "O-1";
    order.status = c.status;
    order.order_type = "takeaway";
    order.source = "pos";
    order.invoiced = c.invoiced;
    for (const char* id : {"L1", "L2"}) {
      engine::model::Line line;
      line.line_id = id;
      line.item_code = "BURGER";
      line.qty = Decimal(1);
      line.rate = Decimal(5);
      line.status = "sent";
      order.lines.push_back(line);
    }
    if (c.l2_voided) order.lines[1].status = "cancelled";
    restaurant_testing::store_sale(conn, "S-1", 1000, {{1, "2"}});
    if (c.returned) restaurant_testing::store_return(conn, "R-1", {"S-1", {}, {}}, 1000, {{1, "2"}});
    store::BillProgress bill{pos_core::json::Value::object(), {{"bill-1", "S-1"}}, "10", {}, {}};
    bill.parts.push_back({"bill-1", "10", c.on_bill_1});
    if (c.held) bill.payments.push_back(tavelo_testing::parsed(R"({"mode_of_payment":"Cash","amount":"2"})"));
    ASSERT_TRUE(store::save_bill(conn, "O-1", bill, db.clock().now()));
    ASSERT_TRUE(conn.execute("INSERT INTO rest_bill_hold (order_local_id, part_id, device_id, device_name, created_at) "
                             "VALUES ('O-1', 'bill-2', 'D2', 'Till 2', '2026-01-05T08:59:00.000Z')"));

    auto left = nothing_left(conn, order);
    ASSERT_TRUE(left) << left.error().message;
    EXPECT_EQ(*left, c.left);
    auto made = paid_when_nothing_left(conn, order, "2026-01-05T09:00:00Z");
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(*made, c.paid);
    EXPECT_EQ(order.status, c.paid ? "paid" : c.status);
    EXPECT_EQ(order.paid_at.has_value(), c.paid);
    EXPECT_EQ(**conn.query_int64("SELECT COUNT(*) FROM rest_bill_hold"), c.paid ? 0 : 1);
  }
}

}  // namespace
}  // namespace restaurant_core::orders::paid
