/*
 * Creates customers with or without a credit facility, issues the approvals this needs, and
 * switches the facility on for existing customers. An approval is obtained first through
 * approve_credit and then handed back in the create or enable call, where the core judges it. Both
 * steps turn the typed details into core input with the same to_core, so that the approved and the
 * created customer are described alike. Failures of the final core call go through approval_kept,
 * which lets the caller tell a missing approval from other refusals.
 */
#include "restaurant_core/service/credit/facility.hpp"

#include "pos_core/app/credit_facility.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/service/credit/switches.hpp"
#include "restaurant_core/credit/mobile.hpp"
#include "restaurant_core/credit/switches.hpp"
#include "restaurant_core/service/credit/gates.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {
namespace {

using pos_core::service::approvals::ApprovalAction;

RestError invalid(std::string text) { return RestError(ErrorCode::Validation, std::move(text)); }

// A missing approval is answered as such, not as a permission refusal.
RestError approval_kept(const pos_core::CoreError& e) {
  if (e.kind == pos_core::ErrorKind::ApprovalRequired) return RestError(ErrorCode::ApprovalRequired, e.display());
  return RestError(e);
}

// The result is a view into the argument, so the request's string must outlive it.
std::optional<std::string_view> given(std::string_view text) {
  const auto trimmed = pos_core::text::trim(text);
  return trimmed.empty() ? std::nullopt : std::optional<std::string_view>(trimmed);
}

bool facility_switches_on(const pos_core::repo::profile::Profile& profile) {
  return restaurant_core::credit::new_customer_on(profile) &&
         pos_core::service::credit::new_customer_facility(profile);
}

}  // namespace

// Only blankness is tested here; the form of the number is not.
RestResult<std::string> NewCreditCustomerInput::mobile() const {
  const auto trimmed = pos_core::text::trim(mobile_no);
  if (trimmed.empty()) return error::fail(invalid("Enter the customer's mobile number"));
  return std::string(trimmed);
}

pos_core::service::customers::NewCustomerInput NewCreditCustomerInput::to_core(bool terms_allowed) const {
  pos_core::service::customers::NewCustomerInput in;
  in.customer_name = customer_name;
  in.mobile_no = mobile_no;
  in.email = email_id;
  in.location = location;
  in.approval = credit_facility;
  in.credit_limit = credit_limit;
  in.credit_days = credit_days;
  // A typed limit or number of days marks the terms as given even when terms_allowed is false, so
  // the core still sees that they were asked for.
  in.credit_terms = credit_limit.has_value() || credit_days.has_value() || terms_allowed;
  return in;
}

RestResult<std::optional<pos_core::types::CustomerView>> same_mobile(const Restaurant& r, std::string_view mobile,
                                                                     const pos_core::repo::profile::Profile& profile) {
  // The country code is reduced to its digits first, the form the comparison takes it in.
  const std::string country = pos_core::repo::customer::phone_digits(profile.phone_country_code());
  const auto& walk_in = profile.bootstrap.profile.customer;
  const auto walk_in_name = walk_in ? std::optional<std::string_view>(*walk_in) : std::nullopt;
  return r.db([&](pos_core::db::Connection& conn) -> RestResult<std::optional<pos_core::types::CustomerView>> {
    return TRY(restaurant_core::credit::same_mobile_in(conn, mobile, country, walk_in_name));
  });
}

RestResult<CreatedCreditCustomer> create_credit_customer(const Restaurant& r, const NewCreditCustomerInput& input) {
  TRY(r.actor());
  const auto profile = TRY(new_customer_profile(r));
  const std::string mobile = TRY(input.mobile());
  const bool facility = input.credit_facility.has_value();
  // Without a facility approval the outlet's terms switch has no effect on the new customer.
  const bool terms_allowed = facility && restaurant_core::credit::credit_terms_on(profile);
  // Stands before the duplicate search, so a facility that is switched off is refused even when
  // the mobile number is already known.
  if (facility && !facility_switches_on(profile))
    return error::fail(invalid("House Account is not switched on at this outlet"));
  if (!input.allow_duplicate_mobile) {
    // A duplicate is a successful answer with its own outcome, not an error. It returns before
    // create_customer, so the approval in the input is not presented to the core; the caller can
    // ask again with allow_duplicate_mobile set.
    if (auto existing = TRY(same_mobile(r, mobile, profile)))
      return CreatedCreditCustomer{std::string(kDuplicateMobile), std::move(*existing)};
  }
  auto created = r.app().create_customer(input.to_core(terms_allowed));
  if (!created) return error::fail(approval_kept(created.error()));
  return CreatedCreditCustomer{std::string(kCreated), std::move(*created)};
}

// Splits on the action: everything but CreditFacility is settled in the first block, and the rest
// needs exactly one of customer and existing. Each branch passes its own profile gate before it
// reaches the core.
RestResult<Approval> approve_credit(const Restaurant& r, const CreditApprovalRequest& request) {
  if (request.customer && request.existing)
    return error::fail(invalid("Approve a new customer or an existing one, not both"));
  const std::string key(pos_core::service::approvals::key(request.action));
  const auto approver = given(request.approver);
  // Unlike the approver's name, the PIN is not trimmed, so spaces in it count as typed.
  const auto pin = request.pin.empty() ? std::nullopt : std::optional<std::string_view>(request.pin);
  // A House Account approval always rests on the manager's PIN typed for
  // it, also when that manager is the one signed in.
  const auto needs_pin = [&]() -> RestResult<void> {
    if (!approver || !pin) return error::fail(invalid("Choose a manager and enter the PIN"));
    return {};
  };
  auto& app = r.app();
  if (request.action != ApprovalAction::CreditFacility) {
    if (request.customer || request.existing)
      return error::fail(invalid(key + " is not approved for a customer's House Account"));
    // The gate comes before the check of the action, so an outlet with credit off answers
    // CreditOff even for an action that would be refused below.
    TRY(credit_profile(r));
    if (request.action != ApprovalAction::CreditSale && request.action != ApprovalAction::CreditOverLimit &&
        request.action != ApprovalAction::Return)
      return error::fail(invalid(key + " is not a House Account approval"));
    const auto subject =
        request.subject ? std::optional<std::string_view>(*request.subject) : std::nullopt;
    TRY(needs_pin());
    return TRY(app.approve_for(request.action, subject, approver, pin));
  }
  if (!request.customer && !request.existing) {
    // Run for its refusal alone: with credit off the caller learns that, rather than being asked
    // for customer details.
    TRY(credit_profile(r));
    return error::fail(invalid("The House Account of a new customer is approved with the customer's details"));
  }
  // A blank subject passes as none, because the customer details themselves say what is approved.
  if (request.subject && !pos_core::text::is_blank(*request.subject))
    return error::fail(invalid("The House Account of a customer is approved without a subject"));
  if (request.customer) {
    const auto profile = TRY(new_customer_profile(r));
    // The trimmed number is dropped; the call only refuses a blank one before an approval is
    // given.
    TRY(request.customer->mobile());
    if (!facility_switches_on(profile)) return error::fail(invalid("House Account is not switched on at this outlet"));
    // Gives the same credit_terms value that create_credit_customer works out for a request with a
    // facility; the two must stay in step.
    const auto input = request.customer->to_core(restaurant_core::credit::credit_terms_on(profile));
    return TRY(pos_core::app::approve_credit_facility(app, input, approver, pin));
  }
  // An existing customer needs the terms switch here, whereas a new one needs the new-customer
  // switch.
  TRY(terms_profile(r));
  return TRY(pos_core::app::approve_existing_facility(app, *request.existing, approver, pin));
}

RestResult<pos_core::types::CustomerView> enable_credit_customer(const Restaurant& r, const EnableFacilityInput& input,
                                                                 const Approval& approval) {
  TRY(r.actor());
  TRY(terms_profile(r));
  auto enabled = pos_core::app::enable_credit_facility(r.app(), input, approval);
  if (!enabled) return error::fail(approval_kept(enabled.error()));
  return std::move(*enabled);
}

}  // namespace restaurant_core::service
