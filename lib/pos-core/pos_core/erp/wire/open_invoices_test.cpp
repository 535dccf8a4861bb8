/*
 * Reads open invoice rows and whole answers from JSON, writes them back through ser::sorted and
 * compares the exact text. The exact comparison pins key order, the text form of decimals and
 * which keys are left out. The last test covers which bad values fail an answer and with what
 * message.
 */
#include "pos_core/erp/wire/open_invoices.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pos_core/erp/decode.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

// Absent optional texts are written as null, while a false `pending` leaves its key out
// altogether.
TEST(WireOpenInvoices, EmptyRowReadsAndWritesWithoutPending) {
  auto row = de::record<OpenInvoiceRow>(parsed("{}"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->posting_date, "");
  EXPECT_EQ(row->grand_total, Decimal(0));
  EXPECT_FALSE(row->pending);
  EXPECT_EQ(json::to_string(ser::sorted(*row)),
            R"({"grand_total":"0","local_id":null,"name":null,"offline_number":null,)"
            R"("outlet":null,"outstanding":"0","posting_date":""})");
}

// Flags arrive here as "1" and "yes", and amounts as numbers or text; both forms must read.
TEST(WireOpenInvoices, AnswerReadsLenientlyAndRoundTrips) {
  auto answer = decode<OpenInvoicesAnswer>(parsed(R"({"customer":"CUST-1","outstanding":"150.50",
      "advance":0,"as_of":"2026-01-02","more":"1",
      "invoices":[{"name":"SINV-1","posting_date":"2026-01-01","grand_total":100,"outstanding":"50.50",
                   "pending":"yes"},
                  {"local_id":"L-9","offline_number":"T1-9","outlet":"Riyadh","grand_total":"100.00"}]})"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->customer, "CUST-1");
  EXPECT_EQ(answer->outstanding.to_string(), "150.50");
  EXPECT_TRUE(answer->more);
  EXPECT_FALSE(answer->offline);
  ASSERT_EQ(answer->invoices.size(), 2u);
  EXPECT_TRUE(answer->invoices[0].pending);
  EXPECT_EQ(answer->invoices[1].outlet, "Riyadh");

  // Decimals keep the digits they came with: the number 100 is written as "100", the text "100.00"
  // stays "100.00".
  json::Value written = ser::sorted(*answer);
  EXPECT_EQ(json::to_string(written),
            R"({"advance":"0","as_of":"2026-01-02","customer":"CUST-1","invoices":[)"
            R"({"grand_total":"100","local_id":null,"name":"SINV-1","offline_number":null,"outlet":null,)"
            R"("outstanding":"50.50","pending":true,"posting_date":"2026-01-01"},)"
            R"({"grand_total":"100.00","local_id":"L-9","name":null,"offline_number":"T1-9",)"
            R"("outlet":"Riyadh","outstanding":"0","posting_date":""}],)"
            R"("more":true,"outstanding":"150.50"})");
  // The written text lacks `offline` and the second row's `pending`. Both read back as false,
  // which is what makes the two answers equal.
  auto back = decode<OpenInvoicesAnswer>(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *answer);

  // `more` is written even when false, whereas `offline` appears only because it is set.
  OpenInvoicesAnswer offline;
  offline.offline = true;
  EXPECT_EQ(json::to_string(ser::sorted(offline)),
            R"({"advance":"0","as_of":null,"customer":"","invoices":[],"more":false,"offline":true,)"
            R"("outstanding":"0"})");
}

// An absent list and a null list both give no invoices, so neither is a failure.
TEST(WireOpenInvoices, Failures) {
  auto empty = decode<OpenInvoicesAnswer>(parsed("{}"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->invoices.empty());
  auto null_rows = decode<OpenInvoicesAnswer>(parsed(R"({"invoices":null})"));
  ASSERT_TRUE(null_rows);
  EXPECT_TRUE(null_rows->invoices.empty());
  struct Case {
    std::string json;
    std::string message;
  };
  // An object is not taken for an empty list, and one bad amount inside a row fails the whole
  // answer. An empty array is no decimal either, unlike null or an absent key.
  const Case cases[] = {
      {R"({"invoices":{}})", "invalid type: map, expected a sequence"},
      {R"({"invoices":[{"grand_total":"x"}]})", R"(invalid decimal: "x")"},
      {R"({"advance":[]})", "invalid decimal: []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = decode<OpenInvoicesAnswer>(parsed(c.json));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
}

}  // namespace
}  // namespace pos_core::erp::wire
