/*
 * Checks the invoice document both as a whole and key by key. Three fixture tests queue a sale, a
 * return against another till's sale and a return without a source, then compare the stored rows
 * with golden files. The remaining tests look at single members and at the label. All of them
 * start from one sample sale, which the return builder copies and overrides, so a change to that
 * sample reaches the golden files of both kinds.
 */
#include "pos_core/service/payload/invoice.hpp"

#include <gtest/gtest.h>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/golden_payload.hpp"
#include "tavelo_testing/retail_till.hpp"

namespace pos_core::service::payload {
namespace {

using repo::invoice::NewInvoice;
using repo::invoice::NewInvoiceItem;
using repo::invoice::NewInvoicePayment;

// Dereferences the parse result unchecked, so the text must be a valid decimal literal.
Decimal dec(std::string_view text) { return *Decimal::from_text(text); }

// The amount is given by the caller and not computed, so keep it equal to qty times rate, as in
// 1.50 × 1.25 = 1.875. The list price equals the rate and the discount starts at zero.
NewInvoiceItem line(std::uint32_t no, std::string code, std::string_view qty, std::string_view rate,
                    std::string_view amount) {
  NewInvoiceItem it;
  it.line_no = no;
  it.item_code = code;
  it.item_name = "Item " + code;
  it.uom = "Nos";
  it.qty = dec(qty);
  it.conversion_factor = dec("1.000");
  it.price_list_rate = dec(rate);
  it.discount_percentage = dec("0.00");
  it.rate = dec(rate);
  it.amount = dec(amount);
  return it;
}

// A sale at precision 3 with a line of 1.50 at 1.25, a batch line whose
// batch number is empty text, a modifier with a note, a zero tender row and
// a payment reference.
NewInvoice sale_p3() {
  NewInvoice inv;
  inv.local_id = "01890000-0000-7000-8000-000000000001";
  inv.offline_number = "T1-000001";
  inv.pos_profile = "Main POS";
  inv.company = "Tavelo Foods";
  inv.customer = "CUST-0001";
  inv.customer_tax_id = "300000000000003";
  inv.posting_date = "2026-12-27";
  inv.posting_time = "11:30:05";
  inv.currency = "SAR";
  inv.currency_precision = 3;
  inv.cashier = "u1";
  inv.shift_local_id = "01890000-0000-7000-8000-0000000000aa";
  inv.taxes_and_charges = "VAT 15%";
  inv.items = {line(1, "A", "1.50", "1.25", "1.875"), line(2, "B", "2", "0.5", "1"), line(3, "M", "1", "0", "0")};
  inv.items[0].item_tax_template = "VAT 15";
  inv.items[0].pricing_rules = {"PR-1", "PR-2"};
  // Present but empty, which differs from unset: the batch_no key must still be written.
  inv.items[1].batch_no = "";
  inv.items[1].discount_percentage = dec("12.50");
  inv.items[2].note = "no onions";
  inv.items[2].parent_line_no = 1;
  inv.items[2].is_free_item = true;
  inv.totals.net_total = dec("2.875");
  inv.totals.total_taxes = dec("0.431");
  inv.totals.grand_total = dec("3.306");
  inv.totals.rounding_adjustment = dec("-0.006");
  inv.totals.rounded_total = dec("3.3");
  // Paid 2.3 is the tender rows 1.3 + 0 + 1.000, and with 1 on account it covers the rounded total
  // of 3.3.
  inv.paid_amount = dec("2.3");
  inv.on_account = dec("1");
  inv.loyalty = repo::invoice::Loyalty{40, dec("0.2")};
  inv.extensions.emplace("tip", json::Value(json::Object{{"amount", json::Value("0.500")}}));
  inv.payments = {NewInvoicePayment{"Cash B", "Cash", std::nullopt, std::nullopt, std::nullopt, dec("1.3"), dec("2")},
                  NewInvoicePayment{"Cash A", "Cash", std::nullopt, std::nullopt, std::nullopt, dec("0"), dec("0")},
                  NewInvoicePayment{"Card", "Bank", "RRN 884411", "4242", std::nullopt, dec("1.000"), dec("1")}};
  return inv;
}

// Starts from the sale and overrides what a return changes. The other totals and paid_amount keep
// the sale's positive values, which the builder copies as they are; only rounded_total turns
// negative among them. The three ids choose the kind of return: leaving all unset makes it
// sourceless.
NewInvoice return_of(std::optional<std::string> erp, std::optional<std::string> local,
                     std::optional<std::string> branch) {
  NewInvoice inv = sale_p3();
  inv.local_id = "01890000-0000-7000-8000-000000000002";
  inv.offline_number = "T1-000002";
  inv.is_return = true;
  inv.return_against_erp = std::move(erp);
  inv.return_against_local_id = std::move(local);
  inv.return_against_branch_id = std::move(branch);
  inv.items = {line(1, "A", "-2", "1.25", "-2.5")};
  // Set for every return, including the sourceless one, where the builder has to leave both keys
  // out despite the values.
  inv.items[0].against_line_no = 1;
  inv.items[0].against_row_name = "row-7";
  inv.loyalty.reset();
  inv.extensions.clear();
  inv.totals.rounded_total = dec("-2.5");
  inv.payments = {NewInvoicePayment{"Cash B", "Cash", std::nullopt, std::nullopt, std::nullopt, dec("-1.5"), dec("-1.5")}};
  inv.on_account = dec("1");
  return inv;
}

class InvoiceDocumentTest : public ::testing::Test {
 protected:
  // Queues the document as the sale does and compares the stored row with
  // the golden file.
  void expect_golden(const NewInvoice& inv, const json::Value& doc, std::string_view file) {
    // The row is inserted inside a transaction and committed before it is read back for the
    // comparison.
    auto tx = db::Tx::begin(till_.conn());
    ASSERT_TRUE(tx);
    auto id = repo::outbox::insert(
        till_.conn(),
        {invoice_label(inv, till_.profile().currency_for(inv.currency, inv.currency_precision)), std::nullopt,
         std::string(kInvoiceAggregate), std::string(kSubmit), inv.local_id, doc},
        till_.clock().now());
    // A failed ASSERT returns from this helper and not from the test that called it, so keep the
    // call as the last step of a test.
    ASSERT_TRUE(id) << id.error().message;
    ASSERT_TRUE(tx->commit());
    tavelo_testing::expect_queued_golden(till_.conn(), *id, std::filesystem::path(TAVELO_PAYLOAD_TESTDATA) / file);
  }

  // GoogleTest builds a new fixture object for each test, so no test sees a row queued by another.
  tavelo_testing::RetailTill till_{tavelo_testing::RetailTillOptions{3, {}}};
};

TEST_F(InvoiceDocumentTest, ASaleAsQueued) {
  const NewInvoice inv = sale_p3();
  json::Value doc = invoice_payload(inv, std::nullopt);
  // The spaces around the stamp are there to be trimmed before it is stored.
  add_credit_customer_as_of(doc, inv, std::string("  2026-12-01 09:00:00.000000 "));
  expect_golden(inv, doc, "sale.json");
}

TEST_F(InvoiceDocumentTest, AReturnAgainstAnotherTillsSaleAsQueued) {
  const NewInvoice inv = return_of(std::nullopt, std::nullopt, "01890000-0000-7000-8000-0000000000b7");
  json::Value doc = invoice_payload(inv, std::nullopt);
  add_return_approval(doc, service::approvals::Approval{service::approvals::ApprovalAction::Return,
                                                         "invoice T9-000004", "omar", "2026-12-27T11:29:00.000Z"});
  // Must add nothing, although the text is valid and on_account is positive, because the invoice
  // is a return.
  add_credit_customer_as_of(doc, inv, std::string("2026-12-01"));
  expect_golden(inv, doc, "return_against_branch.json");
}

TEST_F(InvoiceDocumentTest, ASourcelessReturnAsQueued) {
  const NewInvoice inv = return_of(std::nullopt, std::nullopt, std::nullopt);
  // The record still names CUST-0001, so passing a local id also exercises the switch of
  // "customer" to null.
  json::Value doc = invoice_payload(inv, std::string("01890000-0000-7000-8000-0000000000c1"));
  // The action is OpenReturn, which must leave the document without an approval.
  add_return_approval(doc, service::approvals::Approval{service::approvals::ApprovalAction::OpenReturn, "x", "omar",
                                                         "2026-12-27T11:29:00.000Z"});
  expect_golden(inv, doc, "return_sourceless.json");
}

TEST(InvoiceDocument, WhatEachInvoiceWrites) {
  // Joins the keys in document order, so comparing two results checks the order as well as the set
  // of keys.
  const auto keys_of = [](const json::Value& doc) {
    std::string s;
    for (const auto& m : doc.as_object()) s += m.key + " ";
    return s;
  };
  // A sale keeps the return keys as null; a return against an invoice fills them.
  const json::Value sale = invoice_payload(sale_p3(), std::nullopt);
  // find gives a null pointer for a missing key, so calling is_null through it relies on the key
  // being present.
  EXPECT_TRUE(sale.find("return_against")->is_null());
  EXPECT_TRUE(sale.find("return_against_local_id")->is_null());
  EXPECT_TRUE(sale.find("items")->as_array()[0].find("against_line_no")->is_null());
  EXPECT_EQ(*sale.find("on_account"), json::Value("1.000"));
  EXPECT_EQ(sale.find("credit_offset"), nullptr);
  EXPECT_EQ(*sale.find("customer"), json::Value("CUST-0001"));

  // All three ids are given, to show that the local id takes precedence over the branch id.
  const json::Value ret = invoice_payload(return_of("SINV-9", "local-9", "branch-9"), std::nullopt);
  EXPECT_EQ(*ret.find("return_against"), json::Value("SINV-9"));
  EXPECT_EQ(*ret.find("return_against_local_id"), json::Value("local-9"));
  EXPECT_EQ(*ret.find("credit_offset"), json::Value("1.000"));
  EXPECT_EQ(ret.find("on_account"), nullptr);

  NewInvoice nothing_owed = sale_p3();
  nothing_owed.on_account = dec("0");
  json::Value doc = invoice_payload(nothing_owed, std::nullopt);
  // A valid date is not enough: with nothing on account the key stays out.
  add_credit_customer_as_of(doc, nothing_owed, std::string("2026-12-01"));
  EXPECT_EQ(doc.find("on_account"), nullptr);
  EXPECT_EQ(doc.find("credit_customer_as_of"), nullptr);

  NewInvoice only_zero = sale_p3();
  // "0.000" counts as zero whatever its decimals, so every row goes and "payments" remains as an
  // empty array.
  for (auto& p : only_zero.payments) p.amount = dec("0.000");
  EXPECT_TRUE(invoice_payload(only_zero, std::nullopt).find("payments")->as_array().empty());

  json::Value blank_as_of = invoice_payload(sale_p3(), std::nullopt);
  add_credit_customer_as_of(blank_as_of, sale_p3(), std::string("  "));
  EXPECT_EQ(keys_of(blank_as_of), keys_of(sale));
}

TEST(InvoiceDocument, LabelsJoinNumberKindAndTotal) {
  tavelo_testing::RetailTill till;
  const auto currency = till.profile().currency_for("SAR", 3);
  // The stored 3.3 is padded to the currency's three decimals for display.
  EXPECT_EQ(invoice_label(sale_p3(), currency), "T1-000001 \u00b7 Sale \u00b7 3.300 SR");
  EXPECT_EQ(invoice_label(return_of(std::nullopt, std::nullopt, std::nullopt), currency),
            "T1-000002 \u00b7 Return \u00b7 -2.500 SR");
}

}  // namespace
}  // namespace pos_core::service::payload
