// A manager's House Account facility at the till: the approvals that a
// manager grants for a new or an existing customer's facility, and the
// enable of an existing customer's facility with such an approval.
//
// `approve_credit_facility`: the session gate (a touch), the outlet's
// facility switch (facility_allowed), the profile and the terms rules of
// the input (customers::check_terms), its subject
// (customers::credit_facility_subject), then approve_for(credit_facility,
// that subject, approver, PIN). `approve_existing_facility`: the session
// gate, customers::enable_subject, then approve_for with it. Both need the
// approver and the PIN typed (Validation "Choose a manager and enter the
// PIN"), even from a manager signed in, and answer the granted approval,
// held by this till for one use.
//
// `enable_credit_facility`: the session gate (a touch); the subject of the
// request (customers::enable_subject) and the approval's fit to it, else
// ApprovalRequired for credit_facility and that subject; the approval taken
// for one use (none taken: the same refusal); the enable in one
// transaction (customers::enable_facility, which checks everything again);
// a failure gives the approval back. After the commit its use is recorded
// (a failure there is logged as a warning, the enable stands), the outbox
// counts are refreshed and the sync worker woken.
//
// Thread safety: as the application's own operations (any thread).
#pragma once

#include <optional>
#include <string_view>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/service/customers/enable.hpp"
#include "pos_core/types/views.hpp"

namespace pos_core::app {

Result<Approval> approve_credit_facility(PosApp& app, const service::customers::NewCustomerInput& input,
                                         std::optional<std::string_view> approver, std::optional<std::string_view> pin);

Result<Approval> approve_existing_facility(PosApp& app, const service::customers::EnableFacilityInput& input,
                                           std::optional<std::string_view> approver,
                                           std::optional<std::string_view> pin);

Result<types::CustomerView> enable_credit_facility(PosApp& app, const service::customers::EnableFacilityInput& input,
                                                   const Approval& approval);

}  // namespace pos_core::app
