// The outlet's customers (table `customer`) and this till's side of a
// customer's house-account facility (the flag, a limit typed here, and the
// `facility_undo` record of what a manager's enable replaced).
//
// Customers are pulled from the server (the pull writes the rows itself) or
// made at the till (`insert_local`). A manager's enable at this till runs, in
// one transaction after queuing the facility event: save_facility_undo(event),
// set_credit_enabled, set_local_limit (for a limit other than zero),
// mark_facility_applied(event), then get + view. When the server finally
// refuses a facility event the sync engine calls undo_refused_facility(event)
// in the transaction that records the refusal: the previous flag and limit
// come back unless the row was written since (a pull) or a later local change
// stands, which then inherits the values to put back.
//
// What callers may rely on:
// - Missing rows are answers: none, no, nothing done. Writers that match no
//   row succeed.
// - `updated_at` changes only with insert_local and set_credit_enabled here
//   (not with set_local_limit nor the undo's restore).
// - Every database failure (a constraint too, such as a second insert of one
//   local id) is Internal "database error: " + SQLite's text.
// - No function begins or ends a transaction.
//
// Thread safety: as the connection (one thread at a time, under its lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/types/states.hpp"
#include "pos_core/types/views.hpp"

namespace pos_core::repo::customer {

// The outbox aggregate of a house-account facility change; its local id is
// kFacilityIdPrefix + the customer's local id.
inline constexpr std::string_view kFacilityAggregateType = "Customer Credit Facility";
inline constexpr std::string_view kFacilityIdPrefix = "credit-facility:";

// The columns of CustomerRow, in its order.
inline constexpr std::string_view kColumns =
    "local_id, erp_name, customer_name, mobile_no, email_id, tax_id, disabled, sync_state, "
    "credit_enabled, modified_server, location";

struct CustomerRow {
  std::string local_id;
  std::optional<std::string> erp_name;
  std::string customer_name;
  std::optional<std::string> mobile_no;
  std::optional<std::string> email_id;
  std::optional<std::string> tax_id;
  bool disabled = false;
  types::DocSyncState sync_state = types::DocSyncState::Local;
  std::optional<bool> credit_enabled;  // none: the server sent no flag
  std::optional<std::string> modified_server;
  std::optional<std::string> location;

  bool operator==(const CustomerRow&) const = default;

  // The customer as shown: overdue and oldest_unpaid are left for callers
  // that know the credit figures; e-mail and disabled are not shown.
  types::CustomerView view() const;
};

// The kColumns of the current row, starting at column `first`.
CustomerRow from_row(const db::Statement& st, int first = 0);

Result<std::optional<CustomerRow>> get(db::Connection& conn, std::string_view local_id);
Result<std::optional<CustomerRow>> get_by_erp_name(db::Connection& conn, std::string_view erp_name);

// Inserts a customer made at the till (no server name, not disabled, the name
// lower-cased in full Unicode for searching). An existing local id fails.
Result<void> insert_local(db::Connection& conn, const CustomerRow& row, clock::Instant now);

// credit_enabled = 1 and updated_at = now.
Result<void> set_credit_enabled(db::Connection& conn, std::string_view local_id, clock::Instant now);
// The limit and its time stamp; updated_at is left alone.
Result<void> set_local_limit(db::Connection& conn, std::string_view local_id, std::int64_t limit_minor,
                             clock::Instant now);

// The facility flag of the customer with this local id (when not empty) or
// this server name; a local-id match wins. None without a row or flag.
Result<std::optional<bool>> credit_flag(db::Connection& conn, std::string_view local_id,
                                        std::optional<std::string_view> erp_name);

// The customer group as stored, none when missing or blank.
Result<std::optional<std::string>> customer_group(db::Connection& conn, std::string_view local_id);

// The ASCII digits of a telephone number, in order.
std::string phone_digits(std::string_view text);

// Whether a facility change made at this till for this customer in the 24
// hours before `now` still waits for the server's final word.
Result<bool> facility_pending(db::Connection& conn, std::optional<std::string_view> customer_local_id,
                              clock::Instant now);

// Records the customer's present flag and limit under the event id (nothing
// without such a customer).
Result<void> save_facility_undo(db::Connection& conn, std::string_view event_id,
                                std::string_view customer_local_id);
// Records the customer row's updated_at as the enable left it.
Result<void> mark_facility_applied(db::Connection& conn, std::string_view event_id);
// Puts back what a refused facility event changed (see the header comment).
Result<void> undo_refused_facility(db::Connection& conn, std::string_view event_id);

}  // namespace pos_core::repo::customer
