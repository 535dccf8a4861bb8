/*
 * Checks when an order that was paid but never closed gets closed without anyone asking for it.
 * The first test runs the bare rule, left_paid, over hand-built order states. The other two go
 * through a real service: PaidTill creates and settles orders, then a restart of the till or the
 * next use of a table has to trigger the closing. Results are read back from the order status, the
 * audit events and the sync outbox, so a closing that left no record would fail too.
 */
#include "restaurant_core/service/orders/settled.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pos_core/json/record.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using restaurant_testing::Service;
using tavelo_testing::parsed;

TEST(LeftPaid, TheRuleIsTheBillScreensClosingOfAPaidOrder) {
  struct Case {
    const char* what;
    std::string status, type;
    std::optional<std::string> provider, delivery;
    bool invoiced;
    bool closes;
  };
  // Paid is not enough by itself: the order also needs a settled invoice, and a delivery without a
  // provider must have come to an end, delivered or returned.
  const Case cases[] = {
      {"a paid table", "paid", "dine_in", {}, {}, true, true},
      {"a paid takeaway", "paid", "takeaway", {}, {}, true, true},
      {"paid without a settlement's invoice", "paid", "dine_in", {}, {}, false, false},
      {"still open", "open", "dine_in", {}, {}, true, false},
      {"closed already", "closed", "dine_in", {}, {}, true, false},
      {"a provider's delivery", "paid", "delivery", "Talabat", {}, true, true},
      {"an own delivery on its way", "paid", "delivery", {}, "out_for_delivery", true, false},
      {"an own delivery delivered", "paid", "delivery", {}, "delivered", true, true},
      {"an own delivery returned", "paid", "delivery", {}, "returned", true, true},
  };
  for (const Case& c : cases) {
    engine::model::OrderState s;
    s.status = c.status;
    s.order_type = c.type;
    s.source_platform = c.provider;
    s.delivery_status = c.delivery;
    // Without this the invoice list stays empty, which is what makes the third row answer false
    // although its status is paid.
    if (c.invoiced) s.settled_invoices = {"inv-1"};
    EXPECT_EQ(left_paid(s), c.closes) << c.what;
  }
}

// A till with Sara signed in selling BURGER at 5.00.
struct PaidTill {
  Service s;
  PaidTill() {
    // The price is given in hundredths: 500 here is the 5.00 that paid() uses as both rate and
    // payment, so one payment covers the bill.
    s.exec(restaurant_testing::catalogue_item_sql("BURGER", "500"));
    auto& app = s.restaurant().app();
    EXPECT_TRUE(app.with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      return {};
    }));
    // The cashier was written straight to the database, so the session is refreshed before her PIN
    // is tried.
    app.refresh_session();
    EXPECT_TRUE(app.unlock("sara", "2468"));
    s.drain();
  }
  Restaurant& r() { return s.restaurant(); }
  // An order paid whole in cash and never closed.
  void paid(std::string_view id, std::string_view fields) {
    // The fields are spliced in as raw JSON members between two commas, so they must be non-empty
    // and carry no outer braces.
    auto made = order_create(r(), parsed(fmt::format(R"({{"local_id":"{}",{},"items":[)"
                                                     R"({{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5.00"}}]}})",
                                                     id, fields)));
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(made) << made.error().message;
    auto input = json::read<SettleInput>(parsed(fmt::format(
        R"({{"request":{{"orderLocalId":"{}","split":{{"mode":"none"}}}},"partId":"all",)"
        R"("payments":[{{"modeOfPayment":"Mode 0","amount":"5.00"}}]}})",
        id)));
    auto settled = r().settle_bill(*input);
    ASSERT_TRUE(settled) << settled.error().message;
    ASSERT_EQ(settled->order.status, "paid");
  }
  // The restaurant is a parameter because the restart test reads through a second instance. A
  // failed read returns its error text, which then shows up in the comparison.
  std::string status(Restaurant& r, std::string_view id) {
    auto order = r.get_order_local(id);
    return order ? order->status : order.error().message;
  }
  std::string closes_audited() {
    // Gives entries such as O-1:start:T1, with a dash where the event has no table, taken from
    // rows sorted by event id.
    return s.text("SELECT group_concat(entity_id || ':' || json_extract(detail_json, '$.when') || ':' || "
                  "COALESCE(json_extract(detail_json, '$.table'), '-'), ',') FROM (SELECT * FROM audit_event WHERE "
                  "event_type = 'paid_order_closed' ORDER BY id)");
  }
};

TEST(LeftPaid, OrdersLeftPaidAreClosedWhenTheTillStarts) {
  PaidTill t;
  t.paid("O-1", R"("order_type":"dine_in","table":"T1","covers":2)");
  t.paid("O-2", R"("order_type":"delivery","customer_name":"Noura","customer_phone":"0501234567")");
  t.paid("O-3", R"("order_type":"takeaway")");
  restaurant_testing::ServiceStarter starter;
  // The second service opens the same directory, so it finds the three orders the first one
  // stored.
  auto again = starter.start_signed_in(t.s.dir(), {"sara", "Sara", "2468", {"Cashier"}});
  ASSERT_TRUE(again) << again.error().message;
  Restaurant& r = **again;
  EXPECT_EQ(t.status(r, "O-1"), "closed");
  EXPECT_EQ(t.status(r, "O-2"), "paid") << "the own drivers still carry it";
  EXPECT_EQ(t.status(r, "O-3"), "closed");
  EXPECT_EQ(t.closes_audited(), "O-1:start:T1,O-3:start:-");
  // O-1 and O-3 are queued for sync; O-2 stayed paid and adds nothing.
  EXPECT_EQ(t.s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'close'"), 2);
  // The table is free for the next guests.
  EXPECT_TRUE(order_create(r, parsed(R"({"local_id":"O-4","order_type":"dine_in","table":"T1","covers":2})")));
}

TEST(LeftPaid, ATableLeftPaidIsGivenUpWhenItIsNextUsed) {
  PaidTill t;
  t.paid("O-1", R"("order_type":"dine_in","table":"T1","covers":2)");
  t.paid("O-2", R"("order_type":"dine_in","table":"T2","covers":2)");
  auto opened = order_create(t.r(), parsed(R"({"local_id":"O-5","order_type":"dine_in","table":"T1","covers":4})"));
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(t.status(t.r(), "O-1"), "closed");
  EXPECT_EQ(t.status(t.r(), "O-2"), "paid") << "another table is left as it is";
  // A move onto a table left paid gives it up the same way.
  auto moved = order_transfer(t.r(), parsed(R"({"local_id":"O-5","table":"T2"})"));
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(t.status(t.r(), "O-2"), "closed");
  EXPECT_EQ(t.closes_audited(), "O-1:table:T1,O-2:table:T2");
  // An order still to pay keeps its table.
  auto taken = order_create(t.r(), parsed(R"({"local_id":"O-6","order_type":"dine_in","table":"T2","covers":1})"));
  // T2 now belongs to O-5, moved there above and unpaid, so O-6 is refused.
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, ErrorCode::Conflict);
}

}  // namespace
}  // namespace restaurant_core::service
