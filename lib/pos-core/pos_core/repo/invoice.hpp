// Storage of sales invoices and returns: the header in `sales_invoice` with
// its lines (`sales_invoice_item`), tax rows (`sales_invoice_tax`) and
// payments (`sales_invoice_payment`).
//
// `insert` stores a whole new document from a NewInvoice: every amount goes
// through money::to_minor at the invoice's precision (half to even, "amount
// out of range" when it does not fit), decimals as their shortest text, and
// the tax analysis as two compact JSON lists. The document starts in state
// 'queued'. `mark_synced` records the server's acceptance on this till's row
// and on the outlet hub's `branch_invoice` row of the same local id.
//
// Reading a document back (the view) is repo/invoice_view.hpp; returned
// quantities and unsynced stock are repo/returns.hpp. Both extend this
// namespace.
//
// What callers may rely on: no function here begins, commits or rolls back a
// transaction. `insert` must run inside the caller's write transaction; on
// any failure it returns at once and the caller's rollback removes what was
// already written. Database failures are Internal "database error: " + the
// database's text.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/domain/pricing.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/types/quote.hpp"

namespace pos_core::repo::invoice {

// One line row of a new invoice (a line sold from several batches is one row
// per batch).
struct NewInvoiceItem {
  std::uint32_t line_no = 0;
  std::string item_code;
  std::string item_name;
  std::string uom;
  std::optional<std::string> item_name_ar;
  std::optional<std::string> item_tax_template;
  std::optional<std::string> warehouse;
  std::optional<std::string> against_row_name;
  std::optional<std::string> batch_no;
  std::optional<std::string> batch_expiry;
  std::optional<std::string> tax_code;
  std::optional<std::uint32_t> against_line_no;
  std::vector<std::string> pricing_rules;
  bool is_free_item = false;
  Decimal qty;  // negative on a return
  Decimal conversion_factor;
  Decimal discount_percentage;
  Decimal tax_rate;
  Decimal price_list_rate;
  Decimal rate;
  Decimal amount;
  Decimal net_amount;
  Decimal tax_amount;
  Decimal bill_discount;
  // For the outgoing document only, not stored: the cart line's note, and
  // the new line number of the line this one is a modifier of.
  std::optional<std::string> note;
  std::optional<std::uint32_t> parent_line_no;
};

// One tax row of the invoice's taxes template.
struct NewInvoiceTax {
  std::uint32_t idx = 0;
  std::string charge_type;
  std::string account_head;
  std::string description;
  Decimal rate;
  Decimal tax_amount;
  bool included_in_print_rate = false;
};

// One payment; rows are numbered 1, 2, ... by their position.
struct NewInvoicePayment {
  std::string mode_of_payment;
  std::string payment_type;
  std::optional<std::string> reference;
  std::optional<std::string> card_last4;
  std::optional<std::string> terminal_payment_id;
  Decimal amount;  // negative for a refund
  Decimal tendered;
};

struct Loyalty {
  std::int64_t points = 0;
  Decimal amount;
};

struct NewInvoice {
  std::string local_id;
  std::string offline_number;
  bool is_return = false;
  std::optional<std::string> return_against_local_id;
  std::optional<std::string> return_against_erp;
  std::optional<std::string> return_against_display;
  std::optional<std::string> return_against_branch_id;
  std::string pos_profile;
  std::string company;
  std::string customer_name;
  std::string posting_date;  // "%Y-%m-%d", site zone
  std::string posting_time;  // "%H:%M:%S"
  std::string currency;
  std::string cashier;
  std::optional<std::string> customer;
  std::optional<std::string> customer_local_id;
  std::optional<std::string> customer_tax_id;
  std::optional<std::string> taxes_and_charges;
  std::optional<std::string> remarks;
  std::optional<std::string> shift_local_id;
  std::uint32_t currency_precision = 2;
  domain::Totals totals;
  Decimal paid_amount;
  Decimal change_amount;
  Decimal bill_discount;
  Decimal promotion_discount;
  Decimal on_account;  // a sale: not paid now; a return: credited to the account
  std::optional<Loyalty> loyalty;
  // Data that extensions add to the outgoing document; not stored.
  std::map<std::string, json::Value, std::less<>> extensions;
  std::vector<NewInvoiceItem> items;
  std::vector<NewInvoiceTax> taxes;
  std::vector<NewInvoicePayment> payments;
};

// What the server answered for an accepted document; amounts are minor units
// at the invoice's own precision.
struct SyncedAnswer {
  std::string erp_name;
  std::optional<std::int64_t> grand_total_minor;
  std::optional<std::int64_t> rounded_total_minor;
  std::optional<std::string> server_modified;
  std::optional<std::string> fawtara_status;
};

// Stores the document and all its rows; `now` gives created_at/updated_at.
Result<void> insert(db::Connection& conn, const NewInvoice& inv, clock::Instant now);

// Marks the invoice (and the hub's copy of it, if any) synced. A local id
// that is not stored changes nothing and is no failure.
Result<void> mark_synced(db::Connection& conn, std::string_view local_id, const SyncedAnswer& answer,
                         clock::Instant now);

// True when `sales_invoice` holds that local id.
Result<bool> find_by_local_id(db::Connection& conn, std::string_view local_id);

// The stored text records of the tax analysis, one per group / tax line, in
// the same order: rate in shortest form, amounts with exactly `precision`
// decimals.
std::vector<types::TaxBreakdownRow> breakdown_rows(const std::vector<domain::TaxGroup>& groups,
                                                   std::uint32_t precision);
std::vector<types::TaxRowTotal> tax_row_totals(const std::vector<domain::TaxLine>& lines,
                                               std::uint32_t precision);

// Decimal text as stored (quantities, rates, factors); text that does not
// read as a decimal gives 0.
Decimal dec(std::string_view text);

// A stored precision held to 0..6.
std::uint32_t clamp_precision(std::int64_t stored);

}  // namespace pos_core::repo::invoice
