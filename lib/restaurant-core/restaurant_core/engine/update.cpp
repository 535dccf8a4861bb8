/*
 * Turns each operation of an update into a change of the order in memory, or into a refusal with a
 * message. `apply_update` picks the handler by the operation's type, and each operation sees the
 * state left by the one before it. Many handlers return early when the order already holds the
 * requested value, so sending the same update twice succeeds. Changes to quantity, options, price
 * or the set of items put a billed order back to open. After kitchen moves a ticket's status is
 * worked out from its lines, while bump and recall go the other way and move the lines from the
 * ticket.
 */
#include "restaurant_core/engine/update.hpp"

#include <algorithm>

#include "pos_core/base/text.hpp"
#include "restaurant_core/bill/shares.hpp"
#include "restaurant_core/engine/statuses.hpp"
#include "restaurant_core/engine/times.hpp"

namespace restaurant_core::engine {

using model::Line;
using model::OrderState;
using pos_core::Decimal;

namespace {

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> options) {
  return std::find(options.begin(), options.end(), s) != options.end();
}

std::string order_is(const OrderState& s) { return "order " + s.local_id + " is " + s.status; }

// The kitchen moves the status operation allows.
bool kitchen_move_allowed(std::string_view from, std::string_view to) {
  // Steps forward may be skipped, but a step back goes one state at a time: ready to preparing,
  // preparing to accepted. Served has no way out, and a line that is new or cancelled matches no
  // row, so it is refused.
  if (from == "sent") return is_one_of(to, {"accepted", "preparing", "ready", "served"});
  if (from == "accepted") return is_one_of(to, {"preparing", "ready", "served"});
  if (from == "preparing") return is_one_of(to, {"accepted", "ready", "served"});
  if (from == "ready") return is_one_of(to, {"preparing", "served"});
  return false;
}

bool delivery_move_allowed(const std::optional<std::string>& from, std::string_view to) {
  // An order with no delivery status yet may go straight out. Delivered is final, while a returned
  // order can be assigned or sent out again.
  if (!from) return is_one_of(to, {"assigned", "out_for_delivery"});
  if (*from == "assigned") return is_one_of(to, {"out_for_delivery", "delivered"});
  if (*from == "out_for_delivery") return is_one_of(to, {"delivered", "returned"});
  if (*from == "returned") return is_one_of(to, {"assigned", "out_for_delivery"});
  return false;
}

// Decides whether a second add with the same line id is a repeat. Name, station and source are not
// compared, so a difference only in those still counts as the same item.
bool same_item(const Line& line, const validate::LineInput& in) {
  return line.item_code == in.item_code && line.qty == in.qty && line.uom == in.uom && line.rate == in.rate &&
         line.modifiers == in.modifiers && line.notes == in.notes && line.seat == in.seat && line.course == in.course;
}

// ---- one operation each ---------------------------------------------------------

EngineResult<void> remove_line(OrderState& s, const std::string& line_id, const OrderEnv& env, Notes& notes) {
  TRY(require_editable(s, "remove items"));
  auto it = std::find_if(s.lines.begin(), s.lines.end(), [&](const Line& l) { return l.line_id == line_id; });
  if (it != s.lines.end()) {
    // The paid check comes before the kitchen check, so a line that is both paid and already sent
    // is refused with the refund advice and not told to be voided.
    TRY(require_unpaid(s, *it, env, kRefundPaid));
    TRY(require_new_line(*it, "take it off"));
    s.lines.erase(it);
    // The id is remembered so that a late add of the same line is ignored and a second removal
    // succeeds. It comes from the operation, not from the line just erased.
    s.removed.push_back(line_id);
    reopen_if_billed(s, notes);
    return {};
  }
  // Removing a line twice is not an error. An id that is neither on the order nor in the removed
  // list is reported as not synced yet.
  if (std::find(s.removed.begin(), s.removed.end(), line_id) != s.removed.end()) return {};
  return fail(not_found("item " + line_id + " of order " + s.local_id + " has not synced yet"));
}

EngineResult<void> change_qty(OrderState& s, const validate::QtyOp& op, OrderEnv& env, Notes& notes) {
  TRY(require_editable(s, "change items"));
  Line* line = TRY(require_line(s, op.line_id));
  // An unchanged quantity returns before the paid and kitchen checks, so a repeat succeeds even
  // after the line was sent.
  if (line->qty == op.qty) return {};
  TRY(require_unpaid(s, *line, env, "its qty cannot change; add more as a new item"));
  TRY(require_new_line(*line, "change its qty"));
  // The shares are worked out for the new quantity before it is stored, which is why it is passed
  // in: the line still holds the old one. If it cannot be shared, the line keeps both its old
  // quantity and its old shares.
  if (line->share_count > 0) line->share_qtys = TRY(share_qtys(*line, line->share_count, env, op.qty));
  line->qty = op.qty;
  reopen_if_billed(s, notes);
  return {};
}

EngineResult<void> change_notes(OrderState& s, const validate::NotesOp& op) {
  TRY(require_editable(s, "change items"));
  Line* line = TRY(require_line(s, op.line_id));
  // Notes do not touch the bill, so there is no paid check here and a billed order stays billed.
  if (line->notes == op.notes) return {};
  TRY(require_new_line(*line, "change its notes"));
  line->notes = op.notes;
  return {};
}

EngineResult<void> change_modifiers(OrderState& s, const validate::ModifiersOp& op, const OrderEnv& env,
                                    Notes& notes) {
  TRY(require_editable(s, "change items"));
  Line* line = TRY(require_line(s, op.line_id));
  if (line->modifiers == op.modifiers) return {};
  TRY(require_unpaid(s, *line, env, "its options cannot change"));
  TRY(require_new_line(*line, "change its modifiers"));
  line->modifiers = op.modifiers;
  reopen_if_billed(s, notes);
  return {};
}

// Shared by seat and course: the member pointer says which optional field of the line is written.
// An empty value clears the field, and the bill is not reopened.
template <class T>
EngineResult<void> change_placement(OrderState& s, const std::string& line_id, std::optional<T> Line::*field,
                                    const std::optional<T>& value) {
  TRY(require_editable(s, "change items"));
  Line* line = TRY(require_line(s, line_id));
  if (line->status == "cancelled") return fail(conflict("item " + line_id + " is void"));
  line->*field = value;
  return {};
}

EngineResult<void> kitchen_status(OrderState& s, const validate::StatusOp& op, const OrderEnv& env) {
  // Only a void order stops kitchen moves, so the lines of a paid or closed order can still be
  // made ready and served.
  if (s.status == "void") return fail(conflict(order_is(s)));
  std::string time = time_or_now(op.at, env);
  std::vector<std::string> tickets;
  for (const std::string& id : op.line_ids) {
    Line* line = TRY(require_line(s, id));
    // A line already in the requested status is skipped, so it keeps its times and does not cause
    // its ticket to be refreshed.
    if (line->status == op.status) continue;
    // The move table would refuse a new line as well; this check gives the clearer message.
    if (line->status == "new") return fail(conflict("item " + id + " has not been sent to the kitchen"));
    if (!kitchen_move_allowed(line->status, op.status))
      return fail(conflict("item " + id + " is " + line->status + "; it cannot become " + op.status));
    set_line_status(*line, op.status, time);
    if (line->kot && std::find(tickets.begin(), tickets.end(), *line->kot) == tickets.end())
      tickets.push_back(*line->kot);
  }
  // Tickets are refreshed once, after all lines have moved. If a ticket's last two lines become
  // ready in one operation, it is bumped once, judged on the final state of both.
  for (const std::string& k : tickets) refresh_kot(s, k, time);
  return {};
}

const validate::HeaderField* field_of(const validate::HeaderOp& op, validate::HeaderKey key) {
  // Gives the first field with this key, or null when the operation does not mention it. The
  // pointer is into `op.fields`, so it lives only as long as the operation.
  for (const auto& f : op.fields)
    if (f.key == key) return &f;
  return nullptr;
}

EngineResult<void> change_header(OrderState& s, const validate::HeaderOp& op, const OrderEnv& env) {
  using validate::HeaderKey;
  TRY(require_editable(s, "change the details"));
  // All fields are checked here and in the next loop before the first one is written.
  for (const auto& f : op.fields)
    if (f.key == HeaderKey::Waiter && f.text && !env.user_ok(*f.text))
      return fail(invalid("waiter " + *f.text + " is not an enabled user"));
  const auto* type = field_of(op, HeaderKey::OrderType);
  const auto* table = field_of(op, HeaderKey::Table);
  // Type and table are judged as they will be after the change. A type sent without text keeps the
  // current type, but a table sent without text counts as no table, so a dine_in order cannot lose
  // its table this way.
  std::string type_after = type && type->text ? *type->text : s.order_type;
  std::optional<std::string> table_after = table ? table->text : s.table;
  if (type_after == "dine_in" && !table_after) return fail(invalid("a dine_in order needs a table"));
  for (const auto& f : op.fields) {
    // A table field passes only when it repeats the current table, so writing it further down
    // changes nothing.
    if (f.key == HeaderKey::Table && f.text != s.table)
      return fail(invalid("use the transfer operation to move the order to another table"));
    if (f.key == HeaderKey::SourcePlatform && f.text != s.source_platform) {
      // Once the order has an external id, its platform is fixed. Sending the same platform again
      // is accepted, because the outer condition looks only at a real difference.
      if (s.external_order_id)
        return fail(invalid("order " + s.local_id + " is " + s.source_platform.value_or("") + " order " +
                            *s.external_order_id + "; its source_platform cannot change"));
      if (f.text && env.service_provider(*f.text) != ProviderAnswer::Usable)
        return fail(invalid("unknown service provider " + *f.text));
    }
  }
  // The contact details are checked again only when a field they depend on was sent. An order
  // whose stored contact would fail can still get new covers or notes.
  bool contact_changed = false;
  for (const auto& f : op.fields) {
    switch (f.key) {
      case HeaderKey::OrderNumber: s.order_number = f.text; break;
      case HeaderKey::OrderType:
        if (f.text) s.order_type = *f.text;
        contact_changed = true;
        break;
      case HeaderKey::Table: s.table = f.text; break;
      case HeaderKey::Covers:
        if (f.covers) s.covers = *f.covers;
        break;
      case HeaderKey::Customer:
        s.customer = f.text;
        contact_changed = true;
        break;
      case HeaderKey::CustomerName:
        s.customer_name = f.text;
        contact_changed = true;
        break;
      case HeaderKey::CustomerPhone:
        s.customer_phone = f.text;
        contact_changed = true;
        break;
      case HeaderKey::Waiter: s.waiter = f.text; break;
      case HeaderKey::Notes: s.notes = f.text; break;
      case HeaderKey::SourcePlatform:
        s.source_platform = f.text;
        contact_changed = true;
        break;
    }
  }
  if (contact_changed) {
    // Text of only blanks counts as missing for the check, so a name of two spaces does not serve
    // as a contact. The stored field keeps the text as sent.
    auto non_blank = [](const std::optional<std::string>& t) {
      return t && !pos_core::text::trim(*t).empty() ? t : std::nullopt;
    };
    // This runs after the fields are written because it judges them together: a change to delivery
    // and a phone number may come in the same operation in either order.
    if (auto problem = validate::delivery_contact_problem(s.order_type, non_blank(s.customer),
                                                          non_blank(s.customer_name), non_blank(s.customer_phone),
                                                          s.source_platform))
      return fail(invalid(std::move(*problem)));
  }
  return {};
}

EngineResult<void> confirm(OrderState& s) {
  if (s.status == "draft") {
    s.status = "open";
    return {};
  }
  // The order is already past confirmation, so a repeat succeeds and does not pull a billed or
  // paid order back to open.
  if (is_one_of(s.status, {"open", "billed", "paid"})) return {};
  return fail(conflict(order_is(s) + "; it cannot be confirmed"));
}

EngineResult<void> bill(OrderState& s, const validate::BillOp& op, const OrderEnv& env, Notes& notes) {
  // Billing a billed order again is allowed and moves `billed_at` to the newer time.
  if (s.status == "open" || s.status == "billed") {
    s.status = "billed";
    s.billed_at = time_or_now(op.at, env);
    return {};
  }
  // A reprint leaves the status and `billed_at` alone; only a remark is added.
  if (s.status == "paid" || s.status == "closed") {
    notes.push_back("Bill printed again for a paid order");
    return {};
  }
  if (s.status == "draft")
    return fail(conflict("order " + s.local_id + " waits for confirmation; confirm it before billing"));
  return fail(conflict(order_is(s)));
}

EngineResult<void> reopen(OrderState& s) {
  // `billed_at` keeps the time of the last bill.
  if (s.status == "billed") {
    s.status = "open";
    return {};
  }
  if (s.status == "open") return {};
  return fail(conflict(order_is(s) + "; only a billed order can be reopened"));
}

EngineResult<void> kot_action(OrderState& s, const validate::KotOp& op, const OrderEnv& env) {
  model::Kot* kot = s.kot(op.kot);
  if (!kot) return fail(not_found("kitchen ticket " + op.kot + " of order " + s.local_id + " has not synced yet"));
  std::string time = time_or_now(op.at, env);
  switch (op.action) {
    case validate::KotAction::Printed:
      // `printed_at` keeps the first print, while the count grows with every print. A repeated
      // print operation is therefore counted again.
      if (!kot->printed_at) kot->printed_at = time;
      ++kot->print_count;
      return {};
    case validate::KotAction::Rush: kot->rush = op.rush; return {};
    // Bump and recall leave the switch to share the void check below. Print and rush have returned
    // by then, so they also work on a cancelled ticket.
    case validate::KotAction::Bump:
    case validate::KotAction::Recall: break;
  }
  if (kot->status == "cancelled") return fail(conflict("kitchen ticket " + op.kot + " is void"));
  if (op.action == validate::KotAction::Bump) {
    // Only lines still in work become ready. Served and cancelled lines keep their status, and
    // lines already ready keep their time.
    for (Line& l : s.lines)
      if (l.kot == kot->local_id && is_one_of(l.status, {"sent", "accepted", "preparing"}))
        set_line_status(l, "ready", time);
    kot->status = "bumped";
    if (!kot->bumped_at) kot->bumped_at = time;
    return {};
  }
  // Recalling a ticket that is not bumped does nothing.
  if (kot->status != "bumped") return {};
  // With one line ready and one served, only the ready one goes back to preparing, which also
  // clears its ready time. The served line is left alone.
  for (Line& l : s.lines)
    if (l.kot == kot->local_id && l.status == "ready") set_line_status(l, "preparing", time);
  kot->status = "open";
  kot->bumped_at.reset();
  return {};
}

EngineResult<void> split(OrderState& s, const validate::SplitOp& op, const OrderEnv& env) {
  TRY(require_editable(s, "share items"));
  Line* line = TRY(require_line(s, op.line_id));
  if (line->status == "cancelled") return fail(conflict("item " + op.line_id + " is void"));
  // A split into fewer than two shares means no split and is stored as 0, so asking for 1 share on
  // an unsplit line changes nothing.
  std::uint32_t count = op.shares < 2 ? 0 : static_cast<std::uint32_t>(op.shares);
  if (count == line->share_count) return {};
  // Paid shares were invoiced with the present split, so a different count would no longer match
  // them.
  if (!line->paid_shares.empty())
    return fail(conflict("item " + op.line_id + ": " + std::to_string(line->paid_shares.size()) + " of its " +
                         std::to_string(line->share_count) + " shares are already invoiced; the split cannot change"));
  // Unsplitting leaves the list empty, so `share_qtys` is filled only while `share_count` is above
  // 1.
  line->share_qtys = count > 1 ? TRY(share_qtys(*line, count, env, std::nullopt)) : std::vector<Decimal>{};
  line->share_count = count;
  return {};
}

EngineResult<void> delivery_address(OrderState& s, const validate::DeliveryAddressOp& op) {
  TRY(require_delivery(s, "delivery address"));
  // A field that was not sent keeps its stored value; address and address text are replaced
  // independently.
  if (op.address.present) set_address(s, op.address.value);
  if (op.address_text.present) s.delivery_address_text = op.address_text.value;
  return {};
}

EngineResult<void> delivery_status(OrderState& s, const validate::DeliveryStatusOp& op, const OrderEnv& env) {
  TRY(require_delivery(s, "delivery status"));
  if (s.status == "draft")
    return fail(conflict("order " + s.local_id + " waits for confirmation; confirm it before dispatch"));
  std::string time = time_or_now(op.at, env);
  // The driver is set first so that one operation can name a driver and send the order out. With
  // no status yet, setting the driver makes it assigned, and the move from assigned to
  // out_for_delivery is then allowed.
  if (op.driver) TRY(delivery_driver(s, op.driver, env, time));
  // This also catches a request for assigned that the driver step above has just fulfilled.
  if (s.delivery_status == op.status) return {};
  if (!delivery_move_allowed(s.delivery_status, op.status))
    return fail(conflict("order " + s.local_id + " is " + s.delivery_status.value_or("not dispatched") +
                         "; it cannot become " + op.status));
  // A return is the one move that needs no driver.
  if (op.status != "returned" && !s.delivery_driver)
    return fail(conflict("order " + s.local_id + " has no driver; assign one first"));
  s.delivery_status = op.status;
  // Only the time of the new status is written. An order sent out again after a return keeps its
  // `returned_at`.
  if (op.status == "assigned") s.delivery_assigned_at = time;
  else if (op.status == "out_for_delivery") s.out_for_delivery_at = time;
  else if (op.status == "delivered") s.delivered_at = time;
  else s.returned_at = time;
  return {};
}

EngineResult<void> price(OrderState& s, const validate::PriceOp& op, const OrderEnv& env, Notes& notes) {
  TRY(require_editable(s, "change prices"));
  Line* line = TRY(require_line(s, op.line_id));
  // A named approver is checked even when the price turns out to be unchanged.
  if (op.approved_by && !env.is_void_approver(*op.approved_by))
    return fail(forbidden(*op.approved_by +
                          " may not approve price changes at this outlet (needs the Restaurant Manager role and to "
                          "work at the outlet)"));
  if (line->rate == op.rate) return {};
  if (line->status == "cancelled") return fail(conflict("item " + op.line_id + " is void"));
  // The general paid check would also catch a paid share; testing it first gives the message about
  // shares. There is no check for a new line here, so an item already with the kitchen can get a
  // new price.
  if (!line->paid_shares.empty())
    return fail(conflict("item " + op.line_id + " has a share a bill already paid; its price cannot change"));
  TRY(require_unpaid(s, *line, env, "its price cannot change"));
  line->rate = op.rate;
  reopen_if_billed(s, notes);
  return {};
}

}  // namespace

// ---- shared operations ---------------------------------------------------------------

std::string now_text(const OrderEnv& env) { return utc_text(env.ctx().now); }

std::string time_or_now(const std::optional<std::string>& at, const OrderEnv& env) {
  return at ? *at : now_text(env);
}

EngineResult<void> require_editable(const OrderState& s, std::string_view action) {
  // The action text is built into the refusal for a paid order, so callers pass a phrase that
  // reads well before "on a new order", such as "add items".
  if (is_unsettled_status(s.status)) return {};
  if (s.status == "paid")
    return fail(conflict("order " + s.local_id + " is paid; " + std::string(action) + " on a new order"));
  return fail(conflict(order_is(s) + "; it cannot be changed"));
}

EngineResult<Line*> require_line(OrderState& s, std::string_view line_id) {
  // The pointer leads into the order itself, so handlers change the line through it. Do not keep
  // it across an add or a removal of lines.
  if (Line* l = s.line(line_id)) return l;
  std::string id(line_id);
  // A removed line is a conflict that waiting will not solve, whereas an unknown one may still
  // arrive, so the two get different errors.
  if (std::find(s.removed.begin(), s.removed.end(), id) != s.removed.end())
    return fail(conflict("item " + id + " was removed from order " + s.local_id));
  return fail(not_found("item " + id + " of order " + s.local_id + " has not synced yet"));
}

EngineResult<void> require_unpaid(const OrderState& s, const Line& line, const OrderEnv& env, std::string_view what) {
  bool paid = !line.paid_shares.empty();
  // The environment is asked for the paid lines only when the line itself shows no paid share.
  if (!paid) {
    const std::vector<std::string> lines = env.paid_lines(s.local_id);
    paid = std::find(lines.begin(), lines.end(), line.line_id) != lines.end();
  }
  if (!paid) return {};
  return fail(conflict("item " + line.line_id + " is on a bill part already paid: " + std::string(what)));
}

EngineResult<void> require_new_line(const Line& line, std::string_view action) {
  if (line.status == "new") return {};
  if (line.status == "cancelled") return fail(conflict("item " + line.line_id + " is void"));
  return fail(conflict("item " + line.line_id + " is with the kitchen (" + line.status + "); void it with a reason to " +
                       std::string(action)));
}

void reopen_if_billed(OrderState& s, Notes& notes) {
  // Several changes in one update leave a single remark, because after the first one the order is
  // no longer billed.
  if (s.status != "billed") return;
  s.status = "open";
  notes.push_back("Bill reopened: the order changed after the bill was printed");
}

void set_line_status(Line& line, std::string_view status, std::string_view time) {
  line.status = std::string(status);
  if (is_one_of(status, {"sent", "accepted", "preparing"})) {
    // A line sent back to work loses both times, so the next ready and served moves record fresh
    // ones.
    line.ready_at.reset();
    line.served_at.reset();
  } else if (status == "ready") {
    if (!line.ready_at) line.ready_at = std::string(time);
  } else if (status == "served") {
    // A line may be served without ever being marked ready; both fields then get the same time. A
    // line that was ready at 09:30 and is served at 09:40 keeps 09:30 as its ready time.
    if (!line.ready_at) line.ready_at = std::string(time);
    if (!line.served_at) line.served_at = std::string(time);
  }
}

void refresh_kot(OrderState& s, std::string_view kot_id, std::string_view time) {
  model::Kot* kot = s.kot(kot_id);
  // A cancelled ticket stays cancelled, whatever its lines do.
  if (!kot || kot->status == "cancelled") return;
  bool any = false, all_done = true;
  for (const Line& l : s.lines) {
    // Void lines do not count. A ticket with one ready, one served and one cancelled line is done,
    // and one with only cancelled lines is itself cancelled by the `any` test below.
    if (l.kot != kot->local_id || l.status == "cancelled") continue;
    any = true;
    if (l.status != "ready" && l.status != "served") all_done = false;
  }
  if (!any) {
    kot->status = "cancelled";
  } else if (all_done) {
    // A ticket already bumped keeps its first bump time.
    if (kot->status != "bumped") {
      kot->status = "bumped";
      kot->bumped_at = std::string(time);
    }
  } else if (kot->status == "bumped") {
    // A line went back to work, so the ticket opens again and its next bump gets a new time.
    kot->status = "open";
    kot->bumped_at.reset();
  }
}

EngineResult<void> check_station(const OrderEnv& env, std::string_view station) {
  if (env.station_ok(station)) return {};
  return fail(invalid("station " + std::string(station) + " is not an enabled kitchen station of this outlet"));
}

EngineResult<void> add_line(OrderState& s, const validate::LineInput& in, OrderEnv& env, Notes& notes) {
  TRY(require_editable(s, "add items"));
  // An add can arrive after the removal of the same line; without this check the removed item
  // would come back.
  if (std::find(s.removed.begin(), s.removed.end(), in.line_id) != s.removed.end()) {
    notes.push_back("Item " + in.line_id + " was removed earlier; add ignored");
    return {};
  }
  if (const Line* existing = s.line(in.line_id)) {
    // A repeated add is accepted with a remark, but the same id with other details is refused so
    // that the line on the order is not overwritten.
    if (same_item(*existing, in)) {
      notes.push_back("Item " + in.line_id + " is already on the order");
      return {};
    }
    return fail(conflict("item " + in.line_id + " is already on order " + s.local_id + " with different details"));
  }
  std::optional<std::string> station;
  if (in.station) {
    // Only a station named by the payload is checked; otherwise the environment picks one from the
    // item code.
    TRY(check_station(env, *in.station));
    station = in.station;
  } else {
    station = env.resolve_station(in.item_code);
  }
  Line l;
  l.line_id = in.line_id;
  l.item_code = in.item_code;
  l.item_name = in.item_name;
  l.qty = in.qty;
  l.uom = in.uom;
  l.rate = in.rate;
  l.modifiers = in.modifiers;
  l.notes = in.notes;
  l.seat = in.seat;
  l.course = in.course;
  l.station = std::move(station);
  // A line without its own source takes the order's.
  l.source = in.source ? in.source : std::optional<std::string>(s.source);
  l.status = "new";
  s.lines.push_back(std::move(l));
  reopen_if_billed(s, notes);
  return {};
}

EngineResult<std::vector<Decimal>> share_qtys(const Line& line, std::uint32_t count, const OrderEnv& env,
                                              const std::optional<Decimal>& qty) {
  // Precision and the whole-only rule depend on both the item and the unit the line is sold in.
  QtyRules rules = env.qty_rules(line.item_code, line.uom ? std::optional<std::string_view>(*line.uom) : std::nullopt);
  // `qty` replaces the line's own quantity when given: a quantity change passes the new amount,
  // while a split passes none and shares what the line holds.
  auto shares = shares::share_quantities(qty.value_or(line.qty), count, rules.qty_precision, rules.whole_only,
                                         rules.uom ? std::optional<std::string_view>(*rules.uom) : std::nullopt);
  if (!shares) return fail(invalid("item " + line.line_id + ": " + shares.error().message));
  return std::move(*shares);
}

EngineResult<void> require_delivery(const OrderState& s, std::string_view what) {
  if (s.order_type != "delivery")
    return fail(invalid("order " + s.local_id + " is not a delivery order; it has no " + std::string(what)));
  if (s.status == "void") return fail(conflict(order_is(s)));
  return {};
}

EngineResult<void> delivery_driver(OrderState& s, const std::optional<std::string>& driver, const OrderEnv& env,
                                   std::string_view time) {
  // The same driver again, or none when there is none, changes nothing and is accepted even while
  // the order is out.
  if (driver == s.delivery_driver) return {};
  // While the order is out or delivered, the driver on record is the one who carried it.
  if (s.delivery_status == "out_for_delivery" || s.delivery_status == "delivered")
    return fail(conflict("order " + s.local_id + " is " + *s.delivery_status + " with driver " +
                         s.delivery_driver.value_or("None") + "; mark it returned before changing the driver"));
  if (driver)
    if (auto problem = env.driver_problem(*driver)) return fail(invalid("driver " + *driver + ": " + *problem));
  s.delivery_driver = driver;
  if (driver) {
    // Naming the first driver also starts the delivery. Replacing the driver of an assigned order
    // renews the assignment time, and on a returned order only the driver changes.
    if (!s.delivery_status) {
      s.delivery_status = "assigned";
      s.delivery_assigned_at = std::string(time);
    } else if (*s.delivery_status == "assigned") {
      s.delivery_assigned_at = std::string(time);
    }
  } else if (s.delivery_status == "assigned") {
    // Taking the driver off an assigned order undoes the assignment. A returned order stays
    // returned.
    s.delivery_status.reset();
    s.delivery_assigned_at.reset();
  }
  return {};
}

void set_address(OrderState& s, const std::optional<std::string>& address) { s.delivery_address = address; }

EngineResult<void> apply_update(OrderState& s, const std::vector<validate::UpdateOp>& ops, OrderEnv& env,
                                Notes& notes) {
  for (const validate::UpdateOp& op : ops) {
    // The lambda names its return type because the handlers' results and the TRY inside it must
    // all give one type. The last branch takes whatever is left, so a new operation type needs its
    // own branch above it.
    EngineResult<void> r = std::visit(
        [&](const auto& o) -> EngineResult<void> {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, validate::AddOp>) return add_line(s, o.line, env, notes);
          else if constexpr (std::is_same_v<T, validate::RemoveOp>) return remove_line(s, o.line_id, env, notes);
          else if constexpr (std::is_same_v<T, validate::QtyOp>) return change_qty(s, o, env, notes);
          else if constexpr (std::is_same_v<T, validate::NotesOp>) return change_notes(s, o);
          else if constexpr (std::is_same_v<T, validate::ModifiersOp>) return change_modifiers(s, o, env, notes);
          else if constexpr (std::is_same_v<T, validate::SeatOp>) return change_placement(s, o.line_id, &Line::seat, o.seat);
          else if constexpr (std::is_same_v<T, validate::CourseOp>)
            return change_placement(s, o.line_id, &Line::course, o.course);
          else if constexpr (std::is_same_v<T, validate::StatusOp>) return kitchen_status(s, o, env);
          else if constexpr (std::is_same_v<T, validate::HeaderOp>) return change_header(s, o, env);
          else if constexpr (std::is_same_v<T, validate::ConfirmOp>) return confirm(s);
          else if constexpr (std::is_same_v<T, validate::BillOp>) return bill(s, o, env, notes);
          else if constexpr (std::is_same_v<T, validate::ReopenOp>) return reopen(s);
          else if constexpr (std::is_same_v<T, validate::KotOp>) return kot_action(s, o, env);
          else if constexpr (std::is_same_v<T, validate::SplitOp>) return split(s, o, env);
          else if constexpr (std::is_same_v<T, validate::DeliveryAddressOp>) return delivery_address(s, o);
          else if constexpr (std::is_same_v<T, validate::DeliveryDriverOp>) {
            // `delivery_driver` does not check the order type itself, so it is checked here;
            // `delivery_status` makes the same check before calling it.
            TRY(require_delivery(s, "driver"));
            return delivery_driver(s, o.driver, env, time_or_now(o.at, env));
          } else if constexpr (std::is_same_v<T, validate::DeliveryStatusOp>) return delivery_status(s, o, env);
          else return price(s, o, env, notes);
        },
        op);
    if (!r) return r;
  }
  return {};
}

}  // namespace restaurant_core::engine
