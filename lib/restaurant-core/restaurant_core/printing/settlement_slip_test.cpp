#include "restaurant_core/printing/settlement_slip.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "restaurant_core/printing/fonts.hpp"
#include "restaurant_testing/paper.hpp"

#include "pos_core/json/value.hpp"

namespace restaurant_core::printing {
namespace {

using pos_core::types::PlannedAllocation;
using pos_core::types::ReceiptView;

const pos_core::text_raster::TextRaster& fonts() {
  static const auto raster = *PrintFonts::load_dir(TAVELO_PRINT_FONTS).raster();
  return raster;
}

// Each document drawn at 576 and 384 dots and compared with its picture.
void expect_pictures(const std::string& name, const doc::Doc& d) {
  for (const auto& [dots, profile] :
       {std::pair{576, pos_core::escpos::preset_80()}, std::pair{384, pos_core::escpos::preset_58()}}) {
    auto job = doc::render_all(profile, {d}, &fonts());
    ASSERT_TRUE(job) << job.error().message;
    restaurant_testing::paper::expect_golden(name + "_" + std::to_string(dots), *job, profile.dots);
  }
}

std::vector<std::string> lines(const doc::Doc& d) {
  std::vector<std::string> out;
  for (const auto& b : d.blocks) {
    if (const auto* t = std::get_if<doc::Title>(&b)) out.push_back("# " + t->text.en);
    if (const auto* r = std::get_if<doc::Row>(&b)) out.push_back(r->label.en + " = " + r->amount + (r->bold ? "*" : ""));
    if (const auto* x = std::get_if<doc::Text>(&b)) out.push_back("~ " + x->text.en);
    if (std::holds_alternative<doc::Rule>(b)) out.push_back("--");
  }
  return out;
}

bool has(const std::vector<std::string>& l, std::string_view s) { return std::find(l.begin(), l.end(), s) != l.end(); }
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

TEST(SettlementSlip, PlainReceipt) {
  auto r = receipt();
  r.advance = "20";
  r.reference = "  ";
  r.note = " thanks ";
  const auto d = settlement_slip(r, "Nadia", context());
  EXPECT_TRUE(d.bilingual);
  const auto l = lines(d);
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
  r.planned = PlannedAllocation{{{"A", 5000, 0}, {"B", 3000, 2000}}, 0, {}};
  const auto l = lines(settlement_slip(r, "Nadia", context()));
  for (const char* s : {"# Bills cleared", "A = 50.00", "B (Part paid) = 30.00"}) EXPECT_TRUE(has(l, s)) << s;
  EXPECT_FALSE(any_starts(l, "Kept as advance"));

  r.planned = PlannedAllocation{{}, 0, {}};
  EXPECT_TRUE(has(lines(settlement_slip(r, "Nadia", context())), "Kept as advance = 5.00"));
  r.planned = PlannedAllocation{{{"A", 5000, 0}}, 250, {}};
  EXPECT_TRUE(has(lines(settlement_slip(r, "Nadia", context())), "Kept as advance = 2.50"));
}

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
    const auto l = lines(settlement_slip(r, "Nadia", context()));
    EXPECT_EQ(has(l, "~ Outstanding: see statement"), c.outstanding) << c.unallocated;
    EXPECT_EQ(any_starts(l, "Previous balance"), !c.outstanding);
    EXPECT_EQ(any_starts(l, "Remaining balance"), !c.outstanding);
    EXPECT_TRUE(has(l, "SINV-1 = "));
    EXPECT_TRUE(has(l, "Applied to bills = 100.00"));
    for (const auto& k : c.skipped) EXPECT_TRUE(has(l, "Not booked (paid elsewhere) = " + k));
  }
  auto r = receipt();
  r.previous_balance.reset();
  r.allocation = server({}, {"SINV-9"}, "0", std::nullopt);
  const auto l = lines(settlement_slip(r, "Nadia", context()));
  EXPECT_FALSE(has(l, "~ Outstanding: see statement"));
  EXPECT_FALSE(has(l, "# Bills cleared"));
  EXPECT_TRUE(has(l, "Not booked (paid elsewhere) = SINV-9"));
  EXPECT_TRUE(has(l, "Remaining balance = 0.00*"));
}

TEST(SettlementSlip, ServerCasePartPaidOnlyWhenThePlanMatches) {
  SlipContext c = context();
  c.bill_names = {{"local:17", "T1-000017"}};
  auto r = receipt();
  r.amount = "80.00";
  r.planned = PlannedAllocation{{{"local:17", 5000, 0}, {"SINV-2", 3000, 2000}}, 0, {}};
  // The server names the till's bill by its printed name.
  r.allocation = server({"T1-000017", "SINV-2"}, {}, "0", "80.00");
  auto l = lines(settlement_slip(r, "Nadia", c));
  EXPECT_TRUE(has(l, "T1-000017 = "));
  EXPECT_TRUE(has(l, "SINV-2 (Part paid) = "));

  r.allocation = server({"SINV-2", "T1-000017"}, {}, "0", "80.00");
  l = lines(settlement_slip(r, "Nadia", c));
  EXPECT_FALSE(any_starts(l, "SINV-2 (Part paid)"));
  EXPECT_FALSE(any_starts(l, "T1-000017 (Part paid)"));

  auto bare = receipt();
  bare.allocation = server({"local:17", "local:18"}, {}, "0", "0.00");
  l = lines(settlement_slip(bare, "Nadia", c));
  EXPECT_TRUE(has(l, "T1-000017 = "));
  EXPECT_TRUE(has(l, "18 = "));
  EXPECT_FALSE(any_starts(l, "Applied to bills"));

  auto odd = receipt();
  auto v = server({"SINV-1"}, {}, std::nullopt, std::nullopt);
  v.set("allocated", pos_core::json::Value(std::int64_t{100}));
  v.set("unallocated", pos_core::json::Value("lots"));
  odd.allocation = v;
  l = lines(settlement_slip(odd, "Nadia", c));
  EXPECT_FALSE(any_starts(l, "Applied to bills"));
  EXPECT_FALSE(any_starts(l, "Kept as advance"));
}

TEST(SlipGolden, PlanWithPartPaidBill) {
  auto r = receipt();
  r.reference = "RCPT-88";
  r.planned = PlannedAllocation{{{"local:17", 5000, 0}, {"SINV-2", 3000, 2000}}, 0, {}};
  r.amount = "80.00";
  r.previous_balance = "150.00";
  r.balance = "70.00";
  SlipContext c = context();
  c.bill_names = {{"SINV-2", "SINV-2"}};
  expect_pictures("settlement_slip", settlement_slip(r, "نادية السالم", c));
}

}  // namespace
}  // namespace restaurant_core::printing
