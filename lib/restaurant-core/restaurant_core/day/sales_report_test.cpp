/*
 * Checks the sales report over seeded till rows: which business dates a range covers, how sales,
 * returns, voids and refused invoices reach the sums, and which channel a bill counts under. The
 * report tests put invoices, lines, payments and order links into a SalesRows, build a report for
 * a range and compare it with literal figures or with a second build; the last two call
 * provider_of and parse_date directly. Seeded amounts are whole hundredths and reported ones are
 * text, so 3200 comes out as "32.00". Lines, payments and links name their invoice by id, and each
 * test makes its own SalesRows, so nothing carries over between tests.
 */
#include "restaurant_core/day/sales_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "pos_core/json/value.hpp"
#include "restaurant_core/day/business_day.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/sales_rows.hpp"

namespace restaurant_core::sales_report {
namespace {

namespace json = pos_core::json;
using restaurant_testing::SalesRows;

// The result is dereferenced unchecked, so pass only well-formed dates; text that may be bad
// belongs in the ParseDate test.
date::year_month_day ymd(std::string_view text) { return *business_day::read_date(text); }

// An empty end stands for a date the caller did not give; the views point at string literals,
// which outlive the cases.
struct Range {
  std::optional<std::string_view> first, last;
};

TEST(SalesReportRange, DefaultsLimitsAndOrder) {
  SalesRows rows(R"({"business_day_start":"06:00"})");
  // 2026-01-05 07:08 UTC is 10:08 in Riyadh: today's business date.
  struct Case {
    Range range;
    // Holds the first and last date the report must cover; when it is empty the range must be
    // refused, and only then is the refusal text read.
    std::optional<std::pair<std::string, std::string>> covers;
    std::string refusal;
  };
  const std::string too_many = "A report covers at most 92 business dates";
  const std::string after = "The first business date is after the last";
  // With no ends the report covers today, and with one end just that date. The limit counts both
  // ends: 1 March to 31 May is 31 + 30 + 31 = 92 dates and passes, while 1 June makes 93 and is
  // refused. The last case is one day backwards.
  const Case cases[] = {
      {{}, std::pair{"2026-01-05", "2026-01-05"}, ""},
      {{"2025-03-04", {}}, std::pair{"2025-03-04", "2025-03-04"}, ""},
      {{{}, "2025-03-04"}, std::pair{"2025-03-04", "2025-03-04"}, ""},
      {{"2025-03-01", "2025-05-31"}, std::pair{"2025-03-01", "2025-05-31"}, ""},
      {{"2025-03-01", "2025-06-01"}, std::nullopt, too_many},
      {{"2025-03-01", "2025-02-28"}, std::nullopt, after},
  };
  for (const auto& c : cases) {
    const auto first = c.range.first ? std::optional(ymd(*c.range.first)) : std::nullopt;
    const auto last = c.range.last ? std::optional(ymd(*c.range.last)) : std::nullopt;
    auto r = rows.build(first, last);
    if (c.covers) {
      // ASSERT rather than EXPECT, because the next lines read the report, which a refused range
      // does not have.
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->business_date_from, c.covers->first);
      EXPECT_EQ(r->business_date_to, c.covers->second);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, ErrorCode::Validation);
      EXPECT_EQ(r.error().message, c.refusal);
    }
  }
}

// Without any rows the report still succeeds: the lists are empty, with no zero row per date,
// while the totals are zero amounts and not empty texts. The heading fields are filled from the
// outlet and clock all the same.
TEST(SalesReportRange, EmptyRangeHasZeroTotalsAndTheHeader) {
  SalesRows rows(R"({"business_day_start":"06:00"})");
  auto r = rows.build(ymd("2025-03-01"), ymd("2025-03-02"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->days.empty());
  EXPECT_TRUE(r->items.empty() && r->categories.empty() && r->providers.empty() && r->payments.empty() &&
              r->cashiers.empty());
  EXPECT_EQ(r->total.bills, 0u);
  EXPECT_EQ(r->total.gross, "0.00");
  EXPECT_EQ(r->total.net_total, "0.00");
  EXPECT_EQ(r->total.voids_amount, "0.00");
  EXPECT_EQ(r->business_day_start, "06:00");
  EXPECT_EQ(r->today, "2026-01-05");
  EXPECT_EQ(r->printed_at, "2026-01-05 10:08");
  EXPECT_EQ(r->device_name, "Counter 1");
  EXPECT_EQ(r->device_short, "T1");
  const auto text = json::to_text(*r);
  // Pins the JSON names and their order at the start of the text, which comparing the struct's
  // fields would not notice.
  EXPECT_TRUE(text.starts_with(
      R"({"businessDateFrom":"2025-03-01","businessDateTo":"2025-03-02","businessDayStart":"06:00","today":"2026-01-05","printedAt":"2026-01-05 10:08",)"))
      << text;
  // The total has the shape of a day's row, so it carries a date as well, left empty because it
  // stands for the whole range.
  EXPECT_NE(text.find(R"("days":[],"total":{"date":"","bills":0,"gross":"0.00",)"), std::string::npos) << text;
}

TEST(SalesReportDates, DayStartPlacesEarlyMorningBillsOnThePreviousDate) {
  SalesRows rows(R"({"business_day_start":"06:00"})");
  // A's clock date is the 9th, but 05:30 is before the 06:00 start, so it belongs to the 8th. B
  // moves from the 8th to the 7th in the same way. C, at exactly 06:00, stays on the 8th, as the
  // start itself is part of the new day. The 8th thus sums 10.00 + 3.00 = 13.00 and the 7th has
  // B's 7.00.
  rows.sale({.id = "A", .date = "2025-03-09", .time = "05:30:00", .total = 1000});
  rows.sale({.id = "B", .date = "2025-03-08", .time = "05:30:00", .total = 700});
  rows.sale({.id = "C", .date = "2025-03-08", .time = "06:00:00", .total = 300});
  auto r = rows.build(ymd("2025-03-08"), ymd("2025-03-08"));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->days.size(), 1u);
  EXPECT_EQ(r->days[0].date, "2025-03-08");
  EXPECT_EQ(r->days[0].bills, 2u);
  EXPECT_EQ(r->days[0].sales_total, "13.00");
  auto before = rows.build(ymd("2025-03-07"), ymd("2025-03-07"));
  ASSERT_TRUE(before);
  ASSERT_EQ(before->days.size(), 1u);
  EXPECT_EQ(before->days[0].sales_total, "7.00");
}

TEST(SalesReportSums, RefusedInvoiceCountsNowhere) {
  SalesRows rows(R"({"business_day_start":"06:00","service_provider_mode":"Provider"})");
  rows.sale({.id = "A", .date = "2025-03-08", .time = "12:00:00", .total = 1150, .cashier = "amal"});
  rows.line("A", {.code = "TEA", .qty = "2", .rate = 500, .amount = 1000});
  rows.pay("A", "Cash", 1150);
  // The report before the refused invoice exists is the reference for the one after it.
  auto without = rows.build(ymd("2025-03-08"), ymd("2025-03-08"));
  ASSERT_TRUE(without);

  // The refused invoice brings an item, a cashier and a provider the first sale lacks, so if any
  // section counted it, a new row or a changed sum would show.
  rows.sale({.id = "R", .date = "2025-03-08", .time = "13:00:00", .total = 9900, .cashier = "omar", .sync = "refused"});
  rows.line("R", {.code = "CAKE", .qty = "3", .rate = 3300, .amount = 9900});
  rows.pay("R", "Cash", 9900);
  rows.order_link("R", "O-R", "delivery", "Talabat");
  auto with = rows.build(ymd("2025-03-08"), ymd("2025-03-08"));
  ASSERT_TRUE(with);
  // Comparing the whole JSON covers each written section at once, with no list of fields to keep
  // up to date.
  EXPECT_EQ(json::to_text(*with), json::to_text(*without));
}

// One small data set is followed through the sections of the report, so a figure can be traced
// from the seeded rows to its day, item, channel, payment and cashier.
TEST(SalesReportSums, SalesReturnsLinesAndVoids) {
  SalesRows rows(
      R"({"business_day_start":"06:00","service_charge":{"item":"SVC"},"tips":{"item":"TIP"},"service_provider_mode":"Provider"})");
  rows.item("TEA", "Drinks");
  // CAKE has no group, which is what puts it in the category with the empty key further down.
  rows.item("CAKE", std::nullopt);
  rows.group("Drinks", "مشروبات");
  // Only amal gets a name here; omar stays unregistered, so the report has to show his id as the
  // name.
  rows.cashier("amal", "Amal Rahman");

  // A sale with a discounted line, a plain line, service charge and tips.
  rows.sale({.id = "S1", .date = "2025-03-08", .time = "12:00:00", .total = 3200, .net = 2800, .tax = 400,
             .rounding = 0, .bill_discount = 100, .cashier = " amal "});
  rows.line("S1", {.code = "TEA", .qty = "2", .list_rate = 1000, .rate = 900, .amount = 1800, .discount = "10"});
  rows.line("S1", {.code = "CAKE", .qty = "1", .list_rate = 800, .rate = 800, .amount = 800, .discount = "0"});
  // The settings name SVC and TIP as the service charge and tips items, so these two lines go to
  // their own figures and not into gross, items or categories.
  rows.line("S1", {.code = "SVC", .qty = "1", .rate = 300, .amount = 300});
  rows.line("S1", {.code = "TIP", .qty = "1", .rate = 200, .amount = 200});
  // Two payments in one mode on one bill: the Cash row must add them to 32.00 yet count a single
  // bill.
  rows.pay("S1", "Cash", 2000);
  rows.pay("S1", "Cash", 1200);
  rows.order_link("S1", "O1", "dine_in", std::nullopt);

  // A delivery sale paid in the provider mode, and its return.
  rows.sale({.id = "S2", .date = "2025-03-09", .time = "05:59:00", .total = 1000, .net = 1000, .cashier = "omar"});
  rows.line("S2", {.code = "TEA", .qty = "1", .list_rate = 1000, .rate = 1000, .amount = 1000, .discount = "0"});
  rows.pay("S2", "Provider", 1000);
  rows.order_link("S2", "O2", "delivery", "Talabat");
  // The return falls on the 9th, a later business date than its sale. It gets no order link, so
  // its channel has to come from S2 through the against field.
  rows.sale({.id = "S3", .date = "2025-03-09", .time = "09:00:00", .total = -1000, .net = -1000, .cashier = "omar",
             .is_return = true, .against = "S2"});
  rows.line("S3", {.code = "TEA", .qty = "-1", .list_rate = 1000, .rate = 1000, .amount = -1000, .discount = "0"});
  rows.pay("S3", "Provider", -1000);

  // Voids: one counted on 2025-03-08, one with an amount that is a number.
  rows.void_row("2025-03-08T20:00:00Z", R"({"lines":2,"amount":"15.5"})");
  // Void times are UTC and the outlet is three hours ahead: 02:00 on the 9th is 05:00 there, still
  // the business date of the 8th. That day therefore counts 2 + 1 = 3 voided lines. The amount
  // given as a JSON number adds nothing, which leaves 15.50 from the text amount alone.
  rows.void_row("2025-03-09T02:00:00Z", R"({"lines":1,"amount":15.5})");
  // A payload that is not JSON must not make the report fail.
  rows.void_row("2025-03-09T09:00:00Z", "not json");

  auto r = rows.build(ymd("2025-03-08"), ymd("2025-03-09"));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->days.size(), 2u);
  const auto& d8 = r->days[0];
  EXPECT_EQ(d8.date, "2025-03-08");
  EXPECT_EQ(d8.bills, 2u);
  // 18.00 + 2.00 line discount, 8.00, and the provider sale's 10.00.
  EXPECT_EQ(d8.gross, "38.00");
  // The TEA line gives (10.00 - 9.00) x 2 = 2.00 and the bill discount adds 1.00.
  EXPECT_EQ(d8.discounts, "3.00");
  EXPECT_EQ(d8.service_charge, "3.00");
  EXPECT_EQ(d8.tips, "2.00");
  // Taken from the bills' net amounts, 28.00 + 10.00; with S1's tax of 4.00 this makes the sales
  // total of 42.00.
  EXPECT_EQ(d8.net_sales, "38.00");
  EXPECT_EQ(d8.tax_total, "4.00");
  EXPECT_EQ(d8.sales_total, "42.00");
  EXPECT_EQ(d8.voids_count, 3u);
  EXPECT_EQ(d8.voids_amount, "15.50");
  const auto& d9 = r->days[1];
  EXPECT_EQ(d9.date, "2025-03-09");
  // The 9th holds only the return, so it has a row with no bills and a negative gross.
  EXPECT_EQ(d9.bills, 0u);
  EXPECT_EQ(d9.refunds_count, 1u);
  EXPECT_EQ(d9.refunds_total, "-10.00");
  EXPECT_EQ(d9.discounts, "0.00");
  EXPECT_EQ(d9.gross, "-10.00");
  // Sales of 42.00 less the 10.00 given back.
  EXPECT_EQ(r->total.net_total, "32.00");
  EXPECT_EQ(r->total.bills, 2u);
  EXPECT_EQ(r->total.refunds_count, 1u);

  // TEA nets 2 + 1 - 1 = 2 pieces and 18.00 + 10.00 - 10.00 = 18.00 after discount. The vectors
  // are compared in order, so the position of a row is checked too.
  const std::vector<ItemSales> items = {
      {"TEA", "TEA item", std::nullopt, "Drinks", "2", "18.00"},
      {"CAKE", "CAKE item", std::nullopt, std::nullopt, "1", "8.00"},
  };
  EXPECT_EQ(r->items, items);
  const std::vector<CategorySales> categories = {
      {"Drinks", "مشروبات", 1, "2", "18.00"},
      {"", std::nullopt, 1, "1", "8.00"},
  };
  EXPECT_EQ(r->categories, categories);
  // A bill with a platform is keyed by it, otherwise by its order type. Talabat shows one bill and
  // one refund that cancel out to 0.00.
  const std::vector<ProviderSales> providers = {
      {"dine_in", std::nullopt, {"dine_in"}, 1, 0, "32.00"},
      {"Talabat", "Talabat", {"delivery"}, 1, 1, "0.00"},
  };
  EXPECT_EQ(r->providers, providers);
  // The return took its 10.00 off the provider's row and gave it back there.
  const std::vector<PaymentSales> payments = {
      {"Cash", std::nullopt, 1, "32.00", "0.00", false},
      {"Talabat", "Talabat", 2, "0.00", "10.00", false},
  };
  // The count covers returns as well, hence 2 for Talabat, and the refunded 10.00 is kept as a
  // positive figure beside the net of 0.00.
  EXPECT_EQ(r->payments, payments);
  const std::vector<CashierSales> cashiers = {
      {"amal", "Amal Rahman", 1, "32.00", 0, "0.00", "32.00", 0, "0.00"},
      {"omar", "omar", 1, "10.00", 1, "-10.00", "0.00", 0, "0.00"},
  };
  EXPECT_EQ(r->cashiers, cashiers);
  ASSERT_EQ(r->provider_sales.size(), 1u);
  EXPECT_EQ(r->provider_sales[0].provider, "Talabat");
  EXPECT_EQ(r->provider_sales[0].bills, 1u);
  EXPECT_EQ(r->provider_sales[0].refunds_count, 1u);
  EXPECT_EQ(r->provider_sales[0].amount, "0.00");
}

// The two ways of reading invoice rows must give one report, over rows
// written out of report order: a bill of an earlier day stored after later
// ones, a return whose order comes from the invoice it returns (outside the
// range), refused bills, lines of bills outside the range, and one item sold
// under two names (the first line in report order names it).
TEST(SalesReportReads, ByBillAndByTableGiveOneReport) {
  SalesRows rows(R"({"business_day_start":"06:00","service_charge":{"item":"SVC"},"service_provider_mode":"Provider"})");
  rows.item("TEA", "Drinks");
  // The master data is left partial on purpose of coverage: SOUP has no item row, Mains no group
  // row and omar no cashier row, so both reads must fall back alike.
  rows.item("RICE", "Mains");
  rows.group("Drinks", "مشروبات");
  rows.cashier("amal", "Amal Rahman");
  // A fixed seed repeats the data on one toolchain, but the standard does not fix what
  // uniform_int_distribution yields, so the checks compare builds and avoid exact sums.
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* codes[] = {"TEA", "RICE", "SVC", "SOUP"};
  const char* names[] = {"Tea", "Rice", "Service", "Soup"};
  auto bill = [&](const std::string& id, const std::string& date, bool is_return, std::optional<std::string> against,
                  const std::string& sync) {
    // A return carries the same figures as a sale with the sign turned, in its totals, quantities,
    // line amounts and payments.
    const std::int64_t sign = is_return ? -1 : 1;
    rows.sale({.id = id, .date = date, .time = fmt::format("{:02}:{:02}:00", pick(0, 23), pick(0, 59)),
               .total = sign * 1150, .net = sign * 1000, .tax = sign * 150, .cashier = pick(0, 1) ? "amal" : "omar",
               .is_return = is_return, .against = std::move(against), .sync = sync});
    for (int l = 0, n = pick(1, 3); l < n; ++l) {
      const int c = pick(0, 3);
      const bool discounted = pick(0, 2) == 0;
      // The name ends in 1 or 2 at random, giving one code two names. The amount stays 450
      // whatever the quantity, as the lines need not add up to the bill for two reads to be
      // compared.
      rows.line(id, {.code = codes[c], .name = fmt::format("{} {}", names[c], pick(1, 2)),
                     .qty = std::to_string(sign * pick(1, 3)), .list_rate = 500, .rate = discounted ? 450 : 500,
                     .amount = sign * 450, .discount = discounted ? "10" : "0"});
    }
    if (pick(0, 3) == 0) {
      rows.pay(id, "Provider", sign * 1150);
    } else {
      rows.pay(id, "Cash", sign * 650);
      // 650 + 500 makes up the 1150; when this part is Cash too, the bill has two rows in one
      // mode.
      rows.pay(id, pick(0, 1) ? "Card" : "Cash", sign * 500);
    }
  };
  for (int i = 0; i < 120; ++i) {
    const std::string id = fmt::format("S{}", i);
    // Mostly in date order, every seventh bill back-dated.
    const int day = i % 7 == 6 ? pick(0, 9) : i / 12;
    // Times start at midnight, so a bill dated 1 March before 06:00 belongs to 28 February and
    // lies outside even the widest range.
    bill(id, fmt::format("2025-03-{:02}", 1 + day), false, std::nullopt, i % 11 == 5 ? "refused" : "synced");
    if (pick(0, 2) != 0) {
      // Fifteen order ids for 120 bills make several bills share an order. The type follows from
      // the number, so they agree on it: O3 is always a Talabat delivery, O4 always dine-in.
      const int o = pick(0, 14);
      rows.order_link(id, fmt::format("O{}", o), o % 3 == 0 ? "delivery" : "dine_in",
                      o % 3 == 0 ? std::optional<std::string>("Talabat") : std::nullopt);
    }
    // Some returns, dated up to two days later; some with their own link.
    if (i % 5 == 0) {
      const std::string back = fmt::format("R{}", i);
      // The return is synced even where its sale was refused, as with S5, so a counted return may
      // point at a bill that does not count. The latest day is 9 + 2 = 11, which is 12 March, the
      // end of the first range.
      bill(back, fmt::format("2025-03-{:02}", 1 + std::min(day + pick(0, 2), 11)), true, id, "synced");
      if (pick(0, 3) == 0) rows.order_link(back, "O99", "takeaway", std::nullopt);
    }
  }
  struct Range {
    std::string_view first, last;
  };
  // The whole period, a middle part with bills on both sides, a single date and a period with no
  // rows.
  for (const auto& [first, last] : {Range{"2025-03-01", "2025-03-12"}, Range{"2025-03-04", "2025-03-06"},
                                    Range{"2025-03-09", "2025-03-09"}, Range{"2025-04-01", "2025-04-02"}}) {
    SCOPED_TRACE(std::string(first) + ".." + std::string(last));
    auto by_bill = rows.build(ymd(first), ymd(last), Reads::ByBill);
    auto by_table = rows.build(ymd(first), ymd(last), Reads::ByTable);
    auto automatic = rows.build(ymd(first), ymd(last));
    ASSERT_TRUE(by_bill && by_table && automatic);
    EXPECT_EQ(*by_table, *by_bill);
    // Built without naming a way of reading, this must match too, whichever way the build settles
    // on.
    EXPECT_EQ(*automatic, *by_bill);
    // Guards against an empty comparison: two equal reports prove little unless they hold returns,
    // items, several channels and provider sales.
    if (first == "2025-03-01") {
      EXPECT_GT(by_bill->total.refunds_count, 0u);
      EXPECT_EQ(by_bill->items.size(), 3u);  // SVC is the service charge
      EXPECT_GT(by_bill->providers.size(), 2u);
      EXPECT_FALSE(by_bill->provider_sales.empty());
    }
  }
}

// A return without a settlement link of its own (a void's refund) counts
// under the order of the sale it gives back, whether it names the sale by
// its local id or, once the sale reached the site, by the site's name: a
// dine-in bill of 81.65 paid by card and a delivery provider's bill of 57.50
// paid in the provider mode, each returned whole. A return naming a sale
// this till does not hold stays under no channel.
TEST(SalesReportChannels, AReturnWithoutItsOwnLinkCountsUnderItsSalesOrder) {
  struct Case {
    const char* what;
    bool by_name;  // the returns name their sales by the site's name
    // Used together with by_name: the return then carries a name that no seeded sale has.
    bool known = true;  // the sales named are this till's
  };
  for (const Case& c : {Case{"by local id", false}, Case{"by the site's name", true},
                        Case{"a sale this till does not hold", true, false}}) {
    SCOPED_TRACE(c.what);
    SalesRows rows(R"({"business_day_start":"06:00","service_provider_mode":"Provider"})");
    restaurant_testing::add_master(rows.conn(), "service_provider",
                                   R"({"name":"Talabat","provider_name":"Talabat","commission_type":"percent",)"
                                   R"("commission_percent":"10"})",
                                   rows.clock().now());
    // The tax is derived as total less net, 81.65 - 71.00 = 10.65, and the site's name is stored
    // with each sale, so both ways of naming it can be tried.
    const auto sale = [&](std::string id, std::string name, std::int64_t total, std::int64_t net, std::string mode) {
      rows.sale({.id = id, .date = "2025-03-08", .time = "12:00:00", .total = total, .net = net, .tax = total - net,
                 .erp_name = name});
      rows.pay(id, mode, total);
    };
    const auto back = [&](std::string id, std::string sale_id, std::string name, std::int64_t total, std::int64_t net,
                          std::string mode) {
      if (!c.known) name = "SINV-" + id;
      // Exactly one of the two references is set, so a case cannot pass through the other one. The
      // tax is net - total, the sale's tax with its sign turned.
      rows.sale({.id = id, .date = "2025-03-08", .time = "13:00:00", .total = -total, .net = -net,
                 .tax = net - total, .is_return = true,
                 .against = c.by_name ? std::nullopt : std::optional(sale_id),
                 .against_erp = c.by_name ? std::optional(name) : std::nullopt});
      rows.pay(id, mode, -total);
    };
    sale("S1", "SINV-0001", 8165, 7100, "Card");
    rows.order_link("S1", "O1", "dine_in", std::nullopt);
    sale("S2", "SINV-0002", 5750, 5000, "Provider");
    rows.order_link("S2", "O2", "delivery", "Talabat");
    back("R1", "S1", "SINV-0001", 8165, 7100, "Card");
    back("R2", "S2", "SINV-0002", 5750, 5000, "Provider");

    auto r = rows.build(ymd("2025-03-08"), ymd("2025-03-08"));
    ASSERT_TRUE(r) << r.error().message;
    if (!c.known) {
      // Neither return finds its sale, so both go to the row with the empty key, -(81.65 + 57.50)
      // = -139.15, and the sales keep their full amounts.
      const std::vector<ProviderSales> apart = {
          {"dine_in", std::nullopt, {"dine_in"}, 1, 0, "81.65"},
          {"Talabat", "Talabat", {"delivery"}, 1, 0, "57.50"},
          {"", std::nullopt, {}, 0, 2, "-139.15"},
      };
      EXPECT_EQ(r->providers, apart);
      continue;
    }
    // Both channels come to 0.00 here, and the expected order of this tie has the capital T before
    // the small d.
    const std::vector<ProviderSales> providers = {
        {"Talabat", "Talabat", {"delivery"}, 1, 1, "0.00"},
        {"dine_in", std::nullopt, {"dine_in"}, 1, 1, "0.00"},
    };
    EXPECT_EQ(r->providers, providers);
    // The provider's refund is in its own payment row and takes its sale's
    // commission back.
    const std::vector<PaymentSales> payments = {
        {"Card", std::nullopt, 2, "0.00", "81.65", false},
        {"Talabat", "Talabat", 2, "0.00", "57.50", false},
    };
    EXPECT_EQ(r->payments, payments);
    ASSERT_EQ(r->provider_sales.size(), 1u);
    const auto& talabat = r->provider_sales[0];
    EXPECT_EQ(talabat.provider, "Talabat");
    EXPECT_EQ(talabat.bills, 1u);
    EXPECT_EQ(talabat.refunds_count, 1u);
    EXPECT_EQ(talabat.amount, "0.00");
    EXPECT_EQ(talabat.net_sales, "0.00");
    // The sale was charged at 10 percent, so zero shows that the return gave back just as much
    // commission.
    EXPECT_EQ(talabat.commission, "0.00");
    // Read through the whole tables the same.
    auto by_table = rows.build(ymd("2025-03-08"), ymd("2025-03-08"), Reads::ByTable);
    auto by_bill = rows.build(ymd("2025-03-08"), ymd("2025-03-08"), Reads::ByBill);
    ASSERT_TRUE(by_table && by_bill);
    EXPECT_EQ(*by_table, *by_bill);
    EXPECT_EQ(by_table->providers, providers);
  }
}

// The wanted values are the key, the label and the order type. A platform gives key and label
// after trimming, and a blank one counts as none. Source qr makes the channel QR but keeps dine_in
// as the type, and a blank order type leaves the key empty.
TEST(SalesReportChannels, KeysFromPlatformOrOrderType) {
  struct Case {
    std::optional<std::string> order_type, platform, source;
    Channel want;
  };
  const Case cases[] = {
      {"dine_in", std::nullopt, "pos", {"dine_in", std::nullopt, "dine_in"}},
      {"takeaway", " ", "pos", {"takeaway", std::nullopt, "takeaway"}},
      {"delivery", " Talabat ", "pos", {"Talabat", "Talabat", "delivery"}},
      {"dine_in", std::nullopt, "qr", {"QR", "QR", "dine_in"}},
      {" ", std::nullopt, "pos", {"", std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(provider_of(c.order_type, c.platform, c.source), c.want);
}

TEST(SalesReportDates, ParseDate) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> date;
    std::string refusal;
  };
  // Absent or blank text is a success without a date, not a refusal. Month 13 has the right shape
  // but is no real date, so it is refused like a wrong layout, and the message quotes the text
  // given.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"  ", std::nullopt, ""},
      {" 2025-03-01 ", "2025-03-01", ""},
      {"01-03-2025", std::nullopt, "01-03-2025: not a date (YYYY-MM-DD)"},
      {"2025-13-01", std::nullopt, "2025-13-01: not a date (YYYY-MM-DD)"},
  };
  for (const auto& c : cases) {
    auto r = parse_date(c.text);
    if (c.refusal.empty()) {
      ASSERT_TRUE(r);
      // Two layers: the outer result tells whether the text was accepted, the inner optional
      // whether it named a date.
      EXPECT_EQ(r->has_value(), c.date.has_value());
      if (*r) {
        EXPECT_EQ(business_day::date_text(**r), *c.date);
      }
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, ErrorCode::Validation);
      EXPECT_EQ(r.error().message, c.refusal);
    }
  }
}

}  // namespace
}  // namespace restaurant_core::sales_report
