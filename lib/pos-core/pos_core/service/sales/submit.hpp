// Storing one sale: the priced cart as a sales invoice with its item, tax
// and payment rows, its "Sales Invoice" / "submit" outbox event and its
// audit rows, on the shift it belongs to, all in one immediate transaction.
//
// `submit_sale_approved` checks before any database work that the till is
// registered and has a profile, that the remark is at most 500 characters
// without control characters other than tab and line feed, and that there
// are at most 10 payment rows ("Too many payment rows"). Then, inside
// "BEGIN IMMEDIATE": the shift (shifts::shift_for_sale, which may open one),
// the customer, the pricing through the sale's approval gate with batch
// allocation (the pricing's refusal text, else "Cart is empty" when no line
// priced), the loyalty redemption, the part on account, the tenders and
// domain::apply_payments on what is then due, the terminal checks, the next
// offline number, the invoice and its extension data, the terminal payments
// marked used, the document and its label, the outbox event and the
// "sale_submitted" audit row; then the commit, and the stored invoice read
// back. Any failure before the commit rolls everything back, the counter
// "invoice_seq" included; after it nothing fails: when the stored invoice
// cannot be read back the answer is `written_view`, the invoice as it was
// written (lines without their promotions, sync state "queued").
//
// A non-zero part on account must pass the house accounts' check
// (service::credit::check_sale_on_account) against what is due after
// loyalty, with its approvals taken from the sale's gate; the sale then also
// writes the "sale_on_account" audit row (the credit figures it passed on
// and the approvers of its credit approvals).
//
// `choose_customer`: a given local id (trimmed) must name an enabled
// customer ("Customer not found", "Customer is disabled"); one not yet known
// to the server is sent as its local id and waits for its pending
// "Customer" event, a known one for its pending "Customer Credit Facility"
// event. No customer: the profile's default ("POS Profile has no default
// customer; select a customer"), with its row's name and tax id when stored,
// never with a local id.
//
// `next_offline_number`: the device's offline prefix and the next
// "invoice_seq" value, at least six digits (T1-000001, T1-1000000).
//
// The functions run on the caller's connection (PosApp::with_db), one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/extension/registry.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/approvals.hpp"
#include "pos_core/service/loyalty.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/sale.hpp"

namespace pos_core::service::sales {

inline constexpr std::size_t kMaxPaymentRows = 10;
inline constexpr std::size_t kMaxRemarkChars = 500;
inline constexpr std::string_view kInvoiceSeq = "invoice_seq";
inline constexpr std::string_view kSaleSubmitted = "sale_submitted";
inline constexpr std::string_view kSaleOnAccount = "sale_on_account";

struct SaleCustomer {
  std::optional<std::string> customer;  // the server's name
  std::string customer_name;
  std::optional<std::string> customer_local_id;
  std::optional<std::string> unsynced_local_id;
  std::optional<std::string> customer_tax_id;
  std::optional<std::string> depends_on_event_id;
  std::optional<std::string> server_modified;
  bool operator==(const SaleCustomer&) const = default;
};

struct SubmittedSale {
  types::InvoiceView view;
  std::vector<approvals::Approval> used;
};

struct SaleContext {
  const clock::Clock& clock;
  std::optional<std::string> cashier;  // the signed-in cashier, if any
  std::optional<loyalty::LoyaltyBalance> loyalty_balance;
  const std::vector<std::shared_ptr<const extension::InvoiceExtender>>& extenders;
  const json::Value* invoice_data = nullptr;  // the client's extension entries (an object)
  shifts::ShiftRule shift_rule = shifts::ShiftRule::AutoOpen;
};

Result<SubmittedSale> submit_sale_approved(db::Connection& conn, const SaleContext& ctx, const types::SaleInput& sale,
                                           const std::vector<approvals::Approval>& approvals);

Result<SaleCustomer> choose_customer(db::Connection& conn, const repo::profile::Profile& profile,
                                     std::optional<std::string_view> customer);

// The view of an invoice as `insert` wrote it, without reading it back.
types::InvoiceView written_view(const repo::invoice::NewInvoice& inv, std::string_view created_at);

Result<std::string> next_offline_number(db::Connection& conn, const repo::device::DeviceRow& device);

}  // namespace pos_core::service::sales
