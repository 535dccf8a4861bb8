/*
 * Checks how stored payment receipts turn into views: the balance and advance arithmetic, the
 * exact JSON, the order and length of the list, and the answer without a profile. The first test
 * calls `view` on a row held in memory with a loaded profile; the later ones go through the
 * database, by `view_of` for one receipt and `list` for many. A profile has to be cached before
 * any of these succeeds, so the last test leaves that step out. Rows start from the `row` helper,
 * and a test changes just the fields it is about.
 */
#include "pos_core/service/receipt_views.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pos_core/json/record.hpp"
#include "pos_core/service/required_text.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::service::receipts {
namespace {

using repo::account_receipt::ReceiptRow;

// The sample profile: currency SAR, "Mode 0" of type Cash, "Mode 1" Bank.
ReceiptRow row(std::string id, std::string shift, std::string created_at) {
  // Describes a payment of 3.00 (300 at two decimals). The previous balance, ticked bills and plan
  // are left at the row's defaults, so a test that needs them sets them on the result.
  ReceiptRow r;
  r.local_id = std::move(id);
  r.shift_local_id = std::move(shift);
  r.customer_key = "CUST-1";
  r.customer_name = "Ali";
  r.mode_of_payment = "Mode 0";
  r.amount_minor = 300;
  r.currency_precision = 2;
  r.created_at = std::move(created_at);
  return r;
}

// The payment is taken off the previous balance. What is left at or above zero is the balance;
// below zero the balance is zero and the rest becomes an advance, as in 200 - 300 = -100, which
// gives balance 0.00 and advance 1.00. With no previous balance, neither figure is given.
TEST(ReceiptViews, BalanceAdvanceAndLines) {
  tavelo_testing::TestDb db;
  tavelo_testing::cache_profile(db.conn(), db.clock().now());
  const auto profile = require_profile(db.conn());
  ASSERT_TRUE(profile);
  struct Case {
    std::optional<std::int64_t> before;
    std::int64_t amount;
    std::uint32_t precision;
    const char* lines;  // the lines after the customer's, as kind=value
    std::optional<std::string> balance, advance;
  };
  // Paying exactly what is owed is a balance of 0.00, not an advance. The last case takes
  // INT64_MAX from INT64_MIN: the advance is 9223372036854775808 + 9223372036854775807, which does
  // not fit a signed 64-bit number, so it must be worked out without overflow.
  const Case cases[] = {
      {1000, 300, 2, "previous_balance=10.00 received=3.00 balance=7.00", "7.00", std::nullopt},
      {200, 300, 2, "previous_balance=2.00 received=3.00 advance=1.00", "0.00", "1.00"},
      {-100, 300, 2, "previous_balance=-1.00 received=3.00 advance=4.00", "0.00", "4.00"},
      {300, 300, 2, "previous_balance=3.00 received=3.00 balance=0.00", "0.00", std::nullopt},
      {std::nullopt, 300, 2, "received=3.00", std::nullopt, std::nullopt},
      {std::nullopt, 1250, 0, "received=1250", std::nullopt, std::nullopt},
      {INT64_MIN, INT64_MAX, 0, "previous_balance=-9223372036854775808 received=9223372036854775807 "
                                "advance=18446744073709551615", "0", "18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    ReceiptRow r = row("r-1", "s-1", "2026-01-05T07:08:09.000Z");
    r.previous_balance_minor = c.before;
    r.amount_minor = c.amount;
    r.currency_precision = c.precision;
    const types::ReceiptView v = view(*profile, r);
    std::string got;
    // The customer line is left out of the joined text because it is the same in each case; its
    // place at the front is checked on its own below.
    for (const auto& l : v.lines) {
      if (l.kind == types::ReceiptLineKind::Customer) continue;
      if (!got.empty()) got += ' ';
      got += std::string(json::enum_text(l.kind)) + "=" + l.value;
    }
    EXPECT_EQ(v.lines.front().value, "Ali");
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(v.balance, c.balance);
    EXPECT_EQ(v.advance, c.advance);
    EXPECT_EQ(v.previous_balance.has_value(), c.before.has_value());
  }
}

// The stored cash flag is overruled by the type the profile gives the mode at the time of viewing,
// so a changed profile changes how old receipts read.
TEST(ReceiptViews, TheViewsJsonFollowsTheProfileNow) {
  tavelo_testing::TestDb db;
  tavelo_testing::cache_profile(db.conn(), db.clock().now());
  ReceiptRow r = row("r-1", "s-1", "2026-01-05T07:08:09.000Z");
  r.cash = false;  // stored when the mode was not cash; the profile says it is now
  r.previous_balance_minor = 1000;
  ASSERT_TRUE(repo::account_receipt::insert(db.conn(), r, db.clock().now()));
  auto v = view_of(db.conn(), "r-1");
  ASSERT_TRUE(v) << v.error().message;
  // The whole text is compared, so member order and the explicit nulls are part of the contract. A
  // receipt without ticked bills has no "invoices", "planned" or "allocation" member at all.
  EXPECT_EQ(json::to_text(*v),
            R"({"localId":"r-1","shiftLocalId":"s-1","customerKey":"CUST-1","customerName":"Ali",)"
            R"("modeOfPayment":"Mode 0","cash":true,"currency":"SAR","amount":"3.00","previousBalance":"10.00",)"
            R"("balance":"7.00","advance":null,"reference":null,"note":null,"createdAt":"2026-01-05T07:08:09.000Z",)"
            R"("syncState":"queued","syncError":null,"titleEn":"PAYMENT RECEIVED","titleAr":"سند قبض",)"
            R"("lines":[{"kind":"customer","en":"Customer","ar":"العميل","value":"Ali"},)"
            R"({"kind":"previous_balance","en":"Previous balance","ar":"الرصيد السابق","value":"10.00"},)"
            R"({"kind":"received","en":"Received","ar":"المبلغ المستلم","value":"3.00"},)"
            R"({"kind":"balance","en":"Balance","ar":"الرصيد","value":"7.00"}]})");

  // The counterpart with a bank mode and one ticked bill, where the payment of 300 is planned in
  // full against that bill and nothing is left over.
  ReceiptRow ticked = row("r-2", "s-1", "2026-01-05T07:08:09.000Z");
  ticked.mode_of_payment = "Mode 1";
  ticked.invoices = {"SINV-1"};
  ticked.planned = types::PlannedAllocation{{{"SINV-1", 300, 0}}, 0, {}};
  ASSERT_TRUE(repo::account_receipt::insert(db.conn(), ticked, db.clock().now()));
  // The allocation is set by SQL after the insert. It must come out as a JSON array inside the
  // view, not as a quoted string.
  ASSERT_TRUE(db.conn().execute("UPDATE account_receipt SET allocation = '[{\"invoice\":\"SINV-1\"}]' "
                                "WHERE local_id = 'r-2'"));
  v = view_of(db.conn(), "r-2");
  ASSERT_TRUE(v);
  const std::string text = json::to_text(*v);
  EXPECT_NE(text.find(R"("cash":false)"), std::string::npos) << text;
  // Matching the end of the text fixes both the order of the three extra members and their place
  // after everything else.
  EXPECT_TRUE(text.ends_with(R"(,"invoices":["SINV-1"],"planned":{"rows":[{"key":"SINV-1","allocatedMinor":300,)"
                             R"("leftMinor":0}],"advanceMinor":0,"skipped":[]},"allocation":[{"invoice":"SINV-1"}]})"))
      << text;

  EXPECT_EQ(view_of(db.conn(), "r-9").error(), error::not_found("Receipt not found"));
}

// The row r-d belongs to another shift and its time lies between the others, so it shows up in the
// middle of the unfiltered list and drops out when a shift is asked for.
TEST(ReceiptViews, ListedNewestFirstByShift) {
  tavelo_testing::TestDb db;
  tavelo_testing::cache_profile(db.conn(), db.clock().now());
  // r-b and r-c share a time: the later inserted (r-c) comes first.
  for (const auto& r : {row("r-a", "s-1", "2026-01-05T07:00:00.000Z"), row("r-b", "s-1", "2026-01-05T08:00:00.000Z"),
                        row("r-c", "s-1", "2026-01-05T08:00:00.000Z"), row("r-d", "s-2", "2026-01-05T07:30:00.000Z")})
    ASSERT_TRUE(repo::account_receipt::insert(db.conn(), r, db.clock().now()));
  // Joins the listed ids into one text. The check is EXPECT because a gtest ASSERT returns void
  // and cannot be used in a lambda that returns a string.
  const auto ids = [&](std::optional<std::string_view> shift) {
    std::string out;
    auto views = list(db.conn(), shift);
    EXPECT_TRUE(views);
    if (views)
      for (const auto& v : *views) out += (out.empty() ? "" : " ") + v.local_id;
    return out;
  };
  EXPECT_EQ(ids(std::nullopt), "r-c r-b r-d r-a");
  EXPECT_EQ(ids("s-1"), "r-c r-b r-a");
  // A shift without receipts gives an empty list, not an error.
  EXPECT_EQ(ids("s-3"), "");
}

// All 201 rows share one time, so insertion order alone decides. The newest, r-200, comes first,
// and the oldest, r-0, is the one cut off.
TEST(ReceiptViews, ListStopsAtTwoHundred) {
  tavelo_testing::TestDb db;
  tavelo_testing::cache_profile(db.conn(), db.clock().now());
  for (int i = 0; i < 201; ++i)
    ASSERT_TRUE(repo::account_receipt::insert(
        db.conn(), row("r-" + std::to_string(i), "s-1", "2026-01-05T07:00:00.000Z"), db.clock().now()));
  auto views = list(db.conn(), std::nullopt);
  ASSERT_TRUE(views);
  ASSERT_EQ(views->size(), 200u);
  EXPECT_EQ(views->front().local_id, "r-200");
  EXPECT_EQ(views->back().local_id, "r-1");
}

// An error is expected here even though there are no receipts to show: the missing profile is
// reported, not an empty list.
TEST(ReceiptViews, WithoutAProfileNothingIsListed) {
  tavelo_testing::TestDb db;
  EXPECT_EQ(list(db.conn(), std::nullopt).error(), error::not_configured("POS Profile has not been downloaded yet"));
}

}  // namespace
}  // namespace pos_core::service::receipts
