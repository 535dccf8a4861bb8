// Decisions on guest QR requests as outbox events ("Tavelo QR Request":
// approve, reject, done), and the handler of those events.
//
// `queue_decision` queues one event in the caller's write transaction,
// chained behind the newest unfinished event of the same request, and keeps
// the decision on the request's row (`local_status`, `decision_json`); the
// two are committed together or not at all. Callers raise the QR-changed
// flag after their commit.
//
// `QrAggregate`:
// - `on_synced`: the server's result may carry the request's new status at
//   "/qr/status"; it becomes the row's status and clears `local_status`
//   (the decision stays for display) unless a later decision still waits.
// - `set_state`: a refused decision is logged ("QR decision refused"); the
//   local decision stays.
// - `hub_accept`: decisions are taken on the outlet hub itself, so a paired
//   till's pushed decision is refused ("Conflict: QR orders are decided on
//   the outlet hub").
// - `on_dismissed`: the local decision goes, `updated_at` untouched.
//
// Thread safety: the handler holds only the shared state; every operation
// runs on the caller's connection.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/app/event_tx.hpp"
#include "pos_core/extension/interfaces.hpp"
#include "restaurant_core/entities/shared.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/qr/record.hpp"

namespace restaurant_core::qr {

inline constexpr std::string_view kQrAggregate = "Tavelo QR Request";

// "QR order #41 · approve", "QR order #41 · reject", "QR request #41 · done".
std::string event_label(std::string_view operation, std::int64_t request_no);

// The newest event of the request unless it is done; none otherwise.
RestResult<std::optional<std::string>> pending_event(pos_core::db::Connection& conn, std::string_view name);

// Queues the decision event and keeps `decision` on the row. NotFound "QR
// request <name> is not on this device" when the row is gone (the caller's
// transaction then rolls back, the event with it); the outbox's refusals
// (a name that is no valid local id: "Invalid local id") pass through.
RestResult<void> queue_decision(pos_core::app::EventTx& tx, const QrRecord& record, std::string_view operation,
                                pos_core::json::Value payload, const QrDecision& decision,
                                pos_core::clock::Instant now);

class QrAggregate final : public pos_core::extension::AggregateHandler {
 public:
  explicit QrAggregate(std::shared_ptr<entities::Shared> shared) : shared_(std::move(shared)) {}

  std::string_view aggregate_type() const override { return kQrAggregate; }
  std::vector<std::string> operations() const override { return {"approve", "reject", "done"}; }
  pos_core::Result<void> on_synced(pos_core::db::Connection& conn, std::string_view name,
                                   const pos_core::extension::SyncedDoc& doc, pos_core::clock::Instant at) const override;
  pos_core::Result<void> set_state(pos_core::db::Connection& conn, std::string_view name,
                                   pos_core::types::DocSyncState state, std::optional<std::string_view> error,
                                   pos_core::clock::Instant at) const override;
  pos_core::Result<pos_core::extension::HubAcceptance> hub_accept(
      pos_core::db::Connection& conn, const pos_core::extension::PushedEvent& event) const override;
  pos_core::Result<pos_core::extension::DismissPlan> on_dismissed(
      pos_core::extension::Dismissal& dismissal, const pos_core::repo::outbox::BlockedEvent& dismissed) const override;

 private:
  std::shared_ptr<entities::Shared> shared_;
};

}  // namespace restaurant_core::qr
