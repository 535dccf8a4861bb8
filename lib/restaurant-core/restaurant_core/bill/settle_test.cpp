#include "restaurant_core/bill/settle.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "pos_core/repo/invoice.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/returned_sales.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::settle {
namespace {

namespace json = pos_core::json;
using pos_core::Decimal;
using tavelo_testing::parsed;

Decimal d(std::string_view t) { return *Decimal::from_text(t); }

class Extender : public ::testing::Test {
 protected:
  Extender() {
    engine::model::OrderState order;
    order.local_id = "O-1";
    order.status = "billed";
    order.order_type = "dine_in";
    order.source = "pos";
    engine::model::Line line;
    line.line_id = "L1";
    line.item_code = "BURGER";
    line.qty = d("2");
    line.rate = d("5");
    line.status = "sent";
    line.share_count = 2;
    order.lines.push_back(line);
    EXPECT_TRUE(store::save_order(db_.conn(), order, db_.clock().now()));
    extender_.set_clock(std::shared_ptr<const pos_core::clock::Clock>(&db_.clock(), [](const auto*) {}));
  }

  // Bill 1 of an item split: share 1 of the burger shared by both bills.
  static PendingSettle pending() {
    PendingSettle p;
    p.order_local_id = "O-1";
    p.part_id = "bill-1";
    p.shares = {{"L1", 1}};
    p.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"item","bills":2}})");
    p.extension = extension_value("O-1", p.shares, std::string("T1"), 2, std::nullopt, {"L1"});
    p.service_charge = ServiceCharge{"SC", "10"};
    p.amount = d("5.50");
    p.paid_part = store::PaidPart{"bill-1", "5.50", {{"L1", 1}}};
    return p;
  }

  // The whole bill in one part: the burger whole on it.
  static PendingSettle whole_bill() {
    PendingSettle p = pending();
    p.part_id = "all";
    p.shares.clear();
    p.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"none"}})");
    p.amount = d("11.00");
    p.paid_part = store::PaidPart{"all", "11.00", {{"L1", std::nullopt}}};
    return p;
  }

  engine::model::OrderState order() { return (*store::load_order(db_.conn(), "O-1"))->state; }

  static pos_core::repo::invoice::NewInvoice sale(std::string id) {
    pos_core::repo::invoice::NewInvoice inv;
    inv.local_id = std::move(id);
    inv.offline_number = "T1-000007";
    inv.totals.rounded_total = d("5.50");
    pos_core::repo::invoice::NewInvoiceItem burger;
    burger.line_no = 1;
    burger.item_code = "BURGER";
    burger.note = "no onion; well done";
    pos_core::repo::invoice::NewInvoiceItem sc;
    sc.line_no = 2;
    sc.item_code = "SC";
    inv.items = {burger, sc};
    return inv;
  }

  restaurant_testing::RestaurantDb db_;
  SettleExtender extender_;
};

TEST_F(Extender, StoresTheSettlementWithTheSaleAndAnswersItsBlock) {
  extender_.stage(pending());
  auto out = extender_.extend(db_.conn(), sale("INV-1"));
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_TRUE(*out);
  EXPECT_EQ(json::to_string(**out),
            R"({"order_local_id":"O-1","settles_order":false,"covers":2,"line_ids":["L1"],)"
            R"("shares":[{"line_id":"L1","share_no":1}],"table":"T1","bill":{"part_id":"bill-1","equal_parts":[],)"
            R"("amount":"5.50","earlier_amount":"0","payable":"5.50","request":{"orderLocalId":"O-1",)"
            R"("split":{"bills":2,"mode":"item"}},"receipt_no":"T1-000007"}})");
  EXPECT_FALSE(extender_.take());  // the slot is empty again

  auto lines = load_invoice_lines(db_.conn(), "INV-1");
  ASSERT_TRUE(lines && *lines);
  EXPECT_EQ((*lines)->order_local_id, "O-1");
  EXPECT_EQ((*lines)->lines, (std::vector<InvoiceLineNote>{{1, "no onion; well done", std::nullopt, std::nullopt},
                                                            {2, std::nullopt, std::nullopt, "10"}}));
  auto raw = db_.conn().query_text("SELECT lines_json FROM rest_invoice_lines");
  ASSERT_TRUE(raw && *raw);
  EXPECT_EQ(**raw, R"([{"line_no":1,"notes":"no onion; well done","parent_line_no":null},)"
                   R"({"line_no":2,"notes":null,"parent_line_no":null,"service_percent":"10"}])");

  auto progress = store::standing_bill(db_.conn(), "O-1");
  ASSERT_TRUE(progress && *progress);
  EXPECT_EQ((*progress)->paid, (std::map<std::string, std::string>{{"bill-1", "INV-1"}}));
  EXPECT_EQ((*progress)->paid_amount, "5.50");
  auto order = store::load_order(db_.conn(), "O-1");
  ASSERT_TRUE(order && *order);
  EXPECT_EQ((*order)->state.status, "billed");
  EXPECT_EQ((*order)->state.lines[0].paid_shares, (std::map<std::uint32_t, std::string>{{1, "INV-1"}}));
  EXPECT_TRUE((*order)->state.invoiced);
  EXPECT_EQ((*order)->state.settled_invoices, std::vector<std::string>{"INV-1"});

  // The last share pays the order, as the sale's own transaction finds it;
  // the same invoice recorded again changes nothing.
  auto last = pending();
  last.part_id = "bill-2";
  last.shares = {{"L1", 2}};
  last.paid_part = store::PaidPart{"bill-2", "5.50", {{"L1", 2}}};
  last.copy_lines = std::vector<charges::CopyLine>{{"L1", "BURGER", d("2"), d("10")}};
  extender_.stage(last);
  auto settled = extender_.extend(db_.conn(), sale("INV-2"));
  ASSERT_TRUE(settled && *settled);
  EXPECT_TRUE((*settled)->find("settles_order")->as_bool());
  order = store::load_order(db_.conn(), "O-1");
  EXPECT_EQ((*order)->state.status, "paid");
  EXPECT_TRUE((*order)->state.paid_at);
  EXPECT_EQ((*order)->state.invoiced_total, d("11.00"));
  auto check = db_.conn().query_text("SELECT copy_json || ' ' || state FROM rest_charge_check WHERE receipt_no = 'T1-000007'");
  ASSERT_TRUE(check && *check);
  EXPECT_EQ(**check, R"([{"line_id":"L1","item_code":"BURGER","qty":"2","amount":"10"}] open)");
  Settlement again{last, "INV-2", d("5.50")};
  auto recorded = record_settlement(db_.conn(), again, db_.clock().now(), OnFinished::Refuse);
  ASSERT_TRUE(recorded);
  EXPECT_FALSE(recorded->recorded);
  EXPECT_EQ((*store::standing_bill(db_.conn(), "O-1"))->paid_amount, "11.00");
}

// Whether a sale pays its order is decided in the sale's transaction from
// the bill as it stands there: a part paid while another part's invoice
// was given back in full meanwhile leaves the order to pay, and that part
// taken again pays it.
TEST_F(Extender, ThePartOfAnInvoiceReturnedMeanwhileIsStillDue) {
  restaurant_testing::store_sale(db_.conn(), "INV-1", 550, {{1, "1"}});
  extender_.stage(pending());
  ASSERT_TRUE(extender_.extend(db_.conn(), sale("INV-1")));
  restaurant_testing::store_return(db_.conn(), "RET-1", {"INV-1", {}, {}}, 550, {{1, "1"}});

  auto bill_2 = pending();
  bill_2.part_id = "bill-2";
  bill_2.shares = {{"L1", 2}};
  bill_2.paid_part = store::PaidPart{"bill-2", "5.50", {{"L1", 2}}};
  extender_.stage(bill_2);
  auto out = extender_.extend(db_.conn(), sale("INV-2"));
  ASSERT_TRUE(out && *out) << (out ? "" : out.error().message);
  EXPECT_FALSE((*out)->find("settles_order")->as_bool());
  EXPECT_EQ(order().status, "billed");
  EXPECT_EQ((*store::standing_bill(db_.conn(), "O-1"))->paid, (std::map<std::string, std::string>{{"bill-2", "INV-2"}}));

  extender_.stage(pending());
  auto again = extender_.extend(db_.conn(), sale("INV-3"));
  ASSERT_TRUE(again && *again);
  EXPECT_TRUE((*again)->find("settles_order")->as_bool());
  EXPECT_EQ(order().status, "paid");
}

// A sale of an order that is no longer open: on this till it is refused
// and nothing of it is written (the sale is not stored); relayed to the
// outlet hub, where the money is taken, it is kept on the order, whose
// status stays, and named; a part another invoice paid is refused both ways.
TEST_F(Extender, ASaleOfAnOrderNoLongerOpenIsRefusedHereAndKeptOnTheHub) {
  for (const std::string status : {"void", "closed", "paid"}) {
    SCOPED_TRACE(status);
    restaurant_testing::RestaurantDb db;
    auto o = order();
    o.status = status;
    ASSERT_TRUE(store::save_order(db.conn(), o, db.clock().now()));
    const Settlement s{whole_bill(), "INV-1", d("11.00")};
    auto refused = record_settlement(db.conn(), s, db.clock().now(), OnFinished::Refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Conflict: order O-1 is " + status);
    EXPECT_FALSE(*store::standing_bill(db.conn(), "O-1"));

    auto kept = record_settlement(db.conn(), s, db.clock().now(), OnFinished::Keep);
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_TRUE(kept->recorded);
    EXPECT_FALSE(kept->settles_order);
    EXPECT_EQ(kept->finished_status, status);
    const auto after = (*store::load_order(db.conn(), "O-1"))->state;
    EXPECT_EQ(after.status, status);
    EXPECT_EQ(after.invoiced_total, d("11.00"));
    EXPECT_EQ(after.settled_invoices, std::vector<std::string>{"INV-1"});
  }
  ASSERT_TRUE(record_settlement(db_.conn(), Settlement{whole_bill(), "INV-1", d("11.00")}, db_.clock().now(),
                                OnFinished::Refuse));
  EXPECT_EQ(order().status, "paid");
  auto o = order();
  o.status = "billed";
  ASSERT_TRUE(store::save_order(db_.conn(), o, db_.clock().now()));
  for (const OnFinished way : {OnFinished::Refuse, OnFinished::Keep}) {
    auto twice = record_settlement(db_.conn(), Settlement{whole_bill(), "INV-2", d("11.00")}, db_.clock().now(), way);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, "Conflict: all of order O-1 is already paid by invoice INV-1");
  }
}

TEST_F(Extender, AReturnOrAnEmptySlotAddsNothing) {
  auto none = extender_.extend(db_.conn(), sale("INV-1"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  extender_.stage(pending());
  auto ret = sale("RET-1");
  ret.is_return = true;
  auto out = extender_.extend(db_.conn(), ret);
  ASSERT_TRUE(out);
  EXPECT_FALSE(*out);
  // What a settlement staged is its sale's, not the return's.
  EXPECT_TRUE(extender_.take());
  EXPECT_EQ(*db_.conn().query_int64("SELECT COUNT(*) FROM rest_invoice_lines"), 0);
}

TEST_F(Extender, NoClockFailsTheSale) {
  SettleExtender bare;
  bare.stage(pending());
  auto out = bare.extend(db_.conn(), sale("INV-1"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, std::string(kClockMissing));
}

TEST_F(Extender, EqualSharesAddTheirEarlierAmountOnce) {
  // A hub that never saw the shares gets the whole bill in one settlement.
  PendingSettle p = pending();
  p.part_id = "part-2";
  p.paid_part.reset();
  p.equal_parts = {"part-1"};
  p.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"equal","parts":2}})");
  p.amount = d("5");
  p.earlier_amount = d("5");
  ASSERT_TRUE(record_settlement(db_.conn(), Settlement{p, "INV-9", d("10")}, db_.clock().now(), OnFinished::Refuse));
  auto progress = store::standing_bill(db_.conn(), "O-1");
  EXPECT_EQ((*progress)->paid_amount, "10");
  EXPECT_EQ((*progress)->paid, (std::map<std::string, std::string>{{"part-1", "INV-9"}, {"part-2", "INV-9"}}));
}

// The bill's one invoice carries the shares taken before it, here and on
// another device: each stays named on its part with the rows it was taken
// with, so that the device that took it can tell its share is carried.
TEST_F(Extender, TheBillsOneInvoiceNamesTheSharesItCarries) {
  store::BillProgress before;
  before.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"equal","parts":2}})");
  before.paid = {{"part-1", ""}};
  before.paid_amount = "5";
  before.elsewhere = parsed(R"([{"mode_of_payment":"Card","amount":"5","part_id":"part-1","device_id":"dev-a",)"
                            R"("device_name":"Till A"}])")
                         .as_array();
  before.parts = {store::PaidPart{"part-1", "5", {{"L1", 1}}}};
  ASSERT_TRUE(store::save_bill(db_.conn(), "O-1", before, db_.clock().now()));
  PendingSettle p = pending();
  p.part_id = "part-2";
  p.paid_part = store::PaidPart{"part-2", "5", {{"L1", 2}}};
  p.equal_parts = {"part-1"};
  p.request = before.request;
  p.amount = d("5");
  p.earlier_amount = d("5");
  ASSERT_TRUE(record_settlement(db_.conn(), Settlement{p, "INV-9", d("10")}, db_.clock().now(), OnFinished::Refuse));
  auto progress = store::standing_bill(db_.conn(), "O-1");
  ASSERT_TRUE(progress && *progress);
  EXPECT_EQ((*progress)->paid, (std::map<std::string, std::string>{{"part-1", "INV-9"}, {"part-2", "INV-9"}}));
  EXPECT_TRUE((*progress)->payments.empty());
  EXPECT_TRUE((*progress)->elsewhere.empty()) << "no device holds it apart from the invoice";
  ASSERT_TRUE((*progress)->part("part-1"));
  EXPECT_EQ((*progress)->part("part-1")->carried, before.elsewhere);
  EXPECT_TRUE((*progress)->part("part-2")->carried.empty());
}

// A return that gives a sale back in full makes what it paid due again: a
// paid order waiting for its table is billed again (paid_at cleared); an
// open one is only told; a closed or void order stays as it is; a return
// in part changes nothing.
TEST(RecordReturn, APaidOrderWhoseSaleIsGivenBackIsBilledAgain) {
  struct Case {
    const char* what;
    std::string status;                  // of O-1 before
    restaurant_testing::ReturnAgainst against;
    bool in_full;
    std::string after;                   // O-1's status after
    std::vector<std::string> answered;
    bool paid_at_kept;
  };
  const restaurant_testing::ReturnAgainst by_id{"S-1", std::nullopt, std::nullopt};
  const restaurant_testing::ReturnAgainst by_name{std::nullopt, std::nullopt, "SINV-1"};
  const Case cases[] = {
      {"paid, its bill given back", "paid", by_id, true, "billed", {"O-1"}, false},
      {"paid, given back against the server's name", "paid", by_name, true, "billed", {"O-1"}, false},
      {"paid, given back in part", "paid", by_id, false, "paid", {}, true},
      {"open, its bill given back", "open", by_id, true, "open", {"O-1"}, true},
      {"billed, its bill given back", "billed", by_id, true, "billed", {"O-1"}, true},
      {"closed, its bill given back", "closed", by_id, true, "closed", {}, true},
      {"void, its bill given back", "void", by_id, true, "void", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restaurant_testing::RestaurantDb db;
    auto& conn = db.conn();
    restaurant_testing::store_sale(conn, "S-1", 8165, {{1, "1"}, {2, "1"}}, "SINV-1");
    restaurant_testing::settled_order(conn, "S-1", "O-1");
    engine::model::OrderState order;
    order.local_id = "O-1";
    order.status = c.status;
    order.order_type = "dine_in";
    order.source = "pos";
    order.invoiced = true;
    order.invoiced_total = d("81.65");
    order.settled_invoices = {"S-1"};
    order.paid_at = "2026-01-05T09:00:00Z";
    ASSERT_TRUE(store::save_order(conn, order, db.clock().now()));
    restaurant_testing::store_return(conn, "R-1", c.against, c.in_full ? 8165 : 345,
                                     c.in_full ? restaurant_testing::SaleLines{{1, "1"}, {2, "1"}}
                                               : restaurant_testing::SaleLines{{2, "1"}});
    const std::vector<std::string> sales = c.against.local_id ? std::vector<std::string>{"S-1"}
                                                              : std::vector<std::string>{"SINV-1"};
    auto answered = record_return(conn, sales, db.clock().now());
    ASSERT_TRUE(answered) << answered.error().message;
    EXPECT_EQ(*answered, c.answered);
    const auto after = (*store::load_order(conn, "O-1"))->state;
    EXPECT_EQ(after.status, c.after);
    EXPECT_EQ(after.paid_at.has_value(), c.paid_at_kept);
    // What the order's invoices took is kept: only what stands changed.
    EXPECT_EQ(after.invoiced_total, d("81.65"));
    EXPECT_EQ(after.settled_invoices, std::vector<std::string>{"S-1"});
  }
}

// A paid order is billed again only for a sale that paid part of it (one
// it names as settling it, its stored bill names, or a share of a line
// names); a sale no order paid, or one this till holds no copy of,
// changes nothing.
TEST(RecordReturn, OnlyASaleThatPaidTheOrderMakesItDueAgain) {
  struct Case {
    const char* what;
    std::function<void(engine::model::OrderState&, pos_core::db::Connection&)> paid_by;
    bool of_the_order = true;  // the sale's invoice lines name O-1
    std::string after;
  };
  const Case cases[] = {
      {"named as settling it", [](auto& o, auto&) { o.settled_invoices = {"S-1"}; }, true, "billed"},
      {"on its stored bill",
       [](auto&, auto& c) {
         store::BillProgress bill{pos_core::json::Value::object(), {{"bill-1", "S-1"}}, "81.65", {}, {}};
         ASSERT_TRUE(store::save_bill(c, "O-1", bill, {}));
       },
       true, "billed"},
      {"a share of a line", [](auto& o, auto&) { o.lines[0].paid_shares = {{1, "S-1"}}; }, true, "billed"},
      {"paid by others only", [](auto& o, auto&) { o.settled_invoices = {"S-2"}; }, true, "paid"},
      {"a sale of no order", [](auto& o, auto&) { o.settled_invoices = {"S-1"}; }, false, "paid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restaurant_testing::RestaurantDb db;
    auto& conn = db.conn();
    restaurant_testing::store_sale(conn, "S-1", 8165, {{1, "1"}});
    if (c.of_the_order) restaurant_testing::settled_order(conn, "S-1", "O-1");
    engine::model::OrderState order;
    order.local_id = "O-1";
    order.status = "paid";
    order.order_type = "dine_in";
    order.source = "pos";
    order.invoiced = true;
    engine::model::Line line;
    line.line_id = "L1";
    line.item_code = "BURGER";
    line.qty = d("1");
    line.rate = d("5");
    line.status = "served";
    line.share_count = 2;
    order.lines.push_back(line);
    c.paid_by(order, conn);
    ASSERT_TRUE(store::save_order(conn, order, db.clock().now()));
    restaurant_testing::store_return(conn, "R-1", {"S-1", {}, {}}, 8165, {{1, "1"}});
    ASSERT_TRUE(record_return(conn, {"S-1", "S-9"}, db.clock().now()));
    EXPECT_EQ((*store::load_order(conn, "O-1"))->state.status, c.after);
  }
}

// The extender records a return stored through the core, in its
// transaction, and tells the shared state which order to announce.
TEST_F(Extender, AReturnInFullOfAPaidOrdersBillBillsItAgainAndMarksItChanged) {
  auto shared = std::make_shared<entities::Shared>();
  SettleExtender extender(shared);
  extender.set_clock(std::shared_ptr<const pos_core::clock::Clock>(&db_.clock(), [](const auto*) {}));
  restaurant_testing::store_sale(db_.conn(), "INV-1", 1100, {{1, "2"}});
  extender_.stage(whole_bill());
  ASSERT_TRUE(extender_.extend(db_.conn(), sale("INV-1")));  // settles O-1: paid
  ASSERT_EQ((*store::load_order(db_.conn(), "O-1"))->state.status, "paid");

  restaurant_testing::store_return(db_.conn(), "RET-1", {"INV-1", {}, {}}, 1100, {{1, "2"}});
  extender.stage(pending());  // a settlement's, storing its sale meanwhile: kept for it
  auto ret = sale("RET-1");
  ret.is_return = true;
  ret.return_against_local_id = "INV-1";
  auto out = extender.extend(db_.conn(), ret);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_FALSE(*out);  // no data in the return
  EXPECT_TRUE(extender.take());
  const auto order = (*store::load_order(db_.conn(), "O-1"))->state;
  EXPECT_EQ(order.status, "billed");
  EXPECT_FALSE(order.paid_at);
  EXPECT_EQ(shared->take_changed(), std::vector<std::string>{"O-1"});
}

}  // namespace
}  // namespace restaurant_core::settle
