/*
 * Turns the till's input into a customer row, an outbox event and an audit row that share one
 * local id and one timestamp. Device, terms, approval and field checks all come before the
 * transaction begins, so a refused input writes nothing. Each `TRY` returns early on error, and a
 * return before `commit` leaves the transaction uncommitted.
 */
#include "pos_core/service/customers/create.hpp"

#include "pos_core/base/money.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/ids.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/service/payload/customer.hpp"
#include "pos_core/service/payload/names.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/shifts/rules.hpp"

namespace pos_core::service::customers {

Result<CreatedCustomer> create_customer(db::Connection& conn, const NewCustomerInput& input,
                                        const clock::Clock& clock) {
  const auto device = TRY(require_device(conn));
  // Stays 0 without credit terms, when there is no limit to convert or format.
  std::uint32_t precision = 0;
  if (input.credit_terms) {
    const auto profile = TRY(require_profile(conn));
    // The terms are checked before the missing approval is reported, so a limit of "abc" is
    // refused as an invalid number and not as needing the House Account.
    TRY(check_terms(profile, input));
    if (!input.approval) return error::fail(error::validation(std::string(kTermsNeedFacility)));
    precision = shifts::shift_precision(profile.bootstrap.profile.currency_precision);
  }
  // Applies without credit terms too: an approval that is present must fit this customer, even
  // when only the facility itself is being granted.
  if (input.approval && !TRY(facility_fits(*input.approval, input))) {
    return error::fail(approvals::required(approvals::ApprovalAction::CreditFacility,
                                           TRY(credit_facility_subject(input))));
  }
  const ValidCustomer valid = TRY(validate(input));
  const auto terms = TRY(terms_of(input));
  const clock::Instant now = clock.now();

  auto tx = TRY(db::Tx::begin(conn));
  repo::customer::CustomerRow row;
  row.local_id = repo::new_id();
  row.customer_name = valid.customer_name;
  row.mobile_no = valid.mobile_no;
  row.email_id = valid.email;
  row.tax_id = valid.tax_id;
  row.location = valid.location;
  row.sync_state = types::DocSyncState::Queued;
  // Without an approval the flag is left unset rather than written as false.
  if (input.approval) row.credit_enabled = true;
  TRY(repo::customer::insert_local(conn, row, now));

  std::optional<payload::CreditTermsText> terms_text;
  if (terms) {
    terms_text.emplace();
    terms_text->credit_days = terms->days;
    if (terms->limit) {
      // With precision 2, "250.5" is stored as 25050 minor units and sent as "250.50"; "0" skips
      // the store but is still sent as "0.00".
      if (!terms->limit->is_zero()) {
        TRY(repo::customer::set_local_limit(conn, row.local_id, TRY(money::to_minor(*terms->limit, precision)), now));
      }
      terms_text->credit_limit = money::fmt(*terms->limit, precision);
    }
  }
  const std::string event_id = TRY(repo::outbox::insert(
      conn,
      {payload::customer_label(row.customer_name), std::nullopt, std::string(payload::kCustomerAggregate),
       std::string(payload::kSubmit), row.local_id, payload::customer_payload(row, input.approval, terms_text)},
      now));

  json::Value detail = json::Value::object();
  if (input.approval) {
    json::Value facility = json::Value::object();
    facility.push_member("approved_at", json::Value(input.approval->at));
    facility.push_member("approved_by", json::Value(input.approval->approver));
    detail.push_member("credit_facility", std::move(facility));
  }
  detail.push_member("event_id", json::Value(event_id));
  // A view into `device`, which has to stay alive until the audit row is recorded.
  const auto actor = device.erp_user ? std::optional<std::string_view>(*device.erp_user) : std::nullopt;
  TRY(repo::audit::record(conn, "customer_created", payload::kCustomerAggregate, row.local_id, detail, actor, now));
  TRY(tx.commit());

  // The view is built from the stored row because the limit was written by its own statement and
  // is not in `row`.
  auto stored = TRY(repo::customer::get(conn, row.local_id));
  if (!stored) return error::fail(error::not_found("Customer not found"));
  return CreatedCustomer{stored->view(), event_id};
}

}  // namespace pos_core::service::customers
