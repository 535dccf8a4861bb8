// The day-open record: one "Tavelo Day Open" document per shift that opened
// a business day, sent to the server through the outbox when the restaurant
// setting "day_open_sync" is on. The outbox row is its only local trace.
//
// `queue`, inside the caller's write transaction, queues the record of a
// shift unless the outbox already holds one for it in any state (pending,
// leased, retry, blocked or done): a shift has at most one record, so the
// opening and a later re-queue never send two. It answers whether it queued.
// Payload (snake_case, stored in canonical form): local_id and
// shift_local_id (the shift's local id), shift_number, pos_profile, company,
// business_date, opened_at, user (the cashier), approved_by and reason
// (null without an approval), currency, opening_float, last_counted_cash
// (null without a last close) and recovered. Label: "Day open <opening
// float> · <shift number>". Outbox failures come back as RestError.
//
// `DayOpenAggregate` is the core's handler of the type: an accepted record is
// logged ("day open recorded in ERPNext", with the shift and the server's
// answer); a refused one is logged once per state change ("day open refused:
// <text>", "refused" without a text); on the outlet hub only a restaurant
// till may push one ("Only a restaurant till opens a day"), labelled "Day
// open <opening float> · <till's short code>"; a refused record is never
// dismissed. It keeps no document table and no state.
//
// Thread safety: `queue` runs on the caller's connection; the handler is
// shared and called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/app/event_tx.hpp"
#include "pos_core/extension/interfaces.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/types/views.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::day_open {

inline constexpr std::string_view kAggregateType = "Tavelo Day Open";
inline constexpr std::string_view kOperation = "submit";
inline constexpr std::string_view kTillOnly = "Only a restaurant till opens a day";

// What the opening adds to the shift and the profile.
struct Facts {
  std::string business_date;
  std::optional<std::string> approved_by;
  std::optional<std::string> reason;
  std::optional<std::string> last_counted_cash;
  bool recovered = false;
};

pos_core::json::Value payload(const pos_core::types::ShiftView& shift, const pos_core::repo::profile::Profile& profile,
                              const Facts& facts);

RestResult<bool> queue(pos_core::app::EventTx& events, const pos_core::types::ShiftView& shift,
                       const pos_core::repo::profile::Profile& profile, const Facts& facts);

class DayOpenAggregate final : public pos_core::extension::AggregateHandler {
 public:
  std::string_view aggregate_type() const override { return kAggregateType; }
  std::vector<std::string> operations() const override { return {std::string(kOperation)}; }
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
};

}  // namespace restaurant_core::day_open
