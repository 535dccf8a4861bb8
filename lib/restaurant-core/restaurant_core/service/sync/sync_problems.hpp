// The database reads behind the manager's list of stuck changes.
//
// - `problem_rows`: the unsent outbox rows that may be problems, newest
//   first: every blocked row, and the rows named in `also` (the put-off and
//   held events) that are not done. Not capped: every refused change of the
//   till is read, however many there are, so none is hidden from the
//   manager.
// - `refused_cancels`: whole returns in sync state "refused" created at or
//   after `since` whose event is done, newest first, as "sale" entries with
//   "cancelRefused" (the event's label, else the return's offline number;
//   the text "Cancel refused at sync: this bill was already cancelled on
//   another till", then ". " and the trimmed error text when there is one).
// - `refused_enables`: done "Customer Credit Facility" events with an error
//   code that finished (done, else last updated) at or after `since`,
//   newest first, as "customer" entries with "facilityRefused".
// - `held_on_void_orders`: the money of an equal split's shares still held
//   on the bill of a void order, as "held" entries, one a device (event id
//   "held:<order>:<device>"): this device's own ("This till holds <amount>
//   by <modes> of this order's bill, which was voided on another device:
//   void the order again on this till to give it back") and each other
//   device's ("<device> took <amount> by <modes> of this order's bill
//   before it was voided: it is given back on <device>"), amounts at the
//   currency's places. An entry goes when the money is given back on its
//   device; another device's is also "dismissible" (on the hub or a till on
//   its own, not on a paired till's copy): a manager ends it
//   (Restaurant::end_held_problem).
// - `kept_shares`: the money of equal shares a device took that the bill
//   was paid without, as "held" entries with "paidElsewhere" in their
//   "held": this device's own payment rows on the bill of an order paid or
//   closed (the outlet hub's invoice did not carry them, so they stayed
//   here; event id "held:<order>:<device>": "This till holds <amount> by
//   <modes> of this order's bill (<parts>), which was paid on another
//   device without it: void the order on this till to give it back"), and
//   the shares of other devices the outlet hub refused as the bill was paid
//   by then (`store::refused_standing`; "held:<order>:<device>:<part>":
//   "<device> took <amount> by <modes> of this order's bill (<part>), which
//   was paid without it: it is given back on <device>"; "voided" for "paid",
//   without "paidElsewhere", when the order is void). Not dismissible: an
//   entry goes when the money is given back on its device.
// - `held_by_removed`: on the hub, the shares of a device it removed (its
//   newest paired row revoked) on the bill of an order neither void, paid nor
//   closed, as "held" entries with "removed" in their "held" (event id
//   "held:<order>:<device>": "<device> was removed from this hub holding
//   <amount> by <modes> of this order's bill: it gives it back on its own
//   screen, where a manager voids the order; ending this makes that part
//   due again on this hub"), "dismissible": a manager ends it
//   (Restaurant::end_held_problem), and it goes when the device's
//   give-back reaches the hub.
// - `charge_gaps`: the bill checks in state "gap", oldest first, as "charge"
//   entries ("charge:" + the invoice's local id; "Order <number>", then
//   " · bill <receipt>" when the check has one; the explanation of a merged
//   order, of a sale that reached the hub after its order was voided, paid
//   or closed there, or of the items the bill did not charge; the stored gap with the
//   check's own receipt number; only "dismissible" set). A check whose gap
//   does not read is skipped; a till whose settlement keeps no bill checks
//   (no `rest_charge_check` table) has none.
// - `facility_hub_unsupported`: whether the event is a blocked House
//   Account enable with the code "hub_unsupported".
//
// Free functions over the caller's connection; they only read. Failures:
// Internal "database error: " + SQLite's text. One thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/repo/outbox.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/views/sync_problems.hpp"

namespace restaurant_core::service {

inline constexpr std::string_view kCancelRefused =
    "Cancel refused at sync: this bill was already cancelled on another till";
// How far back refused cancels and House Account enables are shown.
inline constexpr std::int64_t kRefusalWindowSecs = 604800;

RestResult<std::vector<pos_core::repo::outbox::OutboxRow>> problem_rows(pos_core::db::Connection& conn,
                                                                         const std::vector<std::string>& also);
RestResult<std::vector<views::SyncProblem>> refused_cancels(pos_core::db::Connection& conn, std::string_view since);
RestResult<std::vector<views::SyncProblem>> refused_enables(pos_core::db::Connection& conn, std::string_view since);
RestResult<std::vector<views::SyncProblem>> charge_gaps(pos_core::db::Connection& conn);
RestResult<std::vector<views::SyncProblem>> held_on_void_orders(pos_core::db::Connection& conn,
                                                               std::string_view device_id,
                                                               std::string_view device_name, std::uint32_t places);
RestResult<std::vector<views::SyncProblem>> held_by_removed(pos_core::db::Connection& conn, std::uint32_t places);
RestResult<std::vector<views::SyncProblem>> kept_shares(pos_core::db::Connection& conn, std::string_view device_id,
                                                       std::string_view device_name, std::uint32_t places);
RestResult<bool> facility_hub_unsupported(pos_core::db::Connection& conn, std::string_view event_id);

}  // namespace restaurant_core::service
