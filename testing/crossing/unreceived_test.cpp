// A sale the outlet hub accepted from Till A that never arrived: once the
// hub no longer counts Till A connected, its Sync problems name the till,
// the part, the amount and the mode, until Till A's invoice reaches the hub
// or a manager ends it in words, which frees the part on the hub and
// leaves an audit row naming the sale.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "crossing/at_acceptance.hpp"
#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"
#include "pos_core/hub/presence.hpp"
#include "restaurant_core/hooks/pause.hpp"
#include "restaurant_core/service/sync/unreceived.hpp"
#include "restaurant_core/store/mode_list.hpp"

namespace crossing {
namespace {

namespace hooks = restaurant_core::hooks;

constexpr std::string_view kByItem = R"({"mode":"item","bills":2,"assign":{"L1":1,"L2":1,"L3":1,"L4":0}})";
constexpr std::string_view kEqual = R"({"mode":"equal","parts":2})";
constexpr auto kGone = std::chrono::seconds(pos_core::hub::presence::kConnectedSeconds + 1);

std::string card(std::string_view amount) {
  return fmt::format(R"([{{"modeOfPayment":"Card","amount":"{}","reference":"slip"}}])", amount);
}

// The "accepted" problems a device lists: event id (without the sale's id),
// then its words, "(dismissible)" when a manager may end it.
std::vector<std::string> accepted_problems(SampleTill& device, std::string* event_id = nullptr) {
  std::vector<std::string> out;
  auto problems = device.r().sync_problems();
  if (!problems) return {"not read: " + problems.error().message};
  for (const auto& p : *problems)
    if (p.kind == "accepted") {
      if (event_id) *event_id = p.event_id;
      const std::string id = p.event_id.substr(0, p.event_id.rfind(':'));
      out.push_back(id + " " + p.error.value_or("") + (p.dismissible ? " (dismissible)" : ""));
    }
  return out;
}

class Unreceived : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { at_acceptance::install(); }
  static void TearDownTestSuite() { at_acceptance::uninstall(); }
  void TearDown() override { at_acceptance::disarm(); }

  // Till A takes `part` of `split` by card on the hub's order, its link cut
  // once the hub accepted it; then Till A stays away long enough for the
  // hub to count it gone.
  void pay_cut_off(std::string_view split, std::string_view part, std::string_view amount) {
    hub.sample_order();
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    ASSERT_TRUE(till.reserve(split, part).ok);
    at_acceptance::once_accepted([this] { outlet.cut(true); });
    const Outcome paid = till.settle(split, part, card(amount));
    ASSERT_TRUE(paid.ok) << paid.text;
    // Still counted connected: Till A's sale is on its way.
    EXPECT_EQ(accepted_problems(hub), std::vector<std::string>{});
    outlet.clock().advance(kGone);
  }

  SampleOutlet outlet{SampleOutlet::Kind::HubAndTill};
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
};

constexpr std::string_view kBill2 =
    "accepted:O-1 Till A may have taken 125.35 by Card for bill-2 of this order: the outlet hub accepted that sale "
    "and it has not arrived. Ask at Till A; ending this frees bill-2 on this hub (dismissible)";

// Shown while Till A is gone, and gone once Till A's invoice arrives (the
// relay settles the acceptance); a paired till lists none of it.
TEST_F(Unreceived, ShownOnTheHubUntilTillAsSaleArrives) {
  pay_cut_off(kByItem, "bill-2", "125.35");
  if (HasFatalFailure()) return;
  EXPECT_EQ(accepted_problems(hub), std::vector<std::string>{std::string(kBill2)});
  EXPECT_EQ(accepted_problems(till), std::vector<std::string>{});
  outlet.cut(false);
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
  EXPECT_EQ(accepted_problems(hub), std::vector<std::string>{});
}

// Till A's own release of a by-item part whose sale the hub accepted from
// it, before that sale is stored: refused in that part's words, not an
// equal split's; the sale then goes on and pays the part once.
TEST_F(Unreceived, TillAsOwnReleaseOfItsAcceptedPartSaysWhatHoldsIt) {
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kByItem, "bill-2").ok);
  Outcome released;
  at_acceptance::once_accepted([&] { released = till.release(kByItem, "bill-2"); });
  const Outcome paid = till.settle(kByItem, "bill-2", card("125.35"));
  ASSERT_TRUE(paid.ok) << paid.text;
  EXPECT_EQ(released.ok, false);
  EXPECT_NE(released.text.find("bill-2 is being paid on this till (125.35 by Card) and the outlet hub accepted that "
                               "sale: it is released once the sale reaches the hub or this till withdraws it"),
            std::string::npos)
      << released.text;
  EXPECT_EQ(released.text.find("equal parts"), std::string::npos) << released.text;
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// An equal share the hub accepted: gone once Till A's "bill_share" reaches
// the hub.
TEST_F(Unreceived, AnAcceptedShareIsShownUntilItReachesTheHub) {
  pay_cut_off(kEqual, "part-1", "64.40");
  if (HasFatalFailure()) return;
  const auto shown = accepted_problems(hub);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Till A may have taken 64.40 by Card for part-1 of this order"), std::string::npos)
      << shown[0];
  outlet.cut(false);
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
  EXPECT_EQ(accepted_problems(hub), std::vector<std::string>{});
}

// A manager ends it in words: refused without a reason, by a cashier or
// with a wrong PIN (nothing written, still shown); refused while Till A
// counts connected again; then ended: the part is free on the hub, the
// audit names the sale, a second end finds nothing.
TEST_F(Unreceived, AManagerEndsItAndFreesThePart) {
  pay_cut_off(kByItem, "bill-2", "125.35");
  if (HasFatalFailure()) return;
  std::string id;
  ASSERT_EQ(accepted_problems(hub, &id).size(), 1u);
  struct Case {
    std::string_view name, approver, pin, reason, refusal;
  };
  const std::vector<Case> cases = {
      {"no reason", kManager, kManagerPin, "  ", "Say why the change is dismissed"},
      {"a cashier", kCashier, "2468", "Till A lost", "may not dismiss refused changes"},
      {"a wrong PIN", kManager, "9999", "Till A lost", "PIN"},
  };
  for (const Case& c : cases) {
    auto refused = hub.r().dismiss_sync_event(id, c.approver, c.pin, c.reason);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_NE(refused.error().message.find(c.refusal), std::string::npos) << c.name << ": " << refused.error().message;
    EXPECT_EQ(accepted_problems(hub), std::vector<std::string>{std::string(kBill2)}) << c.name;
  }
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'accepted_sale_ended'"), 0);
  // The paired till's copy is not where it ends.
  auto on_till = till.r().dismiss_sync_event(id, kManager, kManagerPin, "Till A lost");
  ASSERT_FALSE(on_till);
  EXPECT_EQ(on_till.error().message, "A manager ends it on the outlet hub");

  auto ended = hub.r().dismiss_sync_event(id, kManager, kManagerPin, "Till A's disk was lost");
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_EQ(ended->dismissed, std::vector<std::string>{id});
  EXPECT_EQ(accepted_problems(hub), std::vector<std::string>{});
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM rest_bill_hold WHERE part_id = 'bill-2'"), 0);
  EXPECT_EQ(hub.text("SELECT json_extract(detail_json, '$.device') || ' ' || json_extract(detail_json, '$.part_id') "
                     "|| ' ' || json_extract(detail_json, '$.amount') || ' ' || json_extract(detail_json, '$.modes') "
                     "|| ' ' || json_extract(detail_json, '$.reason') || ' ' || (json_extract(detail_json, "
                     "'$.sale_id') = '" +
                     id.substr(id.rfind(':') + 1) +
                     "') FROM audit_event WHERE event_type = 'accepted_sale_ended'"),
            "Till A bill-2 125.35 Card Till A's disk was lost 1");
  auto again = hub.r().dismiss_sync_event(id, kManager, kManagerPin, "again");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Sync problem " + id + " not found");
  // Till A comes back: its sale reaches the hub for the part it paid.
  outlet.cut(false);
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// Till A heard from again before the end: the problem is no longer shown
// and its end is refused as a release is.
TEST_F(Unreceived, NotEndedWhileTillAIsConnectedAgain) {
  pay_cut_off(kByItem, "bill-2", "125.35");
  if (HasFatalFailure()) return;
  std::string id;
  ASSERT_EQ(accepted_problems(hub, &id).size(), 1u);
  outlet.cut(false);
  ASSERT_TRUE(till.r().report_queue());
  EXPECT_EQ(accepted_problems(hub), std::vector<std::string>{});
  auto refused = hub.r().dismiss_sync_event(id, kManager, kManagerPin, "Till A lost");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("Till A is taking 125.35 by Card for bill-2 and is still connected"),
            std::string::npos)
      << refused.error().message;
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM rest_bill_hold WHERE accepted_sale IS NOT NULL"), 1);
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// The "held" problems of sales a device never sent: event id, then its words.
std::vector<std::string> unsent_problems(SampleTill& device) {
  std::vector<std::string> out;
  auto problems = device.r().sync_problems();
  if (!problems) return {"not read: " + problems.error().message};
  for (const auto& p : *problems)
    if (p.kind == "held" && p.event_id.starts_with("unsent:"))
      out.push_back(p.label + " | " + p.error.value_or("") + (p.dismissible ? " (dismissible)" : ""));
  return out;
}

// Till A is removed while its sale of Bill 2, which the hub accepted, is on
// its way: the hub's manager ends the sale never received and the hub takes
// Bill 2 again. Till A lists its sale with the void as its road, and the
// void gives back that sale alone (its card refund on Till A's X); then
// nothing is left listed and every tender stands once.
TEST_F(Unreceived, ARemovedTillListsItsSaleTheHubNeverReceivedAndGivesItBack) {
  auto shift = till.r().app().open_shift("200");
  ASSERT_TRUE(shift) << shift.error().message;
  pay_cut_off(kByItem, "bill-2", "125.35");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(hub.r().settings_unlock(kManager, kManagerPin));
  auto removed = hub.r().revoke_device(hub.paired().terminal_id, true);
  ASSERT_TRUE(removed) << removed.error().message;
  // Back on the LAN, Till A learns it was removed; not before.
  EXPECT_EQ(unsent_problems(till), std::vector<std::string>{});
  outlet.cut(false);
  (void)till.other_order();
  ASSERT_TRUE(till.r().removed_from_hub());
  const std::string receipt = till.text(
      "SELECT offline_number FROM sales_invoice WHERE is_return = 0 AND local_id IN (SELECT invoice_local_id FROM "
      "rest_invoice_lines WHERE order_local_id = 'O-1')");
  const std::vector<std::string> listed = unsent_problems(till);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NE(listed[0].find(" · bill " + receipt + " | The outlet hub removed this till before its sale " + receipt +
                           " (125.35 by Card) reached the hub, whose manager may take that part again: void the order "
                           "on this till to give 125.35 back"),
            std::string::npos)
      << listed[0];
  EXPECT_EQ(listed[0].find("(dismissible)"), std::string::npos) << listed[0];
  EXPECT_EQ(unsent_problems(hub), std::vector<std::string>{});

  // The hub's manager ends the sale it never received and takes Bill 2.
  std::string id;
  ASSERT_EQ(accepted_problems(hub, &id).size(), 1u);
  auto ended = hub.r().dismiss_sync_event(id, kManager, kManagerPin, "Till A was removed");
  ASSERT_TRUE(ended) << ended.error().message;
  ASSERT_TRUE(hub.reserve(kByItem, "bill-2").ok);
  const Outcome taken = hub.settle(kByItem, "bill-2", card("125.35"));
  ASSERT_TRUE(taken.ok) << taken.text;

  // A void without the manager, or with rows the dialog did not show,
  // gives nothing back.
  const Outcome unapproved = till.void_order(R"(,"reason":"Till removed")" + till.refunds_shown());
  EXPECT_FALSE(unapproved.ok);
  const std::string manager = fmt::format(R"(,"approved_by":"{}","approver_pin":"{}")", kManager, kManagerPin);
  const Outcome other_rows = till.void_order(
      R"(,"reason":"Till removed")" + manager + R"(,"refunds":[{"mode":"Card","amount":"64.40"}])");
  EXPECT_FALSE(other_rows.ok);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"), 0);
  ASSERT_EQ(unsent_problems(till).size(), 1u);

  const Outcome given = till.void_order(R"(,"reason":"Till removed")" + manager + till.refunds_shown());
  ASSERT_TRUE(given.ok) << given.text;
  EXPECT_EQ(till.text("SELECT -SUM(p.amount_minor) FROM sales_invoice_payment p JOIN sales_invoice s ON s.local_id = "
                      "p.invoice_local_id WHERE s.is_return = 1 AND p.mode_of_payment = 'Card'"),
            "12535");
  EXPECT_EQ(unsent_problems(till), std::vector<std::string>{});
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// The hub's removal of Till A names each sale it accepted from Till A and
// never received, as it names the shares it keeps, and asks to confirm:
// unconfirmed, Till A stays paired; confirmed, the audit names the sale.
TEST_F(Unreceived, TheRemovalNamesEachSaleNeverReceivedAndAsksToConfirm) {
  struct Case {
    std::string_view split, part, amount;
  };
  for (const Case& c : {Case{kByItem, "bill-2", "125.35"}, Case{kEqual, "part-1", "64.40"}}) {
    SCOPED_TRACE(c.part);
    SampleOutlet outlet{SampleOutlet::Kind::HubAndTill};
    SampleTill& hub = outlet.main();
    SampleTill& till = *outlet.paired();
    hub.sample_order();
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    ASSERT_TRUE(till.reserve(c.split, c.part).ok);
    at_acceptance::once_accepted([&] { outlet.cut(true); });
    const Outcome paid = till.settle(c.split, c.part, card(c.amount));
    ASSERT_TRUE(paid.ok) << paid.text;
    outlet.clock().advance(kGone);
    ASSERT_TRUE(hub.r().settings_unlock(kManager, kManagerPin));
    const std::string terminal = hub.paired().terminal_id;
    auto summary = hub.r().device_holdings(terminal);
    ASSERT_TRUE(summary) << summary.error().message;
    ASSERT_EQ(summary->size(), 1u);
    EXPECT_EQ(summary->front().status, "accepted");
    EXPECT_EQ(summary->front().amount, c.amount);
    EXPECT_EQ(summary->front().modes, std::vector<std::string>{"Card"});
    auto unconfirmed = hub.r().revoke_device(terminal, false);
    ASSERT_FALSE(unconfirmed);
    EXPECT_EQ(unconfirmed.error().message,
              fmt::format("Conflict: Till A holds {} by Card of {} (a sale this hub accepted and never received): once "
                          "removed it gives that back on its own screen. Confirm to remove it",
                          c.amount, summary->front().order));
    EXPECT_EQ(hub.count("SELECT COUNT(*) FROM hub_terminal WHERE revoked = 1"), 0);
    auto removed = hub.r().revoke_device(terminal, true);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(hub.text("SELECT json_extract(detail_json, '$.holds[0].status') || ' ' || "
                       "json_extract(detail_json, '$.holds[0].amount') FROM audit_event "
                       "WHERE event_type = 'device_removed_holding'"),
              fmt::format("accepted {}", c.amount));
  }
}

// The modes an acceptance keeps as the till's words name them, read back
// as the list the screens translate.
TEST(UnreceivedModes, TheModesTextReadsBackAsItsList) {
  using List = std::vector<std::string>;
  for (const List& modes : {List{}, List{"Card"}, List{"Card", "Cash"}, List{"Card", "Cash", "House Account"},
                            List{"بطاقة", "نقدًا"}})
    EXPECT_EQ(restaurant_core::service::mode_names(restaurant_core::store::modes_text(modes)), modes)
        << restaurant_core::store::modes_text(modes);
}

}  // namespace
}  // namespace crossing
