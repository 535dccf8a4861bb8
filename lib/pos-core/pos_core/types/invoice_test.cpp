/*
 * Pins the JSON form of invoices, quoted lines, tax lists, list filters and customer receipts:
 * which members may be missing, what is written for absent values, and the exact wording of each
 * refusal. Most tests start from one valid text, built by `view_text` around `kLine`, then swap or
 * append a fragment and compare the error. Others build records in code and look for exact
 * fragments of the written text, so member order counts as well as content. The tests share only
 * these constant inputs and can run in any order.
 */
#include "pos_core/types/invoice.hpp"

#include <gtest/gtest.h>

#include "pos_core/types/receipt.hpp"

namespace pos_core::types {
namespace {

// A valid line without its nullable members: "itemNameAr", "taxCode", "error", "warning" and the
// batch's "expiryDate". The amounts agree at 15% tax included: 2.00 / 1.15 gives 1.74 net, leaving
// 0.26 tax. Tests replace pieces of this text by exact match, so changing its spacing or values
// makes `find` miss and `replace` throw.
const char* kLine =
    R"({"lineNo":1,"itemCode":"A","itemName":"Tea","qty":"2","uom":"Nos","priceListRate":"1.00",)"
    R"("discountPercentage":"0","rate":"1.00","amount":"2.00","taxRate":"15","netAmount":"1.74",)"
    R"("taxAmount":"0.26","conversionFactor":"1","stockUnits":"2","billDiscount":"0.00",)"
    R"("promotions":[{"rule":"R1","title":"Happy hour","kind":"free_item","description":"1+1"}],)"
    R"("isFreeItem":false,"batches":[{"batchNo":"B1","qty":"2","nearExpiry":true}]})";

// Builds a whole view with `kLine` as its single line. `extra_members` goes in just before the
// closing brace, so it must be empty or begin with a comma; a key already present above becomes a
// duplicate. "taxRows", "fawtara", "serverTotals" and "onAccount" are left out on purpose, to
// exercise their defaults.
std::string view_text(const std::string& extra_members) {
  return std::string(R"({"localId":"inv1","offlineNumber":"T1-0001","isReturn":false,)"
                     R"("customerName":"Walk-in","postingDate":"2026-12-21","postingTime":"10:00:00",)"
                     R"("grandTotal":"2.00","currency":"OMR","syncState":"queued",)"
                     R"("cashier":"c@x","lines":[)") +
         kLine +
         R"(],"totals":{"totalQty":"2","netTotal":"1.74","totalTaxes":"0.26","grandTotal":"2.00",)"
         R"("roundingAdjustment":"0.00","roundedTotal":"2.00","taxBreakdown":[],"subtotal":"2.00",)"
         R"("billDiscount":"0.00","lineDiscount":"0.00","promotionDiscount":"0.00"},)"
         R"("payments":[{"modeOfPayment":"Cash","amount":"2.00","tendered":"5.00"}],)"
         R"("changeAmount":"3.00","createdAt":"2026-12-21T10:00:00.000Z")" +
         extra_members + "}";
}

TEST(InvoiceViewJson, ReadsDefaultsAndWritesAll26Members) {
  // The unknown member holds a nested object and array, so this also shows that a reader skips a
  // whole unknown value and not just a plain text.
  auto v = json::read_text<InvoiceView>(view_text(R"(,"newerMember":{"x":[1]})"));
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->on_account, "");
  EXPECT_TRUE(v->totals.tax_rows.empty());
  EXPECT_FALSE(v->fawtara);
  EXPECT_FALSE(v->server_totals);
  EXPECT_EQ(v->summary.local_id, "inv1");
  EXPECT_EQ(v->lines[0].promotions[0].kind, PromotionKind::FreeItem);
  EXPECT_FALSE(v->lines[0].batches[0].expiry_date);
  json::Value written = json::to_value(*v);
  ASSERT_EQ(written.as_object().size(), 26u);
  EXPECT_EQ(written.as_object().front().key, "shiftLocalId");
  // Index 13 is the first key after the summary's 13 (0 to 12), which fixes where the two groups
  // meet.
  EXPECT_EQ(written.as_object()[13].key, "fawtara");
  EXPECT_TRUE(written.find("fawtara")->is_null());
  EXPECT_TRUE(written.find("serverTotals")->is_null());
  // The first text lacked the absent members and this one has them as null, so equality shows that
  // both forms read to the same view.
  auto back = json::read_text<InvoiceView>(json::to_text(*v));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *v);
  // Sorting runs across both groups: "cashier" belongs to the view's own members yet comes ahead
  // of every summary key.
  auto sorted = json::to_sorted_value(*v);
  EXPECT_EQ(sorted.as_object().front().key, "cashier");
}

TEST(InvoiceViewJson, EmptyFawtaraKeepsThreeNullMembers) {
  auto v = json::read_text<InvoiceView>(view_text(R"(,"fawtara":{})"));
  ASSERT_TRUE(v) << v.error();
  ASSERT_TRUE(v->fawtara);
  // An engaged but empty block must come back as an object of nulls; writing plain null would lose
  // the difference between the two states.
  std::string text = json::to_text(*v);
  EXPECT_NE(text.find(R"("fawtara":{"status":null,"documentId":null,"checkedAt":null})"), std::string::npos);
}

TEST(InvoiceViewJson, Refusals) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Several inputs have more than one thing wrong, so the message also fixes the order of
  // checking. The second lacks every summary member too, but the nested totals fail first. The
  // last two repeat a key from each group, the view's own and the summary's.
  const Case cases[] = {
      {R"({"payments":[]})", "missing field `cashier`"},
      {R"({"cashier":"c","lines":[],"totals":{"totalQty":"0"},"payments":[],"changeAmount":"0","createdAt":"x"})",
       "missing field `netTotal`"},
      {"[]", "invalid type: sequence, expected struct InvoiceView"},
      {view_text(R"(,"changeAmount":"1")"), "duplicate field `changeAmount`"},
      {view_text(R"(,"localId":"again")"), "duplicate field `localId`"},
  };
  for (const auto& c : cases) {
    auto v = json::read_text<InvoiceView>(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error(), c.message);
  }
  std::string no_sync = view_text("");
  // The count is the exact length of the fragment, trailing comma included (21 characters), so
  // what is left is still valid JSON and only the missing member can be at fault.
  no_sync.replace(no_sync.find(R"("syncState":"queued",)"), 21, "");
  EXPECT_EQ(json::read_text<InvoiceView>(no_sync).error(), "missing field `syncState`");
  std::string numeric = view_text("");
  numeric.replace(numeric.find(R"("changeAmount":"3.00")"), 21, R"("changeAmount":3.00)");
  EXPECT_EQ(json::read_text<InvoiceView>(numeric).error(),
            "invalid type: floating point `3.0`, expected a string");
  // 0 is not taken as false; flags must be JSON booleans.
  std::string numeric_flag = view_text("");
  numeric_flag.replace(numeric_flag.find(R"("isReturn":false)"), 16, R"("isReturn":0)");
  EXPECT_EQ(json::read_text<InvoiceView>(numeric_flag).error(),
            "invalid type: integer `0`, expected a boolean");
}

TEST(QuotedLineJson, ArraysNeedEveryValue) {
  auto line = json::read_text<QuotedLine>(kLine);
  ASSERT_TRUE(line) << line.error();
  std::string text = json::to_text(*line);
  EXPECT_NE(text.find(R"("itemNameAr":null,"taxCode":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("error":null,"warning":null)"), std::string::npos);
  // Array values are taken by position in the record's field order, so "2301", the second, lands
  // in `account_head`.
  EXPECT_EQ(json::read_text<TaxRowTotal>(R"(["VAT","2301","15","10.00","1.50"])")->account_head, "2301");
  EXPECT_EQ(json::read_text<TaxRowTotal>(R"(["VAT","2301","15","10.00"])").error(),
            "invalid length 4, expected struct TaxRowTotal with 5 elements");
  // The null stands in for the optional expiry date and still counts as a value; what is missing
  // is the fourth, "nearExpiry".
  EXPECT_EQ(json::read_text<BatchAllocation>(R"(["B",null,"1"])").error(),
            "invalid length 3, expected struct BatchAllocation with 4 elements");
  EXPECT_EQ(json::read_text<AppliedPromotion>(R"({"rule":"r","title":"t","kind":"Price","description":""})").error(),
            "unknown variant `Price`, expected `price` or `free_item`");
  struct Case {
    std::string from, to, message;
  };
  // A negative integer is an "invalid value", being the right type but out of range, while a text
  // or a fraction is an "invalid type". "qty" occurs twice in `kLine`; `find` hits the first, the
  // line's own and not the batch's.
  const Case cases[] = {
      {R"("lineNo":1)", R"("lineNo":"1")", R"(invalid type: string "1", expected u32)"},
      {R"("lineNo":1)", R"("lineNo":-1)", "invalid value: integer `-1`, expected u32"},
      {R"("lineNo":1)", R"("lineNo":1.5)", "invalid type: floating point `1.5`, expected u32"},
      {R"("qty":"2")", R"("qty":2)", "invalid type: integer `2`, expected a string"},
      {R"(,"isFreeItem":false)", "", "missing field `isFreeItem`"},
  };
  for (const auto& c : cases) {
    std::string t = kLine;
    t.replace(t.find(c.from), c.from.size(), c.to);
    EXPECT_EQ(json::read_text<QuotedLine>(t).error(), c.message) << t;
  }
  // 4294967295 is the largest 32-bit unsigned value and must still be read.
  std::string big = kLine;
  big.replace(big.find(R"("lineNo":1)"), 10, R"("lineNo":4294967295)");
  EXPECT_TRUE(json::read_text<QuotedLine>(big));
}

TEST(TaxListsAsText, StoredCompactAndReadBack) {
  using Rows = std::vector<TaxBreakdownRow>;
  EXPECT_EQ(json::to_string(json::Codec<Rows>::write({})), "[]");
  // The row is filled by position and all four members are strings, so swapping members in the
  // struct would still compile and only show up in the text below.
  Rows rows{{"VAT 15%", "15", "8.70", "1.30"}};
  std::string text = json::to_string(json::Codec<Rows>::write(rows));
  EXPECT_EQ(text, R"([{"label":"VAT 15%","rate":"15","taxable":"8.70","tax":"1.30"}])");
  EXPECT_EQ(*json::read_text_as<Rows>(" [ {\"label\":\"VAT 15%\",\"rate\":\"15\",\"taxable\":\"8.70\",\"tax\":\"1.30\"} ] "), rows);
  // Blanks around the list are accepted above, but anything else after its end, even a second
  // valid list, refuses the whole text.
  EXPECT_FALSE(json::read_text_as<Rows>("[],"));
  EXPECT_FALSE(json::read_text_as<Rows>("[] []"));
}

TEST(PromotionLists, EqualityIsPositional) {
  AppliedPromotion a{"A", "A", PromotionKind::Price, "10% off"};
  AppliedPromotion b{"B", "B", PromotionKind::FreeItem, "1+1"};
  using L = std::vector<AppliedPromotion>;
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas inside would split the macro's arguments.
  EXPECT_NE((L{a, b}), (L{b, a}));
  EXPECT_NE((L{a}), (L{a, b}));
  EXPECT_EQ(L{}, L{});
  AppliedPromotion a2 = a;
  a2.description = "11% off";
  EXPECT_NE(a, a2);
}

TEST(InvoiceFilterJson, Reading) {
  auto f = json::read_text<InvoiceFilter>(R"({"kind":"sales","limit":50,"scope":null})");
  ASSERT_TRUE(f) << f.error();
  EXPECT_FALSE(f->scope);
  EXPECT_FALSE(f->query);
  EXPECT_FALSE(f->sync_state);
  struct Case {
    const char* text;
    const char* message;
  };
  // The limit cases sit just outside both ends of the unsigned 32-bit range: -1 below, 4294967296
  // above.
  const Case cases[] = {
      {R"({"limit":50})", "missing field `kind`"},
      {R"({"kind":"all"})", "missing field `limit`"},
      {R"({"kind":"Sales","limit":1})", "unknown variant `Sales`, expected one of `all`, `sales`, `returns`"},
      {R"({"kind":"all","limit":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"all","limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"all","limit":1,"scope":"outlet"})", "unknown variant `outlet`, expected `till` or `branch`"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::read_text<InvoiceFilter>(c.text).error(), c.message);
}

TEST(ReceiptRecords, InputDefaultsAndRefusals) {
  auto in = json::read_text<ReceiptInput>(R"({"customerKey":"C1","modeOfPayment":"Cash","amount":"5.000"})");
  ASSERT_TRUE(in) << in.error();
  EXPECT_FALSE(in->reference);
  EXPECT_TRUE(in->invoices.empty());
  EXPECT_FALSE(in->advance_confirmed);
  struct Case {
    const char* text;
    const char* message;
  };
  // "invoices" may be left out, as above, but an explicit null is refused: only a list is accepted
  // when the member is present.
  const Case cases[] = {
      {R"({"customerKey":"C1","modeOfPayment":"Cash"})", "missing field `amount`"},
      {R"({"customerKey":"C1","modeOfPayment":"Cash","amount":5})", "invalid type: integer `5`, expected a string"},
      {R"({"customerKey":"C1","modeOfPayment":"Cash","amount":"5","advanceConfirmed":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"customerKey":"C1","modeOfPayment":"Cash","amount":"5","invoices":null})",
       "invalid type: null, expected a sequence"},
      {R"(["C1","Cash"])", "invalid length 2, expected struct ReceiptInput with 8 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::read_text<ReceiptInput>(c.text).error(), c.message);
  // Three values are enough because the first three are the required ones and the other five take
  // defaults. The quote records differ: they need their full length.
  EXPECT_TRUE(json::read_text<ReceiptInput>(R"(["C1","Cash","5"])"));
}

TEST(ReceiptRecords, ViewLeavesOutEmptyParts) {
  ReceiptView v;
  v.local_id = "r1";
  v.shift_local_id = "s1";
  v.customer_key = "C1";
  v.customer_name = "Ali";
  v.mode_of_payment = "Cash";
  v.cash = true;
  v.currency = "OMR";
  v.amount = "5.000";
  v.created_at = "2026-12-21T10:00:00.000Z";
  v.sync_state = "queued";
  v.title_en = "Payment received";
  v.title_ar = "\xD8\xB3\xD9\x86\xD8\xAF";
  v.lines = {{ReceiptLineKind::PreviousBalance, "Previous balance", "x", "20.000"}};
  std::string text = json::to_text(v);
  EXPECT_NE(text.find(R"("previousBalance":null,"balance":null,"advance":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("kind":"previous_balance")"), std::string::npos);
  // These searches cover the whole text, so no sample value set above may contain one of the three
  // words. The members are left out entirely, unlike the balances, which are written as null.
  EXPECT_EQ(text.find("invoices"), std::string::npos);
  EXPECT_EQ(text.find("planned"), std::string::npos);
  EXPECT_EQ(text.find("allocation"), std::string::npos);
  v.invoices = {"SINV-1"};
  // Amounts here are integers in minor units. At three decimals 5000 is the 5.000 received and
  // 15000 the 15.000 left, together the previous balance of 20.000.
  v.planned = PlannedAllocation{{{"SINV-1", 5000, 15000}}, 0, {"SINV-9"}};
  v.allocation = *json::parse(R"({"SINV-1":"5.000"})");
  text = json::to_text(v);
  // The final brace closes the receipt itself, so this also fixes the three parts as its last
  // members, in this order.
  EXPECT_NE(text.find(R"("invoices":["SINV-1"],"planned":{"rows":[{"key":"SINV-1","allocatedMinor":5000,"leftMinor":15000}],"advanceMinor":0,"skipped":["SINV-9"]},"allocation":{"SINV-1":"5.000"}})"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace pos_core::types
