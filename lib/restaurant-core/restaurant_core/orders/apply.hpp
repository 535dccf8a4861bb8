// Applying one order event to the stored orders.
//
// `apply` is the one place where an order event (create, update, fire,
// void, transfer, close) takes effect on this device's database: it
// validates the event, loads the order(s) it concerns, checks them against
// the outlet through the order environment, changes their states, saves
// every changed order (its table label refreshed) at the context's time and
// answers the stored documents, the ids of the kitchen tickets it made, and
// whether a create named an order that is already stored (then nothing is
// changed and the caller queues nothing).
//
// It runs inside the caller's write transaction ("BEGIN IMMEDIATE"), in
// which the caller also queues the event in the outbox; it never begins or
// ends a transaction. Every refusal comes before any save of the event, and
// a failed save leaves the caller to roll back: a refused event changes
// nothing stored. Refusals: the engine's (validation, conflict, not_found,
// permission), store failures (internal).
//
// A close may name the dishes not sent to the kitchen that its screen
// showed and leaves unsent ("unsent"): an order that holds any other dish
// still "new" is then not closed (Conflict, `kNotSent` followed by the
// dishes as "<name> x<qty>" (the line's name, else the menu's, else its item
// code) joined by ", ", then ". Send it, or close the
// order leaving it unsent"): a dish another screen added since is sent or
// said to stay unsent first. A close that names none closes as before, and
// a paired till's late close passes.
//
// Money taken on the bill and held in its progress (shares of a bill paid
// in equal parts not invoiced yet) holds the order: a close is refused
// ("order <id> has <amount> taken on its bill: ..."); a void of the whole
// order needs an approver who may approve voids and records the refund
// (`store::refund_bill`) with it. A line is paid when it is whole on a part
// of the bill progress that an invoice paid, or all of its shares are (on
// such parts or by the invoices the line records for its shares, together).
// Only an invoice that stands pays (store/standing.hpp): a part or a share
// whose invoice was returned in full is due again, so it neither makes the
// order paid nor keeps its line from being voided. A
// close of an order that is not paid needs every live line paid, and
// `settled_by` may name only the order's own
// invoices ("invoice <id> is not an invoice of order <id>"); a close never
// deletes bill progress that still holds payments. Lines on a paid bill
// part are never voided ("item <id> is on a bill part already paid: ..."),
// and an order with invoices is voided whole only once every invoice of it
// has a return on this till (the void's refund, service/orders/void.cpp),
// else "order <id> has invoices; refund them with return invoices instead".
// An open or billed order with invoices whose every live line is paid after
// a line void or an update (and no money held on its bill) asks nothing
// more: it becomes "paid" at once (its `paid_at` the event's time) and its
// bill parts' reservations are deleted, as the settlement of a bill's last
// part leaves it (orders/paid.hpp: the one rule, which the settlement's
// record uses too).
//
// A reopen of a "paid" or "closed" order whose bill is due again in full
// (every invoice of it returned in full and something left to pay: a House
// Account bill cancelled to be billed anew) bills it again: the order is "open",
// its paid and closed times cleared, its tickets and lines untouched (the
// kitchen makes nothing again); it keeps its table, with a free letter
// where another order took the table's meanwhile. A reopen of any other
// paid or closed order is the engine's refusal; a paired till's reopen that
// reaches the hub late is applied as that till decided it.
// `kept_at_outlet` names that change: an update made of reopens alone of an
// order that was "paid" or "closed" before it. The engine's table refuses a
// reopen of such an order, so the change stays between the till and its
// outlet hub and is never sent to the server (service/queue.hpp
// `keep_event`, the hub's acceptance of it in aggregate/order_aggregate.hpp):
// the server is sent the return and the new sale, which bill the order
// again, and nothing it would refuse.
//
// While another device holds a part of the order's bill for payment
// (bill/holds.hpp, not lapsed), nothing that would change what that
// payment pays for is applied: a void of the order or of any of its lines,
// an update that removes a line or changes a line's qty, options, seat,
// share count or price or the order's type, a merge of the order into
// another. Which lines the paying till's split put on the part is not
// known here, so any part held counts. Refused with Conflict and the hold's busy
// message ("bill-1 is being paid on Till A by Amal"). The device's own
// holds, and a paired till's change that reaches the hub late (made there
// against the holds it knew of), pass.
//
// A whole-order void checks what its dialog showed going back against the
// shares held on this device's bill, except, while this device holds none,
// when the device that sends it holds the order's equal split without
// expiry (bill/holds.hpp `shares_taken`): the shares are taken there, and
// that till checked what it shows against them and gives them back.
//
// `check_shares_held` is the rule of the shares held on this device's bill
// for a change that is applied elsewhere: a paired till's change goes to
// the outlet hub, which does not know of the shares of an equal split taken
// on the till before the bill's one invoice (they stay in the till's bill
// progress until then). On this device's rows, it answers the refusal
// `apply` would give the change for those shares, with the same text: a
// void of a dish on them ("item <id> is on a bill paid in equal parts, not
// invoiced yet: ..."), an update that changes what such a dish charges
// (its removal, quantity, options or price: the engine's "item <id> is on a
// bill part already paid: ..."), or a merge of the order or a move of its
// dishes into another order ("order <id> has a paid bill part; ..."). None
// when no such shares are held, the
// order is not open, the change leaves those dishes as they are, or it is
// refused (or not) whatever the shares: whoever applies it decides. It
// reads only.
//
// Every amount of a changed order must be one a bill takes (at most
// pos_core::money::max_amount of the currency's places, so it also fits
// 64-bit minor units): a
// line's rate, its qty times its rate with options, and the subtotal; a
// larger one is refused (validation) naming the item or the order and the
// largest amount a bill takes.
//
// A fire event's printed ticket numbers must be ones the planner
// (fire_plan.hpp) makes: the outlet's ticket prefix, or the short code of the
// device that made the event and "-", then a sequence number from 1.
//
// The engine's remarks go to `log` (with the order's id and whether the
// change is late), never to the caller's answer.
//
// With a `cache` the orders the event changes are taken from it when their
// stored text is the one kept there (store/order_cache.hpp), and every
// saved order is kept in it with the text written.
//
// One event, one thread: the caller's database step.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/engine/order_env.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/store/order_cache.hpp"

namespace restaurant_core::orders {

inline constexpr std::string_view kNotSent = "Not sent to the kitchen: ";

// Where an event comes from.
struct EventOrigin {
  std::string device;        // the device id; a new order records it
  std::string device_short;  // that device's short code
  bool late = false;         // a paired till's change reaching the outlet hub only now
};

// This device's own origin, from the context.
EventOrigin own_origin(const env::Ctx& ctx);

// Whether the change is a reopen of a paid or closed order (`status_before`,
// its status before the change), kept between the outlet's devices.
bool kept_at_outlet(std::string_view operation, const pos_core::json::Value& payload, std::string_view status_before);

RestResult<void> check_shares_held(pos_core::db::Connection& conn, const env::Ctx& ctx, std::string_view operation,
                                   const pos_core::json::Value& payload);

struct Applied {
  std::vector<record::OrderRecord> orders;  // the saved orders, in saving order
  std::vector<std::string> new_kots;
  bool duplicate = false;
  // A void's "order_voided" audit row was seen to in the change's own
  // transaction (service/queue.hpp); none is written after it.
  bool void_recorded = false;
  // A paired till's void the outlet hub applied: the lines it cancelled
  // there (none when the hub did not say).
  std::optional<std::vector<std::string>> cancelled_on_hub;
};

struct EventNotes {
  std::string order;
  engine::Notes notes;
  bool late = false;
};
using NotesLog = std::function<void(const EventNotes&)>;

RestResult<Applied> apply(pos_core::db::Connection& conn, const env::Ctx& ctx, std::string_view operation,
                          const pos_core::json::Value& payload, const EventOrigin& origin, const NotesLog& log = {},
                          store::OrderCache* cache = nullptr);

// The refusal of a ticket number made on the device `device_short` of an
// outlet with the ticket prefix `outlet_prefix` (none when it sets none), or
// none. Accepted: the outlet's prefix and 1 to 9 digits, or the device's short
// code, "-" and 1 to 9 digits; never a sequence of zeros.
std::optional<std::string> printed_no_problem(std::string_view printed_no, std::string_view device_short,
                                              const std::optional<std::string>& outlet_prefix);

}  // namespace restaurant_core::orders
