// Reserving bill parts for payment and the managers' overrides of holds,
// as `Restaurant` does them on each kind of till (payments.cpp).
//
// Payment holds (the part reservations of holds.hpp):
// - `hold_part` (bill request, part id, started): a stand-alone till
//   reserves nothing and answers the order and hold part with no `until`.
//   The outlet hub reserves in its own store (`hub_reserve`). A paired till
//   asks its hub ("bill_reserve" with the `HoldRequest`) and keeps the
//   answer as its own row; while the hub cannot be reached it reserves on
//   its own under the hub-down rule: only orders it opened; refused with
//   "Conflict: {busy} (as last seen; the outlet hub is not reachable)" when
//   it knows of another device's hold on the order and has none of its
//   own; its own hold is kept as it is (not renewed; without expiry once
//   `started`); `hub_unreachable` is then true. The hold always names this
//   device and the acting user (with the user's full name from the staff
//   list) as its cashier.
// - `reserve_bill_part`: `hold_part` of a part the bill shows; any other
//   part id (one the split does not make, or a share spelt another way than
//   "part-<n>") is refused NotFound "Bill part <id> not found". With the
//   screen of this till that asks, the part is held for that screen first
//   (screen_holds.hpp: another screen of this till paying it refuses, on
//   every kind of till), and given up again when the device's hold is
//   refused.
// - `release_bill_part`: gives up the screen's hold of the part when it
//   names its screen, and this till's own lapsing reservation (the
//   hub: `hub_release` for this device; a paired till: "bill_release" to
//   the hub, then its own lapsing copy dropped even when the hub is down).
// - `override_bill_hold`: a manager releases whichever device holds a part
//   (on a stand-alone till the manager is checked and nothing else happens;
//   on a paired till the hub checks the PIN and releases: "bill_release"
//   with "force", the approver and the hub's approval token, the till's
//   hub grant of that manager dropped at once). Its dry run, asked before
//   any PIN, checks no manager and writes, releases and sends nothing: on
//   the hub it answers the refusals of a manager's release (`hub_release`)
//   in their words, as they stand; on a paired till, where the hub
//   decides, it checks only the session; a stand-alone till answers ok.
// - `hub_reserve`: on the outlet hub, the payment owner and bill-hold
//   checks, then the order's status and paid parts, then the reservation
//   rule in one database step, then `bill_changed`.
// - `hub_release`: one hold released in this store; with a device only that
//   device's (its own hold without expiry is refused: with the part's words
//   when the hub accepted a sale on it, `own_sale_stays`, else "Conflict:
//   equal parts of this bill are paid on this till: finish the bill
//   here"); with
//   an approver the release is audited ("bill_hold_released", with the
//   money the holding device took on the bill); a dry run makes every
//   check, outside the order's turn, and ends before the release. A manager's release of a
//   hold without expiry whose device took shares of the bill is refused
//   while that device is connected to the hub, as the hub's device list
//   counts it (hub::presence::connected): "Conflict: <device> took <amount>
//   by <modes> on this bill and is still connected: take the rest of the
//   bill on <device>; the outlet hub counts <device> gone in <n> s if it is
//   not heard from again" (without the last part when the hub itself holds
//   it): the money is on that device (its drawer, its card terminal). Once
//   it is not (it stopped), the release goes, and its shares stay on the
//   bill as paid there, for the bill's invoice to carry or a void to give
//   back on that device. So is one whose sale the hub accepted
//   (holds::accept) while its device is connected (`accepted_sale_stays`);
//   once it is not, the release goes and its audit row names that sale.
// - `hub_bill_reserve` / `hub_bill_release`: the hub's answers to a paired
//   till's "bill_reserve" / "bill_release", bound to the calling device as
//   the hub authenticated it, never to a device named in the arguments. A
//   release is forced only by "force" as the JSON value true; it then needs
//   an approver and spends the hub's approval token "approval" of that till
//   and manager ("bill_release:<order>/<part>"), else Permission
//   "The outlet hub did not check this manager's PIN for this till: enter it
//   again".
// - `hub_holds` / `hub_holds_of` (at most 200 orders, keyed by order id):
//   current holds; `keep_holds` replaces a paired till's copies of an
//   order's holds (failures logged only); `bill_changed` tells the interface
//   and the paired devices that an order's bill changed (never fails).
//
// Bill holds (hold_bill.hpp, service/owners.hpp):
// - `hub_owner_check`: on the hub, the ownership and hold rules of an order
//   change (a refusal is Conflict with the rule's text as it is); on other
//   tills nothing is checked.
// - `hub_owner_check_payment`: the owner rule, then the hold rule, of one
//   order about to be paid or printed for a device; a refusal is a text.
//   It asks the till that opened the order, when the hold rule leaves that
//   to it (Restaurant::ask_owner), outside its database step: up to
//   till_answers::kAnswerBound inside the order's turn, once per payment
//   (owners::ask_again: a till that did not answer is not waited for again
//   by the sale after the reservation, nor after the manager's override,
//   until it is heard from). `hub_owner_check`
//   (an order change: a bill printed, a close, a void, a merge) takes no
//   money and asks nobody: a till's hold is decided there as a waiter
//   device's (hold_bill::hold_of without `ask_tills`).
// - `override_order_hold`: a manager's PIN and a reason let one device bill
//   a held order for 900 s (on the hub `hub_grant_override`, audited
//   "bill_hold_overridden"; on a paired till through the hub's
//   "hold_override" with the hub's approval token, then granted here as
//   well); a stand-alone till answers none after cleaning the reason. Its
//   dry run, asked before the reason and the PIN, checks the session (and
//   on the hub the device), grants, writes and sends nothing and answers
//   none.
// - `hold_marker` / `carry_hold_override`: this till's own grant of an order
//   and the grant carried over to the order an order was merged into.
// - `hub_queue_report`: on the hub, a paired device's report of the orders
//   it still has changes to send for (every text of "unsent") and what it
//   took per order that has not reached the hub ("taken"), kept whole for
//   the bill hold (a report longer than kMaxUnsentReported is said in the
//   log, never cut); only a paired device reports (Permission "Only a
//   paired device reports its queue").
// - `order_owners`: on a paired till, the live orders other devices opened
//   (an order without a device is listed with no device and no name) and
//   whether the till is cut off; elsewhere nothing.
//
// Thread safety: every operation may be called from any thread; database
// steps run one at a time under the core's lock; no lock is held across a
// call to the hub.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/bill/hold_bill.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/store/elsewhere.hpp"

namespace restaurant_core::service::payments {

inline constexpr std::string_view kHubDownSuffix = " (as last seen; the outlet hub is not reachable)";
inline constexpr std::string_view kOwnHoldStays = "equal parts of this bill are paid on this till: finish the bill here";

// "<device> took <amount> by <mode> and <mode> on this bill and is still
// connected: take the rest of the bill on <device>".
std::string held_shares_stay(const store::HeldBy& took);
// "<device> is taking <amount> by <modes> for <part> and is still
// connected: its sale reaches this hub when it is stored there. Ask at
// <device>": a manager's release of a hold whose sale the hub accepted.
std::string accepted_sale_stays(const holds::Hold& hold, const holds::Acceptance& sale);
// "<part> is being paid on this till (<amount> by <modes>) and the outlet
// hub accepted that sale: it is released once the sale reaches the hub or
// this till withdraws it": the till's own release of a part whose sale the
// hub accepted from it.
std::string own_sale_stays(const holds::Acceptance& sale);
inline constexpr std::string_view kNotReleasedOffline =
    "The outlet hub is not reachable: its reservations cannot be released now";
inline constexpr std::string_view kPinNeedsHub =
    "The outlet hub is not reachable: it checks a manager's PIN for this till. Try again when the hub is back";
inline constexpr std::string_view kOtherDevicesOrder =
    "This order was opened on another device. The outlet hub is not reachable: until it is back this device works "
    "only on the orders it opened. Ask at that device, or open a new order here";
inline constexpr std::size_t kMaxHoldOrders = 200;
// A paired device's queue report longer than this is said in the log (and kept whole).
inline constexpr std::size_t kMaxUnsentReported = 500;

struct PaymentHold {
  std::string order_local_id;
  std::string part_id;
  std::optional<std::string> until;
  bool hub_unreachable = false;
  bool operator==(const PaymentHold&) const = default;
};

// {"orderLocalId", "partId", "until", "hubUnreachable"}.
pos_core::json::Value to_json(const PaymentHold& hold);
pos_core::json::schema::Schema payment_hold_schema();

// A grant to carry to the order an order is merged into.
struct CarriedOverride {
  std::string order_local_id;
  std::string device_id;
  hold_bill::HoldOverride override_;
};

// The device the hub authenticated for a call of a paired till, and its
// terminal id on the hub (the key its wrong PINs are counted under; the
// device id when not given).
struct Caller {
  std::string device_id;
  std::string device_name;
  std::string terminal_id{};
};

struct OrderOwner {
  std::string local_id;
  std::optional<std::string> table;
  std::optional<std::string> device_id;
  std::optional<std::string> name;
  bool operator==(const OrderOwner&) const = default;
};

struct OrderOwners {
  bool cut_off = false;
  std::vector<OrderOwner> elsewhere;
  bool operator==(const OrderOwners&) const = default;
};

// {"cutOff", "elsewhere": [{"localId", "table", "deviceId", "name"}]}.
pos_core::json::Value to_json(const OrderOwners& owners);
pos_core::json::schema::Schema order_owners_schema();

}  // namespace restaurant_core::service::payments
