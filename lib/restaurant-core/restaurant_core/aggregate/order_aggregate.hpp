// The core's handler of order events ("Tavelo Order": create, update, fire,
// void, transfer, close; documents in `rest_order`).
//
// It keeps each order's sync columns in step with the fate of its events:
// - `on_synced`: the server took an event. Kitchen ticket numbers in the
//   answer's "order" ("kots": local_id, kot_no) go into the stored order and
//   onto the lines of those tickets; kitchen statuses ("kots" and "lines":
//   status) too, but only when no change of the order is left unsent and
//   the answer did not come late through the outlet hub. The order is saved
//   (and marked changed) only when something changed; its sync state becomes
//   "synced", or "queued" while changes are left, with the server's name.
// - `set_state`: blocked holds the order's later pending and retry changes
//   ("dependency_blocked", "An earlier change of this order was refused:
//   <reason>"), logs "order change refused: <reason>" and, on a paired till,
//   marks the order for a refresh from the hub; the tickets of the order's
//   refused fire changes lose their whole-ticket print rows, and each that
//   printed (while the hub was down) gets a cancellation slip in the
//   kitchen print queue; queued (a user queued the
//   held change again) releases exactly the changes held behind it; every
//   state is recorded on the order's row.
// - `on_dismissed`: the order's later changes go with the dismissed one,
//   every other waiting event is queued again; the order is fetched again
//   (from the hub on a paired till for its own change, else by pulling
//   orders from the start) and marked synced; logged "refused order change
//   dismissed: <reason>" with the order, the event, the later count and
//   who approved it.
// - `hub_accept`: this build runs no outlet hub, so a paired till's order
//   event is refused.
//
// Database failures are the core's Internal "database error: ..."; the
// handler stops at the first failure. Thread safety: shared and called from
// any thread on the caller's connection; the clock cell is behind its own
// mutex, the change lists behind `Shared`'s.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/extension/interfaces.hpp"
#include "restaurant_core/entities/shared.hpp"

namespace restaurant_core::aggregate {

inline constexpr std::string_view kOrderAggregate = "Tavelo Order";

class OrderAggregate final : public pos_core::extension::AggregateHandler {
 public:
  explicit OrderAggregate(std::shared_ptr<entities::Shared> shared) : shared_(std::move(shared)) {}

  std::string_view aggregate_type() const override { return kOrderAggregate; }
  std::vector<std::string> operations() const override;
  std::optional<std::string> doc_table() const override { return "rest_order"; }
  pos_core::Result<void> on_synced(pos_core::db::Connection& conn, std::string_view local_id,
                                   const pos_core::extension::SyncedDoc& doc, pos_core::clock::Instant at) const override;
  pos_core::Result<void> set_state(pos_core::db::Connection& conn, std::string_view local_id,
                                   pos_core::types::DocSyncState state, std::optional<std::string_view> error,
                                   pos_core::clock::Instant at) const override;
  pos_core::Result<pos_core::extension::HubAcceptance> hub_accept(
      pos_core::db::Connection& conn, const pos_core::extension::PushedEvent& event) const override;
  pos_core::Result<pos_core::extension::DismissPlan> on_dismissed(
      pos_core::extension::Dismissal& dismissal, const pos_core::repo::outbox::BlockedEvent& dismissed) const override;

  // The clock the start-up installs; none before.
  void set_clock(std::shared_ptr<const pos_core::clock::Clock> clock) const;
  std::shared_ptr<const pos_core::clock::Clock> now() const;

 private:
  std::shared_ptr<entities::Shared> shared_;
  mutable std::mutex clock_mu_;
  mutable std::shared_ptr<const pos_core::clock::Clock> clock_;
};

}  // namespace restaurant_core::aggregate
