// Reading stored sales invoices back: the header, the lines, the payments,
// the tax rows, and the whole InvoiceView that the screens show and the
// receipt prints; also the till's own invoice list.
//
// These functions extend pos_core::repo::invoice (the storage side is
// repo/invoice.hpp). Amounts come back from minor units as money text at the
// invoice's own precision; quantities and rates in shortest form. Batch rows
// of one line are joined again into one line with several batches; the
// promotions of each line are described from the pricing rules still stored
// on the till; the tax rows of documents stored before the tax-row column
// existed are recomputed from the lines.
//
// What callers may rely on:
// - A missing invoice is an empty optional, never an error.
// - Stored texts never fail a read: a decimal that does not parse reads 0,
//   an unreadable tax breakdown an empty list, unreadable tax rows are
//   recomputed, unreadable rule names an empty list.
// - Database failures are Internal "database error: " + the database's text.
// - Nothing here writes.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/currency.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/quote.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::repo::invoice {

// The header row as the view and the services read it.
struct InvoiceHeader {
  std::string local_id;
  std::string offline_number;
  std::optional<std::string> erp_name;
  bool is_return = false;
  std::optional<std::string> return_against;  // the display number, else the server name
  std::optional<std::string> customer;
  std::optional<std::string> customer_local_id;
  std::string customer_name;
  std::optional<std::string> customer_tax_id;
  std::string posting_date;
  std::string posting_time;
  std::string currency;
  std::uint32_t currency_precision = 0;
  std::string total_qty;
  std::int64_t net_total_minor = 0;
  std::int64_t total_taxes_minor = 0;
  std::int64_t grand_total_minor = 0;
  std::int64_t rounding_adjustment_minor = 0;
  std::int64_t rounded_total_minor = 0;
  std::int64_t change_amount_minor = 0;
  std::string tax_breakdown_json;
  std::string cashier;
  std::optional<std::string> remarks;
  types::DocSyncState sync_state = types::DocSyncState::Queued;
  std::optional<std::string> sync_error;
  std::optional<std::int64_t> server_grand_total_minor;
  std::optional<std::int64_t> server_rounded_total_minor;
  std::string created_at;
  std::optional<std::string> shift_local_id;
  std::optional<std::string> taxes_and_charges;
  std::int64_t bill_discount_minor = 0;
  std::int64_t loyalty_points = 0;
  std::int64_t loyalty_amount_minor = 0;
  std::int64_t promotion_discount_minor = 0;
  std::optional<std::string> fawtara_status;
  std::optional<std::string> fawtara_document_id;
  std::optional<std::string> fawtara_checked_at;
  std::optional<std::string> tax_rows_json;
  std::int64_t on_account_minor = 0;

  // The invoice-list row; its grand total is the rounded total.
  types::InvoiceSummary summary() const;
};

// The fixed column list that header_from_row reads by position.
extern const std::string_view kHeaderColumns;

// One stored line row; amounts are decimals at the invoice's precision.
struct InvoiceItemRow {
  std::uint32_t line_no = 0;
  std::string item_code;
  std::string item_name;
  std::string uom;
  std::optional<std::string> item_name_ar;
  std::optional<std::string> item_tax_template;
  std::optional<std::string> batch_no;
  std::optional<std::string> batch_expiry;
  std::optional<std::string> tax_code;
  std::optional<std::uint32_t> against_line_no;
  std::vector<std::string> pricing_rules;
  bool is_free_item = false;
  Decimal qty;
  Decimal conversion_factor;
  Decimal discount_percentage;
  Decimal tax_rate;
  Decimal price_list_rate;
  Decimal rate;
  Decimal amount;
  Decimal net_amount;
  Decimal tax_amount;
  Decimal bill_discount;
};

// The promotions of one line row, rebuilt from its rule names.
struct SavedPromotions {
  std::vector<types::AppliedPromotion> promotions;
  // Some rule of the line is a stored price-discount rule that does not apply
  // on the whole transaction.
  bool price_rule_applied = false;
};

// What the view takes from the caller.
struct ViewOptions {
  // The invoice's currency as shown. Without one the cached profile's view
  // of the invoice's currency is used, and without a cached profile the
  // currency's code at the stored precision.
  std::optional<types::CurrencyView> currency;
  // Applied to the finished view (the receipt QR is filled here); never fails.
  std::function<types::InvoiceView(types::InvoiceView)> finish;
};

Result<std::optional<types::InvoiceView>> load_view(db::Connection& conn, std::string_view local_id,
                                                    const ViewOptions& options = {});

Result<std::optional<InvoiceHeader>> load_header(db::Connection& conn, std::string_view local_id);

// A row that selected kHeaderColumns; a column of the wrong kind is a
// database failure.
Result<InvoiceHeader> header_from_row(const db::Statement& row);

Result<std::vector<InvoiceItemRow>> load_items(db::Connection& conn, std::string_view local_id,
                                               std::uint32_t precision);

Result<std::vector<types::InvoicePayment>> load_payments(db::Connection& conn, std::string_view local_id,
                                                         std::uint32_t precision);

// The invoice's tax rows: the stored list when it reads, else recomputed
// from the stored tax rows and the lines.
Result<std::vector<types::TaxRowTotal>> tax_rows_of(db::Connection& conn, std::string_view local_id,
                                                    const std::optional<std::string>& tax_rows_json,
                                                    const std::vector<InvoiceItemRow>& items,
                                                    std::uint32_t precision);

// One entry per item row, in row order.
Result<std::vector<SavedPromotions>> saved_promotions(db::Connection& conn,
                                                      const std::vector<InvoiceItemRow>& items,
                                                      const types::CurrencyView& currency);

types::QuotedLine item_to_quoted(const InvoiceItemRow& row, const std::vector<types::AppliedPromotion>& promotions,
                                 std::uint32_t precision, std::string_view posting_date,
                                 std::uint32_t near_expiry_days);

// Joins neighbouring rows of one line sold from different batches.
std::vector<types::QuotedLine> merge_batch_rows(std::vector<types::QuotedLine> lines, std::uint32_t precision);

// The till's own invoices newest first (creation time, then number,
// descending, walking the creation-time index), at most `filter.limit`: the query text (at most 140
// characters, else Validation "Search text is too long") matches the number,
// the server name or the customer's name; kind and sync state narrow it.
Result<std::vector<types::InvoiceSummary>> list(db::Connection& conn, const types::InvoiceFilter& filter);

// The statement `list` runs for a filter (parameters ?1 pattern, ?2 state,
// ?3 limit), for query-plan checks.
std::string list_statement(const types::InvoiceFilter& filter);

}  // namespace pos_core::repo::invoice
