// What a paired till took that the hub has not, on real programs.
//
// A paired till killed between the hub's acceptance of its sale and the
// sale stored: the sample outlet's hub (Counter 1) and
// Till A paired with it through a byte relay, both the headless core's test
// build, Till A's settlement of Bill 2 (the Greek Salad and the Umm Ali,
// 47.15 by card) held where the hub has accepted it and killed there
// (SIGKILL). While Till A is down the hub keeps the acceptance: its own Pay
// of Bill 2 is refused in words naming Till A, and so is its manager's
// release ("Till A is taking 47.15 by Card for bill-2 ..."). Till A started
// again on its folder withdraws the sale it asked for and never stored;
// the hub's manager then releases the hold the dead payment dialog left
// (it would lapse on its own in five minutes), and the hub takes Bill 2 and
// Bill 1 itself: the order paid once, on the hub's books
// and on both devices, Till A holding no sale and no share of it, and
// neither device listing a problem of the order.
//
// A share a paired till kept of a bill the hub paid without it: Till A
// takes equal share 1 (64.40 in cash) and its link is cut once the hub
// accepted it; once the hub counts Till A gone (about two minutes) its
// manager ends the share it never received and the hub takes the bill by
// card. With the link back both devices name Till A's share. Till A,
// unlocked as its cashier, asks the void's dry run with the manager named
// and no PIN: it answers, and nothing of either device's money changes (the
// share, the X, the audit rows, both lists); the void without the PIN is
// refused; with it the share goes back and both lists clear.
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>

#include "hub_e2e_support.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/hooks/pause.hpp"
#include "sample_order.hpp"
#include "sample_outlet.hpp"

namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using hub_e2e::Answer;
using hub_e2e::bill_request;
using hub_e2e::count_in;
using hub_e2e::HeldCommand;
using hub_e2e::member;
using hub_e2e::OutletTill;
using hub_e2e::text_at;
using hub_e2e::value_of;
using hub_e2e::within;

std::string reserve_args(std::string_view order, std::string_view part) {
  return R"({"request":)" + bill_request(order) + R"(,"partId":")" + std::string(part) + "\"}";
}

std::string release_args(std::string_view order, std::string_view part) {
  return R"({"orderLocalId":")" + std::string(order) + R"(","partId":")" + std::string(part) + R"(","approver":")" +
         std::string(hub_e2e::kSampleManager) + R"(","pin":")" + std::string(hub_e2e::kSampleManagerPin) + "\"}";
}

std::string settle_args(std::string_view order, std::string_view part, std::string_view amount) {
  return R"({"input":{"request":)" + bill_request(order) + R"(,"partId":")" + std::string(part) +
         R"(","payments":[{"modeOfPayment":"Card","amount":")" + std::string(amount) +
         R"(","reference":"slip )" + std::string(part) + R"("}],"printReceipt":false}})";
}

// The order's problems a device lists, in a line each.
std::string problems_of(const OutletTill& till, std::string_view order) {
  const Answer listed = till.call("sync_problems");
  if (!listed.ok) return "not read: " + listed.message;
  std::string out;
  if (!listed.value.is_array()) return out;
  for (const json::Value& p : listed.value.as_array())
    if (json::to_string(p).find(std::string(order)) != std::string::npos) out += "\n  " + json::to_string(p);
  return out;
}

std::string in_two(std::string_view order) {
  return R"({"orderLocalId":")" + std::string(order) + R"(","split":{"mode":"equal","parts":2}})";
}

std::string share_args(std::string_view order, int n, std::string_view mode) {
  return R"({"input":{"request":)" + in_two(order) + R"(,"partId":"part-)" + std::to_string(n) +
         R"(","payments":[{"modeOfPayment":")" + std::string(mode) + R"(","amount":"64.40")" +
         (mode == "Card" ? R"(,"reference":"slip share")" : "") + R"(}],"printReceipt":false}})";
}

// The order's "held" problems a device lists.
std::size_t held_of(const OutletTill& till, std::string_view order) {
  const Answer listed = till.call("sync_problems");
  std::size_t n = 0;
  if (listed.ok && listed.value.is_array())
    for (const json::Value& p : listed.value.as_array())
      n += text_at(p, "kind") == "held" && text_at(p, "localId") == order;
  return n;
}

class AskedSale : public hub_e2e::HouseAccountOutlet {
 protected:
  AskedSale() { outlet_.use_program(TAVELO_PAUSED_CORE); }
};

TEST_F(AskedSale, ATillKilledOnceTheHubAcceptedItsSaleWithdrawsItWhenStartedAgain) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const std::string order = "K1-1";
  ASSERT_NO_THROW(hub_e2e::sample_order(counter_, order, "G7"));
  ASSERT_TRUE(within(30s, [&] { return till_a_.call("get_order", R"({"localId":")" + order + "\"}").ok; }))
      << "Till A never read " << order;

  const HeldCommand accepted(till_a_, restaurant_core::hooks::kSettleAccepted);
  accepted.arm();
  const std::string args = settle_args(order, "bill-2", "47.15");
  auto paying = std::async(std::launch::async, [&] { return till_a_.call("settle_bill", args); });
  ASSERT_TRUE(accepted.reached()) << till_a_.said();
  till_a_.core->kill_now();
  const Answer killed = paying.get();
  EXPECT_FALSE(killed.ok) << "a killed till answered its sale";

  // What Till A's folder keeps of it: the sale it asked for, none stored.
  EXPECT_EQ(count_in(till_a_.data(), "SELECT COUNT(*) FROM rest_asked_sale"), 1);
  EXPECT_EQ(count_in(till_a_.data(), "SELECT COUNT(*) FROM sales_invoice"), 0);

  // Till A is down: the hub keeps what it accepted and does not take Bill 2.
  const Answer refused = counter_.call("reserve_bill_part", reserve_args(order, "bill-2"));
  ASSERT_FALSE(refused.ok) << "the hub held Bill 2 under Till A's acceptance";
  EXPECT_NE(refused.message.find("Till A"), std::string::npos) << refused.message;
  const Answer kept = counter_.call("override_bill_hold", release_args(order, "bill-2"));
  ASSERT_FALSE(kept.ok) << "the hub's manager released a sale the hub accepted";
  EXPECT_NE(kept.message.find("Till A is taking 47.15 by Card for bill-2"), std::string::npos) << kept.message;

  // Till A started again on its folder: the sale it asked for and never
  // stored is withdrawn on the hub.
  std::filesystem::remove(till_a_.pauses() / (std::string(restaurant_core::hooks::kSettleAccepted) + ".reached"));
  ASSERT_NO_THROW(outlet_.start(till_a_));
  ASSERT_NO_THROW(hub_e2e::SampleOutlet::sign_in(till_a_));
  ASSERT_TRUE(within(60s, [&] {
    if (count_in(till_a_.data(), "SELECT COUNT(*) FROM rest_asked_sale") == 0) return true;
    (void)till_a_.call("sync_now");
    std::this_thread::sleep_for(200ms);
    return false;
  })) << "Till A never withdrew the sale it asked for\nTill A said:\n" << till_a_.said();
  EXPECT_EQ(count_in(till_a_.data(), "SELECT COUNT(*) FROM sales_invoice"), 0);
  const Answer released = counter_.call("override_bill_hold", release_args(order, "bill-2"));
  ASSERT_TRUE(released.ok) << released.message;
  const Answer held = counter_.call("reserve_bill_part", reserve_args(order, "bill-2"));
  ASSERT_TRUE(held.ok) << held.message;

  // The hub takes the bill itself: paid once, alike on both devices.
  const Answer bill_2 = counter_.call("settle_bill", settle_args(order, "bill-2", "47.15"));
  ASSERT_TRUE(bill_2.ok) << bill_2.message;
  ASSERT_TRUE(counter_.call("reserve_bill_part", reserve_args(order, "bill-1")).ok);
  const Answer bill_1 = counter_.call("settle_bill", settle_args(order, "bill-1", "81.65"));
  ASSERT_TRUE(bill_1.ok) << bill_1.message;
  EXPECT_TRUE(member(bill_1.value, "settled")->as_bool());
  EXPECT_EQ(count_in(counter_.data(), "SELECT COALESCE(SUM(rounded_total_minor), 0) FROM sales_invoice WHERE "
                                      "is_return = 0 AND local_id IN (SELECT invoice_local_id FROM rest_invoice_lines "
                                      "WHERE order_local_id = 'K1-1')"),
            12880);
  EXPECT_EQ(count_in(counter_.data(), "SELECT COUNT(*) FROM sync_outbox WHERE origin_device_id IS NOT NULL AND "
                                      "aggregate_type = 'Sales Invoice'"),
            0)
      << "the hub holds a sale of Till A's";
  for (const OutletTill* d : {&counter_, &till_a_}) {
    EXPECT_TRUE(within(30s, [&] {
      const Answer o = d->call("get_order", R"({"localId":")" + order + "\"}");
      return o.ok && text_at(o.value, "status") == "paid";
    })) << d->name << " does not read " << order << " paid";
    const json::Value whole = value_of(*d, "quote_bill",
                                       R"({"request":{"orderLocalId":")" + order +
                                           R"(","split":{"mode":"none"},"serviceCharge":true,"tips":{}}})");
    EXPECT_EQ(text_at(whole, "due"), "0.00") << d->name;
    EXPECT_EQ(problems_of(*d, order), "") << d->name << " lists a problem of " << order;
  }
}

TEST_F(AskedSale, AKeptSharesDryRunWithTheManagerNamedAndNoPinGivesNothingBack) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const std::string order = "K2-1";
  ASSERT_NO_THROW(hub_e2e::sample_order(counter_, order, "G8"));
  ASSERT_TRUE(within(30s, [&] { return till_a_.call("get_order", R"({"localId":")" + order + "\"}").ok; }))
      << "Till A never read " << order;

  // Till A takes share 1 in cash; its link is cut once the hub accepted it.
  ASSERT_TRUE(till_a_.call("reserve_bill_part", R"({"request":)" + in_two(order) + R"(,"partId":"part-1"})").ok);
  const HeldCommand accepted(till_a_, restaurant_core::hooks::kSettleAccepted);
  accepted.arm();
  const std::string args = share_args(order, 1, "Cash");
  auto paying = std::async(std::launch::async, [&] { return till_a_.call("settle_bill", args); });
  ASSERT_TRUE(accepted.reached()) << till_a_.said();
  till_a_.relay->refuse(true);
  accepted.release();
  const Answer share = paying.get();
  ASSERT_TRUE(share.ok) << share.message;

  // The hub, once Till A is gone, ends the share it never received and takes the bill.
  const auto online = [&] {
    const Answer devices = counter_.call("paired_devices");
    if (devices.ok && devices.value.is_array())
      for (const json::Value& d : devices.value.as_array())
        if (text_at(d, "name") == "Till A") return member(d, "online")->as_bool();
    return false;
  };
  ASSERT_TRUE(within(200s, [&] { return !online(); })) << "the hub still counts Till A connected";
  std::size_t ended = 0;
  const json::Value problems = value_of(counter_, "sync_problems", "{}");
  for (const json::Value& p : problems.as_array())
    if (text_at(p, "kind") == "accepted" && text_at(p, "localId") == order) {
      hub_e2e::must_ok(counter_, "dismiss_sync_event",
                       R"({"eventId":")" + text_at(p, "eventId") + R"(","approver":")" +
                           std::string(hub_e2e::kSampleManager) + R"(","pin":")" +
                           std::string(hub_e2e::kSampleManagerPin) + R"(","reason":"Till A is off the network"})");
      ++ended;
    }
  ASSERT_EQ(ended, 1u) << "the hub lists no share of Till A's it never received";
  for (int n : {1, 2}) {
    ASSERT_TRUE(counter_.call("reserve_bill_part",
                              R"({"request":)" + in_two(order) + R"(,"partId":"part-)" + std::to_string(n) + "\"}")
                    .ok)
        << "part " << n;
    const Answer paid = counter_.call("settle_bill", share_args(order, n, "Card"));
    ASSERT_TRUE(paid.ok) << "part " << n << ": " << paid.message;
  }

  // The link back: both devices name the share Till A kept of the paid bill.
  till_a_.relay->refuse(false);
  ASSERT_TRUE(within(60s, [&] {
    (void)till_a_.call("sync_now");
    (void)till_a_.call("quote_bill", R"({"request":)" + in_two(order) + "}");
    return held_of(till_a_, order) == 1 && held_of(counter_, order) == 1;
  })) << "Till A lists " << held_of(till_a_, order) << " kept shares, the hub " << held_of(counter_, order);

  // Till A's cashier asks the void's dry run with the manager named, no PIN.
  pos_core::json::Value cashier = pos_core::json::Value::object();
  cashier.push_member("user", "bilal@olaya-bistro.test");
  cashier.push_member("pin", "2468");
  hub_e2e::must_ok(till_a_, "unlock", pos_core::json::to_string(cashier));
  const std::string shown = hub_e2e::refunds_shown(till_a_, order);
  const std::string named = R"(,"approved_by":")" + std::string(hub_e2e::kSampleManager) + "\"" + shown;
  const std::string money_before = hub_e2e::money_of(till_a_);
  const std::string hub_before = hub_e2e::money_of(counter_);
  const std::string held_rows = "SELECT COUNT(*) FROM rest_bill WHERE payments_json LIKE '%Cash%'";
  ASSERT_EQ(count_in(till_a_.data(), held_rows), 1);
  const Answer dry = till_a_.call("order_void", hub_e2e::void_payload(order, named + R"(,"dry_run":true)", "Paid twice"));
  ASSERT_TRUE(dry.ok) << dry.message;
  EXPECT_EQ(hub_e2e::money_of(till_a_), money_before);
  EXPECT_EQ(hub_e2e::money_of(counter_), hub_before);
  EXPECT_EQ(count_in(till_a_.data(), held_rows), 1);
  EXPECT_EQ(held_of(till_a_, order), 1u);
  EXPECT_EQ(held_of(counter_, order), 1u);

  // The void itself needs the manager's PIN; with it the share goes back.
  const Answer unpinned = till_a_.call("order_void", hub_e2e::void_payload(order, named, "Paid twice"));
  EXPECT_FALSE(unpinned.ok) << "the share went back without the manager's PIN";
  EXPECT_EQ(hub_e2e::money_of(till_a_), money_before);
  const Answer given =
      till_a_.call("order_void", hub_e2e::void_payload(order, hub_e2e::by_manager() + shown, "Paid twice"));
  ASSERT_TRUE(given.ok) << given.message;
  EXPECT_EQ(count_in(till_a_.data(), "SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"), 1);
  EXPECT_TRUE(within(60s, [&] {
    (void)till_a_.call("sync_now");
    return held_of(till_a_, order) == 0 && held_of(counter_, order) == 0;
  })) << "Till A lists " << held_of(till_a_, order) << " kept shares, the hub " << held_of(counter_, order);
}

}  // namespace
