/*
 * Grants manager approvals for a House Account facility and spends them on an existing customer.
 * Each approve function derives a subject from its input and asks the application for an approval
 * bound to it. The enable derives the subject again from its own input, so an approval is measured
 * against what is really being enabled. From there the approval is held by a Taken, which either
 * returns it to the application's pool or records it as used.
 */
#include "pos_core/app/credit_facility.hpp"

#include "pos_core/app/credit_status.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::app {

namespace {
constexpr logging::Target kLog{"pos_core::app"};
namespace customers = service::customers;

// A facility approval always rests on the manager's PIN typed for it, also
// when that manager is the one signed in.
Result<void> pin_given(std::optional<std::string_view> approver, std::optional<std::string_view> pin) {
  // A manager's name made only of blanks counts as not chosen, while the PIN is tested just for
  // being present and not empty; whether it is right is left to approve_for.
  if (!approver || text::is_blank(*approver) || !pin || pin->empty())
    return error::fail(error::validation("Choose a manager and enter the PIN"));
  return {};
}
}  // namespace

Result<Approval> approve_credit_facility(PosApp& app, const customers::NewCustomerInput& input,
                                         std::optional<std::string_view> approver, std::optional<std::string_view> pin) {
  TRY(app.session_gate(true));
  // The outlet's switch and the terms are checked ahead of the PIN, so a request that breaks them
  // is refused for that reason, whatever was typed.
  TRY(facility_allowed(app));
  TRY(app.with_db([&](db::Connection& conn) -> Result<void> {
    const auto profile = TRY(service::require_profile(conn));
    return customers::check_terms(profile, input);
  }));
  const std::string subject = TRY(customers::credit_facility_subject(input));
  TRY(pin_given(approver, pin));
  return app.approve_for(ApprovalAction::CreditFacility, subject, approver, pin);
}

Result<Approval> approve_existing_facility(PosApp& app, const customers::EnableFacilityInput& input,
                                           std::optional<std::string_view> approver,
                                           std::optional<std::string_view> pin) {
  TRY(app.session_gate(true));
  const std::string subject =
      TRY(app.with_db([&](db::Connection& conn) { return customers::enable_subject(conn, input); }));
  TRY(pin_given(approver, pin));
  return app.approve_for(ApprovalAction::CreditFacility, subject, approver, pin);
}

Result<types::CustomerView> enable_credit_facility(PosApp& app, const customers::EnableFacilityInput& input,
                                                   const Approval& approval) {
  TRY(app.session_gate(true));
  const std::string subject =
      TRY(app.with_db([&](db::Connection& conn) { return customers::enable_subject(conn, input); }));
  // Built once because two cases give the same refusal: an approval that does not fit the subject,
  // and one that can no longer be taken from the pool.
  const auto refused = service::approvals::required(ApprovalAction::CreditFacility, subject);
  if (!customers::enable_fits(approval, subject)) return error::fail(refused);
  // From here each early return gives the approval back through the destructor of `taken`, until
  // done() is called.
  Taken taken = TRY(app.take_verified({approval}));
  if (taken.empty()) return error::fail(refused);
  auto enabled = app.with_db([&](db::Connection& conn) {
    return customers::enable_facility(conn, input, taken.approvals().front(), app.clock().now());
  });
  if (!enabled) return error::fail(std::move(enabled).error());  // `taken` gives its approval back

  // No list is passed, so the approval taken counts as used. The facility is already stored at
  // this point, which is why a failure here must not be returned as if the enable had failed.
  if (auto done = taken.done(std::nullopt); !done) {
    kLog.warn("customer " + enabled->view.local_id + ": credit facility used but not recorded: " +
                  done.error().message,
              {});
  }
  app.refresh_counts();
  app.sync_now();
  return std::move(enabled->view);
}

}  // namespace pos_core::app
