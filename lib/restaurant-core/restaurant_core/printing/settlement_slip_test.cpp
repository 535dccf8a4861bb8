/*
 * Checks the slip by rendering it to text lines and looking for whole lines or line prefixes.
 * Shared builders supply a context, a receipt and a booking object, and each test changes only the
 * members it is about. The cases cover a receipt with no bill list, the till's plan, and a server
 * booking that agrees or disagrees with expectations, ending with a comparison against stored
 * pictures.
 */
#include "restaurant_core/printing/settlement_slip.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "pos_core/json/value.hpp"
#include "restaurant_testing/doc_lines.hpp"

namespace restaurant_core::printing {
namespace {

using pos_core::types::PlannedAllocation;
using pos_core::types::ReceiptView;
using restaurant_testing::doc_lines;
using restaurant_testing::expect_doc_pictures;
using restaurant_testing::has_line;

// Matching by prefix lets a test assert that a row is absent whatever value it would have carried.
bool any_starts(const std::vector<std::string>& l, std::string_view s) {
  return std::any_of(l.begin(), l.end(), [&](const std::string& x) { return x.starts_with(s); });
}

SlipContext context() {
  SlipContext c;
  c.company.name = c.company.company_name = "Tavelo Cafe";
  c.company.company_name_ar = "مقهى تافيلو";
  c.company.tax_id = "300000000000003";
  c.company.tax_id_label = "Tax ID";
  c.date = "2025-03-01 14:05";
  c.precision = 2;
  return c;
}

ReceiptView receipt() {
  ReceiptView r;
  r.title_en = "Account payment";
  r.title_ar = "سداد حساب";
  r.amount = "150.00";
  r.mode_of_payment = "Cash";
  r.previous_balance = "100.00";
  r.balance = "0.00";
  return r;
}

// An amount passed as nullopt is left out of the object altogether, while the two lists are
// present even when empty.
pos_core::json::Value server(std::vector<std::string> invoices, std::vector<std::string> skipped,
                             std::optional<std::string> unallocated, std::optional<std::string> allocated) {
  auto v = pos_core::json::Value::object();
  auto list = [](const std::vector<std::string>& keys) {
    auto a = pos_core::json::Value::array();
    for (const auto& k : keys) a.push(pos_core::json::Value(k));
    return a;
  };
  v.set("invoices", list(invoices));
  v.set("skipped", list(skipped));
  if (unallocated) v.set("unallocated", pos_core::json::Value(*unallocated));
  if (allocated) v.set("allocated", pos_core::json::Value(*allocated));
  return v;
}

// Pins the full line order. The advance "20" is raised to "20.00", the blank reference yields no
// row, and the note is trimmed.
TEST(SettlementSlip, PlainReceipt) {
  auto r = receipt();
  r.advance = "20";
  r.reference = "  ";
  r.note = " thanks ";
  const auto d = settlement_slip(r, "Nadia", context());
  EXPECT_TRUE(d.bilingual);
  const auto l = doc_lines(d);
  const std::vector<std::string> want = {"# Tavelo Cafe",
                                         "~ Tax ID: 300000000000003",
                                         "--",
                                         "# Account payment",
                                         "--",
                                         "Customer = Nadia",
                                         "Date = 2025-03-01 14:05",
                                         "Previous balance = 100.00",
                                         "Received = 150.00*",
                                         "Mode = Cash",
                                         "Kept as advance = 20.00",
                                         "--",
                                         "Remaining balance = 0.00*",
                                         "~ thanks"};
  EXPECT_EQ(l, want);
}

TEST(SettlementSlip, PlanCase) {
  auto r = receipt();
  r.advance = "5.00";
  // Rows hold key, allocated and remaining minor units, so B receives 30.00 and still owes 20.00,
  // which marks it part paid. The receipt's advance of 5.00 must not show, since the plan has
  // bills and no advance of its own.
  r.planned = PlannedAllocation{{{"A", 5000, 0}, {"B", 3000, 2000}}, 0, {}};
  const auto l = doc_lines(settlement_slip(r, "Nadia", context()));
  for (const char* s : {"# Bills cleared", "A = 50.00", "B (Part paid) = 30.00"}) EXPECT_TRUE(has_line(l, s)) << s;
  EXPECT_FALSE(any_starts(l, "Kept as advance"));

  // With neither bills nor an advance in the plan, the receipt's 5.00 is printed after all.
  r.planned = PlannedAllocation{{}, 0, {}};
  EXPECT_TRUE(has_line(doc_lines(settlement_slip(r, "Nadia", context())), "Kept as advance = 5.00"));
  // A planned advance takes precedence over the receipt's: 250 minor units print as 2.50, not
  // 5.00.
  r.planned = PlannedAllocation{{{"A", 5000, 0}}, 250, {}};
  EXPECT_TRUE(has_line(doc_lines(settlement_slip(r, "Nadia", context())), "Kept as advance = 2.50"));
}

// No plan is set, so 50 is the expected remainder. A booking of "50" matches "50.00" by value; "0"
// differs, and a refused bill triggers the notice even though the remainder agrees.
TEST(SettlementSlip, ServerCaseOutstanding) {
  struct Case {
    const char* unallocated;
    std::vector<std::string> skipped;
    bool outstanding;
  } cases[] = {
      {"50", {}, false},
      {"0", {}, true},
      {"50", {"SINV-9"}, true},
  };
  for (const auto& c : cases) {
    auto r = receipt();
    r.allocation = server({"SINV-1"}, c.skipped, c.unallocated, "100.00");
    const auto l = doc_lines(settlement_slip(r, "Nadia", context()));
    EXPECT_EQ(has_line(l, "~ Outstanding: see statement"), c.outstanding) << c.unallocated;
    EXPECT_EQ(any_starts(l, "Previous balance"), !c.outstanding);
    EXPECT_EQ(any_starts(l, "Remaining balance"), !c.outstanding);
    // Nothing follows the equals sign because bills taken from the booking carry no amount.
    EXPECT_TRUE(has_line(l, "SINV-1 = "));
    EXPECT_TRUE(has_line(l, "Applied to bills = 100.00"));
    for (const auto& k : c.skipped) EXPECT_TRUE(has_line(l, "Not booked (paid elsewhere) = " + k));
  }
  // Without a previous balance the comparison is skipped, so the remaining balance still prints
  // although a bill was refused. The refused row appears even with no bills cleared.
  auto r = receipt();
  r.previous_balance.reset();
  r.allocation = server({}, {"SINV-9"}, "0", std::nullopt);
  const auto l = doc_lines(settlement_slip(r, "Nadia", context()));
  EXPECT_FALSE(has_line(l, "~ Outstanding: see statement"));
  EXPECT_FALSE(has_line(l, "# Bills cleared"));
  EXPECT_TRUE(has_line(l, "Not booked (paid elsewhere) = SINV-9"));
  EXPECT_TRUE(has_line(l, "Remaining balance = 0.00*"));
}

// The plan's 5000 + 3000 equals the applied 80.00, the remainder is zero and the last bill has
// 2000 left, so SINV-2 is marked.
TEST(SettlementSlip, ServerCasePartPaidOnlyWhenThePlanMatches) {
  SlipContext c = context();
  c.bill_names = {{"local:17", "T1-000017"}};
  auto r = receipt();
  r.amount = "80.00";
  r.planned = PlannedAllocation{{{"local:17", 5000, 0}, {"SINV-2", 3000, 2000}}, 0, {}};
  // The server names the till's bill by its printed name.
  r.allocation = server({"T1-000017", "SINV-2"}, {}, "0", "80.00");
  auto l = doc_lines(settlement_slip(r, "Nadia", c));
  EXPECT_TRUE(has_line(l, "T1-000017 = "));
  EXPECT_TRUE(has_line(l, "SINV-2 (Part paid) = "));

  // Same bills in the other order: the first name comparison fails, so neither bill may be marked.
  r.allocation = server({"SINV-2", "T1-000017"}, {}, "0", "80.00");
  l = doc_lines(settlement_slip(r, "Nadia", c));
  EXPECT_FALSE(any_starts(l, "SINV-2 (Part paid)"));
  EXPECT_FALSE(any_starts(l, "T1-000017 (Part paid)"));

  // A key found in bill_names prints its mapped name, while "local:18" is not in the map and just
  // loses its prefix. An applied amount of zero prints no row.
  auto bare = receipt();
  bare.allocation = server({"local:17", "local:18"}, {}, "0", "0.00");
  l = doc_lines(settlement_slip(bare, "Nadia", c));
  EXPECT_TRUE(has_line(l, "T1-000017 = "));
  EXPECT_TRUE(has_line(l, "18 = "));
  EXPECT_FALSE(any_starts(l, "Applied to bills"));

  // Neither a number where text is expected nor text that does not parse may reach the slip, so
  // both rows are missing.
  auto odd = receipt();
  auto v = server({"SINV-1"}, {}, std::nullopt, std::nullopt);
  v.set("allocated", pos_core::json::Value(std::int64_t{100}));
  v.set("unallocated", pos_core::json::Value("lots"));
  odd.allocation = v;
  l = doc_lines(settlement_slip(odd, "Nadia", c));
  EXPECT_FALSE(any_starts(l, "Applied to bills"));
  EXPECT_FALSE(any_starts(l, "Kept as advance"));
}

// The amounts are consistent: 50.00 + 30.00 is the 80.00 received, and 150.00 less that leaves
// 70.00. "local:17" has no entry in bill_names here, so it is labelled "17".
TEST(SlipGolden, PlanWithPartPaidBill) {
  auto r = receipt();
  r.reference = "RCPT-88";
  r.planned = PlannedAllocation{{{"local:17", 5000, 0}, {"SINV-2", 3000, 2000}}, 0, {}};
  r.amount = "80.00";
  r.previous_balance = "150.00";
  r.balance = "70.00";
  SlipContext c = context();
  c.bill_names = {{"SINV-2", "SINV-2"}};
  expect_doc_pictures("settlement_slip", settlement_slip(r, "نادية السالم", c));
}

}  // namespace
}  // namespace restaurant_core::printing
