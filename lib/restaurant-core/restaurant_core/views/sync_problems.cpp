/*
 * Picks the outbox rows that call for attention, describes each as a `SyncProblem` and writes the
 * list as JSON. `outbox_problems` looks up each row's event id in the put-off map and the held set
 * given by the caller, then sets the flags from the row's state, its error code and whether the
 * till is paired. It does not fill the charge, held and accepted details or the cancel and
 * facility refusals; `to_json` writes those from whatever the problem carries. Keys and their
 * order are matched by hand between `to_json` and `sync_problem_schema`.
 */
#include "restaurant_core/views/sync_problems.hpp"

#include "pos_core/json/schema.hpp"
#include "restaurant_core/bill/charges.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::views {

namespace json = pos_core::json;
using pos_core::types::OutboxState;

namespace {

// A blocked row with this code is held back rather than refused, so it is marked neither as
// retryable nor as refused by the hub.
constexpr std::string_view kDependencyBlocked = "dependency_blocked";
constexpr std::string_view kFacility = "Customer Credit Facility";

// Any type not named here, such as a sale, a shift or a customer, cannot be dismissed, even when
// its row is blocked.
bool dismissible_type(std::string_view type) {
  return type == "Tavelo Order" || type == "Tavelo Table" || type == "Tavelo Menu Item";
}

}  // namespace

// Customers and their credit facilities share one kind. A type without a word of its own is passed
// through as it is, so a new type still shows up.
std::string problem_kind(std::string_view type) {
  if (type == "Customer" || type == kFacility) return "customer";
  if (type == "Tavelo Order") return "order";
  if (type == "Sales Invoice") return "sale";
  if (type == "Tavelo POS Shift") return "shift";
  return std::string(type);
}

// The result keeps the order of `rows`. One row gives at most one problem, even when it is
// blocked, put off and held at once.
std::vector<SyncProblem> outbox_problems(const std::vector<pos_core::repo::outbox::OutboxRow>& rows,
                                         const PutOffMap& put_off, const std::set<std::string, std::less<>>& held,
                                         bool paired) {
  std::vector<SyncProblem> out;
  for (const auto& row : rows) {
    const bool blocked = row.state == OutboxState::Blocked;
    const auto off = put_off.find(row.event_id);
    const bool is_put_off = off != put_off.end();
    const bool is_held = held.contains(row.event_id);
    if (!blocked && !is_put_off && !is_held) continue;
    // The view points into the row's own text, which stays in place for this pass. A row without a
    // code gives an empty view, which equals none of the codes compared below.
    const std::string_view code = row.last_error_code ? std::string_view(*row.last_error_code) : std::string_view{};
    SyncProblem p;
    p.event_id = row.event_id;
    p.kind = problem_kind(row.aggregate_type);
    p.local_id = row.aggregate_local_id;
    p.label = row.label;
    p.error = row.last_error_text;
    // The row's own error goes first; the reason from the put-off map fills in only when there is
    // none. `off` may be dereferenced only when the row was found there.
    if (!p.error && is_put_off) p.error = off->second;
    // Depends on the code alone, so a put-off row that carries this code is marked as held back
    // even if it is not blocked.
    p.held_back = code == kDependencyBlocked;
    p.dismissible = blocked && dismissible_type(row.aggregate_type);
    p.put_off = is_put_off;
    // True only when being in `held` is the sole reason the row is listed; a blocked or put-off
    // row is described by those flags instead.
    p.waits_for_order = !blocked && !is_put_off && is_held;
    p.created_at = row.created_at;
    const bool refused = blocked && code != kDependencyBlocked;
    // A credit facility the hub does not support is the one refusal that a paired till treats like
    // an unpaired one.
    const bool hub_exception = row.aggregate_type == kFacility && code == "hub_unsupported";
    // Exactly one of the two flags receives `refused`. A blocked sale with some other error code
    // sets `refused_by_hub` on a paired till and `retryable` on an unpaired one; a blocked
    // facility with "hub_unsupported" is retryable on both.
    if (paired && !hub_exception) {
      p.refused_by_hub = refused;
    } else {
      p.retryable = refused;
    }
    // Moved to spare a copy of its texts; `p` is not read after this, and the next pass makes a
    // new one.
    out.push_back(std::move(p));
  }
  return out;
}

namespace schema = pos_core::json::schema;

schema::Schema sync_problem_schema() {
  return schema::named("SyncProblem", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    // `nullable` keys are there with null when empty, while `optional` ones may be missing
    // altogether; readers have to handle the two differently.
    return object({field("eventId", text()), field("kind", text()), field("localId", text()), field("label", text()),
                   field("error", nullable(text())), field("heldBack", boolean()), field("dismissible", boolean()),
                   field("putOff", boolean()), field("waitsForOrder", boolean()), field("createdAt", text()),
                   optional("charge", of<charges::ChargeGap>()),
                   optional("held", object({field("deviceName", text()), field("amount", decimal()),
                                            field("modes", list(text())), field("here", boolean()),
                                            optional("paidElsewhere", boolean()),
                                            optional("removed", boolean()),
                                            optional("refused", object({field("invoice", text()),
                                                                        field("receiptNo", text()),
                                                                        field("deviceName", text()),
                                                                        field("amount", decimal()),
                                                                        field("modes", list(text()))})),
                                            optional("unsent", object({field("receiptNo", text())}))})),
                   optional("accepted", object({field("deviceName", text()), field("partId", text()),
                                                field("amount", decimal()), field("modes", list(text())),
                                                field("saleId", text())})),
                   field("retryable", boolean()),
                   field("refusedByHub", boolean()), field("cancelRefused", boolean()),
                   field("facilityRefused", boolean())});
  });
}

schema::Schema retry_outcome_schema() {
  return schema::named("RetryOutcome", [] { return schema::object({schema::field("retried", schema::list(schema::text()))}); });
}

json::Value to_json(const SyncProblem& p) {
  json::Value v = json::Value::object();
  v.push_member("eventId", p.event_id);
  v.push_member("kind", p.kind);
  v.push_member("localId", p.local_id);
  v.push_member("label", p.label);
  v.push_member("error", text_or_null(p.error));
  v.push_member("heldBack", p.held_back);
  v.push_member("dismissible", p.dismissible);
  v.push_member("putOff", p.put_off);
  v.push_member("waitsForOrder", p.waits_for_order);
  v.push_member("createdAt", p.created_at);
  // These three are left out when unset, not written as null, as the schema marks them optional.
  // They stand between "createdAt" and "retryable" to keep the schema's order.
  if (p.charge) v.push_member("charge", *p.charge);
  if (p.held) v.push_member("held", *p.held);
  if (p.accepted) v.push_member("accepted", *p.accepted);
  v.push_member("retryable", p.retryable);
  v.push_member("refusedByHub", p.refused_by_hub);
  v.push_member("cancelRefused", p.cancel_refused);
  v.push_member("facilityRefused", p.facility_refused);
  return v;
}

// No problems give an empty array, not null, and the order of the list is kept.
json::Value to_json(const std::vector<SyncProblem>& problems) {
  json::Value a = json::Value::array();
  for (const auto& p : problems) a.push(to_json(p));
  return a;
}

json::Value to_json(const RetryOutcome& outcome) {
  json::Value v = json::Value::object();
  v.push_member("retried", texts(outcome.retried));
  return v;
}

}  // namespace restaurant_core::views
