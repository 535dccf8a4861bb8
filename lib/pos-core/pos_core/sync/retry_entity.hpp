// Retries the server asks for: the pulled entity "sync_retry" and `requeue`.
//
// `SyncRetryEntity` (optional, not relayed, nothing to do when the server
// lacks it) reads each record of a page: a JSON object whose "event_id" is
// a text that is not blank names an outbox event (a record without one is
// skipped with the warning "sync_retry record without event_id skipped:
// <record>"); an event this till holds blocked is requeued with the detail
// {"event_id", "from": "tavelo erp", "requested_at": the record's
// "retry_requested_at" or null}; any other event, or none, is passed over.
// Tombstones are ignored. A database failure fails the page (the pull then
// rolls it back).
//
// `requeue` makes the event due now (retry), sets its document back to
// queued (on the outlet hub the paired till's relayed copy too) and writes
// the audit entry "sync_retry_requested" with the given detail; it runs in
// the caller's transaction and is also the manager's retry.
//
// Shared and stateless; safe from any thread.
#pragma once

#include <memory>
#include <string_view>

#include "pos_core/extension/interfaces.hpp"
#include "pos_core/extension/registry.hpp"
#include "pos_core/sync/hooks.hpp"

namespace pos_core::sync {

inline constexpr std::string_view kSyncRetryEntity = "sync_retry";

Result<void> requeue(db::Connection& conn, const extension::Registry& registry, std::string_view event_id,
                     const json::Value& detail, clock::Instant now, const BranchStore* branch);

class SyncRetryEntity final : public extension::PullEntity {
 public:
  // `branch`: the outlet hub's branch store, when it has one.
  explicit SyncRetryEntity(std::shared_ptr<const BranchStore> branch = nullptr) : branch_(std::move(branch)) {}

  std::string_view name() const override { return kSyncRetryEntity; }
  bool optional() const override { return true; }
  Result<void> apply(db::Connection& conn, const erp::wire::PullPage& page,
                     const extension::PullCtx& ctx) const override;
  bool relayed() const override { return false; }
  Result<void> on_unsupported(db::Connection&, clock::Instant) const override { return {}; }

 private:
  std::shared_ptr<const BranchStore> branch_;
};

}  // namespace pos_core::sync
