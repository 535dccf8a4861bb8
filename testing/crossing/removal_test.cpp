// A till removed from the hub while it holds an equal share of a bill: the
// hub's removal names what it holds, the removed till gives the share back
// on its own (the void's road, the refund recorded there), closes its day
// and unpairs, and the hub's "held" problem ends on the give-back or on a
// manager's end in words.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_core/service/day/day_close.hpp"
#include "restaurant_core/service/hub/hub_pairing.hpp"
#include "restaurant_core/views/outlet_hub.hpp"
#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"

namespace crossing {
namespace {

namespace json = pos_core::json;

constexpr std::string_view kEqual = R"({"mode":"equal","parts":2})";
constexpr std::string_view kRoad =
    "This till was removed from the outlet hub: give back what it holds, close its day, then unpair it and pair it "
    "again";

std::string manager() { return fmt::format(R"(,"approved_by":"{}","approver_pin":"{}")", kManager, kManagerPin); }

// The "held" problems a device lists: event id, then its words.
std::vector<std::string> held_problems(SampleTill& device) {
  std::vector<std::string> out;
  auto problems = device.r().sync_problems();
  if (!problems) return {"not read: " + problems.error().message};
  for (const auto& p : *problems)
    if (p.kind == "held") out.push_back(p.event_id + " " + p.error.value_or("") + (p.dismissible ? " (dismissible)" : ""));
  return out;
}

struct Removed {
  SampleOutlet outlet{SampleOutlet::Kind::HubAndTill};
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();

  // Till A's day open on a float of 200.00, the sample order on the hub and
  // its equal share 1 taken on Till A by card; then the hub's manager
  // removes Till A, once the removal named what it holds, and (with
  // `hub_voids`) voids the order.
  void arrange(bool hub_voids = true) {
    auto shift = till.r().app().open_shift("200");
    ASSERT_TRUE(shift) << shift.error().message;
    hub.sample_order();
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    const Outcome held = till.reserve(kEqual, "part-1");
    ASSERT_TRUE(held.ok) << held.text;
    const Outcome paid =
        till.settle(kEqual, "part-1", R"([{"modeOfPayment":"Card","amount":"64.40","reference":"slip 1"}])");
    ASSERT_TRUE(paid.ok) << paid.text;
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    auto unlocked = hub.r().settings_unlock(kManager, kManagerPin);
    ASSERT_TRUE(unlocked) << unlocked.error().message;
    const std::string terminal = hub.paired().terminal_id;
    auto summary = hub.r().device_holdings(terminal);
    ASSERT_TRUE(summary) << summary.error().message;
    ASSERT_EQ(summary->size(), 1u);
    EXPECT_EQ(summary->front().order_local_id, kOrder);
    EXPECT_EQ(summary->front().amount, "64.40");
    EXPECT_EQ(summary->front().status, "open");
    EXPECT_EQ(summary->front().modes, std::vector<std::string>{"Card"});
    // The device list carries it, for the removal dialog.
    auto listed = hub.r().paired_devices();
    ASSERT_TRUE(listed) << listed.error().message;
    auto holds = hub.r().device_holds(*listed);
    ASSERT_TRUE(holds) << holds.error().message;
    const json::Value devices = restaurant_core::views::paired_devices_json(*listed, *holds);
    EXPECT_EQ(json::to_string(*devices.as_array().front().find("holds")),
              R"([{"orderLocalId":"O-1","order":")" + summary->front().order +
                  R"(","status":"open","amount":"64.40","modes":["Card"]}])");
    // The removal asks to confirm while the till holds money.
    auto unconfirmed = hub.r().revoke_device(terminal, false);
    ASSERT_FALSE(unconfirmed);
    EXPECT_EQ(unconfirmed.error().message,
              "Conflict: Till A holds 64.40 by Card of " + summary->front().order +
                  " (open): once removed it gives that back on its own screen. Confirm to remove it");
    EXPECT_EQ(hub.count("SELECT COUNT(*) FROM hub_terminal WHERE revoked = 1"), 0);
    auto removed = hub.r().revoke_device(terminal, true);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(hub.text("SELECT json_extract(detail_json, '$.holds[0].amount') FROM audit_event WHERE event_type = "
                       "'device_removed_holding'"),
              "64.40");
    if (!hub_voids) return;
    // The hub's manager releases the removed till's hold of the split, then voids the order.
    auto released = hub.r().override_bill_hold(kOrder, "equal", kManager, kManagerPin);
    ASSERT_TRUE(released) << released.error().message;
    const Outcome voided = hub.void_order(R"(,"reason":"Guest left")" + manager() + hub.refunds_shown());
    ASSERT_TRUE(voided.ok) << voided.text;
    ASSERT_EQ(held_problems(hub),
              std::vector<std::string>{"held:O-1:dev-a Till A took 64.40 by Card of this order's bill before it was "
                                       "voided: it is given back on Till A (dismissible)"});
  }
};

TEST(Removal, ARemovedTillGivesItsShareBackClosesItsDayAndUnpairs) {
  Removed t;
  t.arrange();
  if (::testing::Test::HasFatalFailure()) return;
  SampleTill& till = t.till;

  // Another road of the till (a new order) answers the one road.
  const Outcome other = till.other_order();
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.text, kRoad);

  const Outcome given = till.void_order(R"(,"reason":"Till removed")" + manager() + till.refunds_shown());
  ASSERT_TRUE(given.ok) << given.text;
  EXPECT_EQ(given.text, "order void");
  EXPECT_EQ(till.text("SELECT json_extract(detail_json, '$.amount') FROM audit_event WHERE event_type = "
                      "'bill_payments_refunded'"),
            "64.40");
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM rest_bill"), 0);
  EXPECT_EQ(held_problems(till), std::vector<std::string>{});

  // Its day closes on what its drawer holds.
  auto unlocked = till.r().settings_unlock(kManager, kManagerPin);
  ASSERT_TRUE(unlocked) << unlocked.error().message;
  auto shift = till.r().current_shift();
  ASSERT_TRUE(shift && *shift);
  json::Value counted = json::Value::array();
  for (const auto& row : (*shift)->expected) {
    json::Value c = json::Value::object();
    c.push_member("modeOfPayment", row.mode_of_payment);
    c.push_member("amount", row.amount);
    counted.push(std::move(c));
  }
  json::Value input = json::Value::object();
  input.push_member("counted", std::move(counted));
  auto read = json::read<restaurant_core::service::day_close::CloseDayInput>(input);
  ASSERT_TRUE(read) << read.error();
  auto closed = till.r().close_day(*read);
  ASSERT_TRUE(closed) << closed.error().message;

  // Then it unpairs, to be paired again.
  auto unpaired = restaurant_core::service::unpair_from_hub(till.r());
  ASSERT_TRUE(unpaired) << unpaired.error().message;
  EXPECT_EQ(till.text("SELECT role FROM device_profile"), "standalone");
}

TEST(Removal, EachRefusalOfARemovedTillNamesItsRoad) {
  Removed t;
  t.arrange();
  if (::testing::Test::HasFatalFailure()) return;
  SampleTill& till = t.till;
  (void)till.other_order();  // the till learns it was removed
  auto unlocked = till.r().settings_unlock(kManager, kManagerPin);
  ASSERT_TRUE(unlocked) << unlocked.error().message;
  auto reset = restaurant_core::service::reset_to_pair(till.r());
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().message, kRoad);
  auto pair = restaurant_core::service::pair_with_hub(till.r(), "127.0.0.1:8443", "123456", std::string(64, 'a'),
                                                      "Till A");
  ASSERT_FALSE(pair);
  EXPECT_EQ(pair.error().message, kRoad);
  auto unpaired = restaurant_core::service::unpair_from_hub(till.r());
  ASSERT_FALSE(unpaired);
  EXPECT_EQ(unpaired.error().message, std::string(kRoad) + " (shift " + till.text("SELECT shift_number FROM shift") + " is open)");
}

TEST(Removal, TheHubsHeldProblemEndsWhenTheGiveBackReachesIt) {
  Removed t;
  t.arrange();
  if (::testing::Test::HasFatalFailure()) return;
  const Outcome given = t.till.void_order(R"(,"reason":"Till removed")" + manager() + t.till.refunds_shown());
  ASSERT_TRUE(given.ok) << given.text;
  // The hub does not hear of it while the till stays removed.
  (void)t.outlet.sync();
  EXPECT_EQ(held_problems(t.hub).size(), 1u);
  // Let back in (as a repair code does: the row admitted again, the till's
  // waiting retries due), the till's queued void reaches the hub, which
  // spends no approval of its own on it: the problem ends.
  ASSERT_TRUE(t.hub.r().app().with_db([&](pos_core::db::Connection& c) {
    return c.execute("UPDATE hub_terminal SET revoked = 0, revoked_at = NULL WHERE terminal_id = ?1",
                     t.hub.paired().terminal_id);
  }));
  ASSERT_TRUE(t.till.r().app().with_db([&](pos_core::db::Connection& c) {
    return c.execute("UPDATE sync_outbox SET next_attempt_at = '2000-01-01T00:00:00.000Z' WHERE state = 'retry'");
  }));
  t.till.r().app().sync().refused_credentials().store(false);
  EXPECT_EQ(t.outlet.sync(), std::vector<std::string>{});
  EXPECT_EQ(t.till.count("SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'"), 0);
  EXPECT_EQ(held_problems(t.hub), std::vector<std::string>{});
}

constexpr std::string_view kRemovedHolding =
    "held:O-1:dev-a Till A was removed from this hub holding 64.40 by Card of this order's bill: it gives it back on "
    "its own screen, where a manager voids the order; ending this makes that part due again on this hub "
    "(dismissible)";

// The hub leaves the order open once it removed Till A: its Sync problems
// name Till A's share; a manager's end of it makes that part due again and
// ends Till A's hold of the split (no "paying on Till A" left), and the rest
// of the bill is then paid on the hub.
TEST(Removal, TheHubNamesARemovedTillsShareOnAnOpenBillUntilAManagerEndsIt) {
  Removed t;
  t.arrange(false);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(held_problems(t.hub), std::vector<std::string>{std::string(kRemovedHolding)});
  EXPECT_EQ(t.hub.count("SELECT COUNT(*) FROM rest_bill_hold WHERE order_local_id = 'O-1'"), 1);
  auto ended = t.hub.r().dismiss_sync_event("held:O-1:dev-a", kManager, kManagerPin, "Till A was removed");
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_EQ(held_problems(t.hub), std::vector<std::string>{});
  EXPECT_EQ(t.hub.count("SELECT COUNT(*) FROM rest_bill_hold WHERE order_local_id = 'O-1'"), 0);
  EXPECT_NE(t.hub.bill_shown().find("paid 0.00"), std::string::npos) << t.hub.bill_shown();
}

// Let back in (as a repair code does: the row admitted again and the
// readmission audited, the till's waiting retries due), then the outlet
// brought together.
void let_back_in(Removed& t) {
  ASSERT_TRUE(t.hub.r().app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<std::int64_t> {
    TRY(c.execute("UPDATE hub_terminal SET revoked = 0, revoked_at = NULL WHERE terminal_id = ?1",
                  t.hub.paired().terminal_id));
    return c.execute("INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, actor, created_at) "
                     "SELECT 'terminal_readmitted', 'Branch Terminal', terminal_id, json_object('device_id', "
                     "device_id), 'erp', '2027-01-03T00:00:00.000Z' FROM hub_terminal WHERE terminal_id = ?1",
                     t.hub.paired().terminal_id);
  }));
  ASSERT_TRUE(t.till.r().app().with_db([&](pos_core::db::Connection& c) {
    return c.execute("UPDATE sync_outbox SET next_attempt_at = '2000-01-01T00:00:00.000Z' WHERE state = 'retry'");
  }));
  t.till.r().app().sync().refused_credentials().store(false);
  EXPECT_EQ(t.outlet.sync(), std::vector<std::string>{});
}

// The hub leaves the order open: the removed till's void, its manager's PIN
// checked on the till, gives its share back there (the refund in its
// drawer); let back in, that void reaches the hub as the give-back it was:
// the share leaves the hub's bill (part 1 due again), the till's hold of the
// split ends, nothing is refused or held on either device, the order stays
// open, and the rest of the bill is then paid once, each drawer counting
// what it took.
TEST(Removal, ARemovedTillsGiveBackStandsOnTheHubOnceItIsLetBackIn) {
  Removed t;
  t.arrange(false);
  if (::testing::Test::HasFatalFailure()) return;
  const Outcome given = t.till.void_order(R"(,"reason":"Till removed")" + manager() + t.till.refunds_shown());
  ASSERT_TRUE(given.ok) << given.text;
  EXPECT_EQ(t.till.text("SELECT json_extract(detail_json, '$.amount') FROM audit_event WHERE event_type = "
                        "'bill_payments_refunded'"),
            "64.40");
  (void)t.outlet.sync();
  // The hub still keeps Till A's share: it has not heard of the give-back,
  // and names it among its Sync problems.
  EXPECT_EQ(t.hub.count("SELECT COUNT(*) FROM rest_bill WHERE elsewhere_json <> '[]'"), 1);
  EXPECT_EQ(held_problems(t.hub), std::vector<std::string>{std::string(kRemovedHolding)});

  let_back_in(t);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(t.till.count("SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'"), 0);
  EXPECT_EQ(t.hub.count("SELECT COUNT(*) FROM rest_bill WHERE elsewhere_json <> '[]'"), 0);
  EXPECT_EQ(t.hub.count("SELECT COUNT(*) FROM rest_bill_hold WHERE order_local_id = 'O-1'"), 0);
  EXPECT_EQ(t.hub.text("SELECT status FROM rest_order WHERE local_id = 'O-1'"), "open");
  EXPECT_EQ(t.hub.text("SELECT json_extract(detail_json, '$.returned[0].amount') || ' ' || actor FROM audit_event "
                       "WHERE event_type = 'removed_till_gave_back'"),
            "64.40 " + std::string(kManager));
  EXPECT_EQ(held_problems(t.hub), std::vector<std::string>{});
  EXPECT_EQ(held_problems(t.till), std::vector<std::string>{});
  auto hub_problems = t.hub.r().sync_problems();
  ASSERT_TRUE(hub_problems) << hub_problems.error().message;
  EXPECT_TRUE(hub_problems->empty()) << hub_problems->front().error.value_or("");
  auto till_problems = t.till.r().sync_problems();
  ASSERT_TRUE(till_problems) << till_problems.error().message;
  EXPECT_TRUE(till_problems->empty()) << till_problems->front().error.value_or("");
  // The whole bill is due again on the hub; the rest is paid once.
  EXPECT_NE(t.hub.bill_shown().find("paid 0.00"), std::string::npos) << t.hub.bill_shown();
  EXPECT_EQ(money_rules(t.outlet), std::vector<std::string>{});
}

// Only a removed till's own void says it gives back: a till still paired
// that sends the word with its void gets the void's own road (without the
// manager, refused: nothing given back, the hub's record of its share kept;
// with the manager's PIN, the order voided on the hub).
TEST(Removal, ATillStillPairedCannotSayItsVoidGivesBack) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kEqual, "part-1").ok);
  ASSERT_TRUE(till.settle(kEqual, "part-1", R"([{"modeOfPayment":"Card","amount":"64.40","reference":"slip 1"}])").ok);
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  for (const std::string_view word : {R"(,"given_back":true)", R"(,"given_back":"1")"}) {
    SCOPED_TRACE(word);
    const Outcome voided = till.void_order(R"(,"reason":"Guest left")" + std::string(word) + till.refunds_shown());
    EXPECT_FALSE(voided.ok) << voided.text;
    (void)outlet.sync();
    EXPECT_EQ(hub.count("SELECT COUNT(*) FROM rest_bill WHERE elsewhere_json <> '[]'"), 1);
    EXPECT_EQ(hub.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'removed_till_gave_back'"), 0);
    EXPECT_EQ(till.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"), 0);
    EXPECT_EQ(hub.text("SELECT status FROM rest_order WHERE local_id = 'O-1'"), "open");
  }
  // With the manager's PIN it is the void it always was: the order voided on
  // the hub, the share refunded on the till.
  const Outcome voided =
      till.void_order(R"(,"reason":"Guest left","given_back":true)" + manager() + till.refunds_shown());
  ASSERT_TRUE(voided.ok) << voided.text;
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  EXPECT_EQ(hub.text("SELECT status FROM rest_order WHERE local_id = 'O-1'"), "void");
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'removed_till_gave_back'"), 0);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"), 1);
}

TEST(Removal, AManagerEndsTheHubsHeldProblemInWords) {
  Removed t;
  t.arrange();
  if (::testing::Test::HasFatalFailure()) return;
  SampleTill& hub = t.hub;
  struct Case {
    std::string_view name, approver, pin, reason, refusal;
  };
  const std::vector<Case> cases = {
      {"no reason", kManager, kManagerPin, "  ", "Say why the change is dismissed"},
      {"a cashier", kCashier, "2468", "Till A lost", "may not dismiss refused changes"},
      {"a wrong PIN", kManager, "9999", "Till A lost", "PIN"},
  };
  for (const Case& c : cases) {
    auto refused = hub.r().dismiss_sync_event("held:O-1:dev-a", c.approver, c.pin, c.reason);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_NE(refused.error().message.find(c.refusal), std::string::npos) << c.name << ": " << refused.error().message;
    EXPECT_EQ(held_problems(hub).size(), 1u) << c.name;
  }
  auto ended = hub.r().dismiss_sync_event("held:O-1:dev-a", kManager, kManagerPin, "Till A's disk was lost");
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_EQ(ended->dismissed, std::vector<std::string>{"held:O-1:dev-a"});
  EXPECT_EQ(held_problems(hub), std::vector<std::string>{});
  EXPECT_EQ(hub.text("SELECT json_extract(detail_json, '$.amount') || ' ' || json_extract(detail_json, '$.device') || "
                     "' ' || json_extract(detail_json, '$.reason') FROM audit_event WHERE event_type = 'held_share_ended'"),
            "64.40 Till A Till A's disk was lost");
  // A second end finds nothing; the till's own share is not the hub's to end.
  auto again = hub.r().dismiss_sync_event("held:O-1:dev-a", kManager, kManagerPin, "again");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Till A holds nothing of order O-1 on this hub's records");
  // The money is still Till A's to give back, by its void, as before.
  const Outcome given = t.till.void_order(R"(,"reason":"Till removed")" + manager() + t.till.refunds_shown());
  ASSERT_TRUE(given.ok) << given.text;
  EXPECT_EQ(t.till.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"), 1);
}

// Another device's share on a void order's bill, as a paired till keeps
// the hub's bill: gone from that till's problems once the hub no longer
// holds it (that device gave it back).
TEST(Removal, APairedTillForgetsAShareAnotherTillGaveBack) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  const restaurant_core::service::payments::Caller till_b{"dev-b", "Till B"};
  auto share = json::parse(
      R"({"local_id":"O-1","request":{"orderLocalId":"O-1","split":{"mode":"equal","parts":2}},"part_id":"part-1",)"
      R"("amount":"64.40","payments":[{"mode_of_payment":"Cash","amount":"64.40"}]})");
  ASSERT_TRUE(share);
  auto told = hub.r().hub_bill_share(till_b, *share);
  ASSERT_TRUE(told) << told.error().message;
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  (void)till.bill_shown();
  const Outcome voided = hub.void_order(R"(,"reason":"Guest left")" + manager() + hub.refunds_shown());
  ASSERT_TRUE(voided.ok) << voided.text;
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_EQ(held_problems(till),
            std::vector<std::string>{"held:O-1:dev-b Till B took 64.40 by Cash of this order's bill before it was "
                                     "voided: it is given back on Till B"});
  // It ends on the hub, not on a paired till's copy.
  auto here = till.r().dismiss_sync_event("held:O-1:dev-b", kManager, kManagerPin, "Till B was lost");
  ASSERT_FALSE(here);
  EXPECT_EQ(here.error().message, "A manager ends it on the outlet hub");
  auto back = hub.r().hub_bill_share_returned(till_b, *json::parse(R"({"local_id":"O-1"})"));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(held_problems(hub), std::vector<std::string>{});
  EXPECT_EQ(held_problems(till), std::vector<std::string>{});
}

}  // namespace
}  // namespace crossing
