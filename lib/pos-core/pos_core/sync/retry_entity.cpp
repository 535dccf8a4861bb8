/*
 * Puts blocked outbox events back in the queue, either for a page of server requests or for one
 * event named by a caller. `apply` filters the page down to events that are blocked here and hands
 * each to `requeue`, which changes the outbox row, the document's state and the audit trail in
 * that order. The first error ends the work and goes back to the caller, whose transaction has to
 * undo the steps already made.
 */
#include "pos_core/sync/retry_entity.hpp"

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::sync {

namespace {

constexpr logging::Target kLog{"pos_core::sync"};

}  // namespace

Result<void> requeue(db::Connection& conn, const extension::Registry& registry, std::string_view event_id,
                     const json::Value& detail, clock::Instant now, const BranchStore* branch) {
  // Comes first because it fails for an unknown event, before anything else is written, and
  // returns the type and id of the document the later steps need.
  auto head = TRY(repo::outbox::retry_now(conn, event_id, now));
  if (head.origin_device_id && branch)
    TRY(branch->set_relayed_state(conn, event_id, head.aggregate_local_id, types::DocSyncState::Queued, std::nullopt,
                                  now));
  TRY(registry.set_state(conn, head.aggregate_type, head.aggregate_local_id, types::DocSyncState::Queued,
                         std::nullopt, now));
  return repo::audit::record(conn, "sync_retry_requested", head.aggregate_type, head.aggregate_local_id, detail,
                             std::nullopt, now);
}

Result<void> SyncRetryEntity::apply(db::Connection& conn, const erp::wire::PullPage& page,
                                    const extension::PullCtx& ctx) const {
  for (const json::Value& record : page.records) {
    const json::Value* id = record.is_object() ? record.find("event_id") : nullptr;
    // Empty for a missing id, one that is not text and a blank one, so a single check covers them.
    const std::string_view trimmed = id && id->is_string() ? text::trim(id->as_string()) : std::string_view{};
    if (trimmed.empty()) {
      kLog.warn("sync_retry record without event_id skipped: " +
                text::clip(json::to_string(record), erp::kMaxErrorTextChars));
      continue;
    }
    const std::string event_id(trimmed);
    auto head = TRY(repo::outbox::get(conn, event_id));
    // Also makes repeats harmless: a second record for the same event finds it in retry and passes
    // over it, with no second audit entry.
    if (!head || head->state != types::OutboxState::Blocked) continue;
    json::Value detail = json::Value::object();
    detail.push_member("event_id", event_id);
    detail.push_member("from", "tavelo erp");
    const json::Value* at = record.find("retry_requested_at");
    detail.push_member("requested_at", at ? *at : json::Value());
    // Checked only once there is an event to requeue, so a page without one succeeds even without
    // a registry.
    if (!ctx.registry) return error::fail(error::internal("sync_retry needs the registry"));
    TRY(requeue(conn, *ctx.registry, event_id, detail, ctx.now, branch_.get()));
  }
  return {};
}

}  // namespace pos_core::sync
