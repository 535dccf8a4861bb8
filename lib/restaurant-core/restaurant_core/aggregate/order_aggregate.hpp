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
// - `hub_accept` (on the outlet hub, once for each order event a paired
//   device pushes, inside the push's transaction), in this order:
//   1. the device's rules (`device_refusal`): a "waiter" only creates,
//      updates, fires, transfers and closes, takes no payments on a close
//      and changes an order only with the ops of kWaiterOps ("status" only
//      "served"); a "kds" only updates with the kitchen's ops (an update
//      without "ops" passes); a "restaurant_pos" anything; any other type
//      (or none) is refused with Server kNotConfirmedHere;
//   1a. a whole-order void marked "given_back" (a till the hub removed gave
//      back what it held by it, its own manager's PIN checked there) of an
//      order the hub's copy has not voided, from a device the hub removed
//      (a revoked row of it, or its readmission audited), is that give-back
//      alone: the
//      device's shares leave the hub's bill (store::return_elsewhere, its
//      refusals given back), its holds of the order end, the audit
//      "removed_till_gave_back" ({device_id, event_id, returned: [{amount,
//      modes}]}, the approver as actor) is written, and the event is
//      accepted as kept ("Order NUMBER · given back · DEVICE NAME"): the
//      hub's order is not voided and the server never sent it;
//   2. a change naming a manager (`approvals::approver_of`) spends one open
//      approval the hub issued to that device for that manager, for this
//      event (Validation kChangeNotApproved " (MANAGER)" without one;
//      Server "The restaurant is starting" before the clock is installed);
//   3. the owner and hold rules (`owners::check_event`) for an event that
//      did not come through the hub's live order method (`Shared::is_live`),
//      a refusal being Server with the rule's text;
//   4. the event depends on the order's newest event not yet done;
//   5. with the clock installed and restaurant mode on, the change is
//      applied to the hub's copy (late unless live): an update of an order
//      the hub lacks is only relayed ("the hub has no copy of this order:
//      relayed only"); a conflict with the order's state on the hub (kind
//      Conflict: voided, paid or closed there) is answered as the refusal
//      `HubAcceptance::refused` with the code "conflict" and its text, so
//      that the till keeps that kind; any other engine refusal is
//      Validation (Internal for an internal one); each saved order is
//      marked "queued" and, unless
//      the create was a repeat, the interface and the paired devices are
//      told (through the linked service);
//   6. the label "Order NUMBER · OPERATION · DEVICE NAME" (the name from the
//      hub's registry, empty when unknown);
//   7. a reopen of an order the hub's copy had paid or closed (a bill billed
//      again, orders::kept_at_outlet) is kept at the hub: applied there (the
//      order's sync state left as it was), its paired tills told as of any
//      change, the server never sent it.
//   Validation refuses the one event, as does the conflict of step 5 (by its
//   own code); Server is a refusal the device may send again later (the
//   core answers it retryable).
//
// Database failures are the core's Internal "database error: ..."; the
// handler stops at the first failure. Thread safety: shared and called from
// any thread on the caller's connection; the clock cell is behind its own
// mutex, the service link behind another, the change lists behind
// `Shared`'s.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/extension/interfaces.hpp"
#include "restaurant_core/entities/shared.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service {
class Restaurant;
}

namespace restaurant_core::aggregate {

inline constexpr std::string_view kOrderAggregate = "Tavelo Order";
inline constexpr std::string_view kNotConfirmedHere = "A manager has not confirmed this device on the outlet hub yet";
inline constexpr std::string_view kKitchenOnly = "A kitchen display only moves items through the kitchen";
inline constexpr std::string_view kWaiterServedOnly = "A waiter phone only marks items served";

// The device rule of a paired device's order event on the hub; none when it
// may make the change.
std::optional<pos_core::CoreError> device_refusal(std::optional<std::string_view> device_type,
                                                  std::string_view operation, const pos_core::json::Value& payload);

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
  // The service that tells the interface and the paired devices of orders
  // the hub changed; set once.
  void link(std::weak_ptr<const service::Restaurant> restaurant) const;

 private:
  std::shared_ptr<const service::Restaurant> restaurant() const;
  // Step 5 of `hub_accept`; a `kept` change leaves the orders' sync states
  // as they were.
  RestResult<void> apply_on_hub(pos_core::db::Connection& conn, const pos_core::extension::PushedEvent& event,
                                bool live, bool kept) const;

  std::shared_ptr<entities::Shared> shared_;
  mutable std::mutex clock_mu_;
  mutable std::shared_ptr<const pos_core::clock::Clock> clock_;
  mutable std::mutex link_mu_;
  mutable std::weak_ptr<const service::Restaurant> restaurant_;
  mutable bool linked_ = false;
};

}  // namespace restaurant_core::aggregate
