// What a house-account customer owes and may still take, as the credit
// account screen, settlement and the sale's credit check read it, and the
// customer's open bills.
//
// Amounts are minor units at the profile's currency precision; the texts
// beside them are the same amounts written with exactly that many decimals.
// `to_json` writes the interface's object: "customerKey", "limit",
// "outstanding", "available", "asOf" (null when absent), "offline",
// "unknown", then "creditEnabled", "overdue", "oldestUnpaid" and
// "creditDays" only when known. The two numeric amounts are not written.
//
// Plain value; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::types {

struct CreditView {
  std::optional<std::int64_t> limit_minor;      // none: no limit
  std::optional<std::int64_t> available_minor;  // none: unknown or no limit; may be negative
  std::string customer_key;                     // server name, else local id
  std::optional<std::string> limit;
  std::optional<std::string> outstanding;  // none: no balance at all
  std::optional<std::string> available;
  std::optional<std::string> as_of;  // the time the balance stands at (credit::figure_time)
  bool offline = true;
  bool unknown = false;  // a limit, but what is left cannot be told
  std::optional<bool> credit_enabled;
  std::optional<std::string> overdue;
  std::optional<std::string> oldest_unpaid;
  std::optional<std::uint32_t> credit_days;

  bool operator==(const CreditView&) const = default;
};

json::Value to_json(const CreditView& view);
json::schema::Schema credit_view_schema();

// One open bill of a customer as the account screen lists it; amounts are
// money texts.
struct OpenBillRow {
  std::string key;
  std::optional<std::string> name;
  std::optional<std::string> local_id;
  std::optional<std::string> offline_number;
  std::optional<std::string> outlet;
  std::string posting_date;
  std::string grand_total;
  std::string outstanding;
  bool pending = false;
  bool operator==(const OpenBillRow&) const = default;
};

// A customer's open bills with what is owed in all and the advance (both
// null, with `as_of`, when there is neither a fresh answer nor a cached
// list); `as_of` is the time the list stands at (credit::figure_time of the
// server's time and this till's when the list arrived). JSON: "customerKey", "outstanding", "advance", "asOf", "offline",
// "more", "bills" (each "key", "name", "localId", "offlineNumber",
// "outlet", "postingDate", "grandTotal", "outstanding", "pending").
struct OpenBillsView {
  std::string customer;
  std::optional<std::string> outstanding;
  std::optional<std::string> advance;
  std::optional<std::string> as_of;
  bool offline = true;
  bool more = false;
  std::vector<OpenBillRow> bills;
  bool operator==(const OpenBillsView&) const = default;
};

json::Value to_json(const OpenBillsView& view);
json::schema::Schema open_bills_schema();

}  // namespace pos_core::types
