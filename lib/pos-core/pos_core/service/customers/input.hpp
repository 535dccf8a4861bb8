// A customer typed at the till, the checks of its fields, its credit terms
// and the approval subject of its House Account facility.
//
// `validate`, each field trimmed (blank: none) and checked in this order,
// the first broken rule answering (all Validation):
//   customer name  required, at most 140 characters
//   mobile number  at most 20 characters; at least 6 ASCII digits, and only
//                  digits, space, "+", "-", "(" and ")" ("Mobile number is
//                  not valid"); kept as typed
//   tax id         at most 40; ASCII letters, digits, space and "-" ("Tax ID
//                  may only contain letters and digits")
//   email          at most 140; one "@" with text before it and a "." after
//                  it, no white space ("Email address is not valid")
//   location       at most 140; one line: no line feed, tab, U+2028 or
//                  U+2029 ("Location must be one line")
// Control characters are refused by the text rule first ("<label> contains
// invalid characters").
//
// `terms_of`: none unless the credit terms flag is set; then the limit read
// under "Credit limit" (never negative; a negative zero is 0; blank: no
// limit) and the days (0 to 365). `check_terms` adds the outlet's rules:
// the feature "credit_terms" must be on, and the limit may have no more
// decimals than the currency precision held to 0..6.
//
// `credit_facility_subject`: "new_customer:<name>|<mobile digits>", with
// "|limit <L>|days <D>" when terms are given (L the limit in its shortest
// form, D the days, "-" for either when absent); a customer needs a mobile
// number for the facility.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/approvals.hpp"

namespace pos_core::service::customers {

struct NewCustomerInput {
  std::string customer_name;
  std::optional<std::string> mobile_no;
  std::optional<std::string> tax_id;
  std::optional<std::string> email;
  std::optional<std::string> location;
  // The manager's approval of the facility, taken by the caller.
  std::optional<approvals::Approval> approval;
  std::optional<std::string> credit_limit;
  std::optional<std::uint32_t> credit_days;
  // Limit and days count only with this set.
  bool credit_terms = false;
};

struct ValidCustomer {
  std::string customer_name;
  std::optional<std::string> mobile_no;
  std::optional<std::string> tax_id;
  std::optional<std::string> email;
  std::optional<std::string> location;
  bool operator==(const ValidCustomer&) const = default;
};

struct CreditTerms {
  std::optional<Decimal> limit;
  std::optional<std::uint32_t> days;
  bool operator==(const CreditTerms&) const = default;
};

inline constexpr std::string_view kTermsNeedFacility = "Credit limit and days need the House Account";

Result<ValidCustomer> validate(const NewCustomerInput& input);
Result<std::optional<CreditTerms>> terms_of(const NewCustomerInput& input);
Result<void> check_terms(const repo::profile::Profile& profile, const NewCustomerInput& input);
Result<std::string> credit_facility_subject(const NewCustomerInput& input);
// The approval is one of action credit_facility for exactly this input's
// subject (a refusal of the subject passes through).
Result<bool> facility_fits(const approvals::Approval& approval, const NewCustomerInput& input);

}  // namespace pos_core::service::customers
