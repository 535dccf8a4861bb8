// A paired till reading an order's bill back from its outlet hub before it
// computes the bill: the payment holds and bill progress the hub keeps, and
// whether this till's copy of the order charges everything the hub's does.
// On a till that is not paired nothing is called.
//
// - `refresh_bill_from_hub(restaurant, read, id)`: "get_bill" with
//   {"local_id"}; answers the hub's holds of the order (none when the hub was
//   not reached or refused: DEBUG "hub bill: " + text). The bill of an order
//   live here and invoiced or with a bill kept here, or whose answer holds a
//   part paid by an invoice, is read and kept with the hub's record of the
//   order instead (keep.hpp `keep_with_bills`: the order told changed when
//   its copy was written, a copy ended there read back as
//   `refresh_ended_bill` reads it); when that record or that step fails,
//   the bill is kept alone as follows. The holds (a missing
//   or unreadable "holds" counts as none) replace the order's held copies;
//   a "progress" is kept with `ledger::keep_hub_progress` (bill/ledger.hpp;
//   unreadable: WARN "hub bill unreadable: " + the reader's message; not
//   stored: WARN "hub bill not kept: " + text); null or none leaves the
//   stored progress alone.
//   The shares of an equal split this till holds that the hub's progress
//   does not show are then sent to the hub (`Restaurant::tell_hub_of_shares`).
// - `refresh_ended_bill(restaurant, read, id)`: the same for an order whose
//   copy here has just ended (closed, void), except that a "progress" that
//   is null or missing (the hub's close left no bill) drops this till's
//   bill copy of the order, unless that copy holds money taken on the bill
//   (`store::taken` or `store::taken_elsewhere`): a failure there is logged
//   at WARN "hub bill not kept: " + text.
// - `hub_bill_holds(restaurant, read, id)`: the same "get_bill", its holds
//   answered (none as above) and nothing stored or sent: for a question
//   that writes nothing.
// - `read_hub_bill(restaurant, read, id)`: the same "get_bill", its answer
//   kept aside (`HubBill`) for the caller to store in a database step of
//   its own with the order's copy: none as above. `keep_hub_bill(conn,
//   bill, now)`, inside that step: its holds (none when missing or
//   unreadable) replace the order's held copies, and its "progress" is kept
//   with `ledger::keep_hub_progress` (unreadable: WARN "hub bill
//   unreadable: " + the reader's message; null or missing leaves the stored
//   progress alone); answers whether a progress was written. After that step,
//   `tell_of_shares(restaurant, bill)` sends the shares this till holds
//   that the hub's progress does not show, as `refresh_bill_from_hub` does.
// - `copy_is_complete(restaurant, read, id)`: true on a till that is not
//   paired, and while this till's own "create" of the order is unsent. Else
//   the hub's record of the order is read ("get_orders") and kept (WARN "hub
//   orders not kept: " + text); without it, or without a stored copy, false;
//   otherwise true when the hub's copy charges nothing that the stored
//   copy's lines that are not cancelled do not (`charges::gap` at the
//   profile's currency precision, at most 6, 2 without a profile) and is no
//   order merged into another. A failing database step gives false.
//
// Any thread; no lock is held while the hub is called.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/service/live/refresh.hpp"
#include "restaurant_core/store/bill.hpp"

namespace restaurant_core::service {
class Restaurant;
}

namespace restaurant_core::service::live {

inline constexpr std::string_view kGetBill = "get_bill";

std::vector<holds::Hold> refresh_bill_from_hub(const Restaurant& restaurant, const HubRead& read,
                                               std::string_view order_local_id);

std::vector<holds::Hold> refresh_ended_bill(const Restaurant& restaurant, const HubRead& read,
                                            std::string_view order_local_id);

std::vector<holds::Hold> hub_bill_holds(const Restaurant& restaurant, const HubRead& read,
                                        std::string_view order_local_id);

struct HubBill {
  std::string order_local_id;
  std::vector<holds::Hold> holds;
  std::optional<store::BillProgress> progress;  // none: null, missing or unreadable
  bool no_progress = false;                     // null or missing
  std::set<std::string> returned;
};

std::optional<HubBill> read_hub_bill(const Restaurant& restaurant, const HubRead& read,
                                     std::string_view order_local_id);
RestResult<bool> keep_hub_bill(pos_core::db::Connection& conn, const HubBill& bill, pos_core::clock::Instant now);
void tell_of_shares(const Restaurant& restaurant, const HubBill& bill);

bool copy_is_complete(const Restaurant& restaurant, const HubRead& read, const std::string& order_local_id);

}  // namespace restaurant_core::service::live
