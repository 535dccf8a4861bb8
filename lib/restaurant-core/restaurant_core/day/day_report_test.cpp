/*
 * Checks the day report against small hand-built databases: the report tests store an outlet's
 * settings, a shift and some sales, orders or audit events, then run build and compare the
 * formatted totals, rows and JSON. The fixture seeds the outlet and shift S1 before the test body,
 * and its report helper reads the profile from the same database, so rows have to be stored before
 * report is called. Amounts go in as minor units and come out as two-decimal text: 5000 is
 * expected as 50.00. The last tests call the provider-sales tally and mode checks directly,
 * without building a report.
 */
#include "restaurant_core/day/day_report.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_testing/day_sales.hpp"
#include "restaurant_testing/outlet.hpp"

namespace restaurant_core::day_report {
namespace {

namespace rt = restaurant_testing;
namespace json = pos_core::json;

constexpr const char* kOpened = "2026-01-05T03:00:00Z";  // 06:00 in Riyadh

// The text has to be valid JSON, because the parse result is dereferenced without a check.
json::Value settings(std::string_view text) { return *json::parse(text); }

// GoogleTest makes a new fixture object for each test, so every test starts with its own database
// and S1 can be added again without a clash.
class DayReportBuild : public ::testing::Test {
 protected:
  // SC and TIP are the item codes whose lines LineTotalsTable expects in the service charge and
  // tips totals instead of the item rows.
  void SetUp() override { seed(R"({"business_day_start":"06:00","service_charge":{"item":"SC"},"tips":{"item":"TIP"}})"); }

  void seed(std::string_view restaurant) {
    rt::seed_outlet(db.conn(), db.clock().now(), settings(restaurant));
    rt::add_shift(db.conn(), "S1", kOpened, std::nullopt);
  }

  // The closing time goes into the shift view only; the stored S1 row stays open. Without one the
  // report is expected to be of kind X, with one of kind Z.
  DayReport report(const std::optional<std::string>& closed_at = std::nullopt) {
    auto profile = pos_core::repo::profile::load(db.conn());
    EXPECT_TRUE(profile && *profile);
    auto shift = rt::shift_view("S1", kOpened, closed_at);
    auto r = build(db.conn(), "Counter 1", "T1", **profile, db.clock(), shift);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    // A failed build is recorded as a test failure and an empty report is returned, so callers
    // assert the size of a list before they index into it.
    return r ? *r : DayReport{};
  }

  // The total sets both the rounded and the net amount and is paid in full by Mode 0. The lines
  // are stored as given and are not added up, so a test can give a total without lines, or lines
  // with a total of 0.
  rt::StoredSale sale(std::string id, std::int64_t total, std::vector<rt::SaleLine> lines = {}) {
    rt::StoredSale s;
    s.local_id = std::move(id);
    s.rounded_total_minor = s.net_minor = total;
    s.lines = std::move(lines);
    s.payments = {{"Mode 0", total}};
    return s;
  }

  rt::RestaurantDb db;
};

TEST_F(DayReportBuild, EmptyShiftGivesZerosFourOverridesAndNoCreditKey) {
  auto r = report();
  EXPECT_EQ(r.kind, "X");
  EXPECT_EQ(r.bills, 0u);
  EXPECT_EQ(r.gross, "0.00");
  EXPECT_EQ(r.carried_amount, "0.00");
  // These lists have to be empty, not filled with zero rows; the overrides below are the opposite
  // case, where each kind has a row even when nothing happened.
  EXPECT_TRUE(r.bill_list.empty() && r.items.empty() && r.channels.empty() && r.tax_rows.empty());
  EXPECT_EQ(r.business_date_from, "2026-01-05");
  EXPECT_EQ(r.business_date_to, "2026-01-05");
  ASSERT_EQ(r.overrides.size(), 5u);
  EXPECT_EQ(r.overrides[3].kind, "charge_check");
  EXPECT_EQ(r.overrides[4].kind, "bill_refund");
  EXPECT_EQ(r.voids_qty, "0");
  EXPECT_FALSE(r.closed_at || r.closed_by || r.approved_by || r.counted || r.difference);
  const std::string text = json::to_text(r);
  // A missing credit section leaves its key out of the JSON altogether, while a missing counted
  // amount is still written, as null.
  EXPECT_EQ(text.find("\"credit\""), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this also fixes the
  // order of the first three keys.
  EXPECT_EQ(text.rfind("{\"kind\":\"X\",\"shiftLocalId\":\"S1\",\"shiftNumber\":\"S1\",", 0), 0u) << text;
  EXPECT_NE(text.find("\"counted\":null"), std::string::npos);
  EXPECT_NE(text.find("\"businessDayStart\":\"06:00\""), std::string::npos);
}

// Each case: the lines of one sale (or return) and the totals they must give.
struct LineCase {
  const char* name;
  bool is_return;
  std::vector<rt::SaleLine> lines;
  const char* gross;
  const char* discounts;
  const char* service_charge;
  const char* tips;
  std::size_t item_rows;
  const char* first_qty;
  const char* first_amount;
};

// Gross uses the list rate where a line has a discount: 2 x 10.00 gives 20.00, the line's amount
// is 18.00, and the 2.00 between them is the discount. With a discount of 0 the same two rates
// give a gross of 18.00 and no discount. A returned line goes in at its own negative amount and
// takes nothing off the discounts.
TEST_F(DayReportBuild, LineTotalsTable) {
  const LineCase cases[] = {
      {"discounted line", false, {{"A", "2", 1000, 900, 1800, "10"}}, "20.00", "2.00", "0.00", "0.00", 1, "2", "18.00"},
      {"rates differ without discount", false, {{"A", "2", 1000, 900, 1800, "0"}}, "18.00", "0.00", "0.00", "0.00", 1,
       "2", "18.00"},
      {"returned line", true, {{"A", "-2", 1000, 900, -1800, "10"}}, "-18.00", "0.00", "0.00", "0.00", 1, "-2",
       "-18.00"},
      {"service charge and tips lines", false, {{"A", "1", 500, 500, 500}, {"SC", "1", 50, 50, 50}, {"TIP", "1", 20, 20, 20}},
       "5.00", "0.00", "0.50", "0.20", 1, "1", "5.00"},
      // A 100.00 sale with a 10% bill discount: the line's amount carries the
      // bill's 10.00, counted once.
      {"bill discount", false, {{"A", "1", 10000, 9000, 9000, "0", std::nullopt, 1000}}, "100.00", "10.00", "0.00",
       "0.00", 1, "1", "90.00"},
      // Its own 10% (2.00) and 1.80 of the bill's.
      {"line discount and bill discount", false, {{"A", "2", 1000, 810, 1620, "10", std::nullopt, 180}}, "20.00",
       "3.80", "0.00", "0.00", 1, "2", "16.20"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own closed shift, C1, C2 and so on, because all cases share one database
    // and a shared shift would add their totals together.
    auto shift = "C" + std::to_string(++n);
    rt::add_shift(db.conn(), shift, kOpened, std::string("2026-01-05T20:00:00Z"), "x");
    // The sale's total is 0 on purpose: the figures compared below have to come from the lines.
    auto s = sale("I" + shift, 0, c.lines);
    s.shift_local_id = shift;
    s.is_return = c.is_return;
    // The sale's bill discount is the sum of the shares its lines carry, which keeps the two in
    // agreement: 10.00 in the bill discount case, 1.80 in the last one.
    for (const auto& l : c.lines) s.bill_discount_minor += l.bill_discount_minor;
    rt::add_sale(db.conn(), s);
    auto profile = **pos_core::repo::profile::load(db.conn());
    auto view = rt::shift_view(shift, kOpened, std::string("2026-01-05T20:00:00Z"));
    auto r = build(db.conn(), "Counter 1", "T1", profile, db.clock(), view);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->gross, c.gross);
    EXPECT_EQ(r->discounts, c.discounts);
    EXPECT_EQ(r->service_charge, c.service_charge);
    EXPECT_EQ(r->tips, c.tips);
    // Service charge and tips lines must not show up here, so the case with three lines still
    // expects one item row.
    ASSERT_EQ(r->items.size(), c.item_rows);
    EXPECT_EQ(r->items[0].key, "A");
    EXPECT_EQ(r->items[0].qty, c.first_qty);
    EXPECT_EQ(r->items[0].amount, c.first_amount);
    EXPECT_EQ(r->kind, "Z");
  }
}

// O1 has the source qr and O2 the platform QR with spaces around it; both land in one QR channel,
// 10.00 + 20.00 = 30.00, which shows dine_in although O2 is takeaway. O3 and O4 have neither and
// fall back to their order type.
TEST_F(DayReportBuild, ChannelsGroupByPlatformElseOrderType) {
  rt::add_order(db.conn(), "O1", "dine_in", "qr");
  rt::add_order(db.conn(), "O2", "takeaway", "pos", std::string(" QR "));
  rt::add_order(db.conn(), "O3", "dine_in");
  rt::add_order(db.conn(), "O4", "takeaway");
  const char* orders[] = {"O1", "O2", "O3", "O4"};
  int i = 0;
  for (const char* o : orders) {
    ++i;
    auto s = sale("I" + std::to_string(i), 1000 * i);
    s.order_local_id = o;
    // Different minutes give the bills a definite order, so bill_list[0] below is the one for O1.
    s.posting_time = "10:0" + std::to_string(i) + ":00";
    rt::add_sale(db.conn(), s);
  }
  auto r = report();
  ASSERT_EQ(r.channels.size(), 3u);
  // The largest amount comes first. The two channels of 30.00 are tied, and the QR one is expected
  // ahead of the plain dine_in one.
  EXPECT_EQ(r.channels[0], (ChannelTotal{"takeaway", std::nullopt, 1, "40.00"}));
  EXPECT_EQ(r.channels[1], (ChannelTotal{"dine_in", "QR", 2, "30.00"}));
  EXPECT_EQ(r.channels[2], (ChannelTotal{"dine_in", std::nullopt, 1, "30.00"}));
  EXPECT_EQ(r.bill_list[0].order, "N-O1");
  EXPECT_EQ(r.bill_list[0].at, "2026-01-05 10:01");
}

// The rows of a bill are read without the database sorting the shift: they
// still come out in their own order when they were stored in another.
TEST_F(DayReportBuild, ABillsRowsKeepTheirOwnOrderWhateverOrderTheyWereStoredIn) {
  auto s = sale("I1", 3000);
  // The helper's own payment is removed so that the three rows inserted below, 10.00 each, are the
  // only ones the bill has.
  s.payments.clear();
  rt::add_sale(db.conn(), s);
  for (auto [idx, mode] : {std::pair{3, "Card"}, std::pair{1, "Cash"}, std::pair{2, "Card"}})
    ASSERT_TRUE(db.conn().execute("INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, "
                                  "payment_type, amount_minor, tendered_minor) VALUES ('I1', ?1, ?2, 'Bank', 1000, 1000)",
                                  idx, std::string(mode)));
  for (auto [idx, tax] : {std::pair{2, "Levy"}, std::pair{1, "VAT"}})
    ASSERT_TRUE(db.conn().execute("INSERT INTO sales_invoice_tax (invoice_local_id, idx, charge_type, account_head, "
                                  "description, rate, included_in_print_rate, tax_amount_minor) VALUES ('I1', ?1, "
                                  "'On Net Total', ?2, ?2, '5', 0, 100)",
                                  idx, std::string(tax)));
  auto r = report();
  ASSERT_EQ(r.bill_list.size(), 1u);
  // Index order gives Cash, Card, Card, and a mode used twice is listed once.
  EXPECT_EQ(r.bill_list[0].modes, (std::vector<std::string>{"Cash", "Card"}));
  ASSERT_EQ(r.tax_rows.size(), 2u);
  EXPECT_EQ(r.tax_rows[0].label, "VAT");
  EXPECT_EQ(r.tax_rows[1].label, "Levy");
}

// One sale of 50.00, one return of 20.00 and one refused sale of 99.00 share the shift. Sales,
// net, taxes, items and the bill list leave the refused sale out, so its tax of 10.00 and its item
// B must not appear. Payments do include it: 50.00 - 20.00 + 99.00 = 129.00.
TEST_F(DayReportBuild, ReturnsAndRefusedInvoices) {
  rt::add_order(db.conn(), "O1", "dine_in");
  auto s = sale("I1", 5000);
  s.order_local_id = "O1";
  s.taxes = {{"VAT", 650}};
  rt::add_sale(db.conn(), s);
  auto back = sale("I2", -2000);
  back.is_return = true;
  back.order_local_id = "O1";
  back.posting_time = "11:00:00";
  rt::add_sale(db.conn(), back);
  auto refused = sale("I3", 9900, {{"B", "1", 9900, 9900, 9900}});
  refused.sync_state = "refused";
  refused.taxes = {{"VAT", 1000}};
  rt::add_sale(db.conn(), refused);
  auto r = report();
  EXPECT_EQ(r.bills, 1u);
  EXPECT_EQ(r.refunds_count, 1u);
  EXPECT_EQ(r.sales_total, "50.00");
  EXPECT_EQ(r.refunds_total, "-20.00");
  EXPECT_EQ(r.net_total, "30.00");
  EXPECT_EQ(r.tax_rows, (std::vector<Amount>{{"VAT", "6.50"}}));
  ASSERT_EQ(r.channels.size(), 1u);
  // The return has the same order as the sale but does not raise the channel's bill count.
  EXPECT_EQ(r.channels[0].bills, 1u);
  ASSERT_EQ(r.bill_list.size(), 2u);
  EXPECT_TRUE(r.bill_list[1].is_return);
  EXPECT_EQ(r.bill_list[1].total, "-20.00");
  EXPECT_TRUE(r.items.empty());
  // The refused sale is kept apart from the sales; its money is in the drawer.
  EXPECT_EQ(r.payments, (std::vector<Amount>{{"Mode 0", "129.00"}}));
  EXPECT_EQ(r.refused_count, 1u);
  EXPECT_EQ(r.refused_total, "99.00");
  // The business day counts the one sale as a bill, while its amount is net of the return: 50.00 -
  // 20.00 = 30.00.
  EXPECT_EQ(r.business_days, (std::vector<BusinessDayTotal>{{"2026-01-05", 1, "30.00"}}));
}

// The business day starts at 06:00, so a posting at 05:30 on 6 January still falls on 5 January.
// The date range has to follow the business date too, or it would end on the 6th.
TEST_F(DayReportBuild, EarlyMorningPostingBelongsToTheDayBefore) {
  auto s = sale("I1", 1000);
  s.posting_date = "2026-01-06";
  s.posting_time = "05:30:00";
  rt::add_sale(db.conn(), s);
  auto r = report();
  ASSERT_EQ(r.bill_list.size(), 1u);
  EXPECT_EQ(r.bill_list[0].business_date, "2026-01-05");
  EXPECT_EQ(r.business_date_from, "2026-01-05");
  EXPECT_EQ(r.business_date_to, "2026-01-05");
}

// Three voids fall in the shift. The one whose detail is not JSON still counts but adds no
// quantity or amount, which gives 3 + 0.50 = 3.5 and 15.00 + 2.5 = 17.50. Only O2 names an
// approver, so void_approval is 1: the blank approver of O1 does not count.
TEST_F(DayReportBuild, VoidsAndOverridesWithinTheShiftSpan) {
  rt::add_audit(db.conn(), "order_voided", "O1", R"({"lines":2,"qty":"3","amount":"15.00","approved_by":""})",
                "2026-01-05T04:00:00Z");
  rt::add_audit(db.conn(), "order_voided", "O2", R"({"lines":1,"qty":"0.50","amount":"2.5","approved_by":"m"})",
                "2026-01-05T05:00:00Z");
  rt::add_audit(db.conn(), "order_voided", "O3", "not json", "2026-01-05T05:00:00Z");
  rt::add_audit(db.conn(), "order_voided", "O4", R"({"lines":9})", "2026-01-04T05:00:00Z");  // before the shift
  rt::add_audit(db.conn(), "bill_hold_released", "O1", "{}", "2026-01-05T06:00:00Z");
  rt::add_audit(db.conn(), "bill_payments_refunded", "O5", R"({"amount":"5.50"})", "2026-01-05T06:30:00Z");
  auto r = report();
  EXPECT_EQ(r.voids_count, 3u);
  EXPECT_EQ(r.voids_qty, "3.5");
  EXPECT_EQ(r.voids_amount, "17.50");
  // The comparison covers the order of the kinds as well as their counts. A released bill hold is
  // counted as payment_hold and refunded bill payments as bill_refund.
  EXPECT_EQ(r.overrides, (std::vector<OverrideCount>{
                             {"void_approval", 1}, {"hold_bill", 0}, {"payment_hold", 1}, {"charge_check", 0},
                             {"bill_refund", 1}}));
}

// Who closed, who approved and what was carried come from the day_closed audit event that names
// the shift. The amount is reformatted from 12.5 to 12.50, and both times are shown in the
// outlet's local time, three hours ahead of the stored ones.
TEST_F(DayReportBuild, CloseRecordGivesWhoClosedAndTheCarriedOrders) {
  rt::add_audit(db.conn(), "day_closed", "S1",
                R"({"approved_by":"boss","carried":["O9"],"carried_amount":"12.5","carried_orders":1,"closed_by":"x"})",
                "2026-01-05T20:00:00Z");
  auto r = report(std::string("2026-01-05T20:00:00Z"));
  EXPECT_EQ(r.kind, "Z");
  EXPECT_EQ(r.approved_by, "boss");
  EXPECT_EQ(r.closed_by, "x");
  EXPECT_EQ(r.carried_orders, 1u);
  EXPECT_EQ(r.carried_amount, "12.50");
  EXPECT_EQ(r.closed_at, "2026-01-05 23:00");
  EXPECT_EQ(r.opened_at, "2026-01-05 06:00");
}

TEST_F(DayReportBuild, HouseAccountSectionFromTheShiftAndItsReturns) {
  auto sold = sale("I1", 5000);
  sold.on_account_minor = 5000;
  // Nothing is paid on this sale: the whole 50.00 is on account, so it adds nothing to the cash.
  sold.payments = {};
  rt::add_sale(db.conn(), sold);
  auto back = sale("I2", -2000);
  back.is_return = true;
  back.payments = {{"Mode 0", -1500}, {"Mode 1", -500}};
  rt::add_sale(db.conn(), back);
  // The link to I1 is what makes I2 a return of an on-account sale. It is set by SQL after both
  // rows are stored.
  ASSERT_TRUE(db.conn().execute("UPDATE sales_invoice SET return_against_local_id = 'I1' WHERE local_id = 'I2'"));
  auto profile = **pos_core::repo::profile::load(db.conn());
  auto shift = rt::shift_view("S1", kOpened, std::nullopt);
  // The on-account summary and the received amounts are put into the view by hand. The report
  // shows the returned -20.00 as 20.00 and drops the received mode whose amount is 0.
  shift.on_account = pos_core::types::OnAccountSummary{1, "50.00", "-20.00", 1, "7.00"};
  shift.received = {{"Mode 1", "7.00"}, {"Mode 0", "0"}};
  auto r = build(db.conn(), "Counter 1", "T1", profile, db.clock(), shift);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(r->credit);
  // The last figure, 15.00, is the part of the 20.00 return paid back through Mode 0; the 5.00
  // through Mode 1 is not in it.
  EXPECT_EQ(*r->credit, (CreditSection{1, "50.00", 1, {{"Mode 1", "7.00"}}, "0.00", 1, "20.00", "15.00"}));
  EXPECT_EQ(r->cash_sales, "0.00");  // -15.00 taken in cash, 15.00 refunded on the House Account return
  EXPECT_NE(json::to_text(*r).find("\"credit\":{\"soldCount\":1,"), std::string::npos);
}

// Item sales are shown unless the setting clearly says no: a missing key and null both count as
// shown, while false, 0, 0.0 and the texts "no" and "0" hide them.
TEST(DayReportSettings, ItemSalesShownTable) {
  const std::pair<const char*, bool> cases[] = {
      {R"({})", true},  {R"({"day_close_item_sales":false})", false}, {R"({"day_close_item_sales":0})", false},
      {R"({"day_close_item_sales":"no"})", false}, {R"({"day_close_item_sales":null})", true},
      {R"({"day_close_item_sales":0.0})", false}, {R"({"day_close_item_sales":"0"})", false},
      {R"({"day_close_item_sales":1})", true},
  };
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(text);
    // A new database for each case, since the outlet's settings are stored when it is seeded.
    rt::RestaurantDb db;
    rt::seed_outlet(db.conn(), db.clock().now(), settings(text));
    rt::add_shift(db.conn(), "S1", kOpened, std::nullopt);
    auto profile = **pos_core::repo::profile::load(db.conn());
    auto r = build(db.conn(), "Counter 1", "T1", profile, db.clock(), rt::shift_view("S1", kOpened, std::nullopt));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->item_sales_shown, shown);
  }
}

class ProviderSalesReport : public DayReportBuild {
 protected:
  // Replaces the base seed instead of adding to it, so no service charge or tips item is set here.
  // The space after Mode 2 has to be trimmed for the setting to match the payments below.
  void SetUp() override { seed(R"({"business_day_start":"06:00","service_provider_mode":"Mode 2 "})"); }
};

TEST_F(ProviderSalesReport, CommissionsPerProvider) {
  rt::add_master(db.conn(), "service_provider",
                 R"({"name":"Jahez","provider_name":"Jahez","commission_type":"fixed","commission_amount":5})",
                 db.clock().now());
  rt::add_master(db.conn(), "service_provider",
                 R"({"name":"Talabat","provider_name":"Talabat","commission_type":"percent","commission_percent":" 12.5 "})",
                 db.clock().now());
  rt::add_master(db.conn(), "service_provider",
                 R"({"name":"Mrsool","provider_name":"Mrsool","commission_type":"Fixed","commission_percent":"10","commission_amount":5})",
                 db.clock().now());
  rt::add_order(db.conn(), "J1", "delivery", "pos", std::string("Jahez"));
  rt::add_order(db.conn(), "J2", "delivery", "pos", std::string("Jahez"));
  rt::add_order(db.conn(), "T1", "delivery", "pos", std::string("Talabat"));
  rt::add_order(db.conn(), "M1", "delivery", "pos", std::string("Mrsool"));
  struct Bill { const char* id; const char* order; std::int64_t total; bool ret; };
  const Bill bills[] = {{"a", "J1", 3000, false}, {"b", "J1", 3000, false}, {"c", "J2", 3000, false},
                        {"d", "J1", -3000, true}, {"e", "T1", 20000, false}, {"f", "M1", 1000, false}};
  for (const auto& b : bills) {
    auto s = sale(b.id, b.total);
    s.order_local_id = b.order;
    s.is_return = b.ret;
    s.payments = {{"Mode 2", b.total}};
    rt::add_sale(db.conn(), s);
  }
  auto r = report();
  ASSERT_EQ(r.provider_sales.size(), 3u);
  // Rows are sorted by amount, largest first: 200.00, 60.00, 10.00.
  EXPECT_EQ(r.provider_sales[0].provider, "Talabat");
  EXPECT_EQ(r.provider_sales[0].commission, "25.00");
  EXPECT_EQ(r.provider_sales[1].provider, "Jahez");
  EXPECT_EQ(r.provider_sales[1].bills, 3u);
  EXPECT_EQ(r.provider_sales[1].refunds_count, 1u);
  EXPECT_EQ(r.provider_sales[1].amount, "60.00");
  EXPECT_EQ(r.provider_sales[1].commission, "10.00");
  EXPECT_EQ(r.provider_sales[2].commission_type, provider_sales::CommissionType::Percent);
  EXPECT_EQ(r.provider_sales[2].commission, "1.00");
  // Five sales; the return is counted apart but does lower the total: 200.00 + 60.00 + 10.00 =
  // 270.00.
  EXPECT_EQ(r.provider_sales_bills, 5u);
  EXPECT_EQ(r.provider_sales_total, "270.00");
  // Money taken in the provider mode is reported under the providers and must not show up again
  // among the payments. The bill rows likewise name the provider instead of Mode 2.
  EXPECT_TRUE(r.payments.empty());
  EXPECT_EQ(r.bill_list[0].modes, (std::vector<std::string>{"Jahez"}));
}

// A void's refund is a return without a settlement link of its own: it
// counts under its sale's order, named by the sale's local id or, once the
// sale reached the site, by the site's name. The provider's row takes the
// refund and keeps its fixed commission per order; the bill row names the
// order.
TEST_F(ProviderSalesReport, AReturnWithoutItsOwnLinkCountsUnderItsSalesProvider) {
  rt::add_master(db.conn(), "service_provider",
                 R"({"name":"Jahez","provider_name":"Jahez","commission_type":"fixed","commission_amount":5})",
                 db.clock().now());
  rt::add_order(db.conn(), "J1", "delivery", "pos", std::string("Jahez"));
  auto s = sale("a", 3000);
  s.order_local_id = "J1";
  s.payments = {{"Mode 2", 3000}};
  rt::add_sale(db.conn(), s);
  ASSERT_TRUE(db.conn().execute("UPDATE sales_invoice SET erp_name = 'SINV-0042' WHERE local_id = 'a'"));
  auto back = sale("d", -3000);
  back.is_return = true;
  back.posting_time = "11:00:00";
  back.payments = {{"Mode 2", -3000}};
  rt::add_sale(db.conn(), back);
  for (const char* against :
       {"return_against_local_id = 'a'", "return_against_local_id = NULL, return_against_erp = 'SINV-0042'"}) {
    SCOPED_TRACE(against);
    ASSERT_TRUE(db.conn().execute(std::string("UPDATE sales_invoice SET ") + against + " WHERE local_id = 'd'"));
    auto r = report();
    ASSERT_EQ(r.provider_sales.size(), 1u);
    EXPECT_EQ(r.provider_sales[0].provider, "Jahez");
    EXPECT_EQ(r.provider_sales[0].bills, 1u);
    EXPECT_EQ(r.provider_sales[0].refunds_count, 1u);
    // The sale and its refund cancel out to 0.00, yet the row stays in the list and the commission
    // of 5.00 is still due.
    EXPECT_EQ(r.provider_sales[0].amount, "0.00");
    EXPECT_EQ(r.provider_sales[0].commission, "5.00");
    EXPECT_EQ(r.provider_sales_bills, 1u);
    EXPECT_EQ(r.provider_sales_total, "0.00");
    ASSERT_EQ(r.bill_list.size(), 2u);
    EXPECT_TRUE(r.bill_list[1].is_return);
    EXPECT_EQ(r.bill_list[1].order, "N-J1");
    EXPECT_EQ(r.bill_list[1].order_type, "delivery");
    EXPECT_EQ(r.bill_list[1].modes, (std::vector<std::string>{"Jahez"}));
    // Returns add no channel.
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels[0].bills, 1u);
    EXPECT_EQ(r.channels[0].amount, "30.00");
  }
}

// Amounts are compared by value, so 10 and 10.00 are equal and the key decides: the byte for B is
// lower than the one for b, although b was added first. No provider is stored, so the rows take
// their keys as labels and charge no commission.
TEST(ProviderSalesTally, EqualAmountsSortByKeyBytesAndUnknownKeysChargeNothing) {
  rt::RestaurantDb db;
  rt::seed_outlet(db.conn(), db.clock().now(), json::Value());
  provider_sales::Tally t;
  t.add("b", false, pos_core::Decimal(10), pos_core::Decimal(10), "1");
  t.add("", false, pos_core::Decimal(1), pos_core::Decimal(1), "2");
  t.add("B", false, *pos_core::Decimal::from_text("10.00"), pos_core::Decimal(10), "3");
  auto rows = provider_sales::finish(std::move(t), db.conn(), 2);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].provider, "B");
  EXPECT_EQ((*rows)[1].label, "b");
  EXPECT_EQ((*rows)[2].label, "");
  EXPECT_EQ((*rows)[2].commission, "0.00");
  EXPECT_EQ(provider_sales::totals(*rows).second, *pos_core::Decimal::from_text("21"));
}

// A blank text and a number both count as no mode set.
TEST(ProviderSalesMode, ReadsATrimmedTextOnly) {
  EXPECT_EQ(provider_sales::provider_mode(settings(R"({"service_provider_mode":"  "})")), std::nullopt);
  EXPECT_EQ(provider_sales::provider_mode(settings(R"({"service_provider_mode":3})")), std::nullopt);
  EXPECT_EQ(provider_sales::provider_mode(settings(R"({"service_provider_mode":"Apps "})")), "Apps");
  std::vector<pos_core::erp::wire::BootstrapPayment> methods{{"Cash", "Cash", true}, {"Apps", "Bank", false},
                                                             {"Till", "Cash", false}};
  // A mode is usable only if it is in the list and is not of type Cash. Till has the same flag as
  // Apps and is still refused, so the type decides here, not the flag.
  EXPECT_TRUE(provider_sales::usable(methods, "Apps"));
  EXPECT_FALSE(provider_sales::usable(methods, "Cash"));
  EXPECT_FALSE(provider_sales::usable(methods, "Till"));
  EXPECT_FALSE(provider_sales::usable(methods, "Other"));
}

}  // namespace
}  // namespace restaurant_core::day_report
