/*
 * Sends a series of payments against one open bill to a single database and compares each answer
 * with the expected refusal or advance. The cases depend on their order, because the one payment
 * that is recorded uses up the bill for those after it.
 */
#include "pos_core/service/receive_payment.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "pos_core/repo/device.hpp"
#include "tavelo_testing/credit_rows.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace pos_core::service::receipts {
namespace {

using namespace std::chrono_literals;

// At precision 3, a ticked bill of 1.000 and payments against it.
TEST(ReceivePayment, TheAdvanceQuestionAtTheCurrencysPrecision) {
  tavelo_testing::CreditRows rows;
  auto& conn = rows.conn();
  // A connected and registered device comes first, and the profile below needs its credit section
  // and settle feature switched on; otherwise the payment is refused before its amount is looked
  // at.
  ASSERT_TRUE(repo::device::save_connection(conn, "https://erp.example.com", "till@example.com", "15.0", false, false,
                                            rows.now()));
  ASSERT_TRUE(repo::device::save_registration(conn, {"DEV-1", "A1", "Main POS", "T1-"}, "Till 1", rows.now()));
  tavelo_testing::cache_profile(conn, rows.now(), 3, [](json::Value& raw) {
    raw.set("credit", *json::parse(R"({"enabled":1})"));
    raw.set("features", *json::parse(R"({"credit_settle_invoices":1})"));
  });
  rows.listed_head(1000, 60s);
  rows.listed_bill("SINV-A", "SINV-A", std::nullopt, 1000);
  struct Case {
    const char* amount;
    bool confirmed;
    std::string answer;  // the refusal, or the plan's advance in minor units
  };
  // At three decimals 1.5 is 1500 minor units; less the bill's 1000, 500 are over, shown as 0.500.
  // The refused cases leave the bill open, so the confirmed payment still finds all of it.
  const Case cases[] = {
      {"1.5", false, "0.500 is more than the selected bills. Keep it as advance on the account?"},
      {"1.0005", false, "Amount: more than 3 decimals"},
      {"92233720368547758.07", false, "Amount: more than the till takes (at most 1000000000000.000)"},
      {"1.5", true, "500"},
      // The recorded payment already paid SINV-A here: all of this is over.
      {"0.25", false, "0.250 is more than the selected bills. Keep it as advance on the account?"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + (c.confirmed ? " confirmed" : ""));
    types::ReceiptInput in;
    in.customer_key = "CUST-1";
    in.mode_of_payment = "Mode 0";
    in.amount = c.amount;
    in.invoices = {"SINV-A"};
    in.advance_confirmed = c.confirmed;
    // A fresh request id for each case. With a shared one, the case after the recorded payment
    // would just get that receipt back.
    in.client_ref = "r-" + std::to_string(n++);
    auto got = receive_payment(conn, in, std::nullopt, shifts::ShiftRule::AutoOpen, rows.clock());
    if (!got) {
      EXPECT_EQ(got.error().message, c.answer);
      continue;
    }
    ASSERT_TRUE(got->view.planned);
    EXPECT_EQ(std::to_string(got->view.planned->advance_minor), c.answer);
  }
  // Only the confirmed payment left a row; the refusals before and after it wrote none.
  EXPECT_EQ(**conn.query_int64("SELECT COUNT(*) FROM account_receipt"), 1);
}

}  // namespace
}  // namespace pos_core::service::receipts
