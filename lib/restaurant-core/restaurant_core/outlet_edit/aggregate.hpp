// The outbox side of outlet edits: one handler per document type ("Tavelo
// Table", "Tavelo Menu Item", "Tavelo Service Provider"), operation
// "upsert", each event carrying the whole new state of one record.
//
// - `on_synced`: the kept site copy is forgotten (once no later edit of the
//   record is unsent); an accepted item edit marks "provisional:<code>" (when
//   present) "accepted"; an accepted provider edit clears
//   "provider_pending:<the server's name>"; the server's "notes" are logged
//   ("ERPNext: <note>") and kept, the newest 50, in "outlet_edit_notes".
// - `set_state`: a refusal is logged at warn ("outlet change refused: ").
// - `hub_accept`, on the outlet hub: only a restaurant till's push ("Only a
//   restaurant till changes tables, menu items and service providers"); the
//   approver must hold a void approver role of the hub's staff; the edit is
//   applied to the hub's masters (an item after the shared-price check, on a
//   copy: the relayed payload stays as pushed); the label carries the
//   pushing till's code and the newest unfinished hub event of the same
//   document is its dependency.
// - `on_dismissed`: a server record gets back the copy kept at its first
//   unsent edit (outlet_edit/site_copy.hpp); a table or item only this till
//   made ("T-", "M-") is made inactive or disabled; a provider cannot be
//   dismissed. Later blocked edits of the
//   same document go with it, every other event stays.
// - `drop_provisional`, run by the master pull: for each accepted item, its
//   LOCAL- price rows whose list has a server row of its own for the item by
//   now; the mark goes once none is left.
//
// Stateless apart from the clock set once at start-up; safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/extension/interfaces.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::outlet_edit {

inline constexpr std::size_t kMaxNotes = 50;

class OutletEditAggregate final : public pos_core::extension::AggregateHandler {
 public:
  explicit OutletEditAggregate(std::string_view type) : type_(type) {}

  void set_clock(std::shared_ptr<const pos_core::clock::Clock> clock) const;

  std::string_view aggregate_type() const override { return type_; }
  std::vector<std::string> operations() const override;
  pos_core::Result<void> on_synced(pos_core::db::Connection& conn, std::string_view local_id,
                                   const pos_core::extension::SyncedDoc& doc,
                                   pos_core::clock::Instant at) const override;
  pos_core::Result<void> set_state(pos_core::db::Connection& conn, std::string_view local_id,
                                   pos_core::types::DocSyncState state, std::optional<std::string_view> error,
                                   pos_core::clock::Instant at) const override;
  pos_core::Result<pos_core::extension::HubAcceptance> hub_accept(
      pos_core::db::Connection& conn, const pos_core::extension::PushedEvent& event) const override;
  pos_core::Result<pos_core::extension::DismissPlan> on_dismissed(
      pos_core::extension::Dismissal& dismissal, const pos_core::repo::outbox::BlockedEvent& dismissed) const override;

 private:
  pos_core::clock::Instant now() const;

  std::string_view type_;
  mutable std::mutex clock_mu_;
  mutable std::shared_ptr<const pos_core::clock::Clock> clock_;
};

RestResult<void> drop_provisional(pos_core::db::Connection& conn);

}  // namespace restaurant_core::outlet_edit
