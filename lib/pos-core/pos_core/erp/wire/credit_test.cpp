/*
 * Runs the credit answers through erp::decode, the step that turns a read failure into a server
 * response error. Good input is compared with default records or field by field. Bad input is
 * judged by the error's display text, both its fixed prefix and the reader's own reason inside it.
 * The helpers parsed and dec build the input and the expected amounts.
 */
#include "pos_core/erp/wire/credit.hpp"

#include <gtest/gtest.h>

#include "pos_core/erp/decode.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::wire {
namespace {

// Text that doesn't parse is reported as a test failure and gives a default value, so the test
// runs on without dereferencing an empty result.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The text must be a valid decimal, because the result is dereferenced unchecked.
Decimal dec(std::string_view text) { return *Decimal::from_text(text); }

TEST(CreditAnswers, EmptyObjectsDecodeToDefaults) {
  auto status = erp::decode<CreditStatusRecord>(parsed("{}"));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, CreditStatusRecord{});
  EXPECT_EQ(status->outstanding, Decimal(0));

  auto open = erp::decode<OpenInvoicesAnswer>(parsed("{}"));
  ASSERT_TRUE(open);
  EXPECT_EQ(*open, OpenInvoicesAnswer{});

  auto one = erp::decode<InvoiceOutstandingRecord>(parsed("{}"));
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, InvoiceOutstandingRecord{});
}

// Mixes JSON kinds on purpose: 1 reads as true and the text "30" as 30. "Credit_Limit" differs in
// case from the real key, so its 1 must not replace the 500.
TEST(CreditAnswers, StatusReadsEveryField) {
  auto s = erp::decode<CreditStatusRecord>(parsed(
      R"({"credit_limit":"500","outstanding":120.25,"as_of":"2026-01-05 10:00:00","credit_enabled":1,
          "overdue":"20","oldest_unpaid":"2025-12-01","credit_days":"30","loyalty_points":7,"Credit_Limit":1})"));
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->credit_limit, dec("500"));
  EXPECT_EQ(s->outstanding, dec("120.25"));
  EXPECT_EQ(s->credit_enabled, true);
  EXPECT_EQ(s->overdue, dec("20"));
  EXPECT_EQ(s->oldest_unpaid, "2025-12-01");
  EXPECT_EQ(s->credit_days, 30u);
}

TEST(CreditAnswers, Outcomes) {
  struct Case {
    const char* what;
    const char* json;
    const char* error;  // nullptr: decodes
  };
  // The record has seven fields, so the array of eight values is one too long.
  const Case cases[] = {
      {"case-different key skipped", R"({"CREDIT_LIMIT":"5"})", nullptr},
      {"array of two", R"(["100","40"])", nullptr},
      {"array too long", R"([null,0,null,null,null,null,null,1])", "invalid length 8"},
      {"a text", R"("balance")", "expected struct CreditStatusRecord"},
      {"bad outstanding", R"({"outstanding":"lots"})", "invalid decimal: \"lots\""},
  };
  for (const auto& c : cases) {
    auto r = erp::decode<CreditStatusRecord>(parsed(c.json));
    if (!c.error) {
      EXPECT_TRUE(r) << c.what << ": " << (r ? "" : r.error().display());
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.error().display().rfind("unexpected server response: ", 0), 0u) << c.what;
    EXPECT_NE(r.error().display().find(c.error), std::string::npos) << c.what << ": " << r.error().display();
  }
  // The table shows only that these inputs decode; here the values are checked. "100" goes to
  // credit_limit and "40" to outstanding, the first two fields, and the rest stay none.
  auto two = erp::decode<CreditStatusRecord>(parsed(R"(["100","40"])"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->credit_limit, dec("100"));
  EXPECT_EQ(two->outstanding, dec("40"));
  EXPECT_EQ(two->as_of, std::nullopt);
  EXPECT_EQ(two->credit_days, std::nullopt);
  auto upper = erp::decode<CreditStatusRecord>(parsed(R"({"CREDIT_LIMIT":"5"})"));
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->credit_limit, std::nullopt);
}

TEST(CreditAnswers, OpenInvoicesList) {
  // A null list reads as empty, and the text "1" counts as true for more.
  auto none = erp::decode<OpenInvoicesAnswer>(parsed(R"({"customer":"C","invoices":null,"more":"1"})"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->invoices.empty());
  EXPECT_TRUE(none->more);

  // A lone object isn't taken as a list of one row; it fails the answer.
  auto object = erp::decode<OpenInvoicesAnswer>(parsed(R"({"invoices":{"name":"SINV-1"}})"));
  ASSERT_FALSE(object);

  auto rows = erp::decode<OpenInvoicesAnswer>(parsed(
      R"({"customer":"C","outstanding":"30","invoices":[{"name":"SINV-1","posting_date":"2026-01-01",
          "grand_total":"50","outstanding":"30","pending":true}],"offline":true})"));
  ASSERT_TRUE(rows) << rows.error().display();
  ASSERT_EQ(rows->invoices.size(), 1u);
  EXPECT_EQ(rows->invoices[0].name, "SINV-1");
  EXPECT_TRUE(rows->invoices[0].pending);
  EXPECT_TRUE(rows->offline);
}

TEST(CreditAnswers, OutstandingOfOneBill) {
  auto r = erp::decode<InvoiceOutstandingRecord>(parsed(R"({"name":"SINV-9","grand_total":"12.500","outstanding":0})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "SINV-9");
  // Decimals compare by value, so 12.500 equals 12.5.
  EXPECT_EQ(r->grand_total, dec("12.5"));
  EXPECT_EQ(r->outstanding, Decimal(0));
}

}  // namespace
}  // namespace pos_core::erp::wire
