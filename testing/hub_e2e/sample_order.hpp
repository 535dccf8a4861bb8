// The sample outlet's dine-in order of the tests of part-paid bills and
// voids, run by a till's own commands: Grilled Hammour 68.00 (L1), Greek
// Salad 21.00 (L2), Umm Ali 20.00 (L3) and Water 3.00 (L4), 128.80 with VAT,
// split by item into Bill 1 (Hammour and Water, 81.65) and Bill 2 (the rest,
// 47.15).
//
// - `must_ok` / `value_of`: a command's answer, or std::runtime_error with
//   the refusal.
// - `sample_order(till, order, table)`: the order made and sent to the
//   kitchen; `pay_bill_1(till, order, tender)` settles Bill 1 with the given
//   "payments" (and "credit") members and answers the invoice's local id;
//   `order_with_bill_1_paid` does both, Bill 1 by card ("slip 7").
// - `order_with_bill_1_on_account(till, order, table)`: the order made and
//   sent, Bill 1 put on Noura Al Harbi's House Account (`kNoura`); answers
//   the invoice. `cancel_bill(till, invoice)`: that House Account bill
//   cancelled (the whole bill back on the account: 81.65 unless told
//   another amount), with the manager's
//   approval of the return when the till asks for one. `pay_by_card(till,
//   order, part, amount)`: one part of the split settled by card.
//   `bill_of(till, order)`: the bill as the bill screen asks it (what is
//   paid and due, the paid parts, each part paid or due with what it asks).
// - `HouseAccountOutlet`: a test fixture of the sample outlet with its House
//   Accounts on, Counter 1 and Till A, and `hub_with_a_paired_till()`:
//   Counter 1 made the outlet hub, Till A paired with it from a LAN
//   address of its own.
// - `void_payload(order, extra, reason)`: an "order_void" argument;
//   `by_manager()` names the sample manager with the PIN; `refunds_shown(till,
//   order)` is what a void's dialog shows going back (the whole-order bill's
//   "taken"), as a void carries it (`,"refunds":[...]`).
// - `money_of(till)`: what a till holds of the money (returns, refund rows,
//   outbox, the audit rows of returns, refunds and voids, its X);
//   `floor_of(till, order, figures)`: the order's status and where Day
//   Close lists it, with what it paid (and what it asks, `WithTotal`); `reached_the_site(till, invoice)`: waits until the sale has the
//   site's name.
//
// One thread drives it.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "hub_e2e_support.hpp"
#include "pos_core/json/value.hpp"
#include "sample_outlet.hpp"

namespace hub_e2e {

inline const pos_core::json::Value* member(const pos_core::json::Value& v, std::string_view key) {
  return v.is_object() ? v.find(key) : nullptr;
}

inline std::string must_ok(const OutletTill& till, std::string_view command, const std::string& args) {
  const Answer a = till.call(command, args);
  if (!a.ok) throw std::runtime_error(till.name + ": " + std::string(command) + ": " + a.message);
  return pos_core::json::to_string(a.value);
}

inline pos_core::json::Value value_of(const OutletTill& till, std::string_view command, const std::string& args) {
  return *pos_core::json::parse(must_ok(till, command, args));
}

inline std::string bill_request(std::string_view order) {
  return R"({"orderLocalId":")" + std::string(order) +
         R"(","split":{"mode":"item","bills":2,"assign":{"L1":0,"L4":0,"L2":1,"L3":1}}})";
}

inline void sample_order(const OutletTill& till, std::string_view order, std::string_view table) {
  const std::string id(order);
  must_ok(till, "order_create", R"({"payload":{"local_id":")" + id + R"(","order_type":"dine_in","table":")" +
                                    std::string(table) + R"(","covers":2,"items":[)"
                                    R"({"line_id":"L1","item_code":"GRILLED-HAMMOUR","qty":"1","rate":"68"},)"
                                    R"({"line_id":"L2","item_code":"GREEK-SALAD","qty":"1","rate":"21"},)"
                                    R"({"line_id":"L3","item_code":"UMM-ALI","qty":"1","rate":"20"},)"
                                    R"({"line_id":"L4","item_code":"WATER","qty":"1","rate":"3"}]}})");
  must_ok(till, "order_fire", R"({"payload":{"local_id":")" + id + R"("}})");
  const pos_core::json::Value quote = value_of(till, "quote_bill", R"({"request":)" + bill_request(id) + "}");
  EXPECT_EQ(text_at(quote, "due"), "128.80");
}

// `tender`: the "payments" member (and a "credit" one) of the settlement.
inline std::string pay_bill_1(const OutletTill& till, std::string_view order, std::string_view tender) {
  const pos_core::json::Value settled =
      value_of(till, "settle_bill",
               R"({"input":{"request":)" + bill_request(order) + R"(,"partId":"bill-1",)" + std::string(tender) +
                   R"(,"printReceipt":false}})");
  EXPECT_FALSE(member(settled, "settled")->as_bool());
  return text_at(settled, "invoiceLocalId");
}

inline std::string order_with_bill_1_paid(const OutletTill& till, std::string_view order, std::string_view table) {
  sample_order(till, order, table);
  return pay_bill_1(till, order, R"("payments":[{"modeOfPayment":"Card","amount":"81.65","reference":"slip 7"}])");
}

inline constexpr std::string_view kNoura = "CUST-0001";  // Noura Al Harbi, on account up to 1500.00

inline std::string order_with_bill_1_on_account(const OutletTill& till, std::string_view order,
                                                std::string_view table) {
  sample_order(till, order, table);
  return pay_bill_1(till, order,
                    R"("payments":[],"credit":{"customerKey":")" + std::string(kNoura) + R"(","amount":"81.65"})");
}

inline void cancel_bill(const OutletTill& till, const std::string& invoice, std::string_view credited = "81.65") {
  namespace json = pos_core::json;
  const std::string input = R"({"billKey":"local:)" + invoice + R"(","reason":"Wrong customer","clientRef":"cancel-)" +
                            invoice + "\"";
  Answer first = till.call("cancel_credit_bill", R"({"input":)" + input + "}}");
  if (!first.ok) {
    const auto at = first.message.find('@');
    ASSERT_NE(at, std::string::npos) << first.message;
    json::Value asked = json::Value::object();
    asked.push_member("action", "return");
    asked.push_member("subject", first.message.substr(at + 1));
    asked.push_member("approver", std::string(kSampleManager));
    asked.push_member("pin", std::string(kSampleManagerPin));
    const json::Value approval = value_of(till, "approve_credit", json::to_string(asked));
    first = till.call("cancel_credit_bill",
                      R"({"input":)" + input + R"(,"approvals":[)" + json::to_string(approval) + "]}}");
  }
  ASSERT_TRUE(first.ok) << first.message;
  EXPECT_EQ(text_at(first.value, "creditedToAccount"), credited);
}

inline pos_core::json::Value pay_by_card(const OutletTill& till, std::string_view order, std::string_view part,
                                         std::string_view amount) {
  return value_of(till, "settle_bill",
                  R"({"input":{"request":)" + bill_request(order) + R"(,"partId":")" + std::string(part) +
                      R"(","payments":[{"modeOfPayment":"Card","amount":")" + std::string(amount) +
                      R"(","reference":"slip 9"}],"printReceipt":false}})");
}

inline std::string bill_of(const OutletTill& till, std::string_view order) {
  namespace json = pos_core::json;
  const json::Value b = value_of(till, "quote_bill", R"({"request":)" + bill_request(order) + "}");
  std::string out = "paid " + text_at(b, "paid") + " due " + text_at(b, "due") + " of " +
                    text_at(*member(b, "whole"), "payable") + "; paidParts " + json::to_string(*member(b, "paidParts"));
  for (const json::Value& p : member(b, "parts")->as_array())
    out += "; " + text_at(p, "id") + (member(p, "paid")->as_bool() ? " paid " : " due ") +
           text_at(*member(p, "quote"), "payable");
  return out;
}

class HouseAccountOutlet : public ::testing::Test {
 protected:
  void hub_with_a_paired_till() {
    ASSERT_NO_THROW(outlet_.set_up(counter_));
    ASSERT_NO_THROW(outlet_.make_hub(counter_));
    ASSERT_NO_THROW(outlet_.pair(till_a_, counter_, "127.0.0.2"));
  }

  SampleOutlet outlet_{tavelo_testing::DemoOptions{.house_accounts = true}};
  OutletTill counter_{"Counter 1"};
  OutletTill till_a_{"Till A"};
};

inline std::string void_payload(std::string_view order, std::string_view extra, std::string_view reason = "Guest left") {
  return R"({"payload":{"local_id":")" + std::string(order) + R"(","reason":")" + std::string(reason) + "\"" +
         std::string(extra) + "}}";
}

inline std::string by_manager() {
  return R"(,"approved_by":")" + std::string(kSampleManager) + R"(","approver_pin":")" +
         std::string(kSampleManagerPin) + "\"";
}

// The whole-order bill's "taken" rows (what a void gives back), as read.
inline pos_core::json::Value taken_of(const OutletTill& till, std::string_view order) {
  const pos_core::json::Value bill =
      value_of(till, "quote_bill",
               R"({"request":{"orderLocalId":")" + std::string(order) +
                   R"(","split":{"mode":"none"},"serviceCharge":true,"tips":{}}})");
  return *member(bill, "taken");
}

// The rows as a void carries them, after a comma.
inline std::string refunds_shown(const OutletTill& till, std::string_view order) {
  namespace json = pos_core::json;
  json::Value rows = json::Value::array();
  const json::Value taken = taken_of(till, order);
  for (const json::Value& t : taken.as_array()) {
    json::Value r = json::Value::object();
    r.push_member("mode", text_at(t, "mode"));
    r.push_member("amount", text_at(t, "amount"));
    if (const json::Value* no = member(t, "receiptNo"); no && no->is_string()) r.push_member("receipt_no", *no);
    if (const json::Value* on = member(t, "onAccount"); on && on->is_bool() && on->as_bool())
      r.push_member("on_account", true);
    rows.push(std::move(r));
  }
  return R"(,"refunds":)" + json::to_string(rows);
}

inline std::string money_of(const OutletTill& till) {
  namespace json = pos_core::json;
  const auto n = [&](std::string_view sql) { return std::to_string(count_in(till.data(), sql)); };
  std::string out = "returns " + n("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1") + ", refund rows " +
                    n("SELECT COUNT(*) FROM sales_invoice_payment WHERE amount_minor < 0") + ", outbox " +
                    n("SELECT COUNT(*) FROM sync_outbox") + ", refund audits " +
                    n("SELECT COUNT(*) FROM audit_event WHERE event_type IN ('return_submitted', "
                      "'bill_payments_refunded', 'order_voided')");
  const Answer day = till.call("day_report", R"({"shiftLocalId":null,"print":false})");
  if (!day.ok) return out + "; no X: " + day.message;
  const json::Value x = *member(day.value, "report");
  out += "; X bills " + json::to_string(*member(x, "bills")) + ", net " + text_at(x, "netTotal") + ", refunds " +
         json::to_string(*member(x, "refundsCount")) + " " + text_at(x, "refundsTotal");
  for (const json::Value& e : member(x, "expected")->as_array())
    out += ", " + text_at(e, "modeOfPayment") + " " + text_at(e, "amount");
  for (const json::Value& e : member(x, "refundsByMode")->as_array())
    out += ", back " + text_at(e, "label") + " " + json::to_string(*member(e, "amount"));
  return out + "; voids " + json::to_string(*member(x, "voidsCount")) + " " + text_at(x, "voidsAmount");
}

enum class FloorFigures { Paid, WithTotal };

inline std::string floor_of(const OutletTill& till, std::string_view order,
                            FloorFigures figures = FloorFigures::Paid) {
  const pos_core::json::Value day = value_of(till, "day_status", "{}");
  std::string out = "status " + text_at(value_of(till, "get_order", R"({"localId":")" + std::string(order) + "\"}"),
                                        "status");
  for (std::string_view list : {"openOrders", "partPaid", "tablesToClear"})
    for (const pos_core::json::Value& o : member(day, list)->as_array())
      if (text_at(o, "localId") == order)
        out += "; " + std::string(list) + " " + text_at(o, "label") + " " + text_at(o, "status") +
               (figures == FloorFigures::WithTotal ? " total " + text_at(o, "total") : std::string()) + " paid " +
               text_at(o, "paid");
  return out;
}

inline bool reached_the_site(const OutletTill& till, const std::string& invoice) {
  using namespace std::chrono_literals;
  return within(60s, [&] {
    if (!text_in(till.data(), "SELECT erp_name FROM sales_invoice WHERE local_id = '" + invoice + "'").empty())
      return true;
    (void)till.call("sync_now");
    std::this_thread::sleep_for(100ms);
    return false;
  });
}

}  // namespace hub_e2e
