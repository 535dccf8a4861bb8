// What the till knows of the money side of its house-account customers while
// the server may be out of reach: the server's last credit answer per customer
// (`customer_credit`), and the sums over this till's and, on the outlet hub,
// the branch's documents from which the house-account service estimates what
// a customer owes now. The writers of the cached answers live with the
// house-account service and the hub link; this module reads.
//
// The customer key: a customer's rows are filed under its server name, else
// its local id. A customer made here gets its server name later, so every
// reader matches either key (`CustomerKeys`).
//
// What callers may rely on:
// - Missing rows give none or 0, never an error. The sums are computed afresh
//   on every call (no running totals) and may be negative.
// - Database failures are Internal "database error: " + SQLite's text; a
//   branch payload that is not JSON fails the call with Internal
//   "serialization error: " + the parser's text; an amount that does not fit
//   minor units is Validation "amount out of range".
// - Times compared are this till's own `clock::iso` texts on both sides.
// - No function begins or ends a transaction.
//
// Thread safety: as the connection (one thread at a time, under its lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/repo/customer.hpp"

namespace pos_core::repo::credit {

struct CustomerKeys {
  std::string local_id;
  std::optional<std::string> erp_name;

  static CustomerKeys of(const customer::CustomerRow& row) { return {row.local_id, row.erp_name}; }

  bool operator==(const CustomerKeys&) const = default;
};

// The limit on the customer row and when it was last set (empty text: never).
struct PulledLimit {
  std::optional<std::int64_t> limit_minor;
  std::string updated_at;

  bool operator==(const PulledLimit&) const = default;
};

// A `customer_credit` row as read.
struct CachedCredit {
  std::int64_t outstanding_minor = 0;
  std::optional<std::int64_t> limit_minor;
  std::string fetched_at;        // the server's time of the answer
  std::string local_fetched_at;  // this till's clock when it arrived
  std::optional<std::int64_t> overdue_minor;
  std::optional<std::string> oldest_unpaid;
  std::optional<std::uint32_t> credit_days;

  bool operator==(const CachedCredit&) const = default;
};

Result<PulledLimit> pulled_limit(db::Connection& conn, std::string_view local_id);

// What the customer owes on this till's documents that the server's balance
// may not hold: sales on account minus returns on account that are not
// refused and not synced (or synced after `since`), less the cash receipts of
// account_receipt::unsynced_for.
Result<std::int64_t> unsynced_owed(db::Connection& conn, const CustomerKeys& keys,
                                   std::optional<std::string_view> since);

// The cached answer under either key that arrived last by this till's clock;
// on equal times the one under the local id.
Result<std::optional<CachedCredit>> cached(db::Connection& conn, const CustomerKeys& keys);

// On the outlet hub: what returns from any till of the branch put back on the
// customer's account against one invoice (the "credit_offset" texts).
Result<Decimal> branch_credited(db::Connection& conn, std::string_view invoice_local_id,
                                std::optional<std::string_view> invoice_erp_name);

// On the outlet hub: what the customer owes on branch documents of tills other
// than `asking_device_id` that the server may not have counted yet, less their
// cash receipts not yet handed on, and less the hub's own such receipts unless
// the hub itself asks.
Result<std::int64_t> branch_unsynced_owed(db::Connection& conn, std::string_view asking_device_id,
                                          const CustomerKeys& keys, std::uint32_t precision,
                                          std::optional<std::string_view> since);

}  // namespace pos_core::repo::credit
