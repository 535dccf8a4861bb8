// PosApp's creation of a customer at the till: the approval taken first,
// then one database step, then the bookkeeping after the commit.
#include "pos_core/app/credit_status.hpp"
#include "pos_core/app/pos_app.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/service/customers/create.hpp"

namespace pos_core::app {

namespace {
constexpr logging::Target kLog{"pos_core::app"};
}  // namespace

Result<types::CustomerView> PosApp::create_customer(service::customers::NewCustomerInput input) {
  namespace customers = service::customers;
  Taken taken;
  if (input.approval) {
    TRY(facility_allowed(*this));
    const std::string subject = TRY(customers::credit_facility_subject(input));
    const auto refused = service::approvals::required(ApprovalAction::CreditFacility, subject);
    if (!TRY(customers::facility_fits(*input.approval, input))) return error::fail(refused);
    taken = TRY(take_verified({*input.approval}));
    if (taken.empty()) return error::fail(refused);
    input.approval = taken.approvals().front();
  }
  auto created = with_db([&](db::Connection& conn) { return customers::create_customer(conn, input, clock()); });
  if (!created) return error::fail(std::move(created).error());  // `taken` gives its approval back

  // The customer is stored and queued: from here on nothing is answered as
  // a failure, or the cashier would make the customer a second time.
  if (!taken.empty()) {
    if (auto done = taken.done(std::nullopt); !done) {
      kLog.warn("customer created, but its approval could not be recorded",
                {logging::text("customer", created->view.local_id), logging::text("error", done.error().message)});
    }
  }
  events_queued();
  return std::move(created->view);
}

}  // namespace pos_core::app
