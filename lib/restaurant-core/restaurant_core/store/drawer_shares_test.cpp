// A bill of 128.80 paid in equal parts whose shares were taken on several
// devices of the outlet, and its one invoice made on one of them: each
// device's shift expects, and its X report counts, what its own drawer
// took, whichever road brought the invoice to it (a sale stored here, the
// hub's bill read by a till, a till's invoice relayed to the hub).
#include "restaurant_core/store/drawer_shares.hpp"

#include <gtest/gtest.h>

#include <map>

#include "pos_core/repo/drawer_share.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/shift.hpp"
#include "pos_core/service/shifts/close.hpp"
#include "pos_core/service/shifts/view.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/bill/settle.hpp"
#include "restaurant_core/day/day_report.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/service/live/bill_refresh.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_testing/day_sales.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::store {
namespace {

namespace json = pos_core::json;
namespace rt = restaurant_testing;
using pos_core::Decimal;
using tavelo_testing::parsed;

constexpr const char* kOpened = "2026-01-05T03:00:00Z";
constexpr const char* kEqual = R"({"orderLocalId":"O-1","split":{"mode":"equal","parts":2}})";
// "Mode 0" is the outlet's cash, "Mode 1" a card.
constexpr const char* kCash = "Mode 0";
constexpr const char* kCard = "Mode 1";

Decimal d(std::string_view t) { return *Decimal::from_text(t); }

// How the bill's one invoice reaches the device under test.
enum class Road {
  SaleHere,      // the device takes the last share: its own sale carries every share
  HubsBillRead,  // a till reads the bill back from the hub, which (or another till) made the invoice
  RelayedToHub,  // the hub stores the bill as a paired till's relayed invoice records it
};

// One payment row of share 1, as the device's bill progress keeps it:
// this device's own (`device` empty) or another device's.
struct ShareRow {
  const char* mode;
  const char* amount;
  const char* device = "";
  const char* device_name = "";
};

struct DrawerCase {
  const char* what;
  Road road;
  ShareRow share_1;
  // The payments of the invoice when it is stored on this device (none
  // when another device stored it).
  std::vector<rt::SalePayment> sale;
  const char* cash;  // what the drawer holds in cash (no float) and by card
  const char* card;
};

void PrintTo(const DrawerCase& c, std::ostream* os) { *os << c.what; }

class DrawerShares : public ::testing::Test {
 protected:
  DrawerShares() {
    rt::seed_outlet(db_.conn(), db_.clock().now(), json::Value());
    rt::add_shift(db_.conn(), "S1", kOpened, std::nullopt);
    engine::model::OrderState order;
    order.local_id = "O-1";
    order.status = "billed";
    order.order_type = "dine_in";
    order.source = "pos";
    engine::model::Line line;
    line.line_id = "L1";
    line.item_code = "HAMMOUR";
    line.qty = d("1");
    line.rate = d("112");
    line.status = "sent";
    order.lines.push_back(line);
    EXPECT_TRUE(save_order(db_.conn(), order, db_.clock().now()));
  }

  // The bill with share 1 taken and share 2 still due.
  void share_1_taken(const ShareRow& row) {
    BillProgress progress;
    progress.request = parsed(kEqual);
    progress.paid = {{"part-1", ""}};
    progress.paid_amount = row.amount;
    progress.parts = {PaidPart{"part-1", row.amount, {}}};
    json::Value r = json::Value::object();
    r.push_member("mode_of_payment", std::string(row.mode));
    r.push_member("amount", std::string(row.amount));
    if (std::string_view(row.device).empty()) {
      r.push_member("part_id", std::string("part-1"));
      progress.payments.push_back(std::move(r));
    } else {
      progress.elsewhere.push_back(elsewhere_row(std::move(r), "part-1", row.device, row.device_name));
    }
    ASSERT_TRUE(save_bill(db_.conn(), "O-1", progress, db_.clock().now()));
  }

  // Share 2, the last: the bill's one invoice INV-1 carries both.
  static settle::Settlement last_share() {
    settle::PendingSettle p;
    p.order_local_id = "O-1";
    p.part_id = "part-2";
    p.equal_parts = {"part-1"};
    p.request = parsed(kEqual);
    p.amount = d("64.40");
    p.earlier_amount = d("64.40");
    return settle::Settlement{p, "INV-1", d("128.80")};
  }

  // The invoice's road; `again`: the same move seen a second time.
  void invoiced(const DrawerCase& c, bool again = false) {
    auto& conn = db_.conn();
    const auto now = db_.clock().now();
    switch (c.road) {
      case Road::SaleHere: {
        rt::StoredSale sale;
        sale.local_id = "INV-1";
        sale.order_local_id = "O-1";
        sale.rounded_total_minor = sale.net_minor = 12880;
        sale.payments = c.sale;
        if (!again) rt::add_sale(conn, sale);
        auto recorded = settle::record_settlement(conn, last_share(), now, settle::OnFinished::Refuse);
        ASSERT_TRUE(recorded) << recorded.error().message;
        break;
      }
      case Road::RelayedToHub: {
        auto recorded = settle::record_settlement(conn, last_share(), now, settle::OnFinished::Keep);
        ASSERT_TRUE(recorded) << recorded.error().message;
        break;
      }
      case Road::HubsBillRead: {
        BillProgress hub;
        hub.request = parsed(kEqual);
        hub.paid = {{"part-1", "INV-1"}, {"part-2", "INV-1"}};
        hub.paid_amount = "128.80";
        hub.parts = {PaidPart{"part-1", c.share_1.amount, {}}};
        // The bill's one invoice carries the share as this till took it.
        json::Value carried = json::Value::object();
        carried.push_member("mode_of_payment", std::string(c.share_1.mode));
        carried.push_member("amount", std::string(c.share_1.amount));
        carried.push_member("part_id", std::string("part-1"));
        hub.parts.front().carried.push_back(std::move(carried));
        auto kept = ledger::keep_hub_progress(conn, "O-1", hub, now);
        ASSERT_TRUE(kept) << kept.error().message;
        EXPECT_EQ(*kept, !again);
        break;
      }
    }
  }

  // The shift's expected amounts by mode, as the shift view and Day Close
  // compute them.
  std::map<std::string, std::string> expected() {
    auto shift = pos_core::repo::shift::get(db_.conn(), "S1");
    auto profile = pos_core::repo::profile::load(db_.conn());
    EXPECT_TRUE(shift && *shift && profile && *profile);
    auto view = pos_core::service::shifts::view(db_.conn(), **shift, &**profile);
    EXPECT_TRUE(view) << view.error().message;
    std::map<std::string, std::string> out;
    for (const auto& e : view->expected) out[e.mode_of_payment] = e.amount;
    view_ = *view;
    return out;
  }

  day_report::DayReport x_report() {
    auto profile = pos_core::repo::profile::load(db_.conn());
    auto r = day_report::build(db_.conn(), "Counter 1", "T1", **profile, db_.clock(), view_);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : day_report::DayReport{};
  }

  rt::RestaurantDb db_;
  pos_core::types::ShiftView view_;
};

std::string amount_of(const std::vector<day_report::Amount>& list, std::string_view label) {
  for (const auto& a : list)
    if (a.label == label) return a.amount;
  return "0.00";
}

const DrawerCase kCases[] = {
    {"the hub: Till A's cash share 1 and its own card share 2 in its invoice",
     Road::SaleHere,
     {kCash, "64.40", "dev-a", "Till A"},
     {{kCash, 6440}, {kCard, 6440}},
     "0.00",
     "64.40"},
    {"Till A: its cash share 1 in the hub's invoice", Road::HubsBillRead, {kCash, "64.40"}, {}, "64.40", "0.00"},
    {"Till B: Till C's card share 1 and its own cash rest in its invoice",
     Road::SaleHere,
     {kCard, "31.05", "dev-c", "Till C"},
     {{kCard, 3105}, {kCash, 9775}},
     "97.75",
     "0.00"},
    {"Till C: its card share 1 in Till B's invoice", Road::HubsBillRead, {kCard, "31.05"}, {}, "0.00", "31.05"},
    {"the hub: its card share 1 in Till A's invoice relayed to it",
     Road::RelayedToHub,
     {kCard, "64.40"},
     {},
     "0.00",
     "64.40"},
    {"one till: its cash share 1 and its card share 2 in its invoice",
     Road::SaleHere,
     {kCash, "64.40"},
     {{kCash, 6440}, {kCard, 6440}},
     "64.40",
     "64.40"},
};

class EachDrawer : public DrawerShares, public ::testing::WithParamInterface<DrawerCase> {};

TEST_P(EachDrawer, CountsWhatItTook) {
  const DrawerCase& c = GetParam();
  share_1_taken(c.share_1);
  // While the bill is open the share is counted where it was taken.
  (void)expected();
  const bool own_cash = std::string_view(c.share_1.device).empty() && std::string_view(c.share_1.mode) == kCash;
  EXPECT_EQ(x_report().expected_cash, own_cash ? "64.40" : "0.00");

  invoiced(c);
  auto after = expected();
  EXPECT_EQ(after[kCash], c.cash);
  EXPECT_EQ(after[kCard], c.card);
  const day_report::DayReport x = x_report();
  EXPECT_EQ(amount_of(x.payments, kCash), c.cash);
  EXPECT_EQ(amount_of(x.payments, kCard), c.card);
  EXPECT_EQ(x.expected_cash, c.cash);
  EXPECT_EQ(x.open_bills, 0u);

  // The same move seen again is counted once.
  invoiced(c, true);
  EXPECT_EQ(expected(), after);

  // Day Close: the drawer counted as it was taken is neither short nor over.
  std::vector<pos_core::types::ShiftAmount> counted;
  for (const auto& [mode, amount] : after)
    counted.push_back({mode, mode == kCash ? c.cash : mode == kCard ? c.card : "0.00"});
  auto closed = pos_core::service::shifts::close_shift(db_.conn(), counted, std::nullopt, std::nullopt, db_.clock());
  ASSERT_TRUE(closed) << closed.error().message;
  ASSERT_TRUE(closed->difference);
  for (const auto& diff : *closed->difference) EXPECT_EQ(diff.amount, "0.00") << diff.mode_of_payment;
}

INSTANTIATE_TEST_SUITE_P(Bill, EachDrawer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case_" + std::to_string(info.index); });

// A House Account row moves nothing between drawers, and a second call for
// one move writes nothing.
TEST_F(DrawerShares, OnlyRowsWithAModeAndAnAmountMoveAndEachOnce) {
  BillProgress before;
  before.request = parsed(kEqual);
  before.paid = {{"part-1", ""}, {"part-2", ""}};
  before.elsewhere = {
      elsewhere_row(parsed(R"({"on_account":"64.40","customer":"CUST-0001"})"), "part-1", "dev-a", "Till A"),
      elsewhere_row(parsed(R"({"mode_of_payment":"Mode 1","amount":"20.00"})"), "part-2", "dev-b", "Till B"),
      elsewhere_row(parsed(R"({"mode_of_payment":"Mode 0","amount":"44.40"})"), "part-2", "dev-b", "Till B"),
  };
  BillProgress after = before;
  after.paid = {{"part-1", "INV-1"}, {"part-2", "INV-1"}};
  after.elsewhere.clear();
  auto& conn = db_.conn();
  auto written = keep_drawer_shares(conn, "O-1", before, after, Carrier::ThisDevice, db_.clock().now());
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, 2u);
  auto again = keep_drawer_shares(conn, "O-1", before, after, Carrier::ThisDevice, db_.clock().now());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
  // Another device's rows are not this one's to keep when another invoice
  // carries them.
  auto not_ours = keep_drawer_shares(conn, "O-1", before, after, Carrier::AnotherDevice, db_.clock().now());
  ASSERT_TRUE(not_ours);
  EXPECT_EQ(*not_ours, 0u);
  auto rows = pos_core::repo::drawer_share::of_shift(conn, "S1");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].mode_of_payment, "Mode 1");
  EXPECT_EQ((*rows)[0].amount, d("-20.00"));
  EXPECT_EQ((*rows)[0].device_name, "Till B");
  EXPECT_EQ((*rows)[1].amount, d("-44.40"));
  EXPECT_EQ((*rows)[1].invoice_local_id, "INV-1");
}

}  // namespace
}  // namespace restaurant_core::store
