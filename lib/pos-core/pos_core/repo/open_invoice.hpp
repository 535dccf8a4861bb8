// A customer's open bills as the server last listed them, for the offline
// view (tables `customer_open_invoice` and `customer_open_invoice_head`).
//
// The house-account service replaces a customer's cached answer whole
// (deletes both tables' rows under either key, inserts the header and the
// bills in the server's order); this module reads them back under either key.
//
// What callers may rely on: missing rows give none or an empty list; bills
// come in the order they were stored (the server's order, oldest first);
// database failures are Internal "database error: " + SQLite's text; no
// function begins or ends a transaction.
//
// Thread safety: as the connection (one thread at a time, under its lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/repo/credit.hpp"

namespace pos_core::repo::open_invoice {

struct CachedHead {
  std::int64_t outstanding_minor = 0;
  std::int64_t advance_minor = 0;
  bool more = false;
  std::optional<std::string> as_of;
  std::string fetched_at;

  bool operator==(const CachedHead&) const = default;
};

struct CachedBill {
  std::string key;  // server name, else "local:" + local id
  std::optional<std::string> name;
  std::optional<std::string> local_id;
  std::optional<std::string> offline_number;
  std::optional<std::string> outlet;
  std::string posting_date;
  std::int64_t grand_total_minor = 0;
  std::int64_t outstanding_minor = 0;

  bool operator==(const CachedBill&) const = default;
};

// The header under either key with the latest fetched_at.
Result<std::optional<CachedHead>> head(db::Connection& conn, const credit::CustomerKeys& keys);

// Every bill under either key, in stored order.
Result<std::vector<CachedBill>> bills(db::Connection& conn, const credit::CustomerKeys& keys);

}  // namespace pos_core::repo::open_invoice
