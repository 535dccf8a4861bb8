// The equal shares a paired till takes, known to the whole outlet: the
// sample outlet's hub (Counter 1) with two paired tills, Till A and Till B,
// as real programs; the sample order (128.80) on Till B, paid in two equal
// parts of 64.40.
//
// - Till A takes the first share by card: the hub and Till B show it paid
//   under Till A, and a manager's release of Till A's hold is refused while
//   Till A is connected (its drawer holds the money), nothing stored; Till A
//   takes the rest and the bill is one invoice.
// - Till A takes the first share of two orders and stops (killed). Once the
//   hub no longer counts it connected, a manager releases its holds: the
//   first order's rest is taken on the hub, whose invoice carries Till A's
//   share, so the guest pays 128.80 once and Till A, started again, holds
//   nothing of it on the bill; the third's rest is taken on Till B, whose
//   invoice carries Till A's share; each drawer counts what it took (the hub
//   and Till B their cash, Till A its cards); the second order is voided on the hub, which gives
//   nothing back there and names the 64.40 by card Till A holds among its
//   sync problems, as Till A does once started again; a manager's void there
//   gives it back (one refund recorded) and the hub's problem goes.
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <string_view>

#include "hub_e2e_support.hpp"
#include "pos_core/json/value.hpp"
#include "sample_order.hpp"
#include "sample_outlet.hpp"

namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using hub_e2e::Answer;
using hub_e2e::by_manager;
using hub_e2e::count_in;
using hub_e2e::member;
using hub_e2e::OutletTill;
using hub_e2e::text_at;
using hub_e2e::value_of;
using hub_e2e::void_payload;
using hub_e2e::within;

std::string in_two(std::string_view order) {
  return R"({"orderLocalId":")" + std::string(order) + R"(","split":{"mode":"equal","parts":2}})";
}

Answer share(const OutletTill& till, std::string_view order, int n, std::string_view mode) {
  return till.call("settle_bill", R"({"input":{"request":)" + in_two(order) + R"(,"partId":"part-)" +
                                      std::to_string(n) + R"(","payments":[{"modeOfPayment":")" + std::string(mode) +
                                      R"(","amount":"64.40","reference":null}],"printReceipt":false}})");
}

// The bill in two parts as `till` shows it: what is paid and due, the paid
// parts and the shares other devices hold.
std::string halves_of(const OutletTill& till, std::string_view order) {
  const json::Value b = value_of(till, "quote_bill", R"({"request":)" + in_two(order) + "}");
  return "paid " + text_at(b, "paid") + " due " + text_at(b, "due") + "; paidParts " +
         json::to_string(*member(b, "paidParts")) + "; elsewhere " + json::to_string(*member(b, "heldElsewhere"));
}

// What the X report of `till` counts held on bills no invoice holds yet.
std::string held_in_x(const OutletTill& till) {
  const json::Value x = *member(value_of(till, "day_report", R"({"shiftLocalId":null,"print":false})"), "report");
  return "open bills " + json::to_string(*member(x, "openBills")) + " " + text_at(x, "openBillsTotal");
}

// What the X report of `till` expects its drawer to hold, mode by mode.
std::string drawer_in_x(const OutletTill& till) {
  const json::Value x = *member(value_of(till, "day_report", R"({"shiftLocalId":null,"print":false})"), "report");
  std::string out;
  for (const json::Value& e : member(x, "expected")->as_array())
    out += (out.empty() ? "" : ", ") + text_at(e, "modeOfPayment") + " " + text_at(e, "amount");
  return out + "; cash " + text_at(x, "expectedCash");
}

std::string release(const OutletTill& till, std::string_view order) {
  const Answer a = till.call("override_bill_hold", R"({"orderLocalId":")" + std::string(order) +
                                                       R"(","partId":"equal","approver":")" +
                                                       std::string(hub_e2e::kSampleManager) + R"(","pin":")" +
                                                       std::string(hub_e2e::kSampleManagerPin) + R"("})");
  return a.ok ? "released" : a.message;
}

// The "held" sync problems of `till`: each as "<order> <error>".
std::string held_problems(const OutletTill& till) {
  std::string out;
  const json::Value problems = value_of(till, "sync_problems", "{}");
  for (const json::Value& p : problems.as_array())
    if (text_at(p, "kind") == "held") out += (out.empty() ? "" : "\n") + text_at(p, "localId") + " " + text_at(p, "error");
  return out;
}

bool connected(const OutletTill& hub, const OutletTill& till) {
  const json::Value devices = value_of(hub, "paired_devices", "{}");
  for (const json::Value& d : devices.as_array())
    if (text_at(d, "name") == till.name) return member(d, "online")->as_bool();
  return false;
}

class SharesKnown : public hub_e2e::HouseAccountOutlet {
 protected:
  void outlet_of_three() {
    ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
    ASSERT_NO_THROW(outlet_.pair(till_b_, counter_, "127.0.0.3"));
  }
  OutletTill till_b_{"Till B"};
};

TEST_F(SharesKnown, AShareTakenOnAPairedTillIsPaidOnEveryDeviceAndItsHoldStaysWhileItIsConnected) {
  ASSERT_NO_FATAL_FAILURE(outlet_of_three());
  const OutletTill &hub = counter_, &a = till_a_, &b = till_b_;
  ASSERT_NO_THROW(hub_e2e::sample_order(b, "G2-B", "G2"));
  ASSERT_TRUE(within(30s, [&] { return a.call("get_order", R"({"localId":"G2-B"})").ok; }));

  const Answer first = share(a, "G2-B", 1, "Card");
  ASSERT_TRUE(first.ok) << first.message;
  const std::string taken_on_a =
      R"(paid 64.40 due 64.40; paidParts ["part-1"]; elsewhere [{"amount":"64.40","deviceName":"Till A","modes":["Card"]}])";
  for (const OutletTill* t : {&hub, &b}) EXPECT_EQ(halves_of(*t, "G2-B"), taken_on_a) << t->name;
  EXPECT_EQ(halves_of(a, "G2-B"), R"(paid 64.40 due 64.40; paidParts ["part-1"]; elsewhere [])");
  // Only Till A's drawer holds the money: the hub keeps it as Till A's.
  EXPECT_EQ(held_in_x(a), "open bills 1 64.40");
  EXPECT_EQ(hub_e2e::text_in(hub.data(), "SELECT payments_json || ' ' || json_array_length(elsewhere_json) FROM "
                                         "rest_bill WHERE order_local_id = 'G2-B'"),
            "[] 1");

  const std::string before = hub_e2e::money_of(hub) + "\n" + hub_e2e::money_of(b);
  // Refused while Till A is connected, with the seconds until the hub would
  // count it gone (at most its 120 s) should it go quiet now.
  const std::regex stays(
      "Conflict: Till A took 64\\.40 by Card on this bill and is still connected: take the rest of the bill on "
      "Till A; the outlet hub counts Till A gone in ([0-9]+) s if it is not heard from again");
  for (const OutletTill* t : {&b, &hub}) {
    const std::string refused = release(*t, "G2-B");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(refused, m, stays)) << t->name << ": " << refused;
    EXPECT_GE(std::stoi(m[1]), 1);
    EXPECT_LE(std::stoi(m[1]), 120);
    EXPECT_TRUE(connected(hub, a)) << "the device list says the same";
  }
  const Answer whole = b.call("settle_bill", R"({"input":{"request":{"orderLocalId":"G2-B","split":{"mode":"none"},)"
                                             R"("serviceCharge":true,"tips":{}},"partId":"all","payments":[)"
                                             R"({"modeOfPayment":"Cash","amount":"128.80"}],"printReceipt":false}})");
  EXPECT_FALSE(whole.ok);
  EXPECT_EQ(hub_e2e::money_of(hub) + "\n" + hub_e2e::money_of(b), before);

  const Answer last = share(a, "G2-B", 2, "Cash");
  ASSERT_TRUE(last.ok) << last.message;
  EXPECT_TRUE(member(last.value, "settled")->as_bool());
  for (const OutletTill* t : {&hub, &a, &b})
    EXPECT_TRUE(within(30s, [&] { return hub_e2e::floor_of(*t, "G2-B").starts_with("status paid"); })) << t->name;
  EXPECT_EQ(count_in(a.data(), "SELECT COUNT(*) FROM sales_invoice WHERE is_return = 0"), 1);
  EXPECT_EQ(held_in_x(a), "open bills 0 0.00");
}

TEST_F(SharesKnown, TheSharesOfATillThatStoppedAreCarriedByTheBillOrGivenBackOnThatTill) {
  ASSERT_NO_FATAL_FAILURE(outlet_of_three());
  OutletTill& a = till_a_;
  const OutletTill &hub = counter_, &b = till_b_;
  for (const auto& [order, table] : {std::pair{"G3-B", "G3"}, std::pair{"G4-B", "G4"}, std::pair{"G5-B", "G5"}}) {
    ASSERT_NO_THROW(hub_e2e::sample_order(b, order, table));
    ASSERT_TRUE(within(30s, [&] { return a.call("get_order", R"({"localId":")" + std::string(order) + "\"}").ok; }));
    const Answer first = share(a, order, 1, "Card");
    ASSERT_TRUE(first.ok) << first.message;
  }
  a.core->kill_now();
  // The hub counts a till connected for a while after it last heard of it.
  ASSERT_TRUE(within(180s, [&] { return !connected(hub, a); }));

  // The rest of G3-B taken on the hub: its invoice carries Till A's share.
  EXPECT_EQ(release(hub, "G3-B"), "released");
  EXPECT_EQ(halves_of(hub, "G3-B"),
            R"(paid 64.40 due 64.40; paidParts ["part-1"]; elsewhere [{"amount":"64.40","deviceName":"Till A","modes":["Card"]}])");
  const Answer rest = share(hub, "G3-B", 2, "Cash");
  ASSERT_TRUE(rest.ok) << rest.message;
  EXPECT_TRUE(member(rest.value, "settled")->as_bool());
  const std::string invoice = text_at(rest.value, "invoiceLocalId");
  EXPECT_EQ(hub_e2e::text_in(hub.data(), "SELECT group_concat(mode_of_payment || ' ' || amount_minor, ', ') FROM "
                                         "sales_invoice_payment WHERE invoice_local_id = '" + invoice + "'"),
            "Card 6440, Cash 6440");
  // The hub's drawer holds its own cash share, not Till A's card.
  EXPECT_EQ(drawer_in_x(hub), "Cash 64.40, Card 0.00; cash 64.40");

  // G4-B voided on the hub: nothing of it goes back there; Till A holds it.
  EXPECT_EQ(release(hub, "G4-B"), "released");
  const Answer voided = hub.call("order_void", void_payload("G4-B", by_manager() + R"(,"refunds":[])"));
  ASSERT_TRUE(voided.ok) << voided.message;
  EXPECT_EQ(text_at(voided.value, "status"), "void");
  const std::string on_a =
      "Till A took 64.40 by Card of this order's bill before it was voided: it is given back on Till A";
  EXPECT_EQ(held_problems(hub), "G4-B " + on_a);

  // G5-B's rest taken on Till B: its invoice carries Till A's card share,
  // and Till B's drawer holds only its own cash; the hub, to which that
  // invoice is relayed, still only its own.
  EXPECT_EQ(release(b, "G5-B"), "released");
  const Answer on_b = share(b, "G5-B", 2, "Cash");
  ASSERT_TRUE(on_b.ok) << on_b.message;
  EXPECT_TRUE(member(on_b.value, "settled")->as_bool());
  EXPECT_EQ(drawer_in_x(b), "Cash 64.40, Card 0.00; cash 64.40");
  EXPECT_TRUE(within(30s, [&] { return hub_e2e::floor_of(hub, "G5-B").starts_with("status paid"); }))
      << hub_e2e::floor_of(hub, "G5-B");
  EXPECT_EQ(drawer_in_x(hub), "Cash 64.40, Card 0.00; cash 64.40");

  // Till A started again: G3-B and G5-B are paid with its shares in their
  // invoices, and it holds G4-B's share until a manager gives it back there.
  ASSERT_NO_THROW(outlet_.start(a));
  ASSERT_NO_THROW(hub_e2e::SampleOutlet::sign_in(a));
  ASSERT_TRUE(within(60s, [&] {
    (void)a.call("sync_now");
    return hub_e2e::floor_of(a, "G3-B").starts_with("status paid") &&
           hub_e2e::floor_of(a, "G5-B").starts_with("status paid") &&
           hub_e2e::floor_of(a, "G4-B").starts_with("status void");
  })) << hub_e2e::floor_of(a, "G3-B") << "; " << hub_e2e::floor_of(a, "G4-B");
  for (std::string_view paid : {"G3-B", "G5-B"}) (void)a.call("quote_bill", R"({"request":)" + in_two(paid) + "}");
  EXPECT_EQ(held_in_x(a), "open bills 1 64.40");
  // Its drawer still holds the three cards it took: G3-B's and G5-B's,
  // which the invoices of the hub and Till B carry, and G4-B's, which it
  // gives back below.
  EXPECT_EQ(drawer_in_x(a), "Cash 0.00, Card 193.20; cash 0.00");
  EXPECT_EQ(held_problems(a), "G4-B This till holds 64.40 by Card of this order's bill, which was voided on another "
                              "device: void the order again on this till to give it back");
  const Answer given_back =
      a.call("order_void", void_payload("G4-B", by_manager() + hub_e2e::refunds_shown(a, "G4-B")));
  ASSERT_TRUE(given_back.ok) << given_back.message;
  EXPECT_EQ(count_in(a.data(), "SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"), 1);
  EXPECT_EQ(held_in_x(a), "open bills 0 0.00");
  EXPECT_EQ(drawer_in_x(a), "Cash 0.00, Card 128.80; cash 0.00");
  EXPECT_EQ(held_problems(a), "");
  EXPECT_TRUE(within(30s, [&] { return held_problems(hub).empty(); })) << held_problems(hub);
  (void)b;
}

}  // namespace
