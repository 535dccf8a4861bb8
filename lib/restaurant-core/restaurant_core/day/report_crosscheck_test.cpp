// The day report of a shift and the sales report of its business date read
// the same stored rows: over 300 seeded random days of sales and returns
// both must give the totals the test sums itself from the rows it wrote.
#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "restaurant_core/day/business_day.hpp"
#include "restaurant_core/day/day_report.hpp"
#include "restaurant_core/day/sales_report.hpp"
#include "restaurant_testing/day_sales.hpp"
#include "restaurant_testing/sales_rows.hpp"

namespace restaurant_core {
namespace {

namespace rt = restaurant_testing;
using pos_core::Decimal;

// What one business date must show, in minor units at two decimals. Returns are held as negative
// amounts, so `sales + returns` is the net total.
struct Expected {
  std::uint32_t bills = 0, refunds = 0;
  std::int64_t sales = 0, returns = 0, net = 0, discounts = 0, gross = 0;
};

// All days are written before any is checked, so each report has to pick its own date or shift out
// of a store that also holds the neighbouring days.
TEST(ReportCrossCheck, DayReportAndSalesReportAgreeWithTheRows) {
  rt::SalesRows rows(R"({"business_day_start":"06:00"})");
  constexpr int kDays = 300;
  const auto first = date::sys_days(date::year{2024} / 1 / 1);
  std::vector<Expected> expected(kDays);
  std::vector<std::string> dates(kDays);
  for (int d = 0; d < kDays; ++d) {
    // Each day has its own seed (day 17 uses 1017), so its rows do not depend on how many numbers
    // the days before it drew.
    std::mt19937 rng(static_cast<unsigned>(1000 + d));
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto day = date::year_month_day(first + date::days(d));
    dates[d] = business_day::date_text(day);
    const auto next = date::year_month_day(first + date::days(d + 1));
    // 06:00 to 05:59 in Riyadh (UTC+03:00).
    const std::string opened = dates[d] + "T03:00:00Z";
    const std::string closed = business_day::date_text(next) + "T02:59:00Z";
    const std::string shift = fmt::format("S{}", d);
    rt::add_shift(rows.conn(), shift, opened, closed);
    const int bills = pick(0, 6);
    auto& e = expected[d];
    for (int b = 0; b < bills; ++b) {
      rt::StoredSale s;
      s.local_id = fmt::format("I{}-{}", d, b);
      s.shift_local_id = shift;
      s.is_return = pick(0, 9) == 0;
      // At most 1079 minutes after 06:00 is 23:59, so the posting date is also the business date
      // and no sale falls after midnight.
      const int minute = pick(0, 1079);
      s.posting_date = dates[d];
      s.posting_time = fmt::format("{:02}:{:02}:00", 6 + minute / 60, minute % 60);
      const std::int64_t sign = s.is_return ? -1 : 1;
      std::int64_t net = 0, discounts = 0, gross = 0;
      // Some sales have a bill discount of a tenth, spread on their lines.
      const bool bill_discounted = !s.is_return && pick(0, 3) == 0;
      for (int l = 0, n = pick(1, 4); l < n; ++l) {
        const int qty = pick(1, 3);
        // A multiple of 50 keeps the line discount exact in whole minor units: 50 becomes 45, 150
        // becomes 135.
        const std::int64_t list_rate = pick(1, 40) * 50;
        const bool discounted = pick(0, 2) == 0;
        const std::int64_t rate = discounted ? list_rate * 9 / 10 : list_rate;
        const std::int64_t before_bill = sign * rate * qty;
        // Integer division may drop a fraction (45 gives a share of 4), so the bill discount is
        // built below as the sum of the shares, not as a tenth of the bill.
        const std::int64_t share = bill_discounted ? before_bill / 10 : 0;
        const std::int64_t amount = before_bill - share;
        s.lines.push_back({fmt::format("ITEM-{}", pick(0, 20)), std::to_string(sign * qty), list_rate, rate, amount,
                           discounted ? "10" : "0", std::nullopt, share});
        s.bill_discount_minor += share;
        net += amount;
        // List rate 1000, quantity 2, discounted to 900, with a bill discount: 1800 before the
        // bill, share 180, amount 1620. The line discount is 200 and gross 2000, so gross less
        // both discounts (380) is again 1620. A return adds no discount and its gross is its
        // amount.
        if (!s.is_return && discounted) discounts += list_rate * qty - rate * qty;
        gross += s.is_return ? amount : (discounted ? list_rate * qty : before_bill);
      }
      discounts += s.bill_discount_minor;
      s.net_minor = net;
      s.taxes_minor = net * 15 / 100;
      s.rounded_total_minor = net + s.taxes_minor;
      s.payments = {{pick(0, 1) ? "Cash" : "Card", s.rounded_total_minor}};
      if (pick(0, 4) == 0) s.sync_state = "refused";  // counted nowhere
      rt::add_sale(rows.conn(), s);
      // The refused sale is stored but left out of the expected sums, so a report that counted it
      // would fail below.
      if (s.sync_state == "refused") continue;
      e.net += net;
      e.discounts += discounts;
      e.gross += gross;
      if (s.is_return) {
        ++e.refunds;
        e.returns += s.rounded_total_minor;
      } else {
        ++e.bills;
        e.sales += s.rounded_total_minor;
      }
    }
  }

  auto money = [](std::int64_t minor) { return pos_core::money::fmt(Decimal::from_minor(minor, 2), 2); };
  for (int d = 0; d < kDays; ++d) {
    SCOPED_TRACE(dates[d]);
    const auto& e = expected[d];
    const auto date = *business_day::read_date(dates[d]);
    auto sales = rows.build(date, date);
    ASSERT_TRUE(sales) << sales.error().message;
    const auto next = date::year_month_day(date::sys_days(date) + date::days(1));
    // The shift must carry the same opening and closing stamps as the one stored for this day in
    // the first loop.
    const auto shift = rt::shift_view(fmt::format("S{}", d), dates[d] + "T03:00:00Z",
                                      business_day::date_text(next) + "T02:59:00Z");
    auto day = day_report::build(rows.conn(), "Counter 1", "T1", rows.profile(), rows.clock(), shift);
    ASSERT_TRUE(day) << day.error().message;

    const auto& t = sales->total;
    EXPECT_EQ(t.bills, e.bills);
    EXPECT_EQ(t.refunds_count, e.refunds);
    EXPECT_EQ(t.sales_total, money(e.sales));
    EXPECT_EQ(t.refunds_total, money(e.returns));
    EXPECT_EQ(t.net_total, money(e.sales + e.returns));
    EXPECT_EQ(t.net_sales, money(e.net));
    EXPECT_EQ(t.discounts, money(e.discounts));
    EXPECT_EQ(t.gross, money(e.gross));

    // The day report is compared with the sales report's texts, which were checked against the
    // expected sums just above, so all three must agree.
    EXPECT_EQ(day->bills, t.bills);
    EXPECT_EQ(day->refunds_count, t.refunds_count);
    EXPECT_EQ(day->sales_total, t.sales_total);
    EXPECT_EQ(day->refunds_total, t.refunds_total);
    EXPECT_EQ(day->net_total, t.net_total);
    EXPECT_EQ(day->net_sales, t.net_sales);
    EXPECT_EQ(day->discounts, t.discounts);
    EXPECT_EQ(day->gross, t.gross);
  }
}

}  // namespace
}  // namespace restaurant_core
