/*
 * Writes the outcome of a sync back to the expense's local row and decides how the hub treats
 * expenses pushed to it. Row updates go to the table the host names, while the state of an
 * expense's events is read from sync_outbox by aggregate type and local id. on_synced asks unsent
 * whether the row ends as queued or synced, and hub_accept asks pending_event which event the new
 * one has to follow. Errors from the database and host calls pass to the caller through TRY.
 */
#include "pos_core/extension/builtin/expense_aggregate.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/logging/log.hpp"

namespace pos_core::expenses {

namespace {
constexpr logging::Target kLog{"pos_core::expenses"};
}

// Null is accepted, so the result of find can be passed straight in. The number 12 gives "12",
// while true, an object or an array gives none, just like a missing member.
std::optional<std::string> text(const json::Value* value) {
  if (!value) return std::nullopt;
  if (const std::string* s = value->if_string()) {
    const std::string_view t = pos_core::text::trim(*s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  if (value->is_number()) return erp::wire::de::number_text(*value);
  return std::nullopt;
}

bool flag(const json::Value* value) {
  if (!value) return false;
  if (value->is_bool()) return value->as_bool();
  if (value->kind() == json::Kind::I64) return value->as_i64() != 0;
  // An unsigned value above INT64_MAX counts as false, although it is not zero.
  if (value->kind() == json::Kind::U64)
    return value->as_u64() != 0 && value->as_u64() <= static_cast<std::uint64_t>(INT64_MAX);
  if (const std::string* s = value->if_string()) {
    const std::string_view t = pos_core::text::trim(*s);
    // The match is exact and case-sensitive: " true " passes after trimming, but "True", "yes" and
    // "2" are false, even though the number 2 is true.
    return t == "true" || t == "1";
  }
  return false;
}

// An event in a state outside the list, such as done, is not counted.
Result<std::int64_t> unsent(db::Connection& conn, std::string_view local_id) {
  auto n = TRY(conn.query_int64(
      "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
      "AND state IN ('pending', 'leased', 'retry')",
      kAggregateType, local_id));
  return n.value_or(0);
}

Result<std::optional<std::string>> pending_event(db::Connection& conn, std::string_view local_id) {
  auto latest = TRY(repo::outbox::latest_for(conn, kAggregateType, local_id));
  // Looks at the newest event alone. Any state but Done returns its id, including states that
  // unsent leaves out.
  if (!latest || latest->state == types::OutboxState::Done) return std::optional<std::string>{};
  return std::optional<std::string>(latest->event_id);
}

Result<void> ExpenseAggregate::on_synced(db::Connection& conn, std::string_view local_id,
                                         const extension::SyncedDoc& doc, clock::Instant at) const {
  // The accepted event must already have left the pending, leased and retry states, or it is
  // counted here and the row stays queued.
  const std::int64_t n = TRY(unsent(conn, local_id));
  std::optional<std::string> booking, posting_error;
  if (doc.result)
    if (const json::Value* e = doc.result->find("expense"); e && e->is_object()) {
      booking = text(e->find("status"));
      posting_error = text(e->find("posting_error"));
      if (posting_error) kLog.warn("ERPNext did not book the expense: " + *posting_error);
    }
  // The status steers both booking columns. Without one, the stored booking and booking_error
  // stay, even if a posting error came and was logged; with one, booking_error is replaced, by
  // NULL when no error came. A row at Draft with an old error that receives "Booked" therefore
  // ends with no error.
  TRY(conn.execute(fmt::format("UPDATE {} SET erp_name = ?1, booking = COALESCE(?2, booking), "
                               "booking_error = CASE WHEN ?2 IS NULL THEN booking_error ELSE ?3 END, "
                               "sync_state = ?4, sync_error = NULL, updated_at = ?5 WHERE local_id = ?6",
                               host_->table()),
                   doc.erp_name, booking, posting_error, n > 0 ? "queued" : "synced", clock::iso(at), local_id));
  return {};
}

Result<void> ExpenseAggregate::set_state(db::Connection& conn, std::string_view local_id,
                                         types::DocSyncState state, std::optional<std::string_view> error,
                                         clock::Instant at) const {
  // A missing reason is logged as "refused", but sync_error is still written as NULL.
  if (state == types::DocSyncState::Blocked)
    kLog.warn("expense refused: " + std::string(error.value_or("refused")));
  TRY(conn.execute(
      fmt::format("UPDATE {} SET sync_state = ?1, sync_error = ?2, updated_at = ?3 WHERE local_id = ?4",
                  host_->table()),
      types::text(state), error, clock::iso(at), local_id));
  return {};
}

Result<extension::HubAcceptance> ExpenseAggregate::hub_accept(db::Connection& conn,
                                                              const extension::PushedEvent& event) const {
  if (!host_->accepts_device(event.device_type))
    return error::fail(error::validation(std::string(host_->hub_refusal())));
  const json::Value* approver = event.payload.is_object() ? event.payload.find("approved_by") : nullptr;
  if (approver && approver->is_string() && !pos_core::text::is_blank(approver->as_string())) {
    // One shared role is enough, and an empty approver list matches nobody. The outcome affects
    // the log alone, yet a failing role lookup still fails the whole call.
    const auto approvers = TRY(host_->approver_roles(conn));
    const auto roles = TRY(host_->roles_of(conn, approver->as_string()));
    const bool known = std::any_of(roles.begin(), roles.end(), [&](const std::string& role) {
      return std::find(approvers.begin(), approvers.end(), role) != approvers.end();
    });
    if (!known) kLog.warn("relayed: the hub does not see this approver's role (ERPNext checks it)");
  }
  extension::HubAcceptance out;
  // An amend that arrives while the submit of the same expense is unfinished here gets the
  // submit's event id as its dependency.
  out.depends_on = TRY(pending_event(conn, event.local_id));
  const json::Value* total = event.payload.is_object() ? event.payload.find("total") : nullptr;
  out.label = fmt::format("Expense {} \u00b7 {} \u00b7 {}", text(total).value_or(""), event.operation,
                          event.device_short.value_or(""));
  return out;
}

Result<extension::DismissPlan> ExpenseAggregate::on_dismissed(extension::Dismissal&,
                                                              const repo::outbox::BlockedEvent&) const {
  return error::fail(extension::dismissal_refused(kAggregateType));
}

}  // namespace pos_core::expenses
