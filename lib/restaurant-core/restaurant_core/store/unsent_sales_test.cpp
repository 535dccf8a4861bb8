#include "restaurant_core/store/unsent_sales.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/outbox.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/sample_invoice.hpp"

namespace restaurant_core::store {
namespace {

using pos_core::Decimal;
using pos_core::db::Connection;

Decimal D(std::string_view s) { return *Decimal::from_text(s); }

class UnsentSales : public ::testing::Test {
 protected:
  template <class F>
  auto db(F&& f) {
    return s_.restaurant().db([&](Connection& c) { return f(c); });
  }

  // A sale of `order` (or a return when `is_return`) by `modes` of
  // `amount` each, its invoice queued to go.
  void sale(std::string id, std::string number, std::string order, std::string amount,
            std::vector<std::string> modes, bool is_return = false) {
    auto inv = tavelo_testing::sample_sale(id, number);
    inv.is_return = is_return;
    const Decimal each = D(amount);
    Decimal total;
    for (const std::string& m : modes) {
      pos_core::repo::invoice::NewInvoicePayment p;
      p.mode_of_payment = m;
      p.payment_type = m == "Cash" ? "Cash" : "Bank";
      p.amount = each;
      p.tendered = each;
      inv.payments.push_back(std::move(p));
      total = total + each;
    }
    inv.totals.grand_total = total;
    inv.totals.rounded_total = total;
    auto done = db([&](Connection& c) -> RestResult<void> {
      TRY(pos_core::repo::invoice::insert(c, inv, s_.clock().now()));
      TRY(c.execute("INSERT INTO rest_invoice_lines (invoice_local_id, order_local_id, created_at) VALUES (?1, ?2, ?3)",
                    id, order, pos_core::clock::iso(s_.clock().now())));
      pos_core::repo::outbox::NewEvent e;
      e.label = "Sale " + number;
      e.aggregate_type = "Sales Invoice";
      e.operation = "submit";
      e.aggregate_local_id = id;
      e.payload = pos_core::json::Value::object();
      TRY(pos_core::repo::outbox::insert(c, e, s_.clock().now()));
      return {};
    });
    ASSERT_TRUE(done) << done.error().message;
    s_.clock().advance(std::chrono::seconds(1));
  }

  // Each listed sale as "<order> <number> <amount> <modes>".
  std::vector<std::string> listed(std::optional<std::string_view> order = std::nullopt) {
    auto list = db([&](Connection& c) { return unsent_sales(c, order); });
    EXPECT_TRUE(list) << list.error().message;
    std::vector<std::string> out;
    if (!list) return out;
    for (const UnsentSale& u : *list) {
      std::string modes;
      for (const std::string& m : u.sale.modes) modes += (modes.empty() ? "" : "+") + m;
      out.push_back(u.order_local_id + " " + u.receipt_no + " " + u.sale.amount + " " + modes);
    }
    return out;
  }

  restaurant_testing::Service s_{R"({"enabled":1})"};
};

// Queued sales are listed, oldest first, by order when asked; a sale whose
// invoice went, a return, and a sale of no order are not.
TEST_F(UnsentSales, TheSalesWhoseInvoiceIsStillQueued) {
  sale("SI-1", "T02-A000001", "O-1", "125.35", {"Card"});
  sale("SI-2", "T02-A000002", "O-2", "32.00", {"Card", "Cash"});
  sale("SI-3", "T02-A000003", "O-1", "3.45", {"Cash"});
  sale("SI-R", "T02-R000001", "O-1", "-3.45", {"Cash"}, true);
  s_.exec("UPDATE sync_outbox SET state = 'done' WHERE aggregate_local_id = 'SI-3'");
  EXPECT_EQ(listed(), (std::vector<std::string>{"O-1 T02-A000001 125.35 Card", "O-2 T02-A000002 64.00 Card+Cash"}));
  EXPECT_EQ(listed("O-2"), (std::vector<std::string>{"O-2 T02-A000002 64.00 Card+Cash"}));
  EXPECT_EQ(listed("O-9"), std::vector<std::string>{});
  // A sale of no order is not this till's to give back by a void.
  s_.exec("DELETE FROM rest_invoice_lines WHERE invoice_local_id = 'SI-1'");
  EXPECT_EQ(listed("O-1"), std::vector<std::string>{});
}

}  // namespace
}  // namespace restaurant_core::store
