// The answers of the server's house-account (customer credit) methods:
//   "credit.get_status"               -> CreditStatusRecord
//   "credit.get_open_invoices"        -> OpenInvoicesAnswer (open_invoices.hpp)
//   "credit.get_invoice_outstanding"  -> InvoiceOutstandingRecord
//
// No member is required: an absent key gives none, 0, the empty text or no.
// A record is read from a JSON object (keys matched exactly, case counts;
// unknown keys skipped) or from a JSON array of its values in declared order
// (a shorter array leaves the rest at their defaults, a longer one fails); any
// other JSON kind fails. erp::decode turns a failure into BadResponse.
// Decimals are major units of the currency as the server sent them; callers
// convert to minor units. Written back (json::to_value) with decimals as text.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/erp/wire/open_invoices.hpp"
#include "pos_core/erp/wire/ser.hpp"

namespace pos_core::erp::wire {

// A customer's credit status.
struct CreditStatusRecord {
  std::optional<Decimal> credit_limit;  // none: no limit sent
  Decimal outstanding;                  // what the customer owes now
  std::optional<std::string> as_of;     // the server's time of the answer
  std::optional<bool> credit_enabled;   // none: the server said nothing
  std::optional<Decimal> overdue;
  std::optional<std::string> oldest_unpaid;  // ISO date
  std::optional<std::uint32_t> credit_days;

  bool operator==(const CreditStatusRecord&) const = default;

  static constexpr std::string_view record_name = "CreditStatusRecord";
  static constexpr auto record_fields() {
    using T = CreditStatusRecord;
    using json::Need;
    return std::tuple{
        de::field<de::opt_dec>("credit_limit", &T::credit_limit, Need::Default, &ser::opt_dec),
        de::field<de::dec>("outstanding", &T::outstanding, Need::Default, &ser::dec),
        de::field<de::opt_string>("as_of", &T::as_of),
        de::field<de::opt_flag>("credit_enabled", &T::credit_enabled),
        de::field<de::opt_dec>("overdue", &T::overdue, Need::Default, &ser::opt_dec),
        de::field<de::opt_string>("oldest_unpaid", &T::oldest_unpaid),
        de::field<de::opt_u32>("credit_days", &T::credit_days),
    };
  }
};

// What is still open on one credit bill.
struct InvoiceOutstandingRecord {
  std::string name;
  Decimal grand_total;
  Decimal outstanding;

  bool operator==(const InvoiceOutstandingRecord&) const = default;

  static constexpr std::string_view record_name = "InvoiceOutstandingRecord";
  static constexpr auto record_fields() {
    using T = InvoiceOutstandingRecord;
    using json::Need;
    return std::tuple{
        de::field<de::string>("name", &T::name),
        de::field<de::dec>("grand_total", &T::grand_total, Need::Default, &ser::dec),
        de::field<de::dec>("outstanding", &T::outstanding, Need::Default, &ser::dec),
    };
  }
};

}  // namespace pos_core::erp::wire
