// Expense rows: one row per expense in the host's expense table, with its
// category lines and tax rows kept inside the row as compact JSON text.
//
// What callers may rely on:
// - `write` inserts a row or updates the changeable columns of an existing
//   one; shift, business date, user, currency, precision, server name,
//   booking and created_at stay as first written, and the upload columns
//   (photo_sent_at, photo_attempts, photo_error) are never touched.
// - `row_of` never fails on unreadable lines or tax JSON: the list is empty.
// - `live_row` is NotFound "Expense not found" or Validation "This expense
//   was deleted".
// - `new_local_id` is "EXP-", up to 12 ASCII letters and digits of the tag,
//   "-" and 16 hexadecimal digits of a random version-4 UUID.
//
// Functions take the caller's connection and begin nothing. Safe from any
// thread with its own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::expenses {

inline constexpr std::string_view kExpenseNotFound = "Expense not found";
inline constexpr std::string_view kExpenseDeleted = "This expense was deleted";

struct StoredLine {
  std::string category;
  std::optional<std::string> description;
  std::string amount;  // the line's share of the net, money text
  std::string paid;    // the amount entered, money text

  bool operator==(const StoredLine&) const = default;
};

struct StoredTax {
  std::string account_head;
  std::string description;
  std::string rate;
  std::string amount;

  bool operator==(const StoredTax&) const = default;
};

struct ExpenseRow {
  std::string local_id;
  std::string shift_local_id;
  std::string business_date;
  std::string user;
  std::optional<std::string> approved_by;
  std::optional<std::string> supplier;
  std::optional<std::string> payee_name;
  std::optional<std::string> bill_no;
  std::optional<std::string> bill_date;
  std::string mode_of_payment;
  std::string currency;
  std::uint32_t precision = 2;
  std::int64_t net_minor = 0;
  std::int64_t tax_minor = 0;
  std::int64_t total_minor = 0;
  std::vector<StoredLine> lines;
  std::vector<StoredTax> taxes;
  std::optional<std::string> notes;
  std::string status = "live";
  std::optional<std::string> photo_sha256;
  std::string photo_state = "none";
  std::optional<std::string> erp_name;
  std::optional<std::string> booking;
  std::optional<std::string> booking_error;
  std::optional<std::string> last_event_id;
  std::string sync_state = "local";
  std::optional<std::string> sync_error;
  std::string created_at;
  std::string updated_at;

  bool operator==(const ExpenseRow&) const = default;
};

// The columns every read selects, in the order `row_of` reads them.
inline constexpr std::string_view kColumns =
    "local_id, shift_local_id, business_date, user, approved_by, supplier, payee_name, bill_no, bill_date, "
    "mode_of_payment, currency, currency_precision, net_minor, tax_minor, total_minor, lines_json, taxes_json, "
    "notes, status, photo_sha256, photo_state, erp_name, booking, booking_error, last_event_id, sync_state, "
    "sync_error, created_at, updated_at";

std::string new_local_id(std::string_view tag);

std::string lines_json(const std::vector<StoredLine>& lines);
std::string taxes_json(const std::vector<StoredTax>& taxes);
json::Value lines_value(const std::vector<StoredLine>& lines);
json::Value taxes_value(const std::vector<StoredTax>& taxes);
// The row as audit details carry it.
json::Value to_json(const ExpenseRow& row);

ExpenseRow row_of(const db::Statement& st);

Result<void> write(db::Connection& conn, std::string_view table, const ExpenseRow& row);
Result<std::optional<ExpenseRow>> load(db::Connection& conn, std::string_view table, std::string_view local_id);
Result<ExpenseRow> live_row(db::Connection& conn, std::string_view table, std::string_view local_id);

}  // namespace pos_core::expenses
