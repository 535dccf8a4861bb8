// Batches of batched items (table `batch`), their expiry state, and how much
// of each batch was sold here (and, on the outlet hub, on its paired tills)
// but not yet accepted by the server.
//
// The rows are written by the pull entity for "batch" and emptied with the
// catalogue (catalog::clear_catalogue); this module reads them. The sales
// service builds a `BatchStock` per batch from a row, `unsynced_by_batch` and
// `expiry_state`, and asks `supported` before it allocates batches.
//
// What callers may rely on:
// - `from_row`, `clean_date` and `expiry_state` are pure and never fail:
//   unreadable stored texts read as 0 (a quantity) or none (a date).
// - The readers of the database fail only with Internal "database error: "
//   + SQLite's text (and `unsynced_by_batch` with Validation "number out of
//   range" should the sums not fit a decimal).
// - No function begins or ends a transaction.
//
// Thread safety: as the connection (one thread at a time, under its lock).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::repo::batch {

// The six columns of BatchRow, in its order.
inline constexpr std::string_view kColumns = "batch_no, item_code, expiry_date, manufacturing_date, disabled, qty";

// The setting that records whether the server takes batch records:
// "0" after it refused them, "1" after a page of batches was applied.
inline constexpr std::string_view kSupportedSetting = "batch_entity_supported";

struct BatchRow {
  std::string batch_no;
  std::string item_code;
  std::optional<std::string> expiry_date;  // "YYYY-MM-DD"
  std::optional<std::string> manufacturing_date;
  bool disabled = false;
  Decimal qty;  // stock units, as the server counts them

  bool operator==(const BatchRow&) const = default;
};

struct ExpiryState {
  bool expired = false;
  bool near_expiry = false;

  bool operator==(const ExpiryState&) const = default;
};

// One batch as a sale may take it (built by the sales service).
struct BatchStock {
  BatchRow row;
  Decimal available;  // row.qty minus what was sold and not yet synced
  bool expired = false;
  bool near_expiry = false;

  bool operator==(const BatchStock&) const = default;
};

// The kColumns of the current row, starting at column `first`.
BatchRow from_row(const db::Statement& st, int first = 0);

// The date of a server's date or date-time text as "YYYY-MM-DD" (trimmed; of a
// longer text its first ten bytes), none for no text, an unreadable text or a
// day that does not exist.
std::optional<std::string> clean_date(std::optional<std::string_view> text);

// Expired when `today` is after the (cleaned) expiry date; otherwise near when
// `near_days` > 0 and the expiry is at most that many days away. No expiry or
// an unreadable `today` gives neither.
ExpiryState expiry_state(std::optional<std::string_view> expiry, std::string_view today, std::uint32_t near_days);

// Batch number -> stock units of the item sold in `warehouse` (or in no named
// warehouse) on documents the server has not accepted yet, signed as the
// lines are; batches without such lines are absent.
Result<std::map<std::string, Decimal>> unsynced_by_batch(db::Connection& conn, std::string_view item_code,
                                                         std::string_view warehouse);

// No only when the server refused batch records (the setting is "0").
Result<bool> supported(db::Connection& conn);
// Yes only when the setting is "0".
Result<bool> was_refused(db::Connection& conn);

}  // namespace pos_core::repo::batch
