// The House Account customers a cashier makes at the till and the manager's
// approvals and switch of a customer's House Account.
//
// `NewCreditCustomerInput` is read strictly (a key it does not name is an
// argument error). `mobile()`: the number trimmed; Validation "Enter the
// customer's mobile number" when blank. `to_core(terms_allowed)`: the core
// input, with credit terms given when a limit or days are given or terms
// are allowed.
//
// `same_mobile`: another customer with the same national mobile number
// (credit::same_mobile_in with the outlet's country digits and walk-in
// customer), or none.
//
// `create_credit_customer`: the acting user; new_customer_profile; the
// mobile; terms allowed only with a facility approval and credit_terms_on;
// a facility needs new_customer_on and the facility switch (Validation
// "House Account is not switched on at this outlet"); unless
// allowDuplicateMobile, a customer with the same mobile answers
// {"duplicate_mobile", that customer} and nothing is made; else
// PosApp::create_customer (which takes the approval once) answers
// {"created", the new customer}. A missing or unfit approval is
// ApprovalRequired.
//
// `approve_credit`: the command's rules in order (Validation unless named):
// "customer" with "existing" refused; an action other than credit_facility
// with either refused, else credit_profile and approve_for for
// credit_sale, credit_over_limit and return only; credit_facility needs a
// customer ("The House Account of a new customer is approved with the
// customer's details") and no subject ("The House Account of a customer is
// approved without a subject"); a new customer's facility by
// new_customer_profile and app::approve_credit_facility, an existing one's
// by terms_profile and app::approve_existing_facility. The approver is
// trimmed (blank: none), an empty PIN is none. Every path needs the
// approver and the PIN typed for it ("Choose a manager and enter the PIN"),
// even from a manager signed in, checked by PosApp::approve_for; the
// approval is held for one use.
//
// `enable_credit_customer`: the acting user, terms_profile, then
// app::enable_credit_facility (ApprovalRequired without a fitting approval).
//
// Thread safety: as the restaurant service (any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/json/record.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/approvals.hpp"
#include "pos_core/service/customers/enable.hpp"
#include "pos_core/service/customers/input.hpp"
#include "pos_core/types/views.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service {

class Restaurant;

using pos_core::service::approvals::Approval;
using pos_core::service::customers::EnableFacilityInput;

struct NewCreditCustomerInput {
  std::string customer_name;
  std::string mobile_no;
  std::optional<std::string> location;
  std::optional<std::string> email_id;
  std::optional<Approval> credit_facility;
  bool allow_duplicate_mobile = false;
  std::optional<std::string> credit_limit;
  std::optional<std::uint32_t> credit_days;

  RestResult<std::string> mobile() const;
  pos_core::service::customers::NewCustomerInput to_core(bool terms_allowed) const;
};

inline constexpr std::string_view kCreated = "created";
inline constexpr std::string_view kDuplicateMobile = "duplicate_mobile";

struct CreatedCreditCustomer {
  std::string outcome;  // kCreated or kDuplicateMobile
  pos_core::types::CustomerView customer;
};

struct CreditApprovalRequest {
  pos_core::service::approvals::ApprovalAction action = pos_core::service::approvals::ApprovalAction::CreditSale;
  std::optional<std::string> subject;
  std::string approver;
  std::string pin;
  std::optional<NewCreditCustomerInput> customer;
  std::optional<EnableFacilityInput> existing;
};

RestResult<std::optional<pos_core::types::CustomerView>> same_mobile(const Restaurant& r, std::string_view mobile,
                                                                     const pos_core::repo::profile::Profile& profile);

RestResult<CreatedCreditCustomer> create_credit_customer(const Restaurant& r, const NewCreditCustomerInput& input);

RestResult<Approval> approve_credit(const Restaurant& r, const CreditApprovalRequest& request);

RestResult<pos_core::types::CustomerView> enable_credit_customer(const Restaurant& r, const EnableFacilityInput& input,
                                                                 const Approval& approval);

}  // namespace restaurant_core::service

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::NewCreditCustomerInput> {
  using T = restaurant_core::service::NewCreditCustomerInput;
  static constexpr std::string_view name = "NewCreditCustomerInput";
  static constexpr auto fields = std::tuple{
      field("customerName", &T::customer_name, Need::Required),
      field("mobileNo", &T::mobile_no, Need::Required),
      field("location", &T::location),
      field("emailId", &T::email_id),
      field("creditFacility", &T::credit_facility),
      field("allowDuplicateMobile", &T::allow_duplicate_mobile, Need::Default),
      field("creditLimit", &T::credit_limit),
      field("creditDays", &T::credit_days),
  };
  static ReadResult<void> on_unknown(T&, const Member& m) {
    return read_fail("unknown field `" + m.key + "`");
  }
};

template <>
struct Record<restaurant_core::service::CreatedCreditCustomer> {
  using T = restaurant_core::service::CreatedCreditCustomer;
  static constexpr std::string_view name = "CreatedCreditCustomer";
  static constexpr auto fields = std::tuple{
      field("outcome", &T::outcome, Need::Required),
      field("customer", &T::customer, Need::Required),
  };
};

}  // namespace pos_core::json
