#include "restaurant_core/store/standing.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/store/orders.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/returned_sales.hpp"

namespace restaurant_core::store {
namespace {

using pos_core::Decimal;
using restaurant_testing::settled_order;
using restaurant_testing::store_return;
using restaurant_testing::store_sale;

Decimal dec(std::string_view text) { return *Decimal::from_text(text); }

class Standing : public ::testing::Test {
 protected:
  void SetUp() override {
    restaurant_testing::seed_outlet(db_.conn(), db_.clock().now(), pos_core::json::Value::object());
  }
  pos_core::db::Connection& conn() { return db_.conn(); }

  restaurant_testing::RestaurantDb db_;
};

BillProgress progress_of(std::map<std::string, std::string> paid, std::string amount, std::vector<PaidPart> parts) {
  BillProgress p;
  p.request = pos_core::json::Value::object();
  p.paid = std::move(paid);
  p.paid_amount = std::move(amount);
  p.parts = std::move(parts);
  return p;
}

// The bill progress as it stands: a part paid by a sale returned in full is
// due again, its amount no longer paid; a return in part changes nothing.
TEST_F(Standing, APartWhoseInvoiceWasReturnedInFullIsDueAgain) {
  store_sale(conn(), "S-1", 8165, {{1, "1"}, {2, "1"}});
  store_sale(conn(), "S-2", 4715, {{1, "1"}, {2, "1"}});
  const PaidPart bill_1{"bill-1", "81.65", {{"L1", std::nullopt}, {"L4", std::nullopt}}};
  const PaidPart bill_2{"bill-2", "47.15", {{"L2", std::nullopt}, {"L3", std::nullopt}}};
  const BillProgress both = progress_of({{"bill-1", "S-1"}, {"bill-2", "S-2"}}, "128.80", {bill_1, bill_2});
  ASSERT_TRUE(save_bill(conn(), "O-1", both, db_.clock().now()));

  store_return(conn(), "R-1", {"S-1", {}, {}}, 345, {{2, "1"}});
  EXPECT_EQ(**standing_bill(conn(), "O-1"), both);  // returned in part: still paid
  store_return(conn(), "R-2", {"S-1", {}, {}}, 7820, {{1, "1"}});
  const BillProgress standing = **standing_bill(conn(), "O-1");
  EXPECT_EQ(standing, progress_of({{"bill-2", "S-2"}}, "47.15", {bill_2}));
  EXPECT_EQ(**load_stored_bill(conn(), "O-1"), both);  // as stored

  // What a writer saves of it is what stands; read again it stays so.
  ASSERT_TRUE(save_bill(conn(), "O-1", standing, db_.clock().now()));
  EXPECT_EQ(**standing_bill(conn(), "O-1"), standing);

  // Both given back: nothing is paid.
  store_return(conn(), "R-3", {"S-2", {}, {}}, 4715, {{1, "1"}, {2, "1"}});
  EXPECT_EQ(**standing_bill(conn(), "O-1"), progress_of({}, "0", {}));
}

TEST_F(Standing, WhatPartsWerePaidForComesOffThePaidAmount) {
  store_sale(conn(), "S-1", 12880, {{1, "1"}});
  store_sale(conn(), "S-2", 4715, {{1, "1"}});
  store_return(conn(), "R-1", {"S-1", {}, {}}, 12880, {{1, "1"}});
  struct Case {
    const char* what;
    BillProgress stored;
    BillProgress standing;
  };
  const PaidPart share_1{"part-1", "64.40", {}}, share_2{"part-2", "64.40", {}};
  const PaidPart bill_2{"bill-2", "47.15", {}};
  const Case cases[] = {
      // An equal split's one invoice pays every share.
      {"an equal split", progress_of({{"part-1", "S-1"}, {"part-2", "S-1"}}, "128.80", {share_1, share_2}),
       progress_of({}, "0", {})},
      // Parts paid before their records were kept: the invoice's total.
      {"parts without records", progress_of({{"bill-1", "S-1"}, {"bill-2", "S-2"}}, "175.95", {}),
       progress_of({{"bill-2", "S-2"}}, "47.15", {})},
      {"a share held on the bill stays", progress_of({{"bill-1", "S-1"}, {"part-3", ""}}, "140.00", {}),
       progress_of({{"part-3", ""}}, "11.20", {})},
      {"nothing returned", progress_of({{"bill-2", "S-2"}}, "47.15", {bill_2}),
       progress_of({{"bill-2", "S-2"}}, "47.15", {bill_2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(*standing_of(conn(), c.stored), c.standing);
  }
}

// A payment is recorded under the split it was taken in: the standing
// progress while something of it stands paid, else a new one under the
// payment's own request.
TEST(ProgressForPayment, APaymentIsKeptUnderTheSplitItWasTakenIn) {
  const auto request = [](std::string_view split) {
    return *pos_core::json::parse(R"({"orderLocalId":"O-1","split":)" + std::string(split) + "}");
  };
  const pos_core::json::Value by_item = request(R"({"mode":"item","bills":2,"assign":{"L1":0}})");
  const pos_core::json::Value equal = request(R"({"mode":"equal","parts":2})");
  BillProgress returned = progress_of({}, "0", {});
  returned.request = by_item;
  BillProgress share_held = progress_of({{"part-1", ""}}, "64.40", {{"part-1", "64.40", {}}});
  share_held.request = equal;
  share_held.payments.push_back(*pos_core::json::parse(R"({"mode_of_payment":"Card","amount":"64.40"})"));
  BillProgress bill_paid = progress_of({{"bill-2", "S-2"}}, "47.15", {{"bill-2", "47.15", {}}});
  bill_paid.request = by_item;
  struct Case {
    const char* what;
    std::optional<BillProgress> standing;
    pos_core::json::Value taken_with;
    BillProgress recorded_in;
  };
  const Case cases[] = {
      {"no progress", std::nullopt, equal, BillProgress{equal, {}, "0", {}}},
      {"every part given back: the new split", returned, equal, BillProgress{equal, {}, "0", {}}},
      {"the same split again", returned, by_item, BillProgress{by_item, {}, "0", {}}},
      {"a share held keeps its split", share_held, by_item, share_held},
      {"an invoice that stands keeps its split", bill_paid, equal, bill_paid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(progress_for_payment(c.standing, c.taken_with), c.recorded_in);
  }
}

// What an order's invoices took that stands: a bill given back in full and
// taken again counts once, however the order names the invoice.
TEST_F(Standing, WhatStandsOfWhatTheInvoicesTook) {
  store_sale(conn(), "S-1", 8165, {{1, "1"}}, "SINV-1");
  store_sale(conn(), "S-2", 4715, {{1, "1"}});
  store_sale(conn(), "S-3", 8165, {{1, "1"}});
  engine::model::OrderState order;
  order.local_id = "O-1";
  order.status = "paid";
  order.source = "pos";
  order.order_type = "dine_in";
  order.invoiced = true;
  order.invoiced_total = dec("210.45");
  order.settled_invoices = {"SINV-1", "S-2", "S-3"};
  ASSERT_TRUE(save_order(conn(), order, db_.clock().now()));
  for (const char* sale : {"S-1", "S-2", "S-3"}) settled_order(conn(), sale, "O-1");
  EXPECT_EQ(*standing_invoiced(conn(), order), dec("210.45"));
  EXPECT_EQ(*returned_invoices(conn(), order), std::vector<std::string>{});
  store_return(conn(), "R-1", {std::nullopt, std::nullopt, "SINV-1"}, 8165, {{1, "1"}}, "synced");
  EXPECT_EQ(*standing_invoiced(conn(), order), dec("128.80"));
  EXPECT_EQ(*returned_invoices(conn(), order), std::vector<std::string>{"S-1"});
  store_return(conn(), "R-2", {"S-2", {}, {}}, 4715, {{1, "1"}});
  store_return(conn(), "R-3", {"S-3", {}, {}}, 8165, {{1, "1"}});
  EXPECT_EQ(*standing_invoiced(conn(), order), Decimal());
}

// The order a sale paid a part of: this till's settlement, or on the hub a
// paired till's copy naming it.
TEST_F(Standing, TheOrderOfASale) {
  store_sale(conn(), "S-1", 8165, {{1, "1"}}, "SINV-1");
  store_sale(conn(), "S-2", 500, {{1, "1"}});
  settled_order(conn(), "S-1", "O-1");
  ASSERT_TRUE(conn().execute(
      "INSERT INTO branch_invoice (local_id, device_id, offline_number, currency, grand_total, rounded_total, "
      "posting_date, posting_time, sync_state, payload_json, created_at, updated_at) VALUES ('B-1', 'DEV-2', 'B-1', "
      "'SAR', '5', '5', 'd', 't', 'at_hub', "
      "'{\"local_id\":\"B-1\",\"extensions\":{\"tavelo_restaurant\":{\"order_local_id\":\"O-2\"}}}', 'x', 'x')"));
  struct Case {
    const char* invoice;
    std::optional<std::string> order;
  };
  for (const Case& c : {Case{"S-1", "O-1"}, Case{"SINV-1", "O-1"}, Case{"B-1", "O-2"}, Case{"S-2", std::nullopt},
                        Case{"S-9", std::nullopt}}) {
    SCOPED_TRACE(c.invoice);
    EXPECT_EQ(*order_of_sale(conn(), c.invoice), c.order);
  }
}

}  // namespace
}  // namespace restaurant_core::store
