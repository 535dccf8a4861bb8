// The ledger's writes between devices, on a real database: the acceptance
// of a checked sale, a device's give-back of what it took, a manager's end
// of a share, and a paired till's copy forgetting what the hub no longer
// holds. The sample order: Hammour 68.00 (L1), Greek Salad 21.00 (L2),
// Umm Ali 20.00 (L3), Water 3.00 (L4); 128.80 with service and VAT.
#include "restaurant_core/bill/ledger.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::ledger {
namespace {

namespace json = pos_core::json;
using pos_core::Decimal;
using tavelo_testing::parsed;

// Water alone on Bill 1, the rest on Bill 2; and the hub's screen's other
// split, Hammour and Water on Bill 1.
const bill::SplitRequest kWaterAlone{bill::SplitMode::Item, 0, 2, {{"L1", 1}, {"L2", 1}, {"L3", 1}, {"L4", 0}}, {}};
const bill::SplitRequest kHammourAndWater{bill::SplitMode::Item, 0, 2, {{"L1", 0}, {"L2", 1}, {"L3", 1}, {"L4", 0}}, {}};

json::Value request_in(const bill::SplitRequest& split) {
  return json::to_value(bill::BillRequest{"O-1", split, true, {}});
}

std::vector<json::Value> rows(std::string_view text) { return parsed(text).as_array(); }

class Ledger : public ::testing::Test {
 protected:
  pos_core::db::Connection& conn() { return db_.conn(); }
  pos_core::clock::Instant now() { return db_.clock().now(); }

  void save(const store::BillProgress& progress) {
    auto saved = store::save_bill(conn(), "O-1", progress, now());
    ASSERT_TRUE(saved) << saved.error().message;
  }
  std::optional<store::BillProgress> stored() {
    auto read = store::load_stored_bill(conn(), "O-1");
    EXPECT_TRUE(read) << read.error().message;
    return read ? *read : std::nullopt;
  }
  std::int64_t count(std::string_view sql) { return **conn().query_int64(sql); }

  restaurant_testing::RestaurantDb db_;
};

// Bill 1 (the Water, 3.45) stands paid by the hub's invoice in the split
// that puts the Water alone; Till A's screen still shows the other split.
store::BillProgress water_paid() {
  store::BillProgress p;
  p.request = request_in(kWaterAlone);
  p.paid = {{"bill-1", "INV-H1"}};
  p.paid_amount = "3.45";
  p.parts = {store::PaidPart{"bill-1", "3.45", {store::PaidLine{"L4", std::nullopt}}}};
  return p;
}

TEST_F(Ledger, ACheckedSaleIsAcceptedInTheSplitTheBillStandsInAndNeverOverAnotherDevicesHold) {
  save(water_paid());
  const holds::HoldRequest asked{"O-1",        "bill-2", "dev-a", "Till A", std::nullopt,
                                 std::nullopt, false,    kHammourAndWater};

  const auto paid = sale_refusal(conn(), {asked.order_local_id, "bill-1", "dev-a", "Till A", std::nullopt,
                                          std::nullopt, false, kHammourAndWater},
                                 "bill-1", now());
  ASSERT_TRUE(paid) << paid.error().message;
  EXPECT_EQ(paid->refusal, std::optional<std::string>("bill-1 is already paid"));

  const auto checked = sale_refusal(conn(), asked, "bill-2", now());
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(checked->refusal, std::nullopt);
  EXPECT_EQ(checked->in_split.split, std::optional<bill::SplitRequest>(kWaterAlone));

  // Another device's hold, as the road read it: refused, nothing written.
  const holds::Hold hubs{"O-1", "bill-2", "dev-hub", "Counter 1", std::nullopt, std::nullopt,
                         pos_core::clock::iso(now()), std::nullopt, kWaterAlone};
  const holds::Acceptance sale{"sale-7", "bill-2", "125.35", "Card", pos_core::clock::iso(now())};
  const auto refused = accept(conn(), hubs, *checked, sale, now());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Conflict);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_bill_hold"), 0);

  // No hold: a new one, without expiry, in the standing split, takes it.
  const auto accepted = accept(conn(), std::nullopt, *checked, sale, now());
  ASSERT_TRUE(accepted) << accepted.error().message;
  const auto held = holds::get(conn(), "O-1", "bill-2", now());
  ASSERT_TRUE(held && *held);
  EXPECT_EQ((*held)->device_id, "dev-a");
  EXPECT_EQ((*held)->expires_at, std::nullopt);
  EXPECT_EQ((*held)->split, std::optional<bill::SplitRequest>(kWaterAlone));
  EXPECT_EQ((*held)->accepted_amount, std::optional<std::string>("125.35"));
  const auto standing = holds::acceptance(conn(), "O-1", "bill-2");
  ASSERT_TRUE(standing && *standing);
  EXPECT_EQ(**standing, sale);
}

// Part 1 of 2 (64.40) taken here in cash before the bill's invoice.
store::BillProgress share_taken_here() {
  store::BillProgress p;
  p.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"equal","parts":2}})");
  p.paid = {{"part-1", ""}};
  p.paid_amount = "64.40";
  p.payments = rows(R"([{"mode_of_payment":"Cash","amount":"64.40","part_id":"part-1"}])");
  return p;
}

TEST_F(Ledger, AGiveBackMovesOnlyTheMoneyItsScreenShowed) {
  save(share_taken_here());
  const auto taken = taken_here(conn(), "O-1");
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_EQ(*taken, *Decimal::from_text("64.40"));

  const auto stale = give_back_taken(conn(), "O-1", *Decimal::from_text("21.47"), "Bilal Karim", "Sara", now());
  ASSERT_TRUE(stale) << stale.error().message;
  EXPECT_FALSE(*stale);
  EXPECT_EQ(stored(), std::optional<store::BillProgress>(share_taken_here()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event"), 0);

  const auto given = give_back_taken(conn(), "O-1", *taken, "Bilal Karim", "Sara", now());
  ASSERT_TRUE(given) << given.error().message;
  EXPECT_TRUE(*given);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"), 1);

  const auto none = taken_here(conn(), "O-1");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, Decimal());
}

// Part 1 taken by Counter 2 (cash), part 2 by Terrace (card), as the hub
// keeps the bill before its invoice.
store::BillProgress two_tills_shares() {
  store::BillProgress p;
  p.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"equal","parts":2}})");
  p.paid = {{"part-1", ""}, {"part-2", ""}};
  p.paid_amount = "128.80";
  p.elsewhere = rows(
      R"([{"mode_of_payment":"Cash","amount":"64.40","part_id":"part-1","device_id":"dev-c2","device_name":"Counter 2"},)"
      R"({"mode_of_payment":"Card","amount":"64.40","part_id":"part-2","device_id":"dev-t","device_name":"Terrace"}])");
  return p;
}

TEST_F(Ledger, AManagersEndOfAShareEndsARemovedTillsHoldsOnly) {
  struct Case {
    const char* name;
    bool removed;
    std::int64_t holds_left;
  };
  for (const Case& c : {Case{"a till still paired keeps its hold", false, 1},
                        Case{"a removed till's hold ends with its money", true, 0}}) {
    SCOPED_TRACE(c.name);
    save(two_tills_shares());
    ASSERT_TRUE(holds::reserve(conn(), {"O-1", "equal", "dev-c2", "Counter 2", std::nullopt, std::nullopt, true,
                                        bill::SplitRequest{bill::SplitMode::Equal, 2, 0, {}, {}}},
                               now()));
    const auto name = end_share(conn(), "O-1", "dev-c2", c.removed, now());
    ASSERT_TRUE(name) << name.error().message;
    EXPECT_EQ(*name, std::optional<std::string>("Counter 2"));
    const auto left = stored();
    ASSERT_TRUE(left);
    EXPECT_EQ(store::held_elsewhere(*left),
              (std::vector<store::HeldBy>{{"dev-t", "Terrace", *Decimal::from_text("64.40"), {"Card"}}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM rest_bill_hold"), c.holds_left);
    ASSERT_TRUE(holds::release_device(conn(), "O-1", "dev-c2"));
  }
  // A device the bill names not: no name, the bill as it was.
  const auto before = stored();
  const auto unknown = end_share(conn(), "O-1", "dev-x", false, now());
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, std::nullopt);
  EXPECT_EQ(stored(), before);
}

TEST_F(Ledger, APairedTillsCopyForgetsOnlyTheSharesTheHubNoLongerHolds) {
  save(two_tills_shares());
  const std::vector<store::HeldBy> at_hub{{"dev-t", "Terrace", *Decimal::from_text("64.40"), {"Card"}}};
  const auto forgot = forget_given_back(conn(), "O-1", at_hub, now());
  ASSERT_TRUE(forgot) << forgot.error().message;
  EXPECT_TRUE(*forgot);
  const auto left = stored();
  ASSERT_TRUE(left);
  EXPECT_EQ(store::held_elsewhere(*left), at_hub);

  const auto again = forget_given_back(conn(), "O-1", at_hub, now());
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again) << "nothing more to forget";
  EXPECT_EQ(stored(), left);

  const auto all = forget_given_back(conn(), "O-1", {}, now());
  ASSERT_TRUE(all);
  EXPECT_TRUE(*all);
  EXPECT_EQ(stored(), std::nullopt) << "a progress left with nothing paid and nothing held is deleted";
}

}  // namespace
}  // namespace restaurant_core::ledger
