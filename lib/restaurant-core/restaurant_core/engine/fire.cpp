/*
 * Opens orders and sends their lines to the kitchen as tickets. create fills a new OrderState and,
 * for a guest's QR order that needs no confirmation, calls fire at once. fire follows the tickets
 * the caller laid out or, without them, groups new lines by station; both ways mark lines through
 * send and build tickets through new_kot. The order is changed in place, so when a later ticket is
 * refused the earlier ones are already in it.
 */
#include "restaurant_core/engine/fire.hpp"

#include <algorithm>

#include "restaurant_core/engine/statuses.hpp"
#include "restaurant_core/engine/tables.hpp"
#include "restaurant_core/engine/update.hpp"

namespace restaurant_core::engine {

using model::Line;
using model::OrderState;

namespace {

// False for new and cancelled lines, which is what keeps a refire from being the first sending of
// an item.
bool kitchen_has(std::string_view status) {
  return status == "sent" || status == "accepted" || status == "preparing" || status == "ready" || status == "served";
}

std::size_t new_lines(const OrderState& s) {
  return static_cast<std::size_t>(std::count_if(s.lines.begin(), s.lines.end(), [](const Line& l) { return l.status == "new"; }));
}

EngineResult<void> plain_fire(OrderState& s, const validate::FireData& data, OrderEnv& env, Notes& notes,
                              std::string_view time, std::vector<std::string>& made) {
  std::vector<std::string> picked;
  if (!data.line_ids) {
    for (const Line& l : s.lines)
      if (l.status == "new") picked.push_back(l.line_id);
  } else {
    for (const std::string& id : *data.line_ids) {
      // An unknown id is refused here, before any line has been changed, and so is a void one; a
      // line already sent only earns a note, so sending twice is harmless.
      Line* l = TRY(require_line(s, id));
      if (l->status == "new") picked.push_back(id);
      else if (l->status == "cancelled") return fail(conflict("item " + id + " is void"));
      else notes.push_back("Item " + id + " was already sent");
    }
  }
  // Groups by station in order of first appearance; station-less lines apart.
  std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> groups;
  for (const std::string& id : picked) {
    const auto& station = s.line(id)->station;
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == station; });
    if (g == groups.end()) {
      groups.emplace_back(station, std::vector<std::string>{});
      // emplace_back may move the vector's storage and leave g dangling, so g is taken again from
      // the end.
      g = std::prev(groups.end());
    }
    g->second.push_back(id);
  }
  for (auto& [station, ids] : groups) {
    if (!station) {
      for (const std::string& id : ids) {
        Line* l = s.line(id);
        // send must come first: it sets the status to sent and clears ready_at, which would undo
        // the step to ready.
        send(*l, std::nullopt, time, false);
        set_line_status(*l, "ready", time);
      }
      notes.push_back(std::to_string(ids.size()) + " item(s) have no kitchen station and are ready to serve");
      continue;
    }
    model::Kot kot = new_kot(env, std::nullopt, station, ids, nullptr, time);
    // The lines and made take the ticket's id before the ticket is moved into the order.
    for (const std::string& id : ids) send(*s.line(id), kot.local_id, time, false);
    made.push_back(kot.local_id);
    s.kots.push_back(std::move(kot));
  }
  return {};
}

EngineResult<void> planned_fire(OrderState& s, const std::vector<validate::TicketInput>& tickets, OrderEnv& env,
                                Notes& notes, std::string_view time, std::vector<std::string>& made) {
  for (std::size_t i = 0; i < tickets.size(); ++i) {
    const validate::TicketInput& t = tickets[i];
    if (t.local_id) {
      if (const model::Kot* existing = s.kot(*t.local_id)) {
        // Sorted copies are compared, so a repeat listing L2, L1 matches a ticket stored as L1, L2
        // and the stored order stays as it was. A match is skipped and its id is not returned as
        // made.
        auto a = existing->line_ids, b = t.line_ids;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) return fail(conflict("kitchen ticket " + *t.local_id + " already exists with other items"));
        notes.push_back("Kitchen ticket " + *t.local_id + " was already sent");
        continue;
      }
    }
    if (t.line_ids.empty()) return fail(invalid("kots[" + std::to_string(i) + "].line_ids must not be empty"));
    // All ids are checked before the next loop dereferences s.line(id), and all lines of a ticket
    // pass before any is marked, so one ticket is applied whole or not at all.
    for (const std::string& id : t.line_ids) TRY(require_line(s, id));
    for (const std::string& id : t.line_ids) {
      const Line& l = *s.line(id);
      if (l.status == "cancelled") return fail(conflict("item " + id + " is void"));
      if (t.refire && !kitchen_has(l.status))
        return fail(conflict("item " + id + " was never sent; send it without refire"));
      // Earlier tickets of the same call count too: a line the first ticket sent is no longer new,
      // so a second ticket needs refire for it.
      if (!t.refire && l.status != "new")
        return fail(conflict("item " + id + " was already sent to the kitchen; use refire to send it again"));
    }
    std::optional<std::string> station;
    if (t.station) {
      TRY(check_station(env, *t.station));
      station = t.station;
    } else {
      // Without a named station the lines must agree on one. Lines that all have none agree as
      // well and get a ticket without a station, unlike in plain_fire, where they become ready at
      // once.
      station = s.line(t.line_ids.front())->station;
      for (const std::string& id : t.line_ids)
        if (s.line(id)->station != station)
          return fail(invalid("kots[" + std::to_string(i) + "]; has items of several stations; send one ticket per station"));
    }
    model::Kot kot = new_kot(env, t.local_id, station, t.line_ids, &t, time);
    for (const std::string& id : t.line_ids) send(*s.line(id), kot.local_id, time, t.refire);
    made.push_back(kot.local_id);
    s.kots.push_back(std::move(kot));
  }
  return {};
}

}  // namespace

// Clearing the ready and served times lets a refired line start over. refired is set but never
// cleared here, so it outlasts later sendings.
void send(Line& line, const std::optional<std::string>& kot, std::string_view time, bool refire) {
  line.status = "sent";
  line.kot = kot;
  line.sent_at = std::string(time);
  line.ready_at.reset();
  line.served_at.reset();
  if (refire) line.refired = true;
}

model::Kot new_kot(OrderEnv& env, const std::optional<std::string>& local_id, const std::optional<std::string>& station,
                   std::vector<std::string> line_ids, const validate::TicketInput* ticket, std::string_view time) {
  model::Kot k;
  // A caller's own id is kept, so a repeated request can find the ticket and be skipped.
  k.local_id = local_id ? *local_id : env.new_id();
  k.station = station;
  k.line_ids = std::move(line_ids);
  k.status = "open";
  // Null when the engine grouped the lines itself; the flags and print details then keep their
  // defaults.
  if (ticket) {
    k.rush = ticket->rush;
    k.refire = ticket->refire;
    k.printed_no = ticket->printed_no;
    k.printed_at = ticket->printed_at;
    k.print_count = ticket->printed_at ? 1 : 0;
  }
  k.fired_at = std::string(time);
  return k;
}

EngineResult<std::vector<std::string>> fire(OrderState& s, const validate::FireData& data, OrderEnv& env,
                                            Notes& notes) {
  if (!is_live_status(s.status))
    return fail(conflict("order " + s.local_id + " is " + s.status + "; nothing can be sent to the kitchen"));
  std::string time = time_or_now(data.at, env);
  std::size_t before = new_lines(s);
  std::vector<std::string> made;
  // Tickets take precedence: line_ids is read only when kots is absent, and a present but empty
  // list makes no ticket.
  if (data.kots)
    TRY(planned_fire(s, *data.kots, env, notes, time, made));
  else
    TRY(plain_fire(s, data, env, notes, time, made));
  if (s.status == "draft") {
    s.status = "open";
    notes.push_back("QR order confirmed by sending it to the kitchen");
  }
  // An empty made is not enough: two lines without a station yield no ticket, yet the count of new
  // lines drops from 2 to 0, so something was sent.
  if (made.empty() && new_lines(s) == before) notes.push_back("Nothing to send");
  return made;
}

EngineResult<OrderState> create(const validate::CreateData& c, OrderEnv& env, std::string_view device,
                                std::string_view default_outlet, Notes& notes) {
  const env::Ctx& ctx = env.ctx();
  bool needs_confirmation = c.needs_confirmation;
  bool guest_qr = c.source == "qr" && !c.qr_request;
  // Confirmation can only be added here, never lifted. A prepaid guest order waits unless
  // qr_paid_auto_send is on; an unpaid one waits when qr_requires_confirmation is on.
  if (guest_qr && (c.prepaid ? !ctx.qr_paid_auto_send : ctx.qr_requires_confirmation)) needs_confirmation = true;

  OrderState s;
  s.local_id = c.local_id;
  s.outlet = c.outlet ? *c.outlet : std::string(default_outlet);
  s.device = std::string(device);
  s.status = needs_confirmation ? "draft" : "open";
  s.source = c.source;
  s.order_type = c.order_type;
  s.order_number = c.order_number;
  s.table = c.table;
  s.covers = c.covers.value_or(1);
  s.customer = c.customer;
  s.customer_name = c.customer_name;
  s.customer_phone = c.customer_phone;
  s.waiter = c.waiter;
  s.notes = c.notes;
  s.opened_at = c.opened_at ? *c.opened_at : now_text(env);
  set_address(s, c.delivery_address);
  s.delivery_address_text = c.delivery_address_text;
  s.source_platform = c.source_platform;
  s.external_order_id = c.external_order_id;
  s.qr_request = c.qr_request;
  s.prepaid = c.prepaid;

  // A refusal here or on any line returns the error in place of the order, so no half-filled order
  // gets out.
  TRY(assign_table_seq(s, env, c.table_seq, notes));
  for (const validate::LineInput& line : c.items) TRY(add_line(s, line, env, notes));

  // A draft waits for staff to fire it, and an order without new lines is left alone, which avoids
  // a "Nothing to send" note.
  if (s.status == "open" && guest_qr && new_lines(s) > 0) {
    validate::FireData all;
    // With neither kots nor line_ids set, fire picks every new line and has no named line to
    // refuse.
    all.local_id = s.local_id;
    all.at = s.opened_at;
    (void)fire(s, all, env, notes);
    notes.push_back("QR order sent to the kitchen without staff confirmation");
  }
  return s;
}

}  // namespace restaurant_core::engine
