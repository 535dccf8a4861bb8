// Which House Account bills of one customer are still open, and for how
// much, as far as this till can know it.
//
// `work` starts from the server's last list of the customer's open bills
// (given, else the cached copy) and corrects it by what the list cannot
// hold yet: returns on account of this till not yet counted by the server,
// this till's sales on account the list does not name, on the outlet hub
// the paired tills' bills (`branch_pending`), and the payments on account
// not yet handed on, replayed over the bills with allocation::plan_allocation
// (only cash ones unless `all_receipts`). The cutoff is the head's
// `fetched_at` (this till's clock): a change after it cannot be in the list.
// Bills owing nothing leave the list. `unsynced_minor` is the final sum less
// what the server counted; `unsent_advance_minor` what the unsent payments
// left over.
//
// `answer_rows` turns a server answer into the cached form; `resolve` finds
// a customer by server name, else local id (NotFound "Customer not found").
//
// Functions take the caller's connection (its access or transaction) and
// write nothing. Database failures are Internal "database error: "; a
// branch payload that is not JSON is Internal "serialization error: "; an
// amount beyond minor units is Validation "amount out of range". Unreadable
// House Account amounts of other tills' bills are logged (warn) and listed
// at their totals. Thread safety: as the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/wire/open_invoices.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/open_invoice.hpp"

namespace pos_core::service::open_bills {

using repo::credit::CustomerKeys;
using repo::open_invoice::CachedBill;
using repo::open_invoice::CachedHead;

struct Bill {
  std::string key;
  std::string posting_date;
  std::optional<std::string> name;
  std::optional<std::string> local_id;
  std::optional<std::string> offline_number;
  std::optional<std::string> outlet;
  std::int64_t grand_total_minor = 0;
  std::int64_t outstanding_minor = 0;
  bool pending = false;

  // The bill is the candidate (local id, server name or none).
  bool listed_as(std::string_view local_id, const std::optional<std::string>& name) const;
  bool operator==(const Bill&) const = default;
};

struct ServerList {
  std::optional<CachedHead> head;
  std::vector<CachedBill> bills;
};

struct OpenBillsWork {
  std::vector<Bill> bills;
  std::optional<CachedHead> head;
  std::int64_t unsynced_minor = 0;
  std::int64_t unsent_advance_minor = 0;
};

Result<OpenBillsWork> work(db::Connection& conn, const CustomerKeys& keys, std::uint32_t precision,
                           const std::optional<ServerList>& server, bool all_receipts);

Result<std::vector<Bill>> branch_pending(db::Connection& conn, std::string_view device_id, const CustomerKeys& keys,
                                         std::uint32_t precision, std::optional<std::string_view> cutoff);

Result<ServerList> answer_rows(const erp::wire::OpenInvoicesAnswer& answer, std::uint32_t precision,
                               std::string_view fetched_at);

Result<repo::customer::CustomerRow> resolve(db::Connection& conn, std::string_view text);

// A member of a payload read as a decimal: none when the payload is not an
// object or the member is absent, null, blank or of another kind; the text
// itself when it is not a decimal.
using PayloadAmount = std::variant<std::monostate, Decimal, std::string>;
PayloadAmount payload_amount(const json::Value& payload, std::string_view member);

}  // namespace pos_core::service::open_bills
