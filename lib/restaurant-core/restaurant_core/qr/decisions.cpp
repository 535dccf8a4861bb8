/*
 * Records a decision on a QR request as an outbox event plus a mark on the request's row, and
 * settles that mark when the event is answered or dismissed. `pending_event` joins the two sides:
 * `queue_decision` asks it which event the new one must follow, and `on_synced` asks it whether a
 * newer decision makes the answer outdated. The handler's methods write on the caller's connection
 * and raise the shared flag after each row update.
 */
#include "restaurant_core/qr/decisions.hpp"

#include <fmt/format.h>

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/outbox.hpp"

namespace restaurant_core::qr {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {
constexpr pos_core::logging::Target kLog{"restaurant_core::qr"};
}  // namespace

// Any operation other than the two tested here gets the "done" wording, so a new one needs its own
// branch.
std::string event_label(std::string_view operation, std::int64_t request_no) {
  if (operation == "approve") return fmt::format("QR order #{} \u00b7 approve", request_no);
  if (operation == "reject") return fmt::format("QR order #{} \u00b7 reject", request_no);
  return fmt::format("QR request #{} \u00b7 done", request_no);
}

// Looks at the newest event only; any state but Done counts as pending, not just waiting to be
// sent.
RestResult<std::optional<std::string>> pending_event(Connection& conn, std::string_view name) {
  auto latest = TRY(pos_core::repo::outbox::latest_for(conn, kQrAggregate, name));
  if (!latest || latest->state == pos_core::types::OutboxState::Done) return std::optional<std::string>{};
  return std::optional<std::string>(latest->event_id);
}

RestResult<void> queue_decision(pos_core::app::EventTx& tx, const QrRecord& record, std::string_view operation,
                                json::Value payload, const QrDecision& decision, pos_core::clock::Instant now) {
  Connection& conn = tx.conn();
  // Read before the enqueue: afterwards the newest event would be the new one itself.
  auto depends = TRY(pending_event(conn, record.name));
  pos_core::repo::outbox::NewEvent event;
  event.label = event_label(operation, record.request_no);
  event.depends_on_event_id = std::move(depends);
  event.aggregate_type = std::string(kQrAggregate);
  event.operation = std::string(operation);
  event.aggregate_local_id = record.name;
  event.payload = std::move(payload);
  TRY(tx.enqueue(std::move(event)));
  const auto changed = TRY(conn.execute(
      "UPDATE rest_qr SET local_status = ?2, decision_json = ?3, updated_at = ?4 WHERE name = ?1", record.name,
      decision.status, decision_json(decision), pos_core::clock::iso(now)));
  // The event is already in the outbox here, so a caller that committed despite this error would
  // send a decision that no row shows.
  if (changed == 0)
    return error::fail(RestError(ErrorCode::NotFound, "QR request " + record.name + " is not on this device"));
  return {};
}

pos_core::Result<void> QrAggregate::on_synced(Connection& conn, std::string_view name,
                                              const pos_core::extension::SyncedDoc& doc,
                                              pos_core::clock::Instant at) const {
  if (!doc.result || !doc.result->is_object()) return {};
  const json::Value* qr = doc.result->find("qr");
  const json::Value* status = qr && qr->is_object() ? qr->find("status") : nullptr;
  if (!status || !status->is_string()) return {};
  // The answered event must already be Done, or it is found here itself and its status is dropped.
  // With approve Done and a later done still queued, the answer to approve is skipped too.
  auto later = pending_event(conn, name);
  if (!later) return std::unexpected(error::to_core(later.error()));
  if (*later) return {};
  TRY(conn.execute("UPDATE rest_qr SET status = ?2, local_status = NULL, updated_at = ?3 WHERE name = ?1", name,
                   status->as_string(), pos_core::clock::iso(at)));
  shared_->mark_qr_changed();
  return {};
}

pos_core::Result<void> QrAggregate::set_state(Connection&, std::string_view name, pos_core::types::DocSyncState state,
                                              std::optional<std::string_view> error, pos_core::clock::Instant) const {
  if (state != pos_core::types::DocSyncState::Blocked) return {};
  if (error)
    kLog.warn("QR decision refused", {pos_core::logging::text("request", name), pos_core::logging::text("error", *error)});
  else
    kLog.warn("QR decision refused", {pos_core::logging::text("request", name)});
  return {};
}

pos_core::Result<pos_core::extension::HubAcceptance> QrAggregate::hub_accept(
    Connection&, const pos_core::extension::PushedEvent&) const {
  // Refused by its kind, as any conflict with the hub's state is.
  pos_core::extension::HubAcceptance out;
  // The refusal travels inside a successful result, not as an error, so callers have to look at
  // `refused`.
  out.refused = pos_core::extension::HubRefusal{std::string(error::code_text(ErrorCode::Conflict)),
                                                error::conflict("QR orders are decided on the outlet hub").message};
  return out;
}

pos_core::Result<pos_core::extension::DismissPlan> QrAggregate::on_dismissed(
    pos_core::extension::Dismissal& dismissal, const pos_core::repo::outbox::BlockedEvent& dismissed) const {
  // `status` is not touched, so the row falls back to the last status stored from the server.
  TRY(dismissal.conn.execute("UPDATE rest_qr SET local_status = NULL, decision_json = NULL WHERE name = ?1",
                             dismissed.aggregate_local_id));
  shared_->mark_qr_changed();
  return pos_core::extension::DismissPlan::dismiss_all();
}

}  // namespace restaurant_core::qr
