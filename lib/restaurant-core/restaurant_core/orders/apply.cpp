#include "restaurant_core/orders/apply.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <variant>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/catalog.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/engine/fire.hpp"
#include "restaurant_core/engine/statuses.hpp"
#include "restaurant_core/engine/tables.hpp"
#include "restaurant_core/engine/update.hpp"
#include "restaurant_core/engine/validate.hpp"
#include "restaurant_core/env/db_env.hpp"
#include "restaurant_core/orders/paid.hpp"
#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_core/orders/void_refunds.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/elsewhere.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/receipts.hpp"
#include "restaurant_core/store/standing.hpp"

namespace restaurant_core::orders {

namespace json = pos_core::json;
namespace model = engine::model;
namespace validate = engine::validate;
using engine::EngineResult;
using engine::Notes;
using model::Line;
using model::OrderState;
using pos_core::db::Connection;

namespace {

template <class T>
RestResult<T> step(EngineResult<T> r) {
  if (!r) return error::fail(engine::to_rest(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

std::unexpected<RestError> refuse(std::string message) { return error::fail(RestError(ErrorCode::Validation, std::move(message))); }
std::unexpected<RestError> conflict(std::string_view message) { return error::fail(error::conflict(message)); }

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

bool kitchen_has(std::string_view status) {
  return status == "sent" || status == "accepted" || status == "preparing" || status == "ready" || status == "served";
}

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Some device's number: 1 to 20 letters or digits, "-", 1 to 9 digits.
bool numbered_like_a_device(std::string_view no) {
  std::size_t dash = no.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 20) return false;
  std::string_view prefix = no.substr(0, dash), seq = no.substr(dash + 1);
  return std::all_of(prefix.begin(), prefix.end(), ascii_alnum) && is_digits(seq) && seq.size() <= 9;
}

// Money taken on the bill that no invoice holds yet (equal shares paid
// before the bill's one invoice, here or on another device of the outlet),
// at the currency's places.
RestResult<pos_core::Decimal> taken_on_bill(Connection& conn, std::string_view local_id) {
  auto progress = TRY(store::standing_bill(conn, local_id));
  return progress ? store::taken(*progress) + store::taken_elsewhere(*progress) : pos_core::Decimal();
}

// The lines on the parts of the bill progress that no invoice paid yet:
// the dishes the shares of an equal split taken before the bill's one
// invoice pay for.
std::vector<std::string> lines_on_held_shares(const store::BillProgress& progress) {
  std::vector<std::string> out;
  for (const store::PaidPart& part : progress.parts) {
    auto paid = progress.paid.find(part.part_id);
    if (paid == progress.paid.end() || !paid->second.empty()) continue;
    for (const store::PaidLine& line : part.lines)
      if (!contains(out, line.line_id)) out.push_back(line.line_id);
  }
  return out;
}

// The refusal of a void of a dish on a paid part of the bill `progress`
// records: where its money goes back, or, on shares held before the bill's
// one invoice (no return gives them back, the whole order's void does),
// what can be done.
std::unexpected<RestError> paid_dish_refusal(const Line& l, const std::optional<store::BillProgress>& progress) {
  if (!progress || !paid::line_paid_in_part(l, *progress))
    return conflict("item " + l.line_id + " is on a bill paid in equal parts, not invoiced yet: " +
                    std::string(engine::kPaidInShares));
  return conflict("item " + l.line_id + " is on a bill part already paid: " + std::string(engine::kRefundPaid));
}

// The refusal of a merge of the order, or of a move of its dishes to
// another order, while its bill holds anything paid.
std::unexpected<RestError> merge_refusal(std::string_view order) {
  return conflict("order " + std::string(order) +
                  " has a paid bill part; its items cannot be merged or moved to another order (take the rest of "
                  "its bill on this order)");
}

std::string money_text(const pos_core::Decimal& d, std::uint32_t places) {
  return d.round_dp(places, pos_core::Rounding::HalfEven).to_string();
}

struct Work {
  Connection& conn;
  const env::Ctx& ctx;
  const EventOrigin& origin;
  store::OrderCache* cache;
  env::DbEnv env;
  Notes notes;
  std::vector<OrderState> results;
  std::vector<std::string> new_kots;
  std::map<std::string, std::optional<std::string>> erp_names;  // of the orders loaded
};

// The stored state of an order, remembering its server name for the answer.
RestResult<OrderState> load(Work& w, std::string_view local_id) {
  auto row = TRY(store::load_order(w.conn, local_id, w.cache));
  if (!row) return error::fail(RestError(ErrorCode::NotFound, "Order " + std::string(local_id) + " not found"));
  w.erp_names[row->state.local_id] = row->erp_name;
  return std::move(row->state);
}

std::string now_text(const Work& w) { return engine::now_text(w.env); }

RestResult<void> require_table(const Work& w, const std::string& table) {
  if (!w.ctx.tables.contains(table)) return refuse("table " + table + " is not a table of this outlet");
  return {};
}

RestResult<void> require_user(const Work& w, std::string_view what, const std::string& user) {
  if (!w.env.user_ok(user)) return refuse(std::string(what) + " " + user + " is not an enabled user");
  return {};
}

// Another device is taking payment for a part of the order's bill (its
// payment hold, from the opening of its payment dialog to its sale): the
// lines on that part are that till's split, which no other device knows,
// so what would change what its sale pays for waits until the payment ends,
// its hold lapses or a manager releases it. A paired till's change that
// reaches the hub late was made there against the holds it knew of.
//
// A dish added to the order (by a change or a merge into it) changes what a
// payment of the whole bill, or of an equal share of it, pays for: it waits
// (`Held::WholeBill`) only while another device holds such a part; a
// by-item part keeps its lines.
enum class Held { AnyPart, WholeBill };

RestResult<void> not_paid_elsewhere(Work& w, std::string_view local_id, Held held = Held::AnyPart) {
  if (w.origin.late) return {};
  for (const holds::Hold& h : TRY(holds::list(w.conn, local_id, w.ctx.now)))
    if (h.device_id != w.origin.device && (held == Held::AnyPart || holds::whole_bill(h.part_id)))
      return conflict(h.busy_message());
  return {};
}

bool adds_lines(const std::vector<validate::UpdateOp>& ops) {
  return std::any_of(ops.begin(), ops.end(),
                     [](const validate::UpdateOp& op) { return std::holds_alternative<validate::AddOp>(op); });
}

// An update that changes what an existing line charges or which bill it is
// on (its removal, quantity, options, seat, share count or price, or the
// order type that prices every line).
bool changes_lines_charges(const std::vector<validate::UpdateOp>& ops) {
  return std::any_of(ops.begin(), ops.end(), [](const validate::UpdateOp& op) {
    if (const auto* header = std::get_if<validate::HeaderOp>(&op))
      return std::any_of(header->fields.begin(), header->fields.end(),
                         [](const validate::HeaderField& f) { return f.key == validate::HeaderKey::OrderType; });
    return std::holds_alternative<validate::RemoveOp>(op) || std::holds_alternative<validate::QtyOp>(op) ||
           std::holds_alternative<validate::ModifiersOp>(op) || std::holds_alternative<validate::SeatOp>(op) ||
           std::holds_alternative<validate::SplitOp>(op) || std::holds_alternative<validate::PriceOp>(op);
  });
}

bool reopens(const std::vector<validate::UpdateOp>& ops) {
  return std::any_of(ops.begin(), ops.end(),
                     [](const validate::UpdateOp& op) { return std::holds_alternative<validate::ReopenOp>(op); });
}

// A paid or closed order whose bill is due again in full (every invoice of
// it given back in full: a House Account bill cancelled to be billed anew)
// is billed again by a reopen: back to "billed" (the reopen then makes it
// "open"), its paid and closed times cleared, its kitchen tickets and lines
// as they are (nothing goes to the kitchen again). Its table stays; another
// live order there by now leaves it a note (and, where a table holds
// several, a free letter). An order an invoice still pays a part of is not
// reopened: a closed order keeps no bill progress to tell which part that
// is. Any other paid or closed order is left to the engine's refusal. A
// paired till's reopen reaching the hub late was decided there.
RestResult<void> reopen_due_again(Work& w, OrderState& s) {
  if (!w.origin.late &&
      (TRY(store::returned_invoices(w.conn, s)).empty() || TRY(store::standing_invoiced(w.conn, s)).is_positive() ||
       TRY(paid::nothing_left(w.conn, s))))
    return {};
  s.status = "billed";
  s.paid_at.reset();
  s.closed_at.reset();
  w.notes.push_back("Bill due again: the order is open again");
  if (!s.table) return {};
  const auto others = w.env.table_orders(*s.table, s.local_id);
  if (others.empty()) return {};
  if (w.ctx.multi_order_tables) {
    const bool taken = !s.table_seq || std::any_of(others.begin(), others.end(), [&](const engine::TableOrder& o) {
      return o.table_seq == s.table_seq;
    });
    if (taken) s.table_seq = engine::next_table_seq(w.env, *s.table, s.local_id);
  }
  w.notes.push_back("Table " + *s.table + " also has order " + engine::names(others));
  return {};
}

// ---- the six operations -------------------------------------------------------------

RestResult<std::optional<Applied>> create(Work& w, const validate::CreateData& c) {
  if (TRY(store::load_order(w.conn, c.local_id))) {
    Applied duplicate;
    duplicate.orders.push_back(TRY(record_of(w.conn, w.ctx.currency_precision, c.local_id)));
    duplicate.duplicate = true;
    return std::optional<Applied>(std::move(duplicate));
  }
  if (c.outlet && *c.outlet != w.ctx.pos_profile)
    return refuse("outlet " + *c.outlet + " is not this device's POS Profile (" + w.ctx.pos_profile + ")");
  if (c.table) {
    TRY(require_table(w, *c.table));
    TRY(step(engine::check_table_free(w.env, *c.table, c.local_id, c.covers.value_or(1), "add the items to that order",
                                      w.notes)));
  }
  if (c.waiter) TRY(require_user(w, "waiter", *c.waiter));
  if (c.source_platform && !c.external_order_id &&
      w.env.service_provider(*c.source_platform) != engine::ProviderAnswer::Usable)
    return refuse("unknown service provider " + *c.source_platform);
  OrderState s = TRY(step(engine::create(c, w.env, w.origin.device, w.ctx.pos_profile, w.notes)));
  for (const model::Kot& k : s.kots) w.new_kots.push_back(k.local_id);
  w.results.push_back(std::move(s));
  return std::optional<Applied>{};
}

RestResult<void> update(Work& w, const validate::UpdateData& u) {
  OrderState s = TRY(load(w, u.local_id));
  if (reopens(u.ops) && (s.status == "paid" || s.status == "closed")) TRY(reopen_due_again(w, s));
  if (changes_lines_charges(u.ops)) TRY(not_paid_elsewhere(w, s.local_id));
  if (adds_lines(u.ops)) TRY(not_paid_elsewhere(w, s.local_id, Held::WholeBill));
  std::int64_t covers_before = s.covers;
  TRY(step(engine::apply_update(s, u.ops, w.env, w.notes)));
  if (!w.origin.late && s.table && s.covers > covers_before)
    TRY(step(engine::check_covers_fit(w.env, *s.table, s.local_id, s.covers)));
  TRY(paid::paid_when_nothing_left(w.conn, s, now_text(w)));
  w.results.push_back(std::move(s));
  return {};
}

RestResult<void> fire(Work& w, const validate::FireData& f) {
  if (f.kots) {
    for (std::size_t i = 0; i < f.kots->size(); ++i) {
      const auto& no = (*f.kots)[i].printed_no;
      if (!no) continue;
      if (auto problem = printed_no_problem(*no, w.origin.device_short, w.ctx.outlet_kot_prefix))
        return refuse("kots[" + std::to_string(i) + "]." + *problem);
    }
  }
  OrderState s = TRY(load(w, f.local_id));
  w.new_kots = TRY(step(engine::fire(s, f, w.env, w.notes)));
  w.results.push_back(std::move(s));
  return {};
}

RestResult<void> void_order(Work& w, const validate::VoidData& v) {
  OrderState s = TRY(load(w, v.local_id));
  const bool whole = !v.line_ids.has_value();
  if (s.status == "paid" || s.status == "closed")
    return conflict("order " + s.local_id + " is " + s.status + "; refund it with a return invoice");
  if (s.status == "void") {
    if (!whole) return conflict("order " + s.local_id + " is void");
    // A paired till's whole void of an order already void here gave back
    // on that till the shares it took: the hub's record of them goes.
    if (w.origin.device != w.ctx.device_id && !w.origin.device.empty())
      TRY(store::return_elsewhere(w.conn, s.local_id, w.origin.device, w.ctx.now));
    w.notes.push_back("Order was already void");
    w.results.push_back(std::move(s));
    return {};
  }
  // The receipts of an order are given back with its void: the core's
  // returns of each, written in the void's own transaction just before this
  // event, leave nothing of them to return.
  const bool returned =
      whole && s.invoiced && TRY(store::order_receipts(w.conn, s.local_id, s.settled_invoices)).all_returned();
  if (whole && s.invoiced && !returned)
    return conflict("order " + s.local_id + " has invoices; refund them with return invoices instead");
  TRY(not_paid_elsewhere(w, s.local_id));
  const std::string at = engine::time_or_now(v.at, w.env);
  if (v.voided_by) TRY(require_user(w, "voided_by", *v.voided_by));
  // Money taken on the bill is given back only on a manager's approval, and
  // the refund is recorded with the void.
  const pos_core::Decimal taken = whole ? TRY(taken_on_bill(w.conn, s.local_id)) : pos_core::Decimal();
  if (taken.is_positive()) {
    const std::string amount = money_text(taken, w.ctx.currency_precision);
    if (!v.approved_by || !w.env.is_void_approver(*v.approved_by))
      return error::fail(RestError(ErrorCode::Permission,
                                   "order " + s.local_id + " has " + amount +
                                       " taken on its bill: a manager's PIN voids it and records the refund of " +
                                       amount));
  }
  // What goes back is what the void's dialog showed of the shares held: one
  // paid since it was opened refuses the void. A paired till's change that
  // reaches the hub late was applied on that till as it showed it; shares
  // another device took and holds (its hold of the equal split without
  // expiry) are that device's to check against what its void showed, and
  // to give back, while this device holds none.
  if (whole && !w.origin.late) {
    const auto progress = TRY(store::standing_bill(w.conn, s.local_id));
    const auto held = progress ? void_refunds::held_rows(*progress) : std::vector<void_refunds::HeldRow>{};
    const auto taking = held.empty() ? TRY(holds::shares_taken(w.conn, s.local_id)) : std::nullopt;
    const bool held_by_sender =
        taking && taking->device_id == w.origin.device && w.origin.device != w.ctx.device_id;
    if (!held_by_sender && !void_refunds::same_refunds(void_refunds::held_shown(v.refunds),
                                                       void_refunds::as_shown(held), w.ctx.currency_precision))
      return conflict(void_refunds::kPaidSince);
  }

  std::vector<std::string> targets;
  if (whole) {
    for (const Line& l : s.lines) targets.push_back(l.line_id);
  } else {
    for (const std::string& id : *v.line_ids) {
      if (s.line(id)) targets.push_back(id);
      else if (!contains(s.removed, id))
        return error::fail(RestError(ErrorCode::NotFound, "item " + id + " of order " + s.local_id + " has not synced yet"));
    }
  }
  // A whole-order void gives back the shares held on the bill: only the
  // parts an invoice paid keep their lines; a line void keeps every part
  // paid so far as it was.
  std::vector<std::string> paid_lines;
  const paid::LinePayments payments = TRY(paid::line_payments(w.conn, s));
  if (!whole) {
    paid_lines = w.env.paid_lines(s.local_id);
  } else if (payments.progress) {
    for (const Line& l : s.lines)
      if (paid::line_paid_in_part(l, *payments.progress)) paid_lines.push_back(l.line_id);
  }
  for (const std::string& id : targets) {
    const Line& l = *s.line(id);
    if (returned) break;
    if (payments.has_standing_share(l) && l.status != "cancelled")
      return conflict("item " + id + " is shared and partly invoiced; refund it with a return invoice");
    if (l.status != "cancelled" && contains(paid_lines, id)) return paid_dish_refusal(l, payments.progress);
  }
  bool kitchen = std::any_of(targets.begin(), targets.end(), [&](const std::string& id) { return kitchen_has(s.line(id)->status); });
  if (kitchen && w.ctx.void_requires_manager_pin) {
    if (!v.approved_by) return refuse("approved_by is required: items the kitchen has are voided with a manager PIN");
    if (!w.env.is_void_approver(*v.approved_by))
      return error::fail(RestError(ErrorCode::Permission,
                                   *v.approved_by + " may not approve voids (needs the Restaurant Manager role)"));
  }
  // Every check has passed: the refund of the money taken is recorded with
  // the void, and a void order keeps nothing of its bill that reads as paid.
  if (whole) TRY(store::void_bill(w.conn, s.local_id, v.approved_by, v.voided_by, w.origin.device, w.ctx.now));
  std::vector<std::string> tickets;
  for (const std::string& id : targets) {
    auto it = std::find_if(s.lines.begin(), s.lines.end(), [&](const Line& l) { return l.line_id == id; });
    if (it->status == "cancelled") continue;
    if (it->status == "new") {
      s.removed.push_back(id);
      s.lines.erase(it);
      continue;
    }
    it->status = "cancelled";
    it->void_reason = v.reason;
    it->voided_by = v.voided_by;
    it->approved_by = v.approved_by;
    it->voided_at = at;
    if (it->kot && !contains(tickets, *it->kot)) tickets.push_back(*it->kot);
  }
  for (const std::string& k : tickets) engine::refresh_kot(s, k, at);
  if (whole) {
    s.status = "void";
    s.void_reason = v.reason;
    s.voided_by = v.voided_by;
    s.closed_at = at;
  } else {
    TRY(paid::paid_when_nothing_left(w.conn, s, at));
  }
  w.results.push_back(std::move(s));
  return {};
}

RestResult<void> transfer(Work& w, const validate::TransferData& t) {
  if (t.merge_into) {
    auto bill = TRY(store::standing_bill(w.conn, t.local_id));
    if (bill && (!bill->paid.empty() || !bill->payments.empty())) return merge_refusal(t.local_id);
  }
  OrderState source = TRY(load(w, t.local_id));
  std::optional<OrderState> target;
  if (t.merge_into)
    if (auto row = TRY(store::load_order(w.conn, *t.merge_into, w.cache))) {
      w.erp_names[row->state.local_id] = row->erp_name;
      target = std::move(row->state);
    }
  TRY(step(engine::require_editable(source, "move it")));
  const std::optional<std::string> table_before = source.table;

  if (t.table && t.table != source.table) {
    TRY(require_table(w, *t.table));
    TRY(step(engine::check_table_free(w.env, *t.table, source.local_id, source.covers, "merge the orders instead",
                                      w.notes)));
    source.table = t.table;
    source.order_type = "dine_in";
    TRY(step(engine::assign_table_seq(source, w.env, t.table_seq, w.notes)));
  }
  if (t.waiter && t.waiter != source.waiter) {
    TRY(require_user(w, "waiter", *t.waiter));
    source.waiter = t.waiter;
  }
  if (!t.merge_into) {
    w.results.push_back(std::move(source));
    return {};
  }

  const std::string& into = *t.merge_into;
  if (!target) return error::fail(RestError(ErrorCode::NotFound, "order " + into + " has not synced yet"));
  // The dishes another device is taking payment for stay on their order.
  TRY(not_paid_elsewhere(w, source.local_id));
  TRY(not_paid_elsewhere(w, into, Held::WholeBill));
  if (source.outlet && target->outlet && source.outlet != target->outlet)
    return refuse("order " + into + " belongs to another outlet");
  if (!engine::is_unsettled_status(target->status))
    return conflict("order " + into + " is " + target->status + "; items cannot be moved to it");
  const bool whole = !t.line_ids.has_value();
  // What stands paid holds the items: an invoice returned in full pays
  // nothing any more.
  if (source.invoiced &&
      (whole || std::any_of(t.line_ids->begin(), t.line_ids->end(), [&](const std::string& id) { return source.line(id); })) &&
      TRY(store::standing_invoiced(w.conn, source)).is_positive())
    return merge_refusal(t.local_id);
  const paid::LinePayments payments = TRY(paid::line_payments(w.conn, source));
  for (const Line& l : source.lines)
    if ((whole || contains(*t.line_ids, l.line_id)) && payments.has_standing_share(l))
      return conflict("item " + l.line_id + " has a paid share; it cannot be moved to another order");

  std::vector<std::string> moving;
  if (whole) {
    for (const Line& l : source.lines) moving.push_back(l.line_id);
  } else {
    for (const std::string& id : *t.line_ids) {
      if (source.line(id)) moving.push_back(id);
      else if (target->line(id)) w.notes.push_back("Item " + id + " is already on order " + into);
      else
        return error::fail(RestError(ErrorCode::NotFound, "item " + id + " of order " + source.local_id + " has not synced yet"));
    }
  }
  for (const std::string& id : moving)
    if (target->line(id)) return conflict("item " + id + " exists on both orders");
  for (const std::string& id : moving) {
    auto it = std::find_if(source.lines.begin(), source.lines.end(), [&](const Line& l) { return l.line_id == id; });
    target->lines.push_back(std::move(*it));
    source.lines.erase(it);
  }
  if (!moving.empty()) engine::reopen_if_billed(*target, w.notes);
  if (whole) {
    target->covers += source.covers;
    source.status = "void";
    source.void_reason = "Merged into " + into;
    source.merged_into = target->local_id;
    source.closed_at = now_text(w);
  }
  if (!w.origin.late && target->table && target->table != table_before)
    TRY(step(engine::check_covers_fit(w.env, *target->table, target->local_id, target->covers)));
  w.results.push_back(std::move(*target));
  w.results.push_back(std::move(source));
  return {};
}

// A close that says which dishes it leaves unsent closes no order with
// another dish the kitchen never had (one added after its screen read the
// order). A paired till's close that reaches the hub late is applied as that
// till decided it.
RestResult<void> check_unsent(const Work& w, const OrderState& s, const validate::CloseData& c) {
  if (!c.unsent || w.origin.late) return {};
  std::string dishes;
  for (const Line& l : s.lines) {
    if (l.status != "new" || contains(*c.unsent, l.line_id)) continue;
    // Named as the menu names it.
    std::string name = l.item_name.value_or("");
    if (name.empty()) {
      auto item = pos_core::repo::catalog::get_item(w.conn, l.item_code);
      if (!item) return error::fail(RestError(item.error()));
      name = *item && !(*item)->item_name.empty() ? (*item)->item_name : l.item_code;
    }
    if (!dishes.empty()) dishes += ", ";
    dishes += name + " x" + l.qty.normalize().to_string();
  }
  if (dishes.empty()) return {};
  return conflict(std::string(kNotSent) + dishes + ". Send it, or close the order leaving it unsent");
}

RestResult<void> close(Work& w, const validate::CloseData& c) {
  OrderState s = TRY(load(w, c.local_id));
  const std::string at = engine::time_or_now(c.at, w.env);
  const pos_core::Decimal taken = TRY(taken_on_bill(w.conn, s.local_id));
  if (s.status != "void" && s.status != "closed") TRY(check_unsent(w, s, c));
  if (s.status == "void") {
    w.notes.push_back("Order is void; nothing to close");
  } else if (s.status == "paid") {
    s.status = "closed";
    s.closed_at = at;
  } else if (s.status != "closed") {
    if (taken.is_positive())
      return conflict("order " + s.local_id + " has " + money_text(taken, w.ctx.currency_precision) +
                      " taken on its bill: take the rest of the bill, or a manager voids it to refund it");
    // Only the order's own invoices settle it, and only when they pay for
    // every line still on it; a refusal counts the lines they do not pay.
    const paid::LinePayments payments = TRY(paid::line_payments(w.conn, s));
    const auto unpaid = std::count_if(s.lines.begin(), s.lines.end(), [&](const Line& l) {
      return l.status != "cancelled" && !paid::line_paid(l, payments);
    });
    const bool covered = unpaid == 0;
    if (!c.settled_by.empty()) {
      std::vector<std::string> names;
      for (auto& [id, name] : w.env.find_invoices(c.settled_by)) {
        if (!name) return error::fail(RestError(ErrorCode::NotFound, "invoice " + id + " has not synced yet"));
        if (TRY(store::invoice_order(w.conn, id)) != s.local_id)
          return refuse("invoice " + id + " is not an invoice of order " + s.local_id);
        names.push_back(std::move(*name));
      }
      if (!covered)
        return conflict("order " + s.local_id + " has " + std::to_string(unpaid) +
                        " item(s) its invoices do not pay for; take payment or void them first");
      s.settled_invoices = std::move(names);
      s.invoiced = true;
      if (!s.paid_at) s.paid_at = at;
      s.status = "closed";
      s.closed_at = at;
    } else if (covered) {
      s.status = "closed";
      s.closed_at = at;
    } else {
      return conflict("order " + s.local_id + " has " + std::to_string(unpaid) +
                      " unpaid item(s); take payment or void them first");
    }
  }
  // Money taken on the bill stays with it until it is invoiced or refunded.
  if (!taken.is_positive()) TRY(store::delete_bill(w.conn, s.local_id));
  w.results.push_back(std::move(s));
  return {};
}

void set_table_label(const env::Ctx& ctx, OrderState& s) {
  s.table_order_label.reset();
  if (!s.table || !s.table_seq || *s.table_seq <= 0) return;
  auto label = ctx.table_labels.find(*s.table);
  if (label == ctx.table_labels.end() || label->second.empty()) return;
  s.table_order_label = label->second + "-" + engine::seq_letters(*s.table_seq);
}

// Every amount of the order must be one a bill takes (the till's bound of
// pos_core::money, far inside the 64-bit minor units bills and invoices
// keep): each line's rate and its amount (qty times the rate with its
// options) and the subtotal. A cancelled line counts nothing, so a void
// always passes.
RestResult<void> check_amounts(const OrderState& s, std::uint32_t places) {
  const auto fits = [places](const pos_core::Decimal& d) {
    return d.to_minor_units(places).has_value() && d.abs() <= pos_core::money::max_amount(places);
  };
  const std::string most = pos_core::money::max_amount_text(places);
  pos_core::Decimal subtotal;
  for (const Line& line : s.lines) {
    if (line.status == "cancelled") continue;
    if (!fits(line.rate)) return refuse("item " + line.line_id + ": the rate is more than a bill takes (at most " + most + ")");
    auto amount = model::line_amount(line);
    if (!amount || !fits(*amount))
      return refuse("item " + line.line_id + ": qty times rate is more than a bill takes (at most " + most + ")");
    auto sum = pos_core::Decimal::checked_add(subtotal, *amount);
    if (!sum || !fits(*sum))
      return refuse("order " + s.local_id + ": the subtotal is more than a bill takes (at most " + most + ")");
    subtotal = *sum;
  }
  return {};
}

}  // namespace

EventOrigin own_origin(const env::Ctx& ctx) { return EventOrigin{ctx.device_id, ctx.device_short, false}; }

bool kept_at_outlet(std::string_view operation, const json::Value& payload, std::string_view status_before) {
  if (operation != "update" || (status_before != "paid" && status_before != "closed") || !payload.is_object())
    return false;
  const json::Value* ops = payload.find("ops");
  if (!ops || !ops->is_array() || ops->as_array().empty()) return false;
  return std::all_of(ops->as_array().begin(), ops->as_array().end(), [](const json::Value& op) {
    const json::Value* name = op.is_object() ? op.find("op") : nullptr;
    return name && name->is_string() && name->as_string() == "reopen";
  });
}

RestResult<void> check_shares_held(Connection& conn, const env::Ctx& ctx, std::string_view operation,
                                   const json::Value& payload) {
  if (operation != "void" && operation != "update" && operation != "transfer") return {};
  auto event = validate::validate(operation, payload);
  // What is wrong with the change itself is for whoever applies it to say.
  if (!event) return {};
  // Only a merge, a dish's void and a change of what a dish charges can
  // touch the shares: anything else is sent on without reading the bill.
  const auto* t = std::get_if<validate::TransferData>(&*event);
  const auto* v = std::get_if<validate::VoidData>(&*event);
  const auto* u = std::get_if<validate::UpdateData>(&*event);
  if ((!t && !v && !u) || (t && !t->merge_into) || (v && !v->line_ids) || (u && !changes_lines_charges(u->ops)))
    return {};
  const std::string local_id = validate::local_id_of(*event);
  const auto progress = TRY(store::standing_bill(conn, local_id));
  if (!progress) return {};
  const std::vector<std::string> held = lines_on_held_shares(*progress);
  if (held.empty() && progress->payments.empty()) return {};
  auto row = TRY(store::load_order(conn, local_id));
  if (!row || !engine::require_editable(row->state, "change it")) return {};
  const OrderState& s = row->state;
  if (t) return merge_refusal(local_id);
  if (held.empty()) return {};
  if (v) {
    for (const std::string& id : *v->line_ids)
      if (const Line* l = s.line(id); l && l->status != "cancelled" && contains(held, id))
        return paid_dish_refusal(*l, progress);
    return {};
  }
  // The engine decides the update twice on copies of the order: with the
  // dishes on the shares held as its paid lines, and with none. Only a
  // refusal the shares alone make is this device's to give.
  env::DbEnv with_shares(conn, ctx), without(conn, ctx);
  with_shares.answer_paid_lines(held);
  without.answer_paid_lines({});
  Notes notes;
  OrderState changed = s;
  auto refused = engine::apply_update(changed, u->ops, with_shares, notes);
  if (refused) return {};
  changed = s;
  if (!engine::apply_update(changed, u->ops, without, notes)) return {};
  return step(std::move(refused));
}

std::optional<std::string> printed_no_problem(std::string_view no, std::string_view device_short,
                                              const std::optional<std::string>& outlet_prefix) {
  const std::string quoted = "printed_no '" + std::string(no) + "'";
  auto seq_problem = [&](std::string_view seq) -> std::optional<std::string> {
    if (seq.find_first_not_of('0') == std::string_view::npos) return quoted + ": the sequence starts at 1";
    return std::nullopt;
  };
  // The outlet's own numbers: its prefix, then 1 to 9 digits.
  if (outlet_prefix && !outlet_prefix->empty() && no.starts_with(*outlet_prefix)) {
    std::string_view seq = no.substr(outlet_prefix->size());
    if (is_digits(seq) && seq.size() <= 9) return seq_problem(seq);
  }
  // A device's own numbers: its short code, "-", then 1 to 9 digits.
  const std::string example = outlet_prefix ? *outlet_prefix + "17" : std::string(device_short) + "-17";
  const std::string form = outlet_prefix ? "{kot_number_prefix}{seq}" : "{device_short}-{seq}";
  if (!numbered_like_a_device(no)) return quoted + " must be " + form + ", e.g. " + example;
  std::string_view head = no.substr(0, no.find('-'));
  if (head != device_short)
    return quoted + " must start with this device's prefix " +
           (outlet_prefix ? *outlet_prefix : std::string(device_short) + "-");
  return seq_problem(no.substr(no.find('-') + 1));
}

RestResult<Applied> apply(Connection& conn, const env::Ctx& ctx, std::string_view operation, const json::Value& payload,
                          const EventOrigin& origin, const NotesLog& log, store::OrderCache* cache) {
  auto event = TRY(step(validate::validate(operation, payload)));
  Work w{conn, ctx, origin, cache, env::DbEnv(conn, ctx, origin.late), {}, {}, {}, {}};
  if (const auto* c = std::get_if<validate::CreateData>(&event)) {
    if (auto duplicate = TRY(create(w, *c))) return std::move(*duplicate);
  } else if (const auto* u = std::get_if<validate::UpdateData>(&event)) {
    TRY(update(w, *u));
  } else if (const auto* f = std::get_if<validate::FireData>(&event)) {
    TRY(fire(w, *f));
  } else if (const auto* v = std::get_if<validate::VoidData>(&event)) {
    TRY(void_order(w, *v));
  } else if (const auto* t = std::get_if<validate::TransferData>(&event)) {
    TRY(transfer(w, *t));
  } else {
    TRY(close(w, std::get<validate::CloseData>(event)));
  }
  for (const OrderState& s : w.results) TRY(check_amounts(s, ctx.currency_precision));
  std::vector<std::string> texts;
  for (OrderState& s : w.results) {
    set_table_label(ctx, s);
    texts.push_back(TRY(store::save_order(conn, s, ctx.now)));
  }
  if (!w.notes.empty() && log) log(EventNotes{validate::local_id_of(event), w.notes, origin.late});
  // The documents of the saved states, as a read-back would give them.
  Applied applied;
  const std::string modified = pos_core::clock::iso(ctx.now);
  for (const OrderState& s : w.results) {
    auto name = w.erp_names.find(s.local_id);
    applied.orders.push_back(TRY(record::order_record(
        s, ctx.currency_precision, name == w.erp_names.end() ? std::nullopt : name->second, modified)));
  }
  applied.new_kots = std::move(w.new_kots);
  if (cache)
    for (std::size_t i = 0; i < w.results.size(); ++i) cache->put(std::move(texts[i]), std::move(w.results[i]));
  return applied;
}

}  // namespace restaurant_core::orders
