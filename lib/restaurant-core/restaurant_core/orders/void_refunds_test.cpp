/*
 * Checks when two refund lists count as equal, and which payment rows count as money held on a
 * bill. The first test is a table of list pairs; the second runs one mixed payments array through
 * held_rows, as_shown and same_refunds, then filters a dialog's rows with held_shown.
 */
#include "restaurant_core/orders/void_refunds.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::orders::void_refunds {
namespace {

using pos_core::Decimal;
using tavelo_testing::parsed;

Decimal D(std::string_view t) { return *Decimal::from_text(t); }

// By default a row for a held share: no receipt and not on account. Pass a receipt for invoiced
// money, and true as well for an account row.
ShownRefund row(std::string mode, std::string_view amount, std::optional<std::string> receipt = std::nullopt,
                bool account = false) {
  return {std::move(mode), D(amount), std::move(receipt), account};
}

// Two lists give back the same when they sum the same by receipt, by
// account or mode, at the currency's places.
TEST(VoidRefunds, WhatTwoListsGiveBack) {
  struct Case {
    const char* what;
    std::vector<ShownRefund> a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"nothing and nothing", {}, {}, true},
      {"nothing shown, a share held", {}, {row("Card", "8.25")}, false},
      {"the rows in another order", {row("Card", "8.25"), row("Cash", "1")}, {row("Cash", "1.00"), row("Card", "8.250")},
       true},
      {"a mode in two rows", {row("Card", "5"), row("Card", "3.25")}, {row("Card", "8.25")}, true},
      {"another mode", {row("Cash", "8.25")}, {row("Card", "8.25")}, false},
      {"a cent more", {row("Card", "8.26")}, {row("Card", "8.25")}, false},
      {"beyond the currency's places", {row("Card", "8.2501")}, {row("Card", "8.25")}, true},
      {"a receipt's row for a held share's", {row("Card", "8.25", "R-1")}, {row("Card", "8.25")}, false},
      {"another receipt", {row("Card", "8.25", "R-1")}, {row("Card", "8.25", "R-2")}, false},
      {"an account row by any mode's name", {row("House Account", "46.55", "R-1", true)},
       {row("", "46.55", "R-1", true)}, true},
      {"an account row for a mode's", {row("Card", "46.55", "R-1", true)}, {row("Card", "46.55", "R-1")}, false},
      {"a row of zero is none", {row("Cash", "0.00")}, {}, true},
  };
  // Each pair is compared both ways round, since the answer must not depend on which list was
  // shown and which was worked out. The label tells which case failed.
  for (const Case& c : cases) {
    EXPECT_EQ(same_refunds(c.a, c.b, 2), c.same) << c.what;
    EXPECT_EQ(same_refunds(c.b, c.a, 2), c.same) << c.what;
  }
}

// The money of the shares held on the bill: rows with a mode and a positive
// amount, in order; House Account rows hold none.
TEST(VoidRefunds, HeldRowsAndTheRowsShownOfThem) {
  store::BillProgress progress;
  // Two of the six entries survive. The others drop out for different reasons: no "amount" key, an
  // amount of zero, no mode, and an entry that is not an object. A null reference does not drop
  // its row; it only leaves the reference empty.
  progress.payments = parsed(R"([{"mode_of_payment":"Card","amount":"8.25","reference":"slip-1"},)"
                             R"({"mode_of_payment":"House Account","on_account":"5.00"},)"
                             R"({"mode_of_payment":"Cash","amount":"0"},{"amount":"2.00"},"junk",)"
                             R"({"mode_of_payment":"Cash","amount":"4.10","reference":null}])")
                          .as_array();
  const auto held = held_rows(progress);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].mode, "Card");
  EXPECT_EQ(held[0].amount, D("8.25"));
  EXPECT_EQ(held[0].reference, "slip-1");
  EXPECT_EQ(held[1].mode, "Cash");
  EXPECT_EQ(held[1].reference, std::nullopt);
  // Listed in the opposite order to the bill, which must not matter.
  EXPECT_TRUE(same_refunds(as_shown(held), {row("Cash", "4.10"), row("Card", "8.25")}, 2));
  const std::vector<ShownRefund> shown = {row("Card", "8.25"), row("Card", "81.65", "R-1"),
                                          row("House Account", "46.55", "R-1", true), row("Cash", "4.10")};
  // Both R-1 rows go, the Card one included: a receipt is enough to rule a row out, whatever its
  // mode.
  EXPECT_EQ(held_shown(shown), (std::vector<ShownRefund>{row("Card", "8.25"), row("Cash", "4.10")}));
}

}  // namespace
}  // namespace restaurant_core::orders::void_refunds
