/*
 * These tests pin how the stored shift document is read back: timestamps lose their fraction, and
 * payment rows or on-account fields that are malformed are dropped or read as zero instead of
 * failing.
 */
#include "pos_core/service/payload/shift.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::service::payload {
namespace {

TEST(ShiftDocumentReaders, TimesAndStoredRows) {
  EXPECT_EQ(utc_seconds("2025-03-01T10:15:30.123Z"), "2025-03-01T10:15:30Z");
  EXPECT_EQ(utc_seconds("2025-03-01T10:15:30Z"), "2025-03-01T10:15:30Z");
  const auto doc = tavelo_testing::parsed(R"({"payments":[
      {"mode_of_payment":"Cash","paid_out":"4.00"}, {"mode_of_payment":"Card","paid_out":"0.00"},
      {"mode_of_payment":5,"paid_out":"1"}, {"mode_of_payment":"X","paid_out":"abc"}, {"mode_of_payment":"Y"}],
      "on_account":{"sales_count":-2,"received_count":3,"sales_amount":7}})");
  // Only Cash survives: Card's text is zero, the third mode is a number, "abc" is no decimal, and
  // Y lacks the key.
  EXPECT_EQ(rows_with(doc, "paid_out"), (std::vector<types::ShiftAmount>{{"Cash", "4.00"}}));
  EXPECT_TRUE(rows_with(tavelo_testing::parsed("{}"), "received").empty());
  // The count -2 and the numeric amount 7 both read as zero, as do absent amounts.
  EXPECT_EQ(shift_on_account(doc), (types::OnAccountSummary{0, "0", "0", 3, "0"}));
  EXPECT_EQ(shift_on_account(tavelo_testing::parsed("{}")), std::nullopt);
}

}  // namespace
}  // namespace pos_core::service::payload
