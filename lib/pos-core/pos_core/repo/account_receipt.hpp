// Money received on account at the till ("Customer Payment" documents), one
// `account_receipt` row per receipt, in the shift it was taken in.
//
// `insert` is a plain insert: an existing local id or client reference, or an
// amount not above zero, is a database error. The sync result writers (server
// name, state, booked allocation) and the first-hand-on time (a trigger on the
// outbox lease) fill the other columns.
//
// What callers may rely on:
// - `get` never fails on stored text: a precision is held to 0..6, unreadable
//   JSON columns read as none (the ticked bills as an empty list).
// - Database failures are Internal "database error: " + SQLite's text.
// - No function begins or ends a transaction.
//
// Thread safety: as the connection (one thread at a time, under its lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/types/receipt.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::repo::account_receipt {

inline constexpr std::string_view kAggregateType = "Customer Payment";

struct ReceiptRow {
  std::string local_id;
  std::string shift_local_id;
  std::string customer_key;
  std::string customer_name;
  std::string mode_of_payment;
  std::int64_t amount_minor = 0;
  std::uint32_t currency_precision = 0;
  std::optional<std::string> reference;
  std::optional<std::string> note;
  std::string created_at;
  types::DocSyncState sync_state = types::DocSyncState::Queued;
  std::optional<std::string> sync_error;
  std::optional<std::string> erp_name;
  // What the customer owed before, when fetched online in the last minutes.
  std::optional<std::int64_t> previous_balance_minor;
  bool cash = false;  // a cash-type mode: counted in the drawer and the estimates
  std::optional<std::string> client_ref;  // the screen's request id
  // The ticked bills: server names or "local:" + local id; empty: none ticked.
  std::vector<std::string> invoices;
  std::optional<types::PlannedAllocation> planned;
  std::optional<json::Value> allocation;  // what the server booked

  bool operator==(const ReceiptRow&) const = default;
};

// The stored JSON text of a column read as a T; none for NULL and for text
// that is not JSON of that shape (dropped without report). Instances: a list
// of texts, PlannedAllocation and a free JSON value.
template <class T>
std::optional<T> json_col(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if constexpr (std::is_same_v<T, json::Value>) {
    auto v = json::parse(*text, json::ParseMode::Value);
    if (!v) return std::nullopt;
    return std::move(*v);
  } else {
    auto v = json::read_text_as<T>(*text);
    if (!v) return std::nullopt;
    return std::move(*v);
  }
}

Result<void> insert(db::Connection& conn, const ReceiptRow& row, clock::Instant now);

Result<std::optional<ReceiptRow>> get(db::Connection& conn, std::string_view local_id);

// The sum of the customer's cash receipts not yet handed on, or first handed
// on after `since`; 0 when there are none.
Result<std::int64_t> unsynced_for(db::Connection& conn, const credit::CustomerKeys& keys,
                                  std::optional<std::string_view> since);

}  // namespace pos_core::repo::account_receipt
