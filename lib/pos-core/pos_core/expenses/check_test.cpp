/*
 * Exercises the check of an expense against a cached profile and stored categories and suppliers,
 * then the small helpers around it. The fixture caches a profile, loads it back and stores the
 * master records; run() passes JSON text through read_input and check, so a case covers both
 * steps. The cases pin down how tax and net shares round, which refusal comes first and how it is
 * worded. A test that changes the settings calls profile_with before its next run, because the
 * context is built from the profile held at that moment.
 */
#include "pos_core/expenses/check.hpp"

#include <gtest/gtest.h>

#include "pos_core/base/money.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::expenses {
namespace {

using tavelo_testing::parsed;

// One tax row at 15 percent. Amounts are entered with the tax inside, so 100.00 holds 100 * 15 /
// 115 = 13.04 of tax and 86.96 net.
constexpr const char* kBlock =
    R"({"enabled":true,"cash_supplier":"Petty","tax":{"template":"Purchase VAT","rows":[
        {"account_head":"VAT - T","description":"VAT 15%","rate":"15"}]}})";

class ExpenseCheck : public ::testing::Test {
 protected:
  ExpenseCheck() { profile_with(kBlock); }

  // May be called again within a test, since the master upserts replace their own rows. It is a
  // separate void function because the ASSERT macros return from the function they stand in, which
  // a constructor does not allow.
  void profile_with(std::string_view block, std::int64_t precision = 2) {
    tavelo_testing::cache_profile(db_.conn(), db_.clock().now(), precision,
                                  [&](json::Value& raw) { raw.set("expenses", parsed(block)); });
    // The load has to follow the caching above: value() opens the Result and the star opens the
    // optional inside it, so a profile must be there.
    profile_ = *repo::profile::load(db_.conn()).value();
    // GAS is stored as disabled, which gives the tests a category that exists in the store but is
    // refused by default.
    for (const char* record : {R"({"id":"FOOD","name":"FOOD","title":"Food"})",
                               R"({"id":"GAS","name":"GAS","title":"Gas","disabled":1})"})
      ASSERT_TRUE(host_.upsert_master(db_.conn(), "expense_category", parsed(record), db_.clock().now()));
    ASSERT_TRUE(host_.upsert_master(db_.conn(), "expense_supplier",
                                    parsed(R"({"id":"Fresh Foods","name":"Fresh Foods"})"), db_.clock().now()));
  }

  // Points at the fixture's profile_ but takes the settings out of it now. After a later
  // profile_with the two would no longer match, so a new context is needed then.
  CheckContext ctx() const {
    CheckContext c;
    c.profile = &profile_;
    c.settings = host_.settings_of(profile_);
    return c;
  }

  // An input that read_input rejects is reported as a test failure here; cases that expect a
  // refusal must therefore have a valid shape and fail in check.
  Result<Checked> run(std::string_view input_json, const CheckContext& c) {
    auto input = read_input(parsed(input_json));
    EXPECT_TRUE(input) << input.error();
    return check(host_, db_.conn(), c, *input);
  }
  Result<Checked> run(std::string_view input_json) { return run(input_json, ctx()); }

  tavelo_testing::TestDb db_;
  RetailExpenseHost host_;
  repo::profile::Profile profile_;
};

// Amounts are put into the JSON text unescaped. The size test holds back the comma while out is
// still only the opening bracket.
std::string lines_of(const std::vector<std::string>& amounts) {
  std::string out = "[";
  for (const auto& a : amounts) out += (out.size() > 1 ? "," : "") + std::string(R"({"category":"FOOD","amount":")") + a + "\"}";
  return out + "]";
}

TEST_F(ExpenseCheck, TaxIsSplitOutAndSharesAddUpToTheLastMinorUnit) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* tax;  // typed tax, or nullptr
    const char* want_tax;
    const char* want_net;
    std::vector<std::string> want_shares;
  };
  // Three lines of 10.00 hold 3.91 of tax and leave 26.09. Rounding each third alone gives 8.70
  // three times, or 26.10, one unit too much. The expected shares match rounding the running
  // totals 8.70, 17.39 and 26.09 and taking the differences: 8.70, 8.69, 8.70. In the last case
  // 10.500 passes the limit of two decimals because its third is a zero.
  const Case cases[] = {
      {"one line", {"100.00"}, nullptr, "13.04", "86.96", {"86.96"}},
      {"two lines", {"30.00", "70.00"}, nullptr, "13.04", "86.96", {"26.09", "60.87"}},
      {"three equal lines", {"10.00", "10.00", "10.00"}, nullptr, "3.91", "26.09", {"8.70", "8.69", "8.70"}},
      {"typed tax", {"100.00"}, "20", "20", "80", {"80.00"}},
      {"trailing zeros count nothing", {"10.500"}, nullptr, "1.37", "9.13", {"9.13"}},
  };
  for (const auto& c : cases) {
    std::string input = R"({"modeOfPayment":"Mode 0","withVat":true,"lines":)" + lines_of(c.lines);
    // Without a typed tax the key is left out and the rate decides; a typed 20 is taken as it
    // stands and leaves 80 of 100.00.
    if (c.tax) input += std::string(R"(,"tax":")") + c.tax + "\"";
    auto r = run(input + "}");
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    EXPECT_EQ(r->tax, *Decimal::from_text(c.want_tax)) << c.name;
    EXPECT_EQ(r->net, *Decimal::from_text(c.want_net)) << c.name;
    std::vector<std::string> shares;
    for (const auto& l : r->lines) shares.push_back(l.amount);
    EXPECT_EQ(shares, c.want_shares) << c.name;
    ASSERT_EQ(r->taxes.size(), 1u);
    // With a single tax row the whole tax lands on it, written with the currency's two decimals: a
    // tax of 20 becomes "20.00".
    EXPECT_EQ(r->taxes[0].amount, money::fmt(r->tax, 2)) << c.name;
  }
}

// Rates 10 and 5 add up to 15, so 100 again holds 13.04 of tax. The first row gets 13.04 * 10 / 15
// = 8.69 and the second the remaining 4.35. A rate may be text or a number, and comes back as
// text.
TEST_F(ExpenseCheck, TaxRowsShareTheTaxByRate) {
  profile_with(R"({"enabled":true,"tax":{"template":"T","rows":[{"account_head":"A","rate":"10"},
                  {"account_head":"B","rate":5},{"account_head":"C"}]}})");
  auto r = run(R"({"modeOfPayment":"Mode 0","withVat":true,"lines":[{"category":"FOOD","amount":"100"}]})");
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->taxes.size(), 2u);  // a row without a rate is not a row
  EXPECT_EQ(r->taxes[0].amount, "8.69");
  EXPECT_EQ(r->taxes[1].amount, "4.35");
  EXPECT_EQ(r->taxes[1].rate, "5");

  // A rate that is present but unreadable keeps its row, unlike a missing one. With no rate to go
  // by, the tax is zero even though 5 was typed.
  profile_with(R"({"enabled":true,"tax":{"template":"T","rows":[{"account_head":"A","rate":"n/a"}]}})");
  r = run(R"({"modeOfPayment":"Mode 0","withVat":true,"tax":"5","lines":[{"category":"FOOD","amount":"100"}]})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->tax.is_zero());
  EXPECT_EQ(r->taxes[0].amount, "0.00");
}

TEST_F(ExpenseCheck, RefusalsComeInTheirOrderWithTheirTexts) {
  struct Case {
    const char* name;
    const char* input;
    const char* message;
  };
  // Some inputs break two rules to fix which one is told: an unknown mode without lines names the
  // mode. Two lines of 6000000000000 each pass the limit, but their sum of 12000000000000 does
  // not. A tax of 9.00 on 10.01 leaves 1.01, of which the 0.01 line would get about 0.001; that
  // rounds to zero and is refused. 2025-02-30 has the right form but is no calendar day, while
  // 2025-01-300 is stopped by its length.
  const Case cases[] = {
      {"no mode", R"({"modeOfPayment":"  ","lines":[]})", "Choose how the expense was paid"},
      {"unknown mode", R"({"modeOfPayment":"Gold","lines":[]})", "Gold is not a mode of payment of this outlet"},
      {"no lines", R"({"modeOfPayment":"Mode 0","lines":[]})", "Choose what the expense was for"},
      {"blank category", R"({"modeOfPayment":"Mode 0","lines":[{"category":" ","amount":"1"}]})",
       "Choose what the expense was for"},
      {"inactive category", R"({"modeOfPayment":"Mode 0","lines":[{"category":"GAS","amount":"1"}]})",
       "GAS is not an expense category of this outlet"},
      {"too many decimals", R"({"modeOfPayment":"Mode 0","lines":[{"category":"FOOD","amount":"10.005"}]})",
       "Line 1: the amount has more than 2 decimals"},
      {"beyond the bound", R"({"modeOfPayment":"Mode 0","lines":[{"category":"FOOD","amount":"92233720368547758.07"}]})",
       "Line 1: more than the till takes (at most 10000000000000.00)"},
      {"a total beyond the bound",
       R"({"modeOfPayment":"Mode 0","lines":[{"category":"FOOD","amount":"6000000000000"},{"category":"FOOD","amount":"6000000000000"}]})",
       "The expense: more than the till takes (at most 10000000000000.00)"},
      {"negative", R"({"modeOfPayment":"Mode 0","lines":[{"category":"FOOD","amount":"1"},{"category":"FOOD","amount":"-5"}]})",
       "Line 2: the amount must be more than zero"},
      {"comma", R"({"modeOfPayment":"Mode 0","lines":[{"category":"FOOD","amount":"1,5"}]})", "Line 1: not an amount"},
      {"unknown supplier", R"({"modeOfPayment":"Mode 0","supplier":"Nobody","lines":[{"category":"FOOD","amount":"1"}]})",
       "Nobody is not a supplier of this outlet"},
      {"bad date", R"({"modeOfPayment":"Mode 0","billDate":"2025-02-30","lines":[{"category":"FOOD","amount":"1"}]})",
       "The bill date does not read as a date"},
      {"other date form", R"({"modeOfPayment":"Mode 0","billDate":"30/01/2025","lines":[{"category":"FOOD","amount":"1"}]})",
       "The bill date does not read as a date"},
      {"long date", R"({"modeOfPayment":"Mode 0","billDate":"2025-01-300","lines":[{"category":"FOOD","amount":"1"}]})",
       "The bill date is longer than 10 characters"},
      {"tax the whole amount", R"({"modeOfPayment":"Mode 0","withVat":true,"tax":"100","lines":[{"category":"FOOD","amount":"100.00"}]})",
       "The tax must be 0 or more and less than the amount paid"},
      {"tax not a number", R"({"modeOfPayment":"Mode 0","withVat":true,"tax":"abc","lines":[{"category":"FOOD","amount":"100"}]})",
       "The tax: not an amount"},
      {"tax decimals", R"({"modeOfPayment":"Mode 0","withVat":true,"tax":"1.005","lines":[{"category":"FOOD","amount":"100"}]})",
       "The tax has more than 2 decimals"},
      {"nothing left to book", R"({"modeOfPayment":"Mode 0","withVat":true,"tax":"9.00","lines":[{"category":"FOOD","amount":"0.01"},{"category":"FOOD","amount":"10.00"}]})",
       "Line 1: the amount is too small to book after the tax"},
      {"tab in notes", R"({"modeOfPayment":"Mode 0","notes":"a\tb","lines":[{"category":"FOOD","amount":"1"}]})",
       "The notes contains characters that cannot be kept"},
      {"carriage return", R"({"modeOfPayment":"Mode 0","payeeName":"a\rb","lines":[{"category":"FOOD","amount":"1"}]})",
       "The payee contains characters that cannot be kept"},
      {"photo not Base64", R"({"modeOfPayment":"Mode 0","photo":"abc","lines":[{"category":"FOOD","amount":"1"}]})",
       "The bill photo does not read as a picture"},
  };
  for (const auto& c : cases) {
    auto r = run(c.input);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), error::validation(c.message)) << c.name;
  }
}

TEST_F(ExpenseCheck, KeptCategoriesExcludedModesAndTheSwitch) {
  auto c = ctx();
  // Naming the disabled GAS among the kept categories lets it through, where the refusal cases
  // turn it down.
  c.kept_categories = {"GAS"};
  EXPECT_TRUE(run(R"({"modeOfPayment":"Mode 0","lines":[{"category":"GAS","amount":"1"}]})", c));
  c.excluded_mode = "Mode 1";
  // The mode is trimmed before it is compared and quoted, and it is refused before the missing
  // lines are noticed.
  EXPECT_EQ(run(R"({"modeOfPayment":" Mode 1 ","lines":[]})", c).error(),
            error::validation("Mode 1 is not a mode of payment of this outlet"));
  auto r = run(R"({"modeOfPayment":"Mode 0","notes":" one\ntwo ","lines":[{"category":"FOOD","amount":"1"}]})");
  ASSERT_TRUE(r);
  // Blanks at both ends go, but the line break inside stays; among control characters a tab is
  // refused.
  EXPECT_EQ(r->notes, "one\ntwo");
  EXPECT_EQ(r->lines[0].paid, "1.00");

  profile_with(R"({"enabled":false})");
  // The switch is looked at first: the input has no lines, yet the answer is NotConfigured and not
  // a validation error.
  EXPECT_EQ(run(R"({"modeOfPayment":"","lines":[]})").error().kind, ErrorKind::NotConfigured);
  profile_with(R"({"enabled":true})");
  // Settings without a tax section refuse withVat instead of booking a tax of zero.
  EXPECT_EQ(run(R"({"modeOfPayment":"Mode 0","withVat":true,"lines":[{"category":"FOOD","amount":"1"}]})").error(),
            error::validation("This outlet has no purchase tax: record the expense without VAT"));
}

TEST(ExpenseAllocate, SharesAlwaysAddUp) {
  const auto D = [](const char* t) { return *Decimal::from_text(t); };
  EXPECT_TRUE(allocate(D("5"), {}, 2).empty());
  // Weights that are zero or negative give no proportion to split by, so the last entry takes the
  // whole amount and the sum still holds.
  EXPECT_EQ(allocate(D("5.00"), {D("0"), D("-1")}, 2), (std::vector<Decimal>{D("0"), D("5.00")}));
  // The running totals 0.333, 0.667 and 1.00 round to 0.33, 0.67 and 1.00, which puts the extra
  // unit in the middle.
  EXPECT_EQ(allocate(D("1.00"), {D("1"), D("1"), D("1")}, 2), (std::vector<Decimal>{D("0.33"), D("0.34"), D("0.33")}));
  // With no decimals the first share, 1.5 * 1 / 6 = 0.25, rounds to 0. The last share is what is
  // left, 1.5, and is not rounded itself; rounding it would break the sum.
  EXPECT_EQ(allocate(D("1.5"), {D("1"), D("5")}, 0), (std::vector<Decimal>{D("0"), D("1.5")}));
}

TEST(ExpenseInputReader, ChecksOnlyTheShape) {
  struct Case {
    const char* input;
    bool ok;
  };
  // Amounts must be text, so the number 12.5 is refused. Null is accepted for an optional text
  // such as supplier but not for withVat, which may only be left out. Unknown keys such as
  // currency are ignored.
  const Case cases[] = {
      {R"({"modeOfPayment":"Cash","lines":[]})", true},
      {R"({"modeOfPayment":"Cash","lines":[],"withVat":null})", false},
      {R"({"modeOfPayment":"Cash","lines":[{"category":"C","amount":12.5}]})", false},
      {R"({"modeOfPayment":"Cash","lines":[{"category":"C","amount":"12.5"}],"currency":1})", true},
      {R"({"lines":[]})", false},
      {R"({"modeOfPayment":"Cash","lines":"x"})", false},
      {R"({"modeOfPayment":"Cash","lines":[],"supplier":null,"payeeName":""})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(read_input(parsed(c.input)).has_value(), c.ok) << c.input;
  auto in = read_input(parsed(R"({"modeOfPayment":"Cash","lines":[],"supplier":null,"payeeName":""})"));
  EXPECT_FALSE(in->supplier);
  EXPECT_EQ(in->payee_name, "");
  EXPECT_FALSE(in->with_vat);
}

TEST(ExpenseReason, WordsJoinedAndCountedInCharacters) {
  EXPECT_EQ(reason("  ab   cd  "), "ab cd");
  EXPECT_EQ(reason("ab").error(), error::validation(std::string(kReasonRule)));
  std::string arabic;
  // This letter takes two bytes in UTF-8, so 140 of them are 280 bytes. Passing here and failing
  // with one more shows that the limit counts characters, not bytes.
  for (int i = 0; i < 140; ++i) arabic += "\u0645";
  EXPECT_EQ(reason(arabic), arabic);
  EXPECT_FALSE(reason(arabic + "\u0645"));
  // A blank approver is reported as ApprovalRequired, a kind a caller can tell apart from a
  // validation error.
  EXPECT_EQ(approver_ok("  ").error().kind, ErrorKind::ApprovalRequired);
  EXPECT_TRUE(approver_ok("mgr"));
}

}  // namespace
}  // namespace pos_core::expenses
