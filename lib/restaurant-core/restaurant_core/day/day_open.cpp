/*
 * Builds the outbox event that reports a shift's opening and answers the sync engine's calls about
 * events of that type. `queue` looks the shift up in the outbox first, and only then fills an
 * event from the shift, the profile and the facts, so lookup and insert belong in one transaction.
 * The handler's methods leave their connection unnamed and unused: they log, refuse or return a
 * label. One label format serves both the till's own row and the hub's.
 */
#include "restaurant_core/day/day_open.hpp"

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/outbox.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::day_open {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::db::Connection;

namespace {

constexpr logging::Target kLog{"restaurant_core::day_open"};
constexpr std::string_view kTillDevice = "restaurant_pos";

// The middle part is U+00B7 with a space on each side. An empty float is not treated apart, so it
// leaves two spaces in a row, as in "Day open  · A2".
std::string label(std::string_view opening_float, std::string_view tail) {
  return "Day open " + std::string(opening_float) + " \u00b7 " + std::string(tail);
}

}  // namespace

json::Value payload(const pos_core::types::ShiftView& shift, const pos_core::repo::profile::Profile& profile,
                    const Facts& facts) {
  const auto& p = profile.bootstrap.profile;
  json::Value out = json::Value::object();
  // The record takes the shift's id as its own, so both keys hold one value, the same id `queue`
  // searches the outbox by.
  out.push_member("local_id", shift.local_id);
  out.push_member("shift_local_id", shift.local_id);
  out.push_member("shift_number", shift.shift_number);
  out.push_member("pos_profile", p.name);
  out.push_member("company", p.company);
  out.push_member("business_date", facts.business_date);
  out.push_member("opened_at", shift.opened_at);
  out.push_member("user", shift.cashier);
  // Keeps the key in the object with a null value when the fact is absent, so the set of keys does
  // not depend on the facts.
  out.push_member("approved_by", views::text_or_null(facts.approved_by));
  out.push_member("reason", views::text_or_null(facts.reason));
  out.push_member("currency", p.currency);
  out.push_member("opening_float", shift.opening_float);
  out.push_member("last_counted_cash", views::text_or_null(facts.last_counted_cash));
  out.push_member("recovered", facts.recovered);
  return out;
}

RestResult<bool> queue(pos_core::app::EventTx& events, const pos_core::types::ShiftView& shift,
                       const pos_core::repo::profile::Profile& profile, const Facts& facts) {
  // The lookup names the type and the shift but no state, so a row in any state ends here with
  // false and nothing is written. A failed lookup returns its error through TRY.
  auto existing = TRY(pos_core::repo::outbox::latest_for(events.conn(), kAggregateType, shift.local_id));
  if (existing) return false;
  pos_core::repo::outbox::NewEvent event;
  event.label = label(shift.opening_float, shift.shift_number);
  event.aggregate_type = std::string(kAggregateType);
  event.operation = std::string(kOperation);
  event.aggregate_local_id = shift.local_id;
  event.payload = payload(shift, profile, facts);
  TRY(events.enqueue(std::move(event)));
  return true;
}

pos_core::Result<void> DayOpenAggregate::on_synced(Connection&, std::string_view local_id,
                                                   const pos_core::extension::SyncedDoc& doc,
                                                   pos_core::clock::Instant) const {
  // Prefers the server's whole result, written out as JSON text, and falls back to the document's
  // name.
  const std::string answer = doc.result ? json::to_string(*doc.result) : doc.erp_name;
  kLog.info("day open recorded in ERPNext", {logging::text("shift", local_id), logging::text("day_open", answer)});
  return {};
}

pos_core::Result<void> DayOpenAggregate::set_state(Connection&, std::string_view local_id,
                                                   pos_core::types::DocSyncState state,
                                                   std::optional<std::string_view> error,
                                                   pos_core::clock::Instant) const {
  // Other states pass without a log line and still succeed.
  if (state == pos_core::types::DocSyncState::Blocked)
    kLog.warn("day open refused: " + std::string(error.value_or("refused")), {logging::text("shift", local_id)});
  return {};
}

pos_core::Result<pos_core::extension::HubAcceptance> DayOpenAggregate::hub_accept(
    Connection&, const pos_core::extension::PushedEvent& event) const {
  // The type is optional, and an empty optional compares unequal to the text, so a device that
  // gives no type is refused too.
  if (event.device_type != kTillDevice) return pos_core::error::fail(pos_core::error::validation(std::string(kTillOnly)));
  // A missing or non-text float does not refuse the event: it leaves the text empty, which changes
  // nothing but the label.
  const json::Value* opening = event.payload.is_object() ? event.payload.find("opening_float") : nullptr;
  const std::string opening_text = opening && opening->is_string() ? opening->as_string() : std::string();
  return pos_core::extension::HubAcceptance{label(opening_text, event.device_short.value_or("")), std::nullopt};
}

pos_core::Result<pos_core::extension::DismissPlan> DayOpenAggregate::on_dismissed(
    pos_core::extension::Dismissal&, const pos_core::repo::outbox::BlockedEvent&) const {
  return pos_core::error::fail(pos_core::extension::dismissal_refused(kAggregateType));
}

}  // namespace restaurant_core::day_open
