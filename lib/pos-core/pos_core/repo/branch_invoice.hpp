// The hub's copies of its tills' invoices read back (table `branch_invoice`,
// with the original of a return joined): the one projection every branch
// invoice reader uses, and the list row a till shows.
//
// `kBranchInvoiceColumns` FROM `kBranchInvoiceSource` is the projection;
// `invoice_from_row` reads a row of it by position. `return_against` is the
// original's offline number when the original is on the hub too, else its
// server name. `summary()`: the list row (the customer's name, else the
// customer, else empty; the grand total is the rounded total).
//
// `returned_by_line(conn, local id, server name, device to leave out,
// unsynced only)`: per line of an original, the quantity the branch's
// returns against it (matched by its local id, or by its server name when
// given) took back, refused returns and those of the device left out not
// counted, nor synced ones when only the unsynced are asked; each return's
// items name the original's line ("against_line_no", a negative number
// counting as line 0) and their quantity (its size counts). A return whose
// stored document is not a JSON object takes nothing back.
//
// `add_return_lines(return document, map)`: adds each of the return's items
// to the map as `returned_by_line` counts them.
//
// `sold_by_line(sale document)`: per line of a sale's copy, the size of the
// quantity its items sold, each item's line its "line_no" (else, when that
// is no integer, its place in the list, from 1). Line numbers read as a return's "against_line_no"
// does (`line_key`): a negative one is line 0, one past 32 bits names no
// line; so a return is matched to the sold line it names.
//
// `invoice_from_row` reads the caller's statement; `returned_by_line` reads
// on the caller's connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::repo::branch {

inline constexpr std::string_view kBranchInvoiceColumns =
    "b.local_id, b.device_id, b.device_short, b.offline_number, b.erp_name, b.is_return, "
    "COALESCE(o.offline_number, b.return_against_erp), b.customer, b.customer_local_id, b.customer_name, "
    "b.cashier, b.shift_local_id, b.currency, b.grand_total, b.rounded_total, b.posting_date, b.posting_time, "
    "b.sync_state, b.sync_error, b.fawtara_status, b.payload_json, b.created_at";
inline constexpr std::string_view kBranchInvoiceSource =
    "branch_invoice b LEFT JOIN branch_invoice o ON o.local_id = b.return_against_local_id";

struct BranchInvoiceRow {
  std::string local_id;
  std::string device_id;
  std::optional<std::string> device_short;
  std::string offline_number;
  std::optional<std::string> erp_name;
  bool is_return = false;
  std::optional<std::string> return_against;
  std::optional<std::string> customer;
  std::optional<std::string> customer_local_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> cashier;
  std::optional<std::string> shift_local_id;
  std::string currency;
  std::string grand_total;
  std::string rounded_total;
  std::string posting_date;
  std::string posting_time;
  types::DocSyncState sync_state = types::DocSyncState::Queued;
  std::optional<std::string> sync_error;
  std::optional<std::string> fawtara_status;
  std::string payload_json;
  std::string created_at;

  types::InvoiceSummary summary() const;
};

BranchInvoiceRow invoice_from_row(const db::Statement& st);

using ReturnedByLine = std::map<std::uint32_t, Decimal>;
// A copy's line number (an integer; a negative one is line 0); none for any
// other value or one past 32 bits.
std::optional<std::uint32_t> line_key(const json::Value* number);
void add_return_lines(const json::Value& payload, ReturnedByLine& out);
ReturnedByLine sold_by_line(const json::Value& payload);
Result<ReturnedByLine> returned_by_line(db::Connection& conn, std::string_view local_id,
                                        std::optional<std::string_view> erp_name,
                                        std::optional<std::string_view> leave_out_device,
                                        bool unsynced_only = false);

}  // namespace pos_core::repo::branch
