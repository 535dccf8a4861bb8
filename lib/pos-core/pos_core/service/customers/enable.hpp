// Giving an existing customer a House Account at the till: the terms a
// manager approves, the checks of the customer, the approval subject that
// ties them together, and the database step of the enable.
//
// `parse_terms`: a limit read by money::parse under "Credit limit" when the
// text is not blank (never negative: "Credit limit cannot be negative"; a
// negative zero is 0), else no limit; days 0 to 365 ("Credit days must be
// between 0 and 365"). `check_limit_precision`: a limit with more decimals
// than the precision held to 0..6 is refused ("Credit limit: more than <p>
// decimals").
//
// `enable_target`, the first failing step deciding (Validation unless
// named): the profile required; selling on account on ("House Account is
// not switched on at this outlet"); feature "credit_terms" ("Enabling a
// House Account is not available at this outlet"); the trimmed key as local
// id, else as server name (NotFound "Customer not found"); a server name
// ("Customer is disabled" for a disabled one, else "Sync the customer
// first"); not the walk-in customer ("The walk-in customer cannot have a
// House Account"); not disabled; "credit-facility:" + server name at most
// 140 characters ("This customer's name is too long to enable at the till;
// enable it on the web"); the terms and their precision.
// `enable_subject`: "credit_terms:<server name>|<limit>|<days>".
// `enable_fits`: a credit_facility approval with exactly that subject.
//
// `enable_facility` runs, in one "BEGIN IMMEDIATE" transaction, the target
// again, the approval's fit again (ApprovalRequired otherwise), the
// "Customer Credit Facility" event (waiting for the customer's earlier one
// while it is not done), the undo record, the credit flag, a non-zero limit,
// the applied mark and the "customer_facility_enabled" audit row, and
// answers the customer's view with the event id. Nothing stays on failure.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/service/approvals.hpp"
#include "pos_core/service/customers/input.hpp"
#include "pos_core/types/views.hpp"

namespace pos_core::service::customers {

inline constexpr std::string_view kFacilityPrefix = "credit-facility:";
inline constexpr std::string_view kFacilityEnabled = "customer_facility_enabled";

struct EnableFacilityInput {
  std::string customer_key;
  std::optional<std::string> credit_limit;
  std::optional<std::uint32_t> credit_days;
  bool operator==(const EnableFacilityInput&) const = default;
};

struct Enable {
  types::CustomerView customer;
  std::string erp_name;
  CreditTerms terms;
  std::uint32_t precision = 0;
};

struct Enabled {
  types::CustomerView view;
  std::string event_id;
};

Result<CreditTerms> parse_terms(std::optional<std::string_view> limit, std::optional<std::uint32_t> days);
Result<void> check_limit_precision(std::int64_t precision, const CreditTerms& terms);

Result<Enable> enable_target(db::Connection& conn, const EnableFacilityInput& input);
Result<std::string> enable_subject(db::Connection& conn, const EnableFacilityInput& input);
bool enable_fits(const approvals::Approval& approval, std::string_view subject);

Result<Enabled> enable_facility(db::Connection& conn, const EnableFacilityInput& input,
                                const approvals::Approval& approval, clock::Instant now);

}  // namespace pos_core::service::customers

namespace pos_core::json {

template <>
struct Record<service::customers::EnableFacilityInput> {
  using T = service::customers::EnableFacilityInput;
  static constexpr std::string_view name = "EnableFacilityInput";
  static constexpr auto fields = std::tuple{
      field("customerKey", &T::customer_key, Need::Required),
      field("creditLimit", &T::credit_limit),
      field("creditDays", &T::credit_days),
  };
};

}  // namespace pos_core::json
