// The outlet hub's order ownership rules: what another device may do to an
// order that a paired till or waiter device opened.
//
// - The owner rule (`offline_owner`): while the till ("restaurant_pos") that
//   opened an order has not been seen for 120 s, a change made for another
//   device that alters what the order charges (`changes_charges`) is
//   refused. Waiter devices, kitchen displays and unconfirmed devices never
//   own orders; a device may always change its own orders (equal device ids,
//   byte for byte).
// - The hold rule (`check_hold`): billing, closing or voiding the whole order
//   (`hold_bill::bills_or_closes`) waits while `hold_bill::hold_of` finds the
//   order held, unless `HoldState::granted` has a manager's override for the
//   order and the billing device (the given device, else this till's own
//   registered id, else an empty id).
//   A till's hold (`Held::ask`) is not decided here: the check answers the
//   question to put to that till (`Ask`), and `after_asking` decides from
//   its answer: taking money on its copy refuses (`taking_refusal`, no
//   override lets it); not taking lets the billing go (what it took is kept
//   as heard); no answer in the bound refuses (`silent_refusal`, what it had
//   taken when last heard in it), unless the override stands, as above.
//   A till that did not answer is asked once per payment: `ask_again` is
//   false while its silence about the order stands (HoldState::unanswered,
//   not heard from since), for till_answers::kSilentFor, or for as long as
//   the manager's override stands; the billing is then decided as
//   unanswered at once.
//   With `ask_tills` false (a change another device queued, arriving inside
//   the hub's transaction, where nobody can be asked) a till's hold is
//   decided as a waiter device's (hold_bill::hold_of).
// - `check_event` applies both to one order event: the owner rule to every
//   order it touches (`orders_of`: "local_id", then "merge_into", each
//   trimmed when not blank) when it changes charges, then the hold rule to
//   its "local_id" when it bills or closes.
//
// A refusal is a text (the change does not happen); a failure (a database or
// lookup error) is the RestError. `Verdict` is none when accepted.
//
// Free functions over the caller's connection (inside one database step);
// they read the hold state's maps one lookup at a time. `after_asking` takes
// no connection: the question is asked between database steps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/bill/hold_bill.hpp"
#include "restaurant_core/bill/till_answers.hpp"

namespace restaurant_core::service::owners {

// None: accepted; a text: refused with it.
using Verdict = std::optional<std::string>;

bool changes_charges(std::string_view operation, const pos_core::json::Value& payload);
std::vector<std::string> orders_of(const pos_core::json::Value& payload);

// The refusal of a change to an order whose owning till is cut off.
std::string owner_refusal(std::string_view owner_name);
// The refusal of billing a held order.
std::string hold_refusal(const hold_bill::Held& held);
// "<device> has changes to this order that have not reached the outlet hub
// yet. Try again in a moment": the start of the hold's words for unsent
// changes, for a device's own payment priced on changes the hub lacks.
std::string unsent_refusal(std::string_view device_name);
// "<till> does not answer the outlet hub and may have taken money for this
// order: it had taken <amount> for it when last heard" (or "nothing"), then
// the override's road.
std::string silent_refusal(const hold_bill::Held& held);
// "<till> is taking money for this order on its own (<amount> taken there
// that has not reached the outlet hub): take the bill on <till>", without
// the amount when it is nothing.
std::string taking_refusal(std::string_view till, std::string_view taken);

// The till to ask before billing: its hold, the order, and the device that
// bills (whose override counts).
struct Ask {
  hold_bill::Held held;
  std::string order_local_id;
  std::string billing;
};
struct Checked {
  Verdict refused;
  std::optional<Ask> ask;
};

RestResult<std::optional<std::string>> offline_owner(pos_core::db::Connection& conn, std::string_view order_local_id,
                                                     const std::optional<std::string>& device,
                                                     pos_core::clock::Instant now);
RestResult<Checked> check_hold(pos_core::db::Connection& conn, std::string_view order_local_id,
                               const std::optional<std::string>& device, pos_core::clock::Instant now,
                               hold_bill::HoldState& state, bool ask_tills = true);
RestResult<Checked> check_event(pos_core::db::Connection& conn, std::string_view operation,
                                const pos_core::json::Value& payload, const std::optional<std::string>& device,
                                pos_core::clock::Instant now, hold_bill::HoldState& state, bool ask_tills = true);
bool ask_again(const Ask& ask, hold_bill::HoldState& state, pos_core::clock::Instant now);
Verdict after_asking(const Ask& ask, const std::optional<till_answers::Answer>& answer, hold_bill::HoldState& state,
                     pos_core::clock::Instant now);

}  // namespace restaurant_core::service::owners
