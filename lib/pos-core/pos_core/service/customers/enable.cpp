/*
 * Gives an existing, synced customer a House Account from the till. `enable_target` does all the
 * checking and yields the customer, the terms and the precision; `enable_subject` turns that into
 * the text a manager approves. `enable_facility` runs the same check again inside its transaction,
 * compares the approval with the fresh subject, and then writes the outbox event, the local
 * customer changes and the audit row together.
 */
#include "pos_core/service/customers/enable.hpp"

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/credit_enabled.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/service/approval_subjects.hpp"
#include "pos_core/service/payload/names.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/shifts/rules.hpp"

namespace pos_core::service::customers {
namespace {

// The longest facility local id in characters, counting `kFacilityPrefix`.
constexpr std::size_t kFacilityIdChars = 140;

CoreError invalid(std::string text) { return error::validation(std::move(text)); }

}  // namespace

// A blank limit counts as not given, while "0" is a limit of zero; later steps tell the two apart.
// Days are unsigned, so only the upper bound needs a test: 365 passes, 366 is refused.
Result<CreditTerms> parse_terms(std::optional<std::string_view> limit, std::optional<std::uint32_t> days) {
  CreditTerms terms;
  if (limit && !text::is_blank(*limit)) {
    Decimal value = TRY(money::parse(*limit, "Credit limit"));
    if (value.is_negative() && !value.is_zero()) return error::fail(invalid("Credit limit cannot be negative"));
    // Negative zero passes the check above, so "-0" is replaced by plain zero here and cannot
    // carry its sign into the subject or the document.
    if (value.is_zero()) value = Decimal(0);
    terms.limit = value;
  }
  if (days && *days > 365) return error::fail(invalid("Credit days must be between 0 and 365"));
  terms.days = days;
  return terms;
}

// Refuses a limit that rounding would change. With two decimals 250.5 passes, since 250.50 is the
// same value, and 250.505 does not. This way the amount approved, sent and stored is one amount.
Result<void> check_limit_precision(std::int64_t precision, const CreditTerms& terms) {
  const std::uint32_t dp = shifts::shift_precision(precision);
  if (terms.limit && money::round(*terms.limit, dp) != *terms.limit)
    return error::fail(invalid(fmt::format("Credit limit: more than {} decimals", dp)));
  return {};
}

// The checks run from outlet to customer to terms, and the first that fails gives the message. It
// writes nothing, so it can be called for a subject alone and again when enabling.
Result<Enable> enable_target(db::Connection& conn, const EnableFacilityInput& input) {
  const auto profile = TRY(require_profile(conn));
  if (!pos_core::credit::credit_enabled(profile))
    return error::fail(invalid("House Account is not switched on at this outlet"));
  if (!profile.feature("credit_terms"))
    return error::fail(invalid("Enabling a House Account is not available at this outlet"));
  const std::string_view key = text::trim(input.customer_key);
  // The key may be a local id or an ERP name; a match on local id wins.
  auto row = TRY(repo::customer::get(conn, key));
  if (!row) row = TRY(repo::customer::get_by_erp_name(conn, key));
  if (!row) return error::fail(error::not_found("Customer not found"));
  // The event names the customer by its ERP name, so one without it has to sync first. A disabled
  // customer is told so instead, as syncing would not help.
  if (!row->erp_name || row->erp_name->empty())
    return error::fail(invalid(row->disabled ? "Customer is disabled" : "Sync the customer first"));
  const auto& walk_in = profile.bootstrap.profile.customer;
  if (walk_in && *row->erp_name == *walk_in)
    return error::fail(invalid("The walk-in customer cannot have a House Account"));
  if (row->disabled) return error::fail(invalid("Customer is disabled"));
  // The prefix counts too, because `enable_facility` uses prefix plus name as the event's local
  // id.
  if (utf8::count(*row->erp_name, kFacilityIdChars) + kFacilityPrefix.size() > kFacilityIdChars)
    return error::fail(invalid("This customer's name is too long to enable at the till; enable it on the web"));
  const auto terms = TRY(parse_terms(input.credit_limit, input.credit_days));
  TRY(check_limit_precision(profile.bootstrap.profile.currency_precision, terms));
  const std::uint32_t precision = shifts::shift_precision(profile.bootstrap.profile.currency_precision);
  return Enable{row->view(), *row->erp_name, terms, precision};
}

// Built from the same target fields as in `enable_facility`, so an approval given for this text
// fits later, provided the customer, limit and days are unchanged.
Result<std::string> enable_subject(db::Connection& conn, const EnableFacilityInput& input) {
  const auto target = TRY(enable_target(conn, input));
  return approvals::subject::credit_terms(target.erp_name, target.terms.limit, target.terms.days);
}

// An approval that carries no subject does not fit.
bool enable_fits(const approvals::Approval& approval, std::string_view subject) {
  return approval.action == approvals::ApprovalAction::CreditFacility && approval.subject && *approval.subject == subject;
}

Result<Enabled> enable_facility(db::Connection& conn, const EnableFacilityInput& input,
                                const approvals::Approval& approval, clock::Instant now) {
  const auto device = TRY(require_device(conn));
  auto tx = TRY(db::Tx::begin(conn));
  // Checked inside the transaction, so the customer cannot change between the check and the
  // writes.
  const auto target = TRY(enable_target(conn, input));
  const std::string subject = approvals::subject::credit_terms(target.erp_name, target.terms.limit, target.terms.days);
  if (!enable_fits(approval, subject))
    return error::fail(approvals::required(approvals::ApprovalAction::CreditFacility, subject));

  // Derived from the ERP name rather than newly generated, so repeated requests for one customer
  // share an id and the lookup of an earlier event below can find them.
  const std::string local_id = std::string(kFacilityPrefix) + target.erp_name;
  json::Value approved = json::Value::object();
  approved.push_member("action", json::Value("credit_facility"));
  approved.push_member("subject", json::Value(subject));
  approved.push_member("approved_by", json::Value(approval.approver));
  approved.push_member("approved_at", json::Value(approval.at));
  json::Value doc = json::Value::object();
  doc.push_member("local_id", json::Value(local_id));
  doc.push_member("customer", json::Value(target.erp_name));
  doc.push_member("approval", std::move(approved));
  std::optional<std::string> limit_text;
  if (target.terms.limit) {
    limit_text = money::fmt(*target.terms.limit, target.precision);
    doc.push_member("credit_limit", json::Value(*limit_text));
  }
  if (target.terms.days) doc.push_member("credit_days", json::Value(static_cast<std::uint64_t>(*target.terms.days)));

  // While an earlier request for this customer is not done, the new event is made to depend on it,
  // which keeps the two in order.
  std::optional<std::string> depends_on;
  if (auto earlier = TRY(repo::outbox::latest_for(conn, repo::customer::kFacilityAggregateType, local_id));
      earlier && earlier->state != repo::outbox::OutboxState::Done)
    depends_on = earlier->event_id;
  const std::string event_id = TRY(repo::outbox::insert(
      conn,
      {"House Account \u00b7 " + target.customer.customer_name, depends_on,
       std::string(repo::customer::kFacilityAggregateType), std::string(payload::kSubmit), local_id, doc},
      now));
  const std::string& customer_id = target.customer.local_id;
  // Saved ahead of the writes below, while the customer row still has its earlier values. It is
  // filed under the event id, so the event must be inserted first.
  TRY(repo::customer::save_facility_undo(conn, event_id, customer_id));
  TRY(repo::customer::set_credit_enabled(conn, customer_id, now));
  if (target.terms.limit && !target.terms.limit->is_zero())
    TRY(repo::customer::set_local_limit(conn, customer_id, TRY(money::to_minor(*target.terms.limit, target.precision)),
                                        now));
  TRY(repo::customer::mark_facility_applied(conn, event_id));

  json::Value detail = json::Value::object();
  detail.push_member("event_id", json::Value(event_id));
  detail.push_member("customer", json::Value(target.erp_name));
  // Absent terms are written as null here, whereas the outbox document leaves the members out.
  detail.push_member("credit_limit", limit_text ? json::Value(*limit_text) : json::Value());
  detail.push_member("credit_days", target.terms.days ? json::Value(static_cast<std::uint64_t>(*target.terms.days))
                                                       : json::Value());
  detail.push_member("approved_by", json::Value(approval.approver));
  detail.push_member("approved_at", json::Value(approval.at));
  const auto actor = device.erp_user ? std::optional<std::string_view>(*device.erp_user) : std::nullopt;
  // The audit row is filed under the customer's own local id, not the prefixed facility id that
  // the outbox event uses.
  TRY(repo::audit::record(conn, kFacilityEnabled, payload::kCustomerAggregate, customer_id, detail, actor, now));
  // Read before the commit, so a failure here still leaves nothing stored or queued.
  auto stored = TRY(repo::customer::get(conn, customer_id));
  if (!stored) return error::fail(error::not_found("Customer not found"));
  auto view = stored->view();
  TRY(tx.commit());
  return Enabled{std::move(view), event_id};
}

}  // namespace pos_core::service::customers
