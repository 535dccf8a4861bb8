// What a house-account customer owes and may still take, as the credit
// account screen, settlement and the sale's credit check read it.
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

#include "pos_core/json/value.hpp"

namespace pos_core::types {

struct CreditView {
  std::optional<std::int64_t> limit_minor;      // none: no limit
  std::optional<std::int64_t> available_minor;  // none: unknown or no limit; may be negative
  std::string customer_key;                     // server name, else local id
  std::optional<std::string> limit;
  std::optional<std::string> outstanding;  // none: no balance at all
  std::optional<std::string> available;
  std::optional<std::string> as_of;  // the server's time of the balance
  bool offline = true;
  bool unknown = false;  // a limit, but what is left cannot be told
  std::optional<bool> credit_enabled;
  std::optional<std::string> overdue;
  std::optional<std::string> oldest_unpaid;
  std::optional<std::uint32_t> credit_days;

  bool operator==(const CreditView&) const = default;
};

json::Value to_json(const CreditView& view);

}  // namespace pos_core::types
