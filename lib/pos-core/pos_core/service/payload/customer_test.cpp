/*
 * Pins the text of the customer and account-payment documents in two ways. The fixture tests push
 * a built document through the real outbox insert and compare the stored row with a golden file,
 * so label, aggregate type and local id are covered along with the body. The plain test needs no
 * database and checks which keys appear, are null or are absent as the inputs change. Small
 * builder functions return fresh records, so a test can alter its copy freely.
 */
#include "pos_core/service/payload/customer.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/canonical.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/service/payload/names.hpp"
#include "tavelo_testing/golden_payload.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/retail_till.hpp"

namespace pos_core::service::payload {
namespace {

using tavelo_testing::parsed;

repo::customer::CustomerRow customer() {
  repo::customer::CustomerRow c;
  c.local_id = "01890000-0000-7000-8000-0000000000c1";
  c.customer_name = "Noor Salem";
  c.mobile_no = "+968 9123 4567";
  c.location = "Souq, Block 4";
  return c;
}

// 1500 minor units at precision 3 stand for 1.500. The stamp has milliseconds and the invoices mix
// a server name with a "local:" id, so both forms pass through the golden test.
repo::account_receipt::ReceiptRow receipt() {
  repo::account_receipt::ReceiptRow r;
  r.local_id = "01890000-0000-7000-8000-0000000000r1";
  r.shift_local_id = "01890000-0000-7000-8000-00000000051f";
  r.customer_name = "Noor Salem";
  r.mode_of_payment = "Cash B";
  r.amount_minor = 1500;
  r.currency_precision = 3;
  r.reference = "REF-1";
  r.created_at = "2026-12-27T11:40:05.123Z";
  r.invoices = {"SINV-0007", "local:01890000-0000-7000-8000-000000000001"};
  return r;
}

// Initialised by position, so reordering the fields of PaymentContext would shift these values,
// and the strings would still compile.
PaymentContext context() {
  return PaymentContext{"Main POS", "Tavelo Foods", "OMR", "2026-12-27", "u1", "CUST-0001", std::nullopt, true};
}

class CustomerDocumentsTest : public ::testing::Test {
 protected:
  void expect_golden(std::string label, std::string_view type, std::string local_id, json::Value doc,
                     std::string_view file) {
    auto id = repo::outbox::insert(till_.conn(), {std::move(label), std::nullopt, std::string(type),
                                                  std::string(kSubmit), std::move(local_id), std::move(doc)},
                                   till_.clock().now());
    ASSERT_TRUE(id) << id.error().message;
    tavelo_testing::expect_queued_golden(till_.conn(), *id, std::filesystem::path(TAVELO_PAYLOAD_TESTDATA) / file);
  }
  tavelo_testing::RetailTill till_{tavelo_testing::RetailTillOptions{3, {}}};
};

TEST_F(CustomerDocumentsTest, ACustomerWithAFacilityAsQueued) {
  const approvals::Approval a{approvals::ApprovalAction::CreditFacility, "s", "omar", "2026-12-27T11:39:00.000Z"};
  expect_golden(customer_label("Noor Salem"), kCustomerAggregate, customer().local_id,
                customer_payload(customer(), a, CreditTermsText{"250.000", 30}), "customer.json");
}

TEST_F(CustomerDocumentsTest, APaymentOnAccountAsQueued) {
  const auto r = receipt();
  expect_golden(customer_payment_label(r, till_.profile().currency_for("SAR", 3)), kCustomerPaymentAggregate,
                r.local_id, customer_payment_payload(r, context()), "customer_payment.json");
  // The symbol comes from the currency view passed in, here SAR, and not from the context, which
  // says OMR.
  EXPECT_EQ(customer_payment_label(r, till_.profile().currency_for("SAR", 3)), "Payment 1.500 SR \u00b7 Noor Salem");
}

TEST(CustomerDocuments, WhatEachCarries) {
  // No approval: no facility, whatever terms were typed.
  auto plain = customer();
  // Without a location its key disappears, while the unset email_id and tax_id stay as null.
  plain.location.reset();
  EXPECT_EQ(json::canonical::to_string(customer_payload(plain, std::nullopt, CreditTermsText{"5.00", 3})),
            json::canonical::to_string(parsed(R"({"customer_group":null,"customer_name":"Noor Salem","email_id":null,
                       "local_id":"01890000-0000-7000-8000-0000000000c1","mobile_no":"+968 9123 4567",
                       "tax_id":null,"territory":null})")));

  // A customer the server has not named yet; a payment not allocated to bills.
  auto r = receipt();
  // The context still has advance_confirmed set to true; with no invoices the key must be dropped
  // all the same.
  r.invoices.clear();
  r.created_at = "2026-12-27T11:40:05Z";
  auto ctx = context();
  // The context keeps "CUST-0001" as well, so this shows that the local id wins and removes
  // "customer".
  ctx.customer_local_id = "01890000-0000-7000-8000-0000000000c1";
  const json::Value doc = customer_payment_payload(r, ctx);
  EXPECT_EQ(*doc.find("customer_local_id"), json::Value("01890000-0000-7000-8000-0000000000c1"));
  EXPECT_EQ(doc.find("customer"), nullptr);
  EXPECT_EQ(doc.find("invoices"), nullptr);
  EXPECT_EQ(doc.find("advance_confirmed"), nullptr);
  EXPECT_EQ(*doc.find("received_at"), json::Value("2026-12-27T11:40:05Z"));
  EXPECT_EQ(*doc.find("amount"), json::Value("1.500"));
  // With neither identity the key is present and null, unlike the absent key above.
  ctx.customer_local_id.reset();
  ctx.customer.reset();
  EXPECT_TRUE(customer_payment_payload(r, ctx).find("customer")->is_null());
}

}  // namespace
}  // namespace pos_core::service::payload
