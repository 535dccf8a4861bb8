#include "restaurant_core/orders/apply.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/engine/times.hpp"
#include "restaurant_core/engine/update.hpp"
#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_core/orders/void_refunds.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_testing/returned_sales.hpp"
#include "restaurant_testing/till.hpp"

namespace restaurant_core::orders {
namespace {

using restaurant_testing::Till;

const std::string kItems =
    R"("items":[{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5","station":"Grill"},)"
    R"({"line_id":"L2","item_code":"COLA","qty":"2","rate":"1.50"}])";

std::string create_at(std::string id, std::string table, int covers) {
  return R"({"local_id":")" + id + R"(","table":")" + table + R"(","covers":)" + std::to_string(covers) + "," + kItems + "}";
}

TEST(ApplyCreate, SavesTheOrderAndAnswersItsDocument) {
  Till till;
  auto r = till.apply("create", create_at("O-1", "T1", 2));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->duplicate);
  ASSERT_EQ(r->orders.size(), 1u);
  const auto& doc = r->orders[0];
  EXPECT_EQ(doc.status, "open");
  EXPECT_EQ(doc.subtotal, "8.00");
  EXPECT_EQ(doc.device, till.ctx().device_id);
  EXPECT_EQ(doc.lines[1].station, std::nullopt);
  auto state = load_state(till.conn(), "O-1");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->outlet, "Riyadh Main");
}

// The answer is the stored order's document, as reading it back gives it.
TEST(ApplyAnswer, IsTheStoredDocument) {
  Till till;
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  ASSERT_TRUE(till.conn().execute("UPDATE rest_order SET erp_name = 'ORD-7'"));
  till.clock().advance(std::chrono::milliseconds(1234));
  till.reload();
  auto r = till.apply("update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"window"}]})");
  ASSERT_TRUE(r) << r.error();
  auto stored = record_of(till.conn(), till.ctx().currency_precision, "O-1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(r->orders[0], *stored);
  EXPECT_EQ(r->orders[0].name, "ORD-7");
  EXPECT_EQ(r->orders[0].modified, "2026-01-05T07:08:10.234Z");
}

TEST(ApplyCreate, DuplicateAnswersTheStoredOrderAndSavesNothing) {
  Till till;
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  std::string before = till.stored("O-1");
  till.clock().advance(std::chrono::seconds(5));
  till.reload();
  auto again = till.apply("create", R"({"local_id":"O-1","order_type":"takeaway","covers":9})");
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->duplicate);
  ASSERT_EQ(again->orders.size(), 1u);
  EXPECT_EQ(again->orders[0].covers, 2);
  EXPECT_EQ(till.stored("O-1"), before);
}

TEST(ApplyCreate, OutletRefusals) {
  Till till;
  struct Case {
    std::string payload;
    std::string message;
    ErrorCode code;
  };
  const Case cases[] = {
      {R"({"local_id":"O-1","table":"T9"})", "table T9 is not a table of this outlet", ErrorCode::Validation},
      {R"({"local_id":"O-1","order_type":"takeaway","outlet":"Jeddah"})",
       "outlet Jeddah is not this device's POS Profile (Riyadh Main)", ErrorCode::Validation},
      {R"({"local_id":"O-1","table":"T1","waiter":"nobody-disabled"})", "", ErrorCode::Validation},
  };
  restaurant_testing::add_cashier(till.conn(), "nobody-disabled", false);
  for (const auto& c : cases) {
    auto r = till.apply("create", c.payload);
    if (c.message.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "waiter nobody-disabled is not an enabled user");
      continue;
    }
    ASSERT_FALSE(r) << c.payload;
    EXPECT_EQ(r.error(), RestError(c.code, c.message));
  }
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  auto busy = till.apply("create", create_at("O-2", "T1", 1));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), error::conflict("table T1 already has order O-1; add the items to that order"));
}

TEST(ApplyCreate, UnknownPlatformOnlyWithoutAnExternalId) {
  Till till(R"({"pricing":{}})");
  auto known = till.apply("create", R"({"local_id":"O-1","order_type":"delivery","source_platform":"Ghost","external_order_id":"G-9"})");
  EXPECT_TRUE(known) << known.error();
  auto unknown = till.apply("create", R"({"local_id":"O-2","order_type":"delivery","source_platform":"Ghost"})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "unknown service provider Ghost");
}

TEST(ApplyUpdate, QuantityOfASentLineIsAConflict) {
  Till till;
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  ASSERT_TRUE(till.apply("fire", R"({"local_id":"O-1","line_ids":["L1"]})"));
  auto r = till.apply("update", R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L1","qty":"3"}]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RestError(ErrorCode::Conflict,
                                 "Conflict: item L1 is with the kitchen (sent); void it with a reason to change its qty"));
}

TEST(ApplyUpdate, CoversOnASharedTable) {
  Till till(R"({"multi_order_tables":true})");
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  ASSERT_TRUE(till.apply("create", create_at("O-2", "T1", 1)));
  auto r = till.apply("update", R"({"local_id":"O-2","ops":[{"op":"header","covers":3}]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Conflict: table T1 has no free seats: 5 guests on 4 seats with order(s) O-1");
  auto doc = record_of(till.conn(), 2, "O-2");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->table_seq, 2);
  EXPECT_EQ(doc->table_order_label, "Patio-B");
}

TEST(ApplyDelivery, DeliveredCannotBecomeReturned) {
  Till till;
  restaurant_testing::add_master(till.conn(), "delivery_driver", R"({"name":"D1","active":1})", till.clock().now());
  till.reload();
  ASSERT_TRUE(till.apply("create", R"({"local_id":"O-1","order_type":"delivery","customer_name":"Ali","customer_phone":"5"})"));
  ASSERT_TRUE(till.apply("update", R"({"local_id":"O-1","ops":[{"op":"delivery_status","status":"out_for_delivery","driver":"D1"},
      {"op":"delivery_status","status":"delivered"}]})"));
  auto r = till.apply("update", R"({"local_id":"O-1","ops":[{"op":"delivery_status","status":"returned"}]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Conflict: order O-1 is delivered; it cannot become returned");
}

TEST(ApplyTransfer, WholeMergeAddsCoversAndVoidsTheSource) {
  Till till;
  ASSERT_TRUE(till.apply("create", create_at("O-2", "T1", 2)));
  ASSERT_TRUE(till.apply("create", R"({"local_id":"O-3","table":"T2","covers":3})"));
  auto r = till.apply("transfer", R"({"local_id":"O-2","merge_into":"O-3"})");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->orders.size(), 2u);
  EXPECT_EQ(r->orders[0].local_id, "O-3");
  EXPECT_EQ(r->orders[0].covers, 5);
  EXPECT_EQ(r->orders[0].lines.size(), 2u);
  EXPECT_EQ(r->orders[1].status, "void");
  EXPECT_EQ(r->orders[1].void_reason, "Merged into O-3");
  EXPECT_EQ(r->orders[1].merged_into, "O-3");
  EXPECT_TRUE(r->orders[1].lines.empty());
}

TEST(ApplyTransfer, PartialMergeAndMoves) {
  Till till;
  ASSERT_TRUE(till.apply("create", create_at("O-2", "T1", 2)));
  ASSERT_TRUE(till.apply("create", R"({"local_id":"O-3","table":"T2","covers":1,"items":[{"line_id":"L9","item_code":"X","qty":"1","rate":"1"}]})"));
  auto partial = till.apply("transfer", R"({"local_id":"O-2","merge_into":"O-3","line_ids":["L1","L9"]})");
  ASSERT_TRUE(partial) << partial.error();
  EXPECT_EQ(partial->orders[1].status, "open");
  EXPECT_EQ(partial->orders[1].lines.size(), 1u);
  EXPECT_EQ(till.notes.back(), "Item L9 is already on order O-3");
  auto unknown = till.apply("transfer", R"({"local_id":"O-2","merge_into":"O-3","line_ids":["L7"]})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), RestError(ErrorCode::NotFound, "item L7 of order O-2 has not synced yet"));
  auto moved = till.apply("transfer", R"({"local_id":"O-2","table":"T3"})");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->orders[0].table, "T3");
  auto bill = store::BillProgress{pos_core::json::Value::object(), {{"1", "SINV-1"}}, "2", {}};
  ASSERT_TRUE(store::save_bill(till.conn(), "O-2", bill, till.clock().now()));
  auto paid = till.apply("transfer", R"({"local_id":"O-2","merge_into":"O-3"})");
  ASSERT_FALSE(paid);
  EXPECT_EQ(paid.error().kind, ErrorCode::Conflict);
}

TEST(ApplyVoid, LinesAndApprovals) {
  Till till;
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  ASSERT_TRUE(till.apply("fire", R"({"local_id":"O-1","line_ids":["L1"]})"));
  auto no_pin = till.apply("void", R"({"local_id":"O-1","line_ids":["L1"],"reason":"cold"})");
  ASSERT_FALSE(no_pin);
  EXPECT_EQ(no_pin.error().message, "approved_by is required: items the kitchen has are voided with a manager PIN");
  auto wrong = till.apply("void", R"({"local_id":"O-1","line_ids":["L1"],"reason":"cold","approved_by":"waiter"})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), RestError(ErrorCode::Permission, "waiter may not approve voids (needs the Restaurant Manager role)"));
  auto r = till.apply("void", R"({"local_id":"O-1","line_ids":["L1","L2"],"reason":"cold","approved_by":"mgr","voided_by":"waiter"})");
  ASSERT_TRUE(r) << r.error();
  const auto& doc = r->orders[0];
  EXPECT_EQ(doc.removed_line_ids, (std::vector<std::string>{"L2"}));
  ASSERT_EQ(doc.lines.size(), 1u);
  EXPECT_EQ(doc.lines[0].status, "cancelled");
  EXPECT_EQ(doc.lines[0].approved_by, "mgr");
  EXPECT_EQ(doc.kots[0].status, "cancelled");
  EXPECT_EQ(doc.subtotal, "0.00");
  ASSERT_TRUE(till.apply("void", R"({"local_id":"O-1","reason":"walked out"})"));
  ASSERT_TRUE(till.apply("void", R"({"local_id":"O-1","reason":"again"})"));
  EXPECT_EQ(till.notes.back(), "Order was already void");
  auto line = till.apply("void", R"({"local_id":"O-1","line_ids":["L1"],"reason":"x"})");
  EXPECT_EQ(line.error().message, "Conflict: order O-1 is void");
}

// A whole-order void gives back the shares held on the bill only as its
// dialog showed them: shown less, more or otherwise, it is refused and
// nothing is stored; a paired till's void that reaches the hub late was
// applied on that till as it showed it.
TEST(ApplyVoid, TheSharesHeldGoBackOnlyAsItsDialogShowedThem) {
  const auto held_bill = [](Till& till) {
    ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
    ASSERT_TRUE(till.apply("fire", R"({"local_id":"O-1","line_ids":["L1"]})"));
    store::BillProgress bill{pos_core::json::Value::object(), {{"part-1", ""}}, "8.25", {}, {}};
    bill.payments.push_back(*pos_core::json::parse(R"({"mode_of_payment":"Card","amount":"8.25","reference":"s1"})"));
    bill.payments.push_back(*pos_core::json::parse(R"({"mode_of_payment":"House Account","on_account":"2.00"})"));
    ASSERT_TRUE(store::save_bill(till.conn(), "O-1", bill, till.clock().now()));
  };
  const auto bill_of = [](Till& till) {
    return till.conn().query_text("SELECT payments_json FROM rest_bill WHERE order_local_id = 'O-1'")->value_or("none");
  };
  const std::string head = R"({"local_id":"O-1","reason":"left","approved_by":"mgr")";
  Till till;
  held_bill(till);
  const std::string order = till.stored("O-1"), bill = bill_of(till);
  struct Case {
    const char* what;
    std::string refunds;
  };
  const Case refused[] = {
      {"nothing said", ""},
      {"nothing shown", R"(,"refunds":[])"},
      {"less", R"(,"refunds":[{"mode":"Card","amount":"8.00"}])"},
      {"another mode", R"(,"refunds":[{"mode":"Cash","amount":"8.25"}])"},
      {"as a receipt's", R"(,"refunds":[{"mode":"Card","amount":"8.25","receipt_no":"T1-000001"}])"},
      {"more", R"(,"refunds":[{"mode":"Card","amount":"8.25"},{"mode":"Cash","amount":"1.00"}])"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    auto r = till.apply("void", head + c.refunds + "}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error::conflict(void_refunds::kPaidSince));
    EXPECT_EQ(till.stored("O-1"), order);
    EXPECT_EQ(bill_of(till), bill);
  }
  // What it holds, shown (a receipt's rows and an account row are the
  // service's to check): the void records the refund.
  auto voided = till.apply("void", head + R"(,"refunds":[{"mode":"Card","amount":"8.25"},)"
                                          R"({"mode":"Card","amount":"4.00","receipt_no":"T1-000001"},)"
                                          R"({"amount":"2.00","on_account":true,"receipt_no":"T1-000001"}]})");
  ASSERT_TRUE(voided) << voided.error();
  EXPECT_EQ(voided->orders[0].status, "void");
  EXPECT_EQ(bill_of(till), "none");

  // Late, on the hub: applied as the paired till showed it.
  Till hub;
  held_bill(hub);
  const EventOrigin late{"D2", "T2", true};
  auto applied = apply(hub.conn(), hub.ctx(), "void", *pos_core::json::parse(head + "}"), late);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(applied->orders[0].status, "void");
}

// A change of an order and whether the rule under test refuses it.
struct ChangeCase {
  const char* what;
  std::string op;
  std::string payload;
  bool refused;
};

// While another device holds a part of the order's bill for payment (from
// its payment dialog to its sale), what would change what that sale pays
// for waits: a void of the order or of a dish, a change of a dish's price,
// quantity, options, seat or share count, the order type, a merge of the
// order into another; nothing of it is stored. The device's own hold, a
// hold that lapsed, a paired till's change reaching the hub late, and what
// leaves the bill's lines as they are (a dish added, a note, a move to
// another table) go on.
TEST(ApplyVoid, WaitsWhileAnotherDeviceIsPayingAPartOfTheBill) {
  const ChangeCase cases[] = {
      {"the whole order voided", "void", R"({"local_id":"O-1","reason":"left","approved_by":"mgr"})", true},
      {"a dish voided", "void", R"({"local_id":"O-1","line_ids":["L2"],"reason":"left"})", true},
      {"a share count", "update", R"({"local_id":"O-1","ops":[{"op":"split","line_id":"L2","shares":2}]})", true},
      {"a price", "update",
       R"({"local_id":"O-1","ops":[{"op":"price","line_id":"L2","rate":"1.00","approved_by":"mgr"}]})", true},
      {"a quantity", "update", R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L2","qty":"3"}]})", true},
      {"a seat", "update", R"({"local_id":"O-1","ops":[{"op":"seat","line_id":"L2","seat":2}]})", true},
      {"the order type", "update", R"({"local_id":"O-1","ops":[{"op":"header","order_type":"takeaway"}]})", true},
      {"merged into another order", "transfer", R"({"local_id":"O-1","merge_into":"O-2"})", true},
      {"a dish added", "update",
       R"({"local_id":"O-1","ops":[{"op":"add","line":{"line_id":"L9","item_code":"COLA","qty":"1","rate":"1.50"}}]})",
       false},
      {"a note", "update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"window"}]})", false},
      {"moved to another table", "transfer", R"({"local_id":"O-1","table":"T3"})", false},
  };
  struct Holder {
    const char* what;
    std::string device;
    std::string expires;  // "" none
    bool late = false;
    bool holds_back = true;
  };
  const Holder holders[] = {
      {"another device", "D2", "'2026-01-05T09:05:00.000Z'"},
      {"another device, without expiry", "D2", "NULL"},
      {"this device", "", "NULL", false, false},
      {"another device, lapsed", "D2", "'2026-01-05T07:00:00.000Z'", false, false},
      {"another device, the change late on the hub", "D2", "NULL", true, false},
  };
  for (const Holder& h : holders)
    for (const ChangeCase& c : cases) {
      SCOPED_TRACE(std::string(h.what) + ": " + c.what);
      Till till;
      ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
      ASSERT_TRUE(till.apply("create", R"({"local_id":"O-2","order_type":"takeaway"})"));
      ASSERT_TRUE(till.conn().execute(
          "INSERT INTO rest_bill_hold (order_local_id, part_id, device_id, device_name, cashier_name, created_at, "
          "expires_at) VALUES ('O-1', 'bill-1', ?1, 'Till A', 'Amal Rahman', '2026-01-05T07:00:00.000Z', " +
              h.expires + ")",
          h.device.empty() ? till.ctx().device_id : h.device));
      const std::string before = till.stored("O-1");
      const EventOrigin origin{till.ctx().device_id, "T1", h.late};
      auto r = apply(till.conn(), till.ctx(), c.op, *pos_core::json::parse(c.payload), origin);
      if (c.refused && h.holds_back) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), error::conflict("bill-1 is being paid on Till A by Amal Rahman"));
        EXPECT_EQ(till.stored("O-1"), before);
      } else {
        EXPECT_TRUE(r) << r.error().message;
      }
    }
}

// A payment of the whole bill, or of an equal share of it, held by another
// device pays for every dish: a dish added to the order, or another order
// merged into it, waits as well (nothing stored); a note and a move go on,
// and the device's own hold holds nothing back.
TEST(ApplyVoid, ADishAddedWaitsWhileAnotherDeviceIsPayingTheWholeBill) {
  const ChangeCase cases[] = {
      {"a dish added", "update",
       R"({"local_id":"O-1","ops":[{"op":"add","line":{"line_id":"L9","item_code":"COLA","qty":"1","rate":"1.50"}}]})",
       true},
      {"another order merged into it", "transfer", R"({"local_id":"O-2","merge_into":"O-1"})", true},
      {"a note", "update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"window"}]})", false},
      {"moved to another table", "transfer", R"({"local_id":"O-1","table":"T3"})", false},
  };
  for (const char* part : {"equal", "all"})
    for (const bool own : {false, true})
      for (const ChangeCase& c : cases) {
        SCOPED_TRACE(std::string(part) + (own ? ", this device: " : ", another device: ") + c.what);
        Till till;
        ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
        ASSERT_TRUE(till.apply("create", R"({"local_id":"O-2","order_type":"takeaway"})"));
        ASSERT_TRUE(till.conn().execute(
            "INSERT INTO rest_bill_hold (order_local_id, part_id, device_id, device_name, cashier_name, created_at, "
            "expires_at) VALUES ('O-1', ?1, ?2, 'Till A', 'Amal Rahman', '2026-01-05T07:00:00.000Z', NULL)",
            std::string_view(part), own ? till.ctx().device_id : std::string("D2")));
        const std::string before = till.stored("O-1");
        const EventOrigin origin{till.ctx().device_id, "T1", false};
        auto r = apply(till.conn(), till.ctx(), c.op, *pos_core::json::parse(c.payload), origin);
        if (c.refused && !own) {
          ASSERT_FALSE(r);
          EXPECT_EQ(r.error(), error::conflict("This bill is being paid on Till A by Amal Rahman"));
          EXPECT_EQ(till.stored("O-1"), before);
        } else {
          EXPECT_TRUE(r) << r.error().message;
        }
      }
}

// Part of the bill invoiced: the order is paid once nothing is left to pay
// (every live line whole on a part an invoice paid, or all of its shares,
// numbered 1 to k, on such parts or paid by the invoices the line records,
// the two together), whatever took the rest away; money held without an
// invoice, a share left to pay, an invoice given back in full or an order
// nothing was paid on keeps it as it is. A return in part leaves what it
// paid paid.
TEST(ApplyPaid, AnOrderWithNothingLeftToPayIsPaidAtOnce) {
  struct Return {
    std::string invoice;
    bool in_full;
  };
  struct Case {
    const char* what;
    std::vector<store::PaidLine> paid;  // on part "bill-1"
    std::string invoice;                // that pays it ("" held on the bill)
    std::uint32_t shares = 0;           // L1 shared in so many
    std::map<std::uint32_t, std::string> paid_shares{};  // L1's shares paid by their own invoices
    std::vector<Return> returns{};
    bool invoiced = true;
    std::string op = "void";
    std::string payload = "";
    std::string status = "";  // after
  };
  const std::string void_rest = R"({"local_id":"O-1","line_ids":["L2"],"reason":"left","at":"2026-01-05T09:00:00Z"})";
  const std::string remove_rest = R"({"local_id":"O-1","ops":[{"op":"remove","line_id":"L2"}]})";
  const Case cases[] = {
      {"the rest voided", {{"L1", std::nullopt}}, "SINV-1", 0, {}, {}, true, "void", void_rest, "paid"},
      {"the rest taken off", {{"L1", std::nullopt}}, "SINV-1", 0, {}, {}, true, "update", remove_rest, "paid"},
      {"a share left to pay", {{"L1", 1}}, "SINV-1", 2, {}, {}, true, "void", void_rest, "open"},
      {"every share paid", {{"L1", 1}, {"L1", 2}}, "SINV-1", 2, {}, {}, true, "void", void_rest, "paid"},
      {"a share on the part, the other by its own invoice", {{"L1", 1}}, "SINV-1", 2, {{2, "SINV-2"}}, {}, true,
       "void", void_rest, "paid"},
      {"the share on the part is the one the line records", {{"L1", 1}}, "SINV-1", 2, {{1, "SINV-1"}}, {}, true,
       "void", void_rest, "open"},
      {"two of three shares, one each way", {{"L1", 3}}, "SINV-1", 3, {{1, "SINV-2"}}, {}, true, "void", void_rest,
       "open"},
      {"every share by its own invoice", {}, "SINV-1", 2, {{1, "SINV-1"}, {2, "SINV-2"}}, {}, true, "void",
       void_rest, "paid"},
      {"held on the bill, no invoice", {{"L1", std::nullopt}}, "", 0, {}, {}, true, "void", void_rest, "open"},
      {"nothing paid", {}, "SINV-1", 0, {}, {}, false, "void", void_rest, "open"},
      {"a line left", {{"L1", std::nullopt}}, "SINV-1", 0, {}, {}, true, "update",
       R"({"local_id":"O-1","ops":[{"op":"header","notes":"window"}]})", "open"},
      {"the part's invoice given back in full", {{"L1", std::nullopt}}, "SINV-1", 0, {}, {{"SINV-1", true}}, true,
       "void", void_rest, "open"},
      {"the part's invoice given back in part", {{"L1", std::nullopt}}, "SINV-1", 0, {}, {{"SINV-1", false}}, true,
       "void", void_rest, "paid"},
      {"a share's own invoice given back in full", {{"L1", 1}}, "SINV-1", 2, {{2, "SINV-2"}}, {{"SINV-2", true}},
       true, "void", void_rest, "open"},
      {"the part's invoice given back, the shares by their own", {{"L1", 1}, {"L1", 2}}, "SINV-1", 2,
       {{1, "SINV-2"}, {2, "SINV-3"}}, {{"SINV-1", true}}, true, "void", void_rest, "paid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Till till;
    ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
    ASSERT_TRUE(till.apply("fire", R"({"local_id":"O-1","line_ids":["L1"]})"));
    auto row = store::load_order(till.conn(), "O-1");
    ASSERT_TRUE(row && *row);
    auto state = (*row)->state;
    state.invoiced = c.invoiced;
    if (c.invoiced) state.settled_invoices = {"SINV-1"};
    state.lines[0].share_count = c.shares;
    state.lines[0].paid_shares = c.paid_shares;
    ASSERT_TRUE(store::save_order(till.conn(), state, till.clock().now()));
    for (const std::string invoice : {"SINV-1", "SINV-2", "SINV-3"})
      restaurant_testing::store_sale(till.conn(), invoice, 575, {{1, "1"}, {2, "2"}});
    for (const Return& r : c.returns)
      restaurant_testing::store_return(till.conn(), "R-" + r.invoice, {r.invoice, {}, {}}, r.in_full ? 575 : 150,
                                       r.in_full ? restaurant_testing::SaleLines{{1, "1"}, {2, "2"}}
                                                 : restaurant_testing::SaleLines{{2, "1"}});
    store::BillProgress bill{pos_core::json::Value::object(), {{"bill-1", c.invoice}}, "5", {}, {}};
    if (c.invoice.empty())
      bill.payments.push_back(*pos_core::json::parse(R"({"mode_of_payment":"Cash","amount":"5.75"})"));
    if (!c.paid.empty()) bill.parts.push_back({"bill-1", "5.75", c.paid});
    ASSERT_TRUE(store::save_bill(till.conn(), "O-1", bill, till.clock().now()));
    // This till's own payment hold of Bill 2 (another device's would hold the change back).
    ASSERT_TRUE(till.conn().execute(
        "INSERT INTO rest_bill_hold (order_local_id, part_id, device_id, device_name, created_at) "
        "VALUES ('O-1', 'bill-2', ?1, 'Till 1', '2026-01-05T08:59:00.000Z')",
        till.ctx().device_id));

    auto r = till.apply(c.op, c.payload);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->orders[0].status, c.status);
    const auto holds = till.conn().query_int64("SELECT COUNT(*) FROM rest_bill_hold");
    EXPECT_EQ(**holds, c.status == "paid" ? 0 : 1);
    if (c.status == "paid") {
      EXPECT_EQ(load_state(till.conn(), "O-1")->paid_at,
                c.op == "void" ? std::optional<std::string>("2026-01-05T09:00:00Z")
                               : std::optional<std::string>(engine::utc_text(till.ctx().now)));
      // Closing the table needs nothing more.
      auto closed = till.apply("close", R"({"local_id":"O-1"})");
      ASSERT_TRUE(closed) << closed.error();
      EXPECT_EQ(closed->orders[0].status, "closed");
    } else if (c.invoiced && !c.invoice.empty()) {
      // Something is still to pay: the order does not close.
      EXPECT_FALSE(till.apply("close", R"({"local_id":"O-1"})"));
    }
  }
}

// A dish on a bill part, or with a share, paid by an invoice that stands is
// not voided (it goes back with a return); once that invoice was given back
// in full the dish is due again, and a manager may void it.
TEST(ApplyVoid, ADishWhoseInvoiceWasGivenBackInFullMayBeVoided) {
  struct Case {
    const char* what;
    bool on_part;     // L1 whole on bill-1, paid by SINV-1; else its share 1
    bool returned;    // SINV-1 given back in full
    std::string refusal;  // empty: voided
  };
  const Case cases[] = {
      {"on a paid part", true, false,
       "Conflict: item L1 is on a bill part already paid: " + std::string(engine::kRefundPaid)},
      {"on a part given back", true, true, ""},
      {"a paid share", false, false,
       "Conflict: item L1 is shared and partly invoiced; refund it with a return invoice"},
      {"a share given back", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Till till;
    ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
    ASSERT_TRUE(till.apply("fire", R"({"local_id":"O-1","line_ids":["L1"]})"));
    auto state = (*store::load_order(till.conn(), "O-1"))->state;
    state.invoiced = true;
    state.settled_invoices = {"SINV-1"};
    if (!c.on_part) {
      state.lines[0].share_count = 2;
      state.lines[0].paid_shares = {{1, "SINV-1"}};
    }
    ASSERT_TRUE(store::save_order(till.conn(), state, till.clock().now()));
    restaurant_testing::store_sale(till.conn(), "SINV-1", 500, {{1, "1"}});
    if (c.returned) restaurant_testing::store_return(till.conn(), "R-1", {"SINV-1", {}, {}}, 500, {{1, "1"}});
    store::BillProgress bill{pos_core::json::Value::object(), {{"bill-1", "SINV-1"}}, "5.00", {}, {}};
    if (c.on_part) bill.parts.push_back({"bill-1", "5.00", {{"L1", std::nullopt}}});
    else bill.parts.push_back({"bill-1", "2.50", {{"L1", 1}}});
    ASSERT_TRUE(store::save_bill(till.conn(), "O-1", bill, till.clock().now()));
    auto r = till.apply("void", R"({"local_id":"O-1","line_ids":["L1"],"reason":"cold","approved_by":"mgr"})");
    if (c.refusal.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->orders[0].lines[0].status, "cancelled");
      EXPECT_EQ(r->orders[0].status, "open");  // the cola is still to pay
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.refusal);
    }
  }
}

// O-1 (BURGER L1 5.00, 2 COLA L2 3.00) with its burger on bill-1, paid by
// SINV-1 (a part an invoice paid), or by an equal share held before the
// bill's invoice.
void burger_paid(Till& till, bool by_invoice) {
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  ASSERT_TRUE(till.apply("fire", R"({"local_id":"O-1"})"));
  store::BillProgress bill{pos_core::json::Value::object(), {}, "5.00", {}, {}};
  if (by_invoice) {
    auto state = (*store::load_order(till.conn(), "O-1"))->state;
    state.invoiced = true;
    state.invoiced_total = *pos_core::Decimal::from_text("5.00");
    state.settled_invoices = {"SINV-1"};
    ASSERT_TRUE(store::save_order(till.conn(), state, till.clock().now()));
    restaurant_testing::store_sale(till.conn(), "SINV-1", 500, {{1, "1"}});
    bill.paid = {{"bill-1", "SINV-1"}};
    bill.parts.push_back({"bill-1", "5.00", {{"L1", std::nullopt}}});
  } else {
    bill.paid = {{"part-1", ""}};
    bill.payments.push_back(*pos_core::json::parse(R"({"mode_of_payment":"Card","amount":"5.00"})"));
    bill.parts.push_back({"part-1", "5.00", {{"L1", std::nullopt}, {"L2", std::nullopt}}});
  }
  ASSERT_TRUE(store::save_bill(till.conn(), "O-1", bill, till.clock().now()));
}

// A dish refused a void says where its money goes back, or, on a share held
// before the bill's invoice (no invoice to return), what can be done.
TEST(ApplyVoid, ADishOnAPaidBillIsRefusedWithWhatCanBeDone) {
  struct Case {
    const char* what;
    bool by_invoice;
    std::string refusal;
  };
  const Case cases[] = {
      {"a part an invoice paid", true,
       "Conflict: item L1 is on a bill part already paid: refund it with a return invoice in ERPNext (a House "
       "Account bill is cancelled on the House Account screen)"},
      {"a share held on the bill", false,
       "Conflict: item L1 is on a bill paid in equal parts, not invoiced yet: void the whole order, which gives "
       "back the shares taken, or take the rest of the bill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Till till;
    ASSERT_NO_FATAL_FAILURE(burger_paid(till, c.by_invoice));
    auto r = till.apply("void", R"({"local_id":"O-1","line_ids":["L1"],"reason":"cold","approved_by":"mgr"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.refusal);
  }
}

// O-1 (BURGER L1 5.00 sent to the Grill, 2 COLA L2 3.00 not sent yet) with
// the first of two equal shares, 4.00 by card, taken on this device before
// the bill's invoice (held on its bill progress); or, `by_invoice`, that
// part paid by SINV-1.
void first_share_taken(Till& till, bool by_invoice = false) {
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  ASSERT_TRUE(till.apply("fire", R"({"local_id":"O-1","line_ids":["L1"]})"));
  store::BillProgress bill{*pos_core::json::parse(R"({"split":{"mode":"equal","parts":2}})"),
                           {{"part-1", by_invoice ? "SINV-1" : ""}},
                           "4.00",
                           {},
                           {{"part-1", "4.00", {{"L1", std::nullopt}, {"L2", std::nullopt}}}}};
  if (by_invoice) restaurant_testing::store_sale(till.conn(), "SINV-1", 400, {{1, "1"}});
  else bill.payments.push_back(*pos_core::json::parse(R"({"mode_of_payment":"Card","amount":"4.00"})"));
  ASSERT_TRUE(store::save_bill(till.conn(), "O-1", bill, till.clock().now()));
}

// A change applied elsewhere (a paired till's, on its outlet hub) is
// refused here for the shares this device holds exactly as `apply` would
// refuse it here, with its text: a dish on them voided, fewer of it, taken
// off, its price changed, the order merged into another or a dish moved
// to one. What leaves those dishes as they are, what is
// refused whatever the shares (more of a dish the kitchen has), a dish not
// on the order and the whole order's void (its refund is the void's own
// business) pass. The check reads only.
TEST(ApplySharesHeld, AChangeAppliedElsewhereIsRefusedAsApplyRefusesItHere) {
  const ChangeCase cases[] = {
      {"a dish voided", "void", R"({"local_id":"O-1","line_ids":["L1"],"reason":"cold","approved_by":"mgr"})", true},
      {"fewer of a dish", "update", R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L2","qty":"1"}]})", true},
      {"a dish taken off", "update", R"({"local_id":"O-1","ops":[{"op":"remove","line_id":"L2"}]})", true},
      {"a price", "update",
       R"({"local_id":"O-1","ops":[{"op":"price","line_id":"L1","rate":"1.00","approved_by":"mgr"}]})", true},
      {"a note, then fewer of a dish", "update",
       R"({"local_id":"O-1","ops":[{"op":"notes","line_id":"L2","notes":"no ice"},{"op":"qty","line_id":"L2","qty":"1"}]})",
       true},
      {"merged into another order", "transfer", R"({"local_id":"O-1","merge_into":"O-2"})", true},
      {"a dish moved to another order", "transfer", R"({"local_id":"O-1","merge_into":"O-2","line_ids":["L2"]})",
       true},
      {"moved to another table", "transfer", R"({"local_id":"O-1","table":"T3"})", false},
      {"a dish added", "update",
       R"({"local_id":"O-1","ops":[{"op":"add","line":{"line_id":"L9","item_code":"COLA","qty":"1","rate":"1.50"}}]})",
       false},
      {"a note on a dish", "update", R"({"local_id":"O-1","ops":[{"op":"notes","line_id":"L2","notes":"no ice"}]})",
       false},
      {"more of a dish the kitchen has", "update", R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L1","qty":"3"}]})",
       false},
      {"a dish not on the order", "void", R"({"local_id":"O-1","line_ids":["L9"],"reason":"cold"})", false},
      {"the whole order voided", "void", R"({"local_id":"O-1","reason":"left","approved_by":"mgr"})", false},
      {"not a change it reads", "void", R"({"local_id":"O-1","line_ids":"L1"})", false},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Till till;
    ASSERT_NO_FATAL_FAILURE(first_share_taken(till));
    ASSERT_TRUE(till.apply("create", R"({"local_id":"O-2","order_type":"takeaway"})"));
    const std::string order = till.stored("O-1");
    const auto bill = store::load_stored_bill(till.conn(), "O-1");
    auto checked = check_shares_held(till.conn(), till.ctx(), c.op, *pos_core::json::parse(c.payload));
    EXPECT_EQ(till.stored("O-1"), order);
    EXPECT_EQ(store::load_stored_bill(till.conn(), "O-1"), bill);
    if (!c.refused) {
      EXPECT_TRUE(checked) << checked.error().message;
      continue;
    }
    ASSERT_FALSE(checked);
    auto applied = till.apply(c.op, c.payload);
    ASSERT_FALSE(applied);
    EXPECT_EQ(checked.error(), applied.error());
    EXPECT_EQ(till.stored("O-1"), order);
  }
  Till till;
  ASSERT_NO_FATAL_FAILURE(first_share_taken(till));
  auto voided = check_shares_held(till.conn(), till.ctx(), "void",
                                  *pos_core::json::parse(R"({"local_id":"O-1","line_ids":["L1"],"reason":"cold"})"));
  ASSERT_FALSE(voided);
  EXPECT_EQ(voided.error().message,
            "Conflict: item L1 is on a bill paid in equal parts, not invoiced yet: void the whole order, which gives "
            "back the shares taken, or take the rest of the bill");
}

// Only shares held on this device's bill count: a part an invoice paid (the
// outlet hub holds it too), a bill with nothing held, an order that is no
// longer open pass.
TEST(ApplySharesHeld, NothingElseIsRefusedHere) {
  const std::string void_l1 = R"({"local_id":"O-1","line_ids":["L1"],"reason":"cold","approved_by":"mgr"})";
  {
    Till till;
    ASSERT_NO_FATAL_FAILURE(first_share_taken(till, true));
    EXPECT_TRUE(check_shares_held(till.conn(), till.ctx(), "void", *pos_core::json::parse(void_l1)));
    EXPECT_FALSE(till.apply("void", void_l1));
  }
  {
    Till till;
    ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
    EXPECT_TRUE(check_shares_held(till.conn(), till.ctx(), "void", *pos_core::json::parse(void_l1)));
  }
  {
    Till till;
    ASSERT_NO_FATAL_FAILURE(first_share_taken(till));
    auto state = (*store::load_order(till.conn(), "O-1"))->state;
    state.status = "void";
    ASSERT_TRUE(store::save_order(till.conn(), state, till.clock().now()));
    EXPECT_TRUE(check_shares_held(till.conn(), till.ctx(), "void", *pos_core::json::parse(void_l1)));
  }
}

// On the outlet hub, a whole-order void from the paired till that holds the
// order's equal split without expiry (its shares are taken there) is
// applied as that till showed it, and the hub, holding no share, records
// no refund; while the till only has the payment dialog open (its hold
// lapses) what the void shows must be what the hub holds.
TEST(ApplyVoid, TheSharesAPairedTillTookAreForItToGiveBack) {
  const std::string payload =
      R"({"local_id":"O-1","reason":"left","approved_by":"mgr","refunds":[{"mode":"Card","amount":"4.00"}]})";
  struct Case {
    const char* what;
    std::string expires;
    bool applied;
  };
  for (const Case& c : {Case{"shares taken there", "NULL", true},
                        Case{"its payment dialog open", "'2026-01-05T09:05:00.000Z'", false}}) {
    SCOPED_TRACE(c.what);
    Till hub;
    ASSERT_TRUE(hub.apply("create", create_at("O-1", "T1", 2)));
    ASSERT_TRUE(hub.conn().execute(
        "INSERT INTO rest_bill_hold (order_local_id, part_id, device_id, device_name, cashier_name, created_at, "
        "expires_at) VALUES ('O-1', 'equal', 'D2', 'Till A', 'Amal Rahman', '2026-01-05T07:00:00.000Z', " +
        c.expires + ")"));
    const std::string before = hub.stored("O-1");
    const EventOrigin till_a{"D2", "T2", false};
    auto r = apply(hub.conn(), hub.ctx(), "void", *pos_core::json::parse(payload), till_a);
    if (c.applied) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->orders[0].status, "void");
      EXPECT_EQ(*hub.conn().query_int64("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"),
                std::optional<std::int64_t>(0));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), error::conflict(void_refunds::kPaidSince));
      EXPECT_EQ(hub.stored("O-1"), before);
    }
  }
}

// The refusal to close counts the dishes the order's invoices do not pay
// for, not every dish on it.
TEST(ApplyClose, TheRefusalCountsOnlyTheUnpaidItems) {
  Till till;
  ASSERT_NO_FATAL_FAILURE(burger_paid(till, true));
  auto r = till.apply("close", R"({"local_id":"O-1"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Conflict: order O-1 has 1 unpaid item(s); take payment or void them first");
}

// An order whose paid bill was given back in full pays nothing any more:
// it merges into another table's order and its dishes move, as one never
// paid; while the invoice stands it does not.
TEST(ApplyTransfer, AnOrderWhoseBillWasGivenBackInFullMergesAndMovesItsDishes) {
  struct Case {
    const char* what;
    bool returned;
    const char* payload;
  };
  const char* merge = R"({"local_id":"O-1","merge_into":"O-2"})";
  const char* move = R"({"local_id":"O-1","merge_into":"O-2","line_ids":["L1"]})";
  const Case cases[] = {
      {"merged, the bill standing", false, merge},
      {"a dish moved, the bill standing", false, move},
      {"merged, the bill given back", true, merge},
      {"a dish moved, the bill given back", true, move},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Till till;
    ASSERT_NO_FATAL_FAILURE(burger_paid(till, true));
    // A share of the cola paid by the same invoice.
    auto state = (*store::load_order(till.conn(), "O-1"))->state;
    state.lines[1].share_count = 2;
    state.lines[1].paid_shares = {{1, "SINV-1"}};
    ASSERT_TRUE(store::save_order(till.conn(), state, till.clock().now()));
    ASSERT_TRUE(till.apply("create", R"({"local_id":"O-2","table":"T2","covers":1,"items":[]})"));
    if (c.returned) restaurant_testing::store_return(till.conn(), "R-1", {"SINV-1", {}, {}}, 500, {{1, "1"}});
    auto r = till.apply("transfer", c.payload);
    if (!c.returned) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message,
                "Conflict: order O-1 has a paid bill part; its items cannot be merged or moved to another order (take "
                "the rest of its bill on this order)");
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    const auto into = load_state(till.conn(), "O-2");
    ASSERT_TRUE(into);
    EXPECT_TRUE(into->line("L1"));
  }
}

// A paid order whose dish another screen added meanwhile has not gone to
// the kitchen: a close that names the dishes its screen left unsent closes
// it only when no other dish is still new; a close that names none, and a
// paired till's close reaching the hub late, close it as before.
TEST(ApplyClose, ADishNoScreenSaidStaysUnsentKeepsAPaidOrderOpen) {
  struct Case {
    const char* what;
    const char* unsent;  // the payload's "unsent" member, "" for none
    bool late = false;
    std::string refused = "";
  };
  const std::string laban = "Conflict: Not sent to the kitchen: LABAN x2. Send it, or close the order leaving it unsent";
  const std::string both =
      "Conflict: Not sent to the kitchen: COLA x2, LABAN x2. Send it, or close the order leaving it unsent";
  const Case cases[] = {
      {"the close says nothing", ""},
      {"the screen saw no dish unsent", R"(,"unsent":[])", false, both},
      {"the screen left the cola unsent, not the laban", R"(,"unsent":["L2"])", false, laban},
      {"the screen left both unsent", R"(,"unsent":["L2","L3"])"},
      {"a paired till's late close", R"(,"unsent":[])", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Till till;
    ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
    ASSERT_TRUE(till.apply("fire", R"({"local_id":"O-1","line_ids":["L1"]})"));
    // The cola was never sent; the laban came in on another screen while the bill was paid.
    ASSERT_TRUE(till.apply(
        "update", R"({"local_id":"O-1","ops":[{"op":"add","line":{"line_id":"L3","item_code":"LABAN","qty":"2","rate":"3"}}]})"));
    auto state = (*store::load_order(till.conn(), "O-1"))->state;
    state.status = "paid";
    ASSERT_TRUE(store::save_order(till.conn(), state, till.clock().now()));
    const std::string before = till.stored("O-1");
    const auto payload = pos_core::json::parse(std::string(R"({"local_id":"O-1")") + c.unsent + "}");
    ASSERT_TRUE(payload);
    EventOrigin origin = own_origin(till.ctx());
    origin.late = c.late;
    auto r = apply(till.conn(), till.ctx(), "close", *payload, origin);
    if (!c.refused.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), RestError(ErrorCode::Conflict, c.refused));
      EXPECT_EQ(till.stored("O-1"), before);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->orders[0].status, "closed");
  }
}

TEST(ApplyClose, UnpaidItemsAndSettledInvoices) {
  Till till;
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  auto r = till.apply("close", R"({"local_id":"O-1"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RestError(ErrorCode::Conflict,
                                 "Conflict: order O-1 has 2 unpaid item(s); take payment or void them first"));
  auto unsynced = till.apply("close", R"({"local_id":"O-1","settled_by":["SINV-1"]})");
  ASSERT_FALSE(unsynced);
  EXPECT_EQ(unsynced.error(), RestError(ErrorCode::NotFound, "invoice SINV-1 has not synced yet"));
  ASSERT_TRUE(till.apply("void", R"({"local_id":"O-1","line_ids":["L1","L2"],"reason":"x"})"));
  ASSERT_TRUE(store::save_bill(till.conn(), "O-1", store::BillProgress{}, till.clock().now()));
  auto closed = till.apply("close", R"({"local_id":"O-1","at":"2026-01-05T09:00:00Z"})");
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(closed->orders[0].status, "closed");
  EXPECT_EQ(closed->orders[0].closed_at, "2026-01-05T09:00:00Z");
  EXPECT_FALSE(*store::standing_bill(till.conn(), "O-1"));
}

// Every refusal leaves the stored order as it was, byte for byte.
TEST(ApplyRefusals, LeaveTheStoredOrderUnchanged) {
  Till till;
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  ASSERT_TRUE(till.apply("create", create_at("O-2", "T2", 1)));
  ASSERT_TRUE(till.apply("fire", R"({"local_id":"O-1","line_ids":["L1"]})"));
  till.clock().advance(std::chrono::seconds(30));
  till.reload();
  struct Case {
    std::string op;
    std::string payload;
    ErrorCode code;
  };
  const Case cases[] = {
      {"update", R"({"local_id":"O-1","ops":[{"op":"seat","line_id":"L2","seat":2},{"op":"qty","line_id":"L1","qty":"3"}]})", ErrorCode::Conflict},
      {"update", R"({"local_id":"O-1","ops":[{"op":"add","line":{"line_id":"L5","item_code":"X","qty":"1","rate":"1"}},{"op":"remove","line_id":"L8"}]})", ErrorCode::NotFound},
      {"update", R"({"local_id":"O-1","ops":[{"op":"price","line_id":"L2","rate":"9","approved_by":"waiter"}]})", ErrorCode::Permission},
      {"update", R"({"local_id":"O-1","ops":[{"op":"header","table":"T3"}]})", ErrorCode::Validation},
      {"update", R"({"local_id":"O-1","ops":"bad"})", ErrorCode::Validation},
      {"fire", R"({"local_id":"O-1","kots":[{"line_ids":["L2"],"printed_no":"X9-1"}]})", ErrorCode::Validation},
      {"fire", R"({"local_id":"O-1","kots":[{"line_ids":["L1"]}]})", ErrorCode::Conflict},
      {"void", R"({"local_id":"O-1","line_ids":["L1"],"reason":"x"})", ErrorCode::Validation},
      {"void", R"({"local_id":"O-1","line_ids":["L2","L7"],"reason":"x"})", ErrorCode::NotFound},
      {"transfer", R"({"local_id":"O-1","table":"T2"})", ErrorCode::Conflict},
      {"transfer", R"({"local_id":"O-1","merge_into":"O-9"})", ErrorCode::NotFound},
      {"transfer", R"({"local_id":"O-1","waiter":"gone"})", ErrorCode::Validation},
      {"close", R"({"local_id":"O-1"})", ErrorCode::Conflict},
      {"create", R"({"local_id":"O-1","table":"T9"})", ErrorCode::Validation},
  };
  restaurant_testing::add_cashier(till.conn(), "gone", false);
  for (const auto& c : cases) {
    std::string before1 = till.stored("O-1"), before2 = till.stored("O-2");
    auto r = till.apply(c.op, c.payload);
    if (c.op == "create") {
      ASSERT_TRUE(r) << c.payload;  // a stored order answers as a duplicate
      EXPECT_TRUE(r->duplicate);
    } else {
      ASSERT_FALSE(r) << c.op << " " << c.payload;
      EXPECT_EQ(r.error().kind, c.code) << c.op << " " << c.payload << ": " << r.error();
    }
    EXPECT_EQ(till.stored("O-1"), before1) << c.op << " " << c.payload;
    EXPECT_EQ(till.stored("O-2"), before2) << c.op << " " << c.payload;
  }
}

// Payloads the validation refuses: each gives its own message as a
// validation error, and no stored order changes.
TEST(ApplyRefusals, BadPayloadsGiveTheirMessageAndChangeNothing) {
  Till till;
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  ASSERT_TRUE(till.apply("create", create_at("O-2", "T2", 1)));
  struct Case {
    std::string op;
    std::string payload;
    std::string message;
  };
  auto ops = [](std::string body) { return R"({"local_id":"O-1","ops":[)" + body + "]}"; };
  const Case cases[] = {
      // wrong types
      {"update", ops(R"({"op":"header","covers":"two"})"), "ops[0].covers must be an integer"},
      {"update", ops(R"({"op":"notes","line_id":"L1","notes":7})"), "ops[0].notes must be a string"},
      {"update", ops(R"({"op":"add","line":{"line_id":"L5","item_code":"X","qty":"1","rate":false}})"),
       "ops[0].line.rate must be a decimal string, got a boolean"},
      {"void", R"({"local_id":"O-1","reason":"x","line_ids":"L1"})", "line_ids must be a list"},
      {"fire", R"({"local_id":"O-1","kots":[7]})", "kots[0] must be an object"},
      {"update", R"({"local_id":"O-1","ops":{"op":"confirm"}})", "ops must be a list"},
      // numbers out of range
      {"update", ops(R"({"op":"header","covers":10000})"), "ops[0].covers must be <= 9999"},
      {"update", ops(R"({"op":"seat","line_id":"L1","seat":1000})"), "ops[0].seat must be <= 999"},
      {"update", ops(R"({"op":"split","line_id":"L2","shares":21})"), "ops[0].shares must be <= 20"},
      {"update", ops(R"({"op":"qty","line_id":"L2","qty":"-1"})"), "ops[0].qty must be positive; remove the item instead"},
      {"transfer", R"({"local_id":"O-1","table":"T2","table_seq":703})", "table_seq must be <= 702"},
      // texts over their length
      {"update", ops(R"({"op":"notes","line_id":"L2","notes":")" + std::string(501, 'n') + R"("})"),
       "ops[0].notes is longer than 500 characters"},
      {"void", R"({"local_id":"O-1","reason":")" + std::string(141, 'r') + R"("})", "reason is longer than 140 characters"},
      // values outside their enumeration
      {"update", ops(R"({"op":"status","line_ids":["L2"],"status":"eaten"})"),
       "ops[0].status must be one of accepted, preparing, ready, served"},
      {"update", ops(R"({"op":"delivery_status","status":"lost"})"),
       "ops[0].status must be one of assigned, out_for_delivery, delivered, returned"},
      {"update", ops(R"({"op":"Qty","line_id":"L2","qty":"2"})"),
       "ops[0].op must be one of add, remove, qty, notes, modifiers, seat, course, status, header, confirm, bill, "
       "reopen, kot_printed, kot_bump, kot_recall, kot_rush, split, delivery_address, delivery_driver, "
       "delivery_status, price"},
      // ids with characters they may not hold
      {"update", ops(R"({"op":"remove","line_id":"L 2"})"),
       "ops[0].line_id must be an id of letters, digits, '.', '_', ':' or '-' (at most 140)"},
      {"transfer", R"({"local_id":"O-1","merge_into":"O.2"})",
       "merge_into must be an id of letters, digits or '-' (at most 64)"},
      {"close", R"({"local_id":"O-1;DROP"})", "local_id must be an id of letters, digits or '-' (at most 64)"},
  };
  for (const auto& c : cases) {
    const std::string before1 = till.stored("O-1"), before2 = till.stored("O-2");
    auto r = till.apply(c.op, c.payload);
    ASSERT_FALSE(r) << c.op << " " << c.payload;
    EXPECT_EQ(r.error(), RestError(ErrorCode::Validation, c.message)) << c.op << " " << c.payload;
    EXPECT_EQ(till.stored("O-1"), before1) << c.payload;
    EXPECT_EQ(till.stored("O-2"), before2) << c.payload;
  }
}

// Amounts beyond what a bill takes (and so beyond what the currency holds
// with its places) are refused before anything is saved (28 nines used to
// store a subtotal printed without its places).
TEST(ApplyRefusals, AmountsTheCurrencyCannotHold) {
  Till till;
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  const std::string most = " is more than a bill takes (at most 10000000000000.00)";
  auto line = [](std::string id, std::string qty, std::string rate) {
    return R"({"op":"add","line":{"line_id":")" + id + R"(","item_code":"X","qty":")" + qty + R"(","rate":")" + rate +
           R"("}})";
  };
  struct Case {
    std::string op;
    std::string payload;
    std::string message;
  };
  const Case cases[] = {
      {"create",
       R"({"local_id":"O-2","order_type":"takeaway","items":[{"line_id":"L1","item_code":"X","qty":")" +
           std::string(28, '9') + R"(","rate":"5"}]})",
       "item L1: qty times rate" + most},
      {"update", R"({"local_id":"O-1","ops":[)" + line("L5", "1", "100000000000000000000") + "]}",
       "item L5: the rate" + most},
      {"update", R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L2","qty":"100000000000000000"}]})",
       "item L2: qty times rate" + most},
      {"update",
       R"({"local_id":"O-1","ops":[)" + line("L5", "1", "50000000000000000") + "," +
           line("L6", "1", "50000000000000000") + "]}",
       "item L5: the rate" + most},
      {"update", R"({"local_id":"O-1","ops":[)" + line("L5", "1", "10000000000000.01") + "]}", "item L5: the rate" + most},
      {"update", R"({"local_id":"O-1","ops":[)" + line("L5", "2", "5000000000000.01") + "]}", "item L5: qty times rate" + most},
      {"update",
       R"({"local_id":"O-1","ops":[)" + line("L5", "1", "6000000000000") + "," + line("L6", "1", "6000000000000") + "]}",
       "order O-1: the subtotal" + most},
  };
  for (const auto& c : cases) {
    const std::string before = till.stored("O-1");
    auto r = till.apply(c.op, c.payload);
    ASSERT_FALSE(r) << c.payload;
    EXPECT_EQ(r.error(), RestError(ErrorCode::Validation, c.message)) << c.payload;
    EXPECT_EQ(till.stored("O-1"), before) << c.payload;
  }
  EXPECT_EQ(till.stored("O-2"), "") << "a refused create stores nothing";
  // At the limit the subtotal is still written with the currency's places.
  auto near = till.apply("update", R"({"local_id":"O-1","ops":[)" + line("L5", "1", "9999999999992.00") + "]}");
  ASSERT_TRUE(near) << near.error();
  EXPECT_EQ(near->orders[0].subtotal, "10000000000000.00");
}

// Printed ticket numbers are accepted exactly as the planner makes them.
TEST(ApplyFire, PrintedNumbersOfAnUnprefixedOutlet) {
  Till till("{}", "K1");
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  auto fire_no = [&](std::string first, std::string second) {
    return till.apply("fire", R"({"local_id":"O-1","kots":[{"line_ids":["L1"],"printed_no":")" + first +
                                  R"("},{"line_ids":["L2"],"printed_no":")" + second + R"("}]})");
  };
  EXPECT_EQ(fire_no("K1-3", "K1-0").error().message, "kots[1].printed_no 'K1-0': the sequence starts at 1");
  EXPECT_EQ(fire_no("k1-5", "K1-4").error().message,
            "kots[0].printed_no 'k1-5' must start with this device's prefix K1-");
  EXPECT_EQ(fire_no("K1-1234567890", "K1-4").error().message,
            "kots[0].printed_no 'K1-1234567890' must be {device_short}-{seq}, e.g. K1-17");
  EXPECT_EQ(fire_no("-5", "K1-4").error().message, "kots[0].printed_no '-5' must be {device_short}-{seq}, e.g. K1-17");
  auto ok = fire_no("K1-007", "K1-8");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->new_kots.size(), 2u);
}

TEST(ApplyFire, PrintedNumbersOfAPrefixedOutlet) {
  Till till(R"({"kot_number_prefix":" K1- "})", "T1");
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  auto fire_no = [&](std::string no, std::string line = "L1") {
    return till.apply("fire", R"({"local_id":"O-1","kots":[{"line_ids":[")" + line + R"("],"printed_no":")" + no +
                                  R"("}]})");
  };
  EXPECT_EQ(fire_no("K1-0").error().message, "kots[0].printed_no 'K1-0': the sequence starts at 1");
  EXPECT_EQ(fire_no("T2-4").error().message, "kots[0].printed_no 'T2-4' must start with this device's prefix K1-");
  EXPECT_EQ(fire_no("K1-1234567890").error().message,
            "kots[0].printed_no 'K1-1234567890' must be {kot_number_prefix}{seq}, e.g. K1-17");
  EXPECT_EQ(fire_no("K2/5").error().message, "kots[0].printed_no 'K2/5' must be {kot_number_prefix}{seq}, e.g. K1-17");
  auto prefixed = fire_no("K1-12");
  ASSERT_TRUE(prefixed) << prefixed.error();
  auto own = fire_no("T1-3", "L2");  // numbered by this device before the outlet set its prefix
  ASSERT_TRUE(own) << own.error();
}

TEST(ApplyFire, NumbersOfAPairedTillAreCheckedAgainstItsOwnPrefix) {
  Till till;
  ASSERT_TRUE(till.apply("create", create_at("O-1", "T1", 2)));
  auto payload = pos_core::json::parse(R"({"local_id":"O-1","kots":[{"line_ids":["L1"],"printed_no":"T2-5"}]})");
  auto tx = pos_core::db::Tx::begin(till.conn());
  ASSERT_TRUE(tx);
  EventOrigin paired{"DEV-T2", "T2", true};
  auto r = apply(till.conn(), till.ctx(), "fire", *payload, paired);
  ASSERT_TRUE(r) << r.error();
  auto own = apply(till.conn(), till.ctx(), "fire",
                   *pos_core::json::parse(R"({"local_id":"O-1","kots":[{"line_ids":["L2"],"printed_no":"T2-6"}]})"),
                   own_origin(till.ctx()));
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().message, "kots[0].printed_no 'T2-6' must start with this device's prefix T1-");
}


// One event applied with the cache, committed or rolled back.
RestResult<Applied> apply_cached(Till& till, store::OrderCache& cache, std::string_view operation,
                                 std::string_view payload, bool commit = true) {
  auto tx = pos_core::db::Tx::begin(till.conn());
  if (!tx) return error::fail(tx.error());
  auto r = apply(till.conn(), till.ctx(), operation, *pos_core::json::parse(payload), own_origin(till.ctx()), {},
                 &cache);
  if (r && commit && !tx->commit()) return error::fail(RestError(ErrorCode::Internal, "commit"));
  return r;
}

// After each change through the cache, the kept state is the one its stored
// text parses to, and the answer is the stored document.
TEST(ApplyCache, KeptStateIsTheStoredOne) {
  Till till;
  store::OrderCache cache;
  const std::vector<std::pair<std::string, std::string>> events = {
      {"create", create_at("O-1", "T1", 2)},
      {"update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"window"}]})"},
      {"update", R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L2","qty":"3"}]})"},
      {"fire", R"({"local_id":"O-1"})"},
      {"update", R"({"local_id":"O-1","ops":[{"op":"add","line":{"line_id":"L3","item_code":"TEA","qty":"1","rate":"2"}}]})"},
      {"create", R"({"local_id":"O-2","table":"T2","items":[{"line_id":"L7","item_code":"TEA","qty":"1","rate":"2"}]})"},
      {"transfer", R"({"local_id":"O-2","merge_into":"O-1"})"},
      {"close", R"({"local_id":"O-2"})"},
  };
  for (const auto& [op, payload] : events) {
    SCOPED_TRACE(op + " " + payload);
    auto r = apply_cached(till, cache, op, payload);
    ASSERT_TRUE(r) << r.error();
    for (const auto& doc : r->orders) {
      EXPECT_EQ(doc, *record_of(till.conn(), till.ctx().currency_precision, doc.local_id));
      auto text = till.conn().query_text("SELECT state_json FROM rest_order WHERE local_id = ?1", doc.local_id);
      ASSERT_TRUE(text && *text);
      auto kept = cache.take(doc.local_id, **text);
      ASSERT_TRUE(kept) << doc.local_id;
      EXPECT_EQ(*kept, *load_state(till.conn(), doc.local_id));
      cache.put(**text, std::move(*kept));
    }
  }
}

// The kept state is used only while the stored text is the one it was kept
// with: a write by another path, or a change rolled back after it was kept,
// leaves the stored order in charge.
TEST(ApplyCache, AnotherWriteOrARollbackIsNeverHidden) {
  Till till;
  store::OrderCache cache;
  ASSERT_TRUE(apply_cached(till, cache, "create", create_at("O-1", "T1", 2)));
  ASSERT_TRUE(apply_cached(till, cache, "update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"kept"}]})"));

  // Another path saves the order (as a pull does).
  auto state = load_state(till.conn(), "O-1");
  ASSERT_TRUE(state);
  state->covers = 5;
  ASSERT_TRUE(store::save_order(till.conn(), *state, till.ctx().now));
  auto r = apply_cached(till, cache, "update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"next"}]})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->orders[0].covers, 5);
  EXPECT_EQ(load_state(till.conn(), "O-1")->covers, 5);

  // A change kept in the cache, then rolled back.
  ASSERT_TRUE(apply_cached(till, cache, "update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"undone"}]})",
                           false));
  EXPECT_EQ(load_state(till.conn(), "O-1")->notes, "next");
  r = apply_cached(till, cache, "update", R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L2","qty":"4"}]})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->orders[0].notes, "next");
  EXPECT_EQ(load_state(till.conn(), "O-1")->notes, "next");
}

}  // namespace
}  // namespace restaurant_core::orders
