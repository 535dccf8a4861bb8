// The hub's view of a till's document, differentially: random sales and
// returns made through the till's own services on the outlet hub (whose own
// documents are kept in the branch store as a paired till's push keeps them,
// the same payload) read back through `branch_invoice_view` must equal the
// till's own view of each, in lines, taxes, totals and payments. Left out by
// name are the members the hub's view sets otherwise: the bill and promotion
// discounts (zero there), the change given and the cashier (not in the
// document), the line discount (counted there from the lines' rates), the
// sync and e-invoice state, the creation time and the receipt QR.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <random>
#include <set>

#include "pos_core/base/money.hpp"
#include "pos_core/hub/branch_invoice_view.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "pos_core/service/returns/plan.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/sale.hpp"
#include "tavelo_testing/sale_app.hpp"

namespace pos_core::hub::service {
namespace {

using tavelo_testing::cart_line;
using tavelo_testing::TestItem;

// The view as JSON with the members named above taken out, at any depth.
json::Value without_set_otherwise(json::Value v) {
  static const std::set<std::string> kSetOtherwise = {
      "billDiscount", "promotionDiscount", "lineDiscount", "changeAmount", "cashier", "syncState", "syncError",
      "erpName",      "fawtara",           "createdAt",    "zatcaQr",      "bill_discount", "billDiscountShare"};
  if (v.is_object()) {
    json::Value out = json::Value::object();
    for (auto& m : v.as_object())
      if (!kSetOtherwise.contains(m.key)) out.push_member(m.key, without_set_otherwise(std::move(m.value)));
    return out;
  }
  if (v.is_array()) {
    json::Value out = json::Value::array();
    for (auto& e : v.as_array()) out.as_array().push_back(without_set_otherwise(std::move(e)));
    return out;
  }
  return v;
}

struct SoldDocument {
  std::string local_id;
  std::map<std::uint32_t, int> left;  // line number -> quantity not yet returned
};

class BranchInvoiceDifferential : public ::testing::Test {
 protected:
  BranchInvoiceDifferential() {
    const char* prices[] = {"10.00", "4.25", "0.35", "125.50", "7.99", "19.95"};
    for (int i = 0; i < 6; ++i) till_.item(TestItem(std::string(1, static_cast<char>('A' + i)), prices[i]));
    till_.exec("UPDATE device_profile SET role = 'hub' WHERE id = 1");
  }

  void expect_same(const std::string& local_id) {
    auto own = repo::invoice::load_view(till_.conn(), local_id);
    ASSERT_TRUE(own) << own.error().message;
    ASSERT_TRUE(*own) << local_id;
    auto branch = branch_invoice_view(till_.conn(), local_id);
    ASSERT_TRUE(branch) << branch.error().message;
    ASSERT_TRUE(*branch) << local_id << " is not in the branch store";
    const json::Value a = json::to_value(**own);
    const json::Value b = json::to_value((*branch)->first);
    for (const char* member : {"lines", "totals", "payments", "grandTotal", "onAccount", "offlineNumber",
                               "isReturn", "returnAgainst", "customerName", "postingDate", "postingTime"}) {
      const json::Value* x = a.find(member);
      const json::Value* y = b.find(member);
      ASSERT_TRUE(x && y) << member;
      EXPECT_EQ(json::to_string(without_set_otherwise(*x)), json::to_string(without_set_otherwise(*y))) << local_id << " " << member;
    }
  }

  tavelo_testing::SaleApp till_;
};

TEST_F(BranchInvoiceDifferential, FiveHundredSalesAndReturnsReadAsTheTillsOwnView) {
  std::mt19937 random(20261229);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<SoldDocument> sold;
  int returns = 0;
  for (int doc = 0; doc < 500 && !HasFailure(); ++doc) {
    std::string local_id;
    if (!sold.empty() && pick(4) == 0) {
      // A return of some of what one sale still has.
      SoldDocument& s = sold[static_cast<std::size_t>(pick(static_cast<int>(sold.size())))];
      ::pos_core::service::returns::ReturnInput in;
      in.source_local_id = s.local_id;
      in.refund_mode = "Cash A";
      for (auto& [line, left] : s.left)
        if (left > 0 && pick(2) == 0) {
          const int qty = 1 + pick(left);
          in.lines.push_back({line, std::to_string(qty)});
          left -= qty;
        }
      if (in.lines.empty()) continue;
      auto r = till_.app().submit_return_inner(in, std::nullopt, true);
      ASSERT_TRUE(r) << r.error().message;
      local_id = r->summary.local_id;
      ++returns;
    } else {
      types::SaleInput s;
      const int lines = 1 + pick(6);
      for (int i = 0; i < lines; ++i) {
        const std::string code(1, static_cast<char>('A' + pick(6)));
        const char* discounts[] = {"", "", "", "5", "12.5"};
        std::optional<std::string> rate;
        if (pick(8) == 0) rate = fmt::format("{}.{:02}", 1 + pick(40), pick(100));
        s.cart.lines.push_back(cart_line(code, std::to_string(1 + pick(4)), discounts[pick(5)], rate));
      }
      if (pick(6) == 0) s.cart.discount = types::BillDiscount{types::BillDiscountKind::Percentage, "10"};
      // Paid in cash with change, or part by card and the rest in cash.
      if (pick(2) == 0) {
        s.payments.push_back({"Cash B", "2000", {}, {}});
      } else {
        s.payments.push_back({"Card", fmt::format("0.{:02}", 1 + pick(30)), {}, {}});
        s.payments.push_back({"Cash A", "2000", {}, {}});
      }
      auto r = till_.app().sell(s, json::Value(), {});
      ASSERT_TRUE(r) << r.error().message;
      local_id = r->summary.local_id;
      SoldDocument record{local_id, {}};
      for (const auto& line : r->lines) {
        auto qty = Decimal::from_plain_text(line.qty);
        ASSERT_TRUE(qty);
        auto whole = qty->to_minor_units(0);
        ASSERT_TRUE(whole);
        record.left[line.line_no] = static_cast<int>(*whole);
      }
      sold.push_back(std::move(record));
    }
    expect_same(local_id);
  }
  EXPECT_GT(returns, 50);
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM branch_invoice"), till_.count("SELECT COUNT(*) FROM sales_invoice"));
}

}  // namespace
}  // namespace pos_core::hub::service
