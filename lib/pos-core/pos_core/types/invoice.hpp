// One sale or return as a whole (InvoiceView), one row of an invoice list
// (InvoiceSummary), their parts, and the query for a list (InvoiceFilter).
//
// InvoiceView's JSON object holds the summary's 13 members first and then
// its own 13; when reading, the view's own members are taken first and the
// summary is read from what is left, so a view lacking both `cashier` and
// `localId` is refused naming `cashier`. Every member is always written;
// absent values are null. InvoiceFilter, InvoiceKind and InvoiceScope are only
// read.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/types/quote.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::types {

// The enumerator names are not the JSON texts: "sales" is read and "Sales" is refused, so the
// spelling is settled by the table further down.
enum class InvoiceKind { All, Sales, Returns };
enum class InvoiceScope { Till, Branch };

// JSON members that must be present are decided by the Record below, not by the initialisers here.
// `sync_state` starts as Local in a fresh object, yet a text without "syncState" is refused.
// Equality covers all members and compares amounts as texts, so "2.0" and "2.00" differ.
struct InvoiceSummary {
  std::optional<std::string> shift_local_id;
  std::string local_id;
  std::string offline_number;
  std::optional<std::string> erp_name;
  bool is_return = false;
  std::optional<std::string> return_against;
  std::string customer_name;
  std::string posting_date;
  std::string posting_time;
  std::string grand_total;
  std::string currency;
  DocSyncState sync_state = DocSyncState::Local;
  std::optional<std::string> sync_error;
  bool operator==(const InvoiceSummary&) const = default;
};

// `grand_total` here is separate from the one in InvoiceSummary, and nothing in these types copies
// one to the other, so code that builds an InvoiceView sets both.
struct InvoiceTotals {
  std::string total_qty;
  std::string net_total;
  std::string total_taxes;
  std::string grand_total;
  std::string rounding_adjustment;
  std::string rounded_total;
  std::vector<TaxBreakdownRow> tax_breakdown;
  // May be left out of the JSON, which gives an empty list; `tax_breakdown` may not, and needs at
  // least "[]".
  std::vector<TaxRowTotal> tax_rows;
  std::string subtotal;
  std::string bill_discount;
  std::string line_discount;
  std::optional<std::string> tax_template;
  std::string promotion_discount;
  bool operator==(const InvoiceTotals&) const = default;
};

struct InvoicePayment {
  std::string mode_of_payment;
  std::string amount;
  std::string tendered;
  std::optional<std::string> reference;
  std::optional<std::string> card_last4;
  bool operator==(const InvoicePayment&) const = default;
};

// Both texts are required once the block exists, so a partial block is refused; having no totals
// is expressed by leaving the whole optional in InvoiceView empty.
struct ServerTotals {
  std::string grand_total;
  std::string rounded_total;
  bool operator==(const ServerTotals&) const = default;
};

// All three members may be absent, so an empty object is a valid value. It differs from having no
// block: `{}` reads as a present FawtaraInfo with three empty members, while null or a missing
// member leaves the optional in InvoiceView empty.
struct FawtaraInfo {
  std::optional<std::string> status;
  std::optional<std::string> document_id;
  std::optional<std::string> checked_at;
  bool operator==(const FawtaraInfo&) const = default;
};

// The summary is nested in memory but flat in JSON, so C++ code reads `view.summary.local_id`
// while the text has "localId" beside "cashier". `totals` stays a nested object, which is why its
// "grandTotal" does not clash with the summary's.
struct InvoiceView {
  InvoiceSummary summary;
  std::optional<FawtaraInfo> fawtara;
  std::optional<std::string> customer_local_id;
  std::optional<std::string> customer_tax_id;
  std::string cashier;
  std::vector<QuotedLine> lines;
  InvoiceTotals totals;
  std::vector<InvoicePayment> payments;
  std::string change_amount;
  std::optional<std::string> remarks;
  std::string created_at;
  std::optional<ServerTotals> server_totals;
  std::optional<std::string> zatca_qr;
  std::string on_account;  // "" when the member was missing
  bool operator==(const InvoiceView&) const = default;
};

// Only `kind` and `limit` must be sent. An empty optional means the caller named no scope, search
// text or state; these types do not say which rows that selects.
struct InvoiceFilter {
  std::optional<InvoiceScope> scope;
  std::optional<std::string> query;
  InvoiceKind kind = InvoiceKind::All;
  std::optional<DocSyncState> sync_state;
  // The 0 is only the value of a fresh object, as reading demands "limit". It must fit 32 unsigned
  // bits: 4294967295 is the largest accepted, 4294967296 and -1 are refused.
  std::uint32_t limit = 0;
  bool operator==(const InvoiceFilter&) const = default;
};

}  // namespace pos_core::types

namespace pos_core::json {

// The texts are matched exactly, and the refusal message lists them in this order ("expected one
// of `all`, `sales`, `returns`"), so reordering the pairs breaks the tests.
TAVELO_ENUM_TEXT(types::InvoiceKind, "InvoiceKind",
                 {{E::All, "all"}, {E::Sales, "sales"}, {E::Returns, "returns"}});

// With two texts the refusal reads "expected `till` or `branch`", without "one of".
TAVELO_ENUM_TEXT(types::InvoiceScope, "InvoiceScope",
                 {{E::Till, "till"}, {E::Branch, "branch"}});

template <>
struct Record<types::InvoiceSummary> {
  using T = types::InvoiceSummary;
  static constexpr std::string_view name = "InvoiceSummary";
  // The order here is the order written. These keys share one object with InvoiceView's own, so a
  // key added here must not be one that InvoiceView's list already uses: the view would take it
  // and the summary would never see it.
  static constexpr auto fields = std::tuple{
      field("shiftLocalId", &T::shift_local_id),
      field("localId", &T::local_id, Need::Required),
      field("offlineNumber", &T::offline_number, Need::Required),
      field("erpName", &T::erp_name),
      field("isReturn", &T::is_return, Need::Required),
      field("returnAgainst", &T::return_against),
      field("customerName", &T::customer_name, Need::Required),
      field("postingDate", &T::posting_date, Need::Required),
      field("postingTime", &T::posting_time, Need::Required),
      field("grandTotal", &T::grand_total, Need::Required),
      field("currency", &T::currency, Need::Required),
      field("syncState", &T::sync_state, Need::Required),
      field("syncError", &T::sync_error),
  };
};

template <>
struct Record<types::InvoiceTotals> {
  using T = types::InvoiceTotals;
  static constexpr std::string_view name = "InvoiceTotals";
  // "taxRows" and "taxTemplate" are the two members that may be missing. The former is a plain
  // vector and becomes empty, the latter an empty optional.
  static constexpr auto fields = std::tuple{
      field("totalQty", &T::total_qty, Need::Required),
      field("netTotal", &T::net_total, Need::Required),
      field("totalTaxes", &T::total_taxes, Need::Required),
      field("grandTotal", &T::grand_total, Need::Required),
      field("roundingAdjustment", &T::rounding_adjustment, Need::Required),
      field("roundedTotal", &T::rounded_total, Need::Required),
      field("taxBreakdown", &T::tax_breakdown, Need::Required),
      field("taxRows", &T::tax_rows),
      field("subtotal", &T::subtotal, Need::Required),
      field("billDiscount", &T::bill_discount, Need::Required),
      field("lineDiscount", &T::line_discount, Need::Required),
      field("taxTemplate", &T::tax_template),
      field("promotionDiscount", &T::promotion_discount, Need::Required),
  };
};

template <>
struct Record<types::InvoicePayment> {
  using T = types::InvoicePayment;
  static constexpr std::string_view name = "InvoicePayment";
  // A payment without "tendered" is refused even when nothing was handed over beyond the amount,
  // so writers of this JSON must fill it in.
  static constexpr auto fields = std::tuple{
      field("modeOfPayment", &T::mode_of_payment, Need::Required),
      field("amount", &T::amount, Need::Required),
      field("tendered", &T::tendered, Need::Required),
      field("reference", &T::reference),
      field("cardLast4", &T::card_last4),
  };
};

template <>
struct Record<types::ServerTotals> {
  using T = types::ServerTotals;
  static constexpr std::string_view name = "ServerTotals";
  static constexpr auto fields = std::tuple{
      field("grandTotal", &T::grand_total, Need::Required),
      field("roundedTotal", &T::rounded_total, Need::Required),
  };
};

template <>
struct Record<types::FawtaraInfo> {
  using T = types::FawtaraInfo;
  static constexpr std::string_view name = "FawtaraInfo";
  static constexpr auto fields = std::tuple{
      field("status", &T::status),
      field("documentId", &T::document_id),
      field("checkedAt", &T::checked_at),
  };
};

template <>
struct Record<types::InvoiceView> {
  using T = types::InvoiceView;
  static constexpr std::string_view name = "InvoiceView";
  // Names the member whose fields are spread into this object instead of being written under a
  // "summary" key. Because of it a view is read from an object only; an array is refused outright.
  static constexpr auto flatten = &T::summary;
  // Missing members are reported in this order, so `{"payments":[]}` is refused for "cashier"
  // although "lines" and "totals" are missing too. Adding a field changes the member count of 26
  // that the tests check, and one placed before "fawtara" also moves the key they expect at index
  // 13.
  static constexpr auto fields = std::tuple{
      field("fawtara", &T::fawtara),
      field("customerLocalId", &T::customer_local_id),
      field("customerTaxId", &T::customer_tax_id),
      field("cashier", &T::cashier, Need::Required),
      field("lines", &T::lines, Need::Required),
      field("totals", &T::totals, Need::Required),
      field("payments", &T::payments, Need::Required),
      field("changeAmount", &T::change_amount, Need::Required),
      field("remarks", &T::remarks),
      field("createdAt", &T::created_at, Need::Required),
      field("serverTotals", &T::server_totals),
      field("zatcaQr", &T::zatca_qr),
      field("onAccount", &T::on_account),
  };
};

template <>
struct Record<types::InvoiceFilter> {
  using T = types::InvoiceFilter;
  static constexpr std::string_view name = "InvoiceFilter";
  // "kind" is required although the struct starts it at All, so a caller wanting everything must
  // send "all". For "scope", null and a missing member read alike.
  static constexpr auto fields = std::tuple{
      field("scope", &T::scope),
      field("query", &T::query),
      field("kind", &T::kind, Need::Required),
      field("syncState", &T::sync_state),
      field("limit", &T::limit, Need::Required),
  };
};

}  // namespace pos_core::json
