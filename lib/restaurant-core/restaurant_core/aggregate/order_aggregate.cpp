/*
 * Connects order changes in the sync outbox with the stored orders, on the sending till and on the
 * hub. An answered change goes through `on_synced`, a refused or requeued one through `set_state`,
 * a dismissed one through `on_dismissed`. On the hub, `hub_accept` checks the device's rights, a
 * possible give-back, the approval and the owners, then lets `apply_on_hub` change the stored
 * order. `set_clock` has to come before dismissals and hub work, and `link` before changed orders
 * can be published. The clock and the restaurant pointer are shared between calls, each behind its
 * own mutex.
 */
#include "restaurant_core/aggregate/order_aggregate.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/hub_registry.hpp"
#include "pos_core/repo/audit.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/store/elsewhere.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/hub/approvals.hpp"
#include "restaurant_core/hub/devices.hpp"
#include "restaurant_core/kitchen/kot_queue.hpp"
#include "restaurant_core/orders/apply.hpp"
#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_core/service/orders/owners.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/store/events.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::aggregate {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::types::DocSyncState;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::aggregate"};

// A member that is a text with something besides white space, trimmed.
std::optional<std::string> trimmed(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  // Missing, non-text and blank members all end as none, so callers need one check; "  K1 " gives
  // "K1".
  std::string t(pos_core::white_space::trim(v->as_string()));
  if (t.empty()) return std::nullopt;
  return t;
}

// A JSON integer of at least 1 that fits 64 bits.
std::optional<std::int64_t> ticket_number(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::I64 && v->as_i64() >= 1) return v->as_i64();
  // Compared with the signed maximum before the cast, as 2^63 would otherwise come out negative.
  if (v->kind() == json::Kind::U64 && v->as_u64() >= 1 &&
      v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v->as_u64());
  return std::nullopt;
}

// Takes the server's ticket numbers (and, with `take_status`, kitchen
// statuses) into the state; true when anything changed.
bool take_answer(engine::model::OrderState& state, const json::Value& order, bool take_status) {
  // Tickets are merged before lines, because a line takes its number from its ticket and not from
  // the answer's line. Entries with an unknown id are skipped, so an answer can never add a ticket
  // or a line.
  bool changed = false;
  if (const json::Value* kots = order.find("kots"); kots && kots->is_array()) {
    for (const json::Value& k : kots->as_array()) {
      if (!k.is_object()) continue;
      auto id = trimmed(k, "local_id");
      engine::model::Kot* kot = id ? state.kot(*id) : nullptr;
      if (!kot) continue;
      // An absent or unusable number keeps the stored one, and an equal one does not count as a
      // change, which spares the caller a save.
      if (auto no = ticket_number(k.find("kot_no")); no && kot->kot_no != no) {
        kot->kot_no = no;
        changed = true;
      }
      if (auto status = take_status ? trimmed(k, "status") : std::nullopt; status && *status != kot->status) {
        kot->status = *status;
        changed = true;
      }
    }
  }
  // Built from the merged state, so it also holds numbers known before this answer. With ticket K1
  // numbered 12, a listed line whose `kot` is K1 gets 12 even if the answer names no tickets.
  std::map<std::string, std::int64_t, std::less<>> numbers;
  for (const auto& k : state.kots)
    if (k.kot_no) numbers[k.local_id] = *k.kot_no;
  if (const json::Value* lines = order.find("lines"); lines && lines->is_array()) {
    for (const json::Value& l : lines->as_array()) {
      if (!l.is_object()) continue;
      auto id = trimmed(l, "line_id");
      engine::model::Line* line = id ? state.line(*id) : nullptr;
      if (!line) continue;
      // A line without a ticket takes no number here but can still take a status below.
      if (line->kot) {
        if (auto it = numbers.find(*line->kot); it != numbers.end() && line->kot_no != it->second) {
          line->kot_no = it->second;
          changed = true;
        }
      }
      if (auto status = take_status ? trimmed(l, "status") : std::nullopt; status && *status != line->status) {
        line->status = *status;
        changed = true;
      }
    }
  }
  return changed;
}

// The tickets of the order's refused fire changes, each once, in order.
pos_core::Result<std::vector<std::string>> refused_tickets(Connection& conn, std::string_view local_id) {
  auto st = TRY(conn.prepare(
      "SELECT payload_json FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2\n"
      "    AND operation = 'fire' AND state = 'blocked' ORDER BY sequence_no"));
  TRY(st.bind_all(kOrderAggregate, local_id));
  std::vector<std::string> ids;
  while (TRY(st.step())) {
    // A payload that does not parse, is nested deeper than 64 levels or exceeds 4 MiB (4 << 20
    // bytes) is passed over; it does not stop the tickets of the other changes from being found.
    auto payload =
        json::parse(st.text(0), json::ParseMode::Value, json::ParseLimits{.max_depth = 64, .max_bytes = 4u << 20});
    const json::Value* kots = payload && payload->is_object() ? payload->find("kots") : nullptr;
    if (!kots || !kots->is_array()) continue;
    for (const json::Value& k : kots->as_array()) {
      const json::Value* id = k.is_object() ? k.find("local_id") : nullptr;
      // Searches the list itself so that the outbox order is kept: changes with K1, K2 and then
      // K2, K3 give K1, K2, K3, and K2 gets one slip, not two.
      if (id && id->is_string() && std::find(ids.begin(), ids.end(), id->as_string()) == ids.end())
        ids.push_back(id->as_string());
    }
  }
  return ids;
}

// Tickets printed while the hub was down whose fire the hub then refused:
// the kitchen must not cook them. Their whole-ticket rows go, and each
// ticket that printed gets a cancellation slip for the retry pass.
pos_core::Result<void> cancel_refused_tickets(Connection& conn, std::string_view local_id,
                                              pos_core::clock::Instant at) {
  const auto ids = TRY(refused_tickets(conn, local_id));
  if (ids.empty()) return {};
  std::optional<record::OrderRecord> order;
  // When the order is not stored, `order` stays empty: the queue rows are still removed below, but
  // there is nothing to make a slip from.
  if (auto row = TRY(error::to_core_result(store::load_order(conn, local_id)))) {
    auto profile = TRY(pos_core::repo::profile::load(conn));
    // Decimal places for the amounts in the record: the profile's precision, at most 6, or 2 when
    // there is no profile.
    const std::uint32_t places =
        profile ? std::min<std::uint32_t>(
                      pos_core::repo::invoice::clamp_precision(profile->bootstrap.profile.currency_precision), 6)
                : 2;
    order = TRY(error::to_core_result(record::order_record(row->state, places, row->erp_name, row->modified)));
  }
  bool queued = false;
  for (const std::string& id : ids) {
    // Comes before the checks below, so a ticket that never printed leaves the kitchen queue as
    // well.
    TRY(error::to_core_result(kot_queue::remove(conn, id)));
    if (!order) continue;
    auto ticket = std::find_if(order->kots.begin(), order->kots.end(),
                               [&](const record::KotRecord& k) { return k.local_id == id; });
    // Either trace of printing is enough for a slip: a count of at least 1 or a print time. A
    // ticket with count 0 and no time gets none, as there is no paper to cancel.
    if (ticket == order->kots.end() || (ticket->print_count < 1 && !ticket->printed_at)) continue;
    TRY(error::to_core_result(kot_queue::queue_cancel(conn, *order, *ticket, at)));
    queued = true;
  }
  if (queued)
    kLog.warn("the outlet hub refused tickets printed while it was down: cancellation slips queued",
              {pos_core::logging::text("order", std::string(local_id))});
  return {};
}

// Collects the ids of the order's unsent changes, oldest first. They are read into a list before
// the caller updates the same outbox rows, so no query is still stepping over rows while they
// change state.
pos_core::Result<std::vector<std::string>> waiting_changes(Connection& conn, std::string_view local_id) {
  auto st = TRY(conn.prepare(
      "SELECT event_id FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
      "AND state IN ('pending', 'retry') ORDER BY sequence_no"));
  TRY(st.bind_all(kOrderAggregate, local_id));
  std::vector<std::string> ids;
  while (TRY(st.step())) ids.push_back(st.text(0));
  return ids;
}

// What a waiter phone and a kitchen display may do to an order on the hub.
constexpr std::array<std::string_view, 5> kWaiterOperations = {"create", "update", "fire", "transfer", "close"};
// Op names allowed inside an `update`. Being listed is not enough for `status`, which
// `device_refusal` narrows further to the value "served".
constexpr std::array<std::string_view, 11> kWaiterOps = {"add",  "remove", "qty",    "notes",  "modifiers",  "seat",
                                                         "course", "header", "bill", "status", "kot_printed"};
// Here `status` is allowed with any value, unlike for a waiter phone.
constexpr std::array<std::string_view, 5> kKitchenOps = {"status", "kot_bump", "kot_recall", "kot_rush",
                                                         "kot_printed"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// An op element's "op" text; empty when it is not an object or has none.
std::string op_of(const json::Value& element) {
  // The empty answer is in neither list of allowed ops, so a malformed element is refused like a
  // forbidden one.
  const json::Value* op = element.is_object() ? element.find("op") : nullptr;
  return op && op->is_string() ? op->as_string() : std::string();
}

}  // namespace

std::vector<std::string> OrderAggregate::operations() const {
  return {"create", "update", "fire", "void", "transfer", "close"};
}

// Const because the handler is used through const methods; the mutex makes the swap of the pointer
// visible as a whole to concurrent calls of `now`.
void OrderAggregate::set_clock(std::shared_ptr<const pos_core::clock::Clock> clock) const {
  std::lock_guard lock(clock_mu_);
  clock_ = std::move(clock);
}

// Gives the clock itself, not an instant, and null until `set_clock` has run. The returned copy
// keeps the clock alive for the caller even if another one is set meanwhile.
std::shared_ptr<const pos_core::clock::Clock> OrderAggregate::now() const {
  std::lock_guard lock(clock_mu_);
  return clock_;
}

// Merges the server's order into the stored one if the answer carries it, then records the sync
// state in either case. An answer without an order, or for an order not stored here, skips only
// the merge.
pos_core::Result<void> OrderAggregate::on_synced(Connection& conn, std::string_view local_id,
                                                 const pos_core::extension::SyncedDoc& doc,
                                                 pos_core::clock::Instant at) const {
  const std::int64_t unsent = TRY(error::to_core_result(store::unsent_events(conn, local_id)));
  // Statuses are taken only when nothing of this order is still unsent and the answer is not for a
  // followup; otherwise an older status from the server could overwrite a newer local one. Ticket
  // numbers are taken regardless: with one change unsent, a ticket can get number 12 while its
  // status stays as it is.
  const bool take_status = unsent == 0 && !doc.followup;
  const json::Value* order = doc.result && doc.result->is_object() ? doc.result->find("order") : nullptr;
  if (order && order->is_object()) {
    if (auto row = TRY(error::to_core_result(store::load_order(conn, local_id)))) {
      if (take_answer(row->state, *order, take_status)) {
        TRY(error::to_core_result(store::save_order(conn, row->state, at)));
        shared_->mark_changed({std::string(local_id)});
      }
    }
  }
  // One synced change does not make the order synced: with two changes still unsent it is recorded
  // as "queued".
  TRY(error::to_core_result(store::set_order_sync(conn, local_id, unsent == 0 ? "synced" : "queued", std::nullopt, doc.erp_name, at)));
  return {};
}

// Carries an outbox state over to the order. A block spreads to the changes waiting behind it and
// a requeue lets held ones go again; any other state is only recorded.
pos_core::Result<void> OrderAggregate::set_state(Connection& conn, std::string_view local_id, DocSyncState state,
                                                 std::optional<std::string_view> error,
                                                 pos_core::clock::Instant at) const {
  const std::string id(local_id);
  if (state == DocSyncState::Blocked) {
    const std::string reason(error.value_or("refused"));
    // Changes still pending or in retry build on the refused one, so they must not be sent without
    // it. Each is blocked with the dependency code and the first refusal's reason, which shows
    // where the trouble began.
    const auto later = TRY(waiting_changes(conn, local_id));
    for (const auto& e : later)
      TRY(pos_core::repo::outbox::mark_blocked(
          conn, e, {std::string(store::kDependencyBlocked), "An earlier change of this order was refused: " + reason, {}},
          at));
    kLog.warn("order change refused: " + reason,
              {pos_core::logging::text("order", id), pos_core::logging::count("later", later.size())});
    // Has to follow the loop above: fires blocked there, behind the refused change, then count as
    // refused too and their tickets are cancelled in the same pass.
    TRY(cancel_refused_tickets(conn, local_id, at));
    // Only a till in the Terminal role marks the order for a refresh; the change mark on the next
    // line is set whatever the role.
    if (TRY(pos_core::repo::device::role(conn)) == pos_core::types::TillRole::Terminal) shared_->mark_refresh(id);
    shared_->mark_changed({id});
  } else if (state == DocSyncState::Queued) {
    // The counterpart of the blocking above: once the refused change is queued again, those held
    // because of it can follow.
    const auto released = TRY(error::to_core_result(store::release_held_after_requeue(conn, local_id, at)));
    if (!released.empty())
      kLog.info("held changes queued again with their refused change",
                {pos_core::logging::text("order", id), pos_core::logging::count("released", released.size())});
  }
  TRY(error::to_core_result(store::set_order_sync(conn, local_id, pos_core::types::text(state), error, std::nullopt, at)));
  return {};
}

// Only the first call counts. The weak pointer keeps this handler from prolonging the restaurant's
// life.
void OrderAggregate::link(std::weak_ptr<const service::Restaurant> restaurant) const {
  std::lock_guard lock(link_mu_);
  if (linked_) return;
  restaurant_ = std::move(restaurant);
  // A flag of its own is needed because a weak pointer whose target is gone looks the same as one
  // never set; with it, a later call cannot link a second restaurant.
  linked_ = true;
}

// Null before `link` and after the restaurant is gone, so callers must test it. While held, the
// result keeps the restaurant alive.
std::shared_ptr<const service::Restaurant> OrderAggregate::restaurant() const {
  std::lock_guard lock(link_mu_);
  return restaurant_.lock();
}

// None means allowed. The decision rests on the device type, the operation and the payload alone,
// so it needs no database and can run before any other step.
std::optional<pos_core::CoreError> device_refusal(std::optional<std::string_view> device_type,
                                                  std::string_view operation, const json::Value& payload) {
  using devices::DeviceAccess;
  const json::Value* ops = payload.is_object() ? payload.find("ops") : nullptr;
  // A member `ops` that is not an array is treated as absent.
  if (ops && !ops->is_array()) ops = nullptr;
  switch (devices::access_for(device_type)) {
    case DeviceAccess::Full: return std::nullopt;
    case DeviceAccess::Unknown: return pos_core::error::server(std::string(kNotConfirmedHere));
    case DeviceAccess::Waiter: {
      if (!listed(kWaiterOperations, operation))
        return pos_core::error::validation(fmt::format("A waiter phone cannot {} an order", operation));
      if (operation == "close") {
        // A waiter phone may close an order, but not with payments: a missing or empty
        // `settled_by` passes, a single entry refuses the close.
        const json::Value* settled = payload.is_object() ? payload.find("settled_by") : nullptr;
        if (settled && settled->is_array() && !settled->as_array().empty())
          return pos_core::error::validation("A waiter phone takes no payments");
      }
      if (operation == "update" && ops) {
        for (const json::Value& element : ops->as_array()) {
          const std::string op = op_of(element);
          // One forbidden op refuses the whole change: `add` followed by `kot_bump` is turned
          // down, and the `add` is not applied by itself.
          if (!listed(kWaiterOps, op))
            return pos_core::error::validation(fmt::format("A waiter phone cannot change an order with {}", op));
          const json::Value* status = op == "status" ? element.find("status") : nullptr;
          // A status that is missing or not a text is refused too, not only a wrong one.
          if (op == "status" && !(status && status->is_string() && status->as_string() == "served"))
            return pos_core::error::validation(std::string(kWaiterServedOnly));
        }
      }
      return std::nullopt;
    }
    case DeviceAccess::Kitchen: {
      if (operation != "update") return pos_core::error::validation(std::string(kKitchenOnly));
      if (!ops) return std::nullopt;
      // As for the waiter, one bad element refuses all: `kot_bump` followed by `qty` fails on
      // `qty`.
      for (const json::Value& element : ops->as_array())
        if (!element.is_object() || !listed(kKitchenOps, op_of(element)))
          return pos_core::error::validation(std::string(kKitchenOnly));
      return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

// Whether the change is a whole void of an order already void here: all it
// does on the hub is let go of the sender's record of the shares it gave
// back on its own drawer, under its own manager's PIN (a till the hub
// removed checks that PIN itself), so it spends no approval of the hub's.
RestResult<bool> voids_void_order(Connection& conn, std::string_view operation, std::string_view local_id,
                                  const json::Value& payload) {
  if (operation != "void" || !payload.is_object()) return false;
  // A `line_ids` other than null makes it a void of single lines; absent or null means the whole
  // order.
  if (const json::Value* lines = payload.find("line_ids"); lines && !lines->is_null()) return false;
  const auto row = TRY(store::load_order(conn, local_id));
  // An order not stored here answers false, so its void still needs an approval.
  return row && row->state.status == "void";
}

// A till the hub removed gives back what it holds by voiding the order on
// its own screen, its manager's PIN checked there (the void's payload says
// "given_back"). Once let back in, that void reaches the hub as the give-back
// it was: the till's shares leave the hub's bill (that part is due again)
// and its holds of the order end; the hub's order itself stays as it is.
// A void order goes the void's own road. Answers whether it was one.
RestResult<bool> removed_till_gave_back(Connection& conn, const pos_core::extension::PushedEvent& event,
                                        pos_core::clock::Instant now) {
  // Each early false sends the change down the usual road in `hub_accept`. Nothing is written
  // until the last check has passed, so a false leaves no trace.
  if (event.operation != "void" || !event.payload.is_object()) return false;
  const json::Value* given = event.payload.find("given_back");
  if (!given || !given->is_bool() || !given->as_bool()) return false;
  if (const json::Value* lines = event.payload.find("line_ids"); lines && !lines->is_null()) return false;
  const auto row = TRY(store::load_order(conn, event.local_id));
  if (!row || row->state.status == "void") return false;
  // Only a device this hub removed (still removed, or let back in since)
  // gives back by such a void; any other goes the void's own road.
  const std::int64_t removed = TRY(conn.query_int64(
      "SELECT (SELECT COUNT(*) FROM hub_terminal WHERE device_id = ?1 COLLATE NOCASE AND revoked = 1) + "
      "(SELECT COUNT(*) FROM audit_event WHERE event_type = 'terminal_readmitted' AND "
      "json_extract(detail_json, '$.device_id') = ?1 COLLATE NOCASE)",
      event.device_id)).value_or(0);
  // A device let back in once and not revoked now counts 0 + 1 = 1 and goes on; a device with
  // neither a revoked row nor a readmission entry counts 0.
  if (removed == 0) return false;
  json::Value returned = json::Value::array();
  // The shares are read before the ledger takes them back, because the audit entry below has to
  // name what was returned. Without a stored bill the list stays empty and the steps below still
  // run.
  if (const auto progress = TRY(store::load_stored_bill(conn, event.local_id)))
    for (const store::HeldBy& h : store::held_elsewhere(*progress))
      if (h.device_id == event.device_id) {
        json::Value one = json::Value::object();
        // Written as text, so the decimal amount is not rounded through a floating-point number.
        one.push_member("amount", h.amount.to_string());
        json::Value modes = json::Value::array();
        for (const std::string& m : h.modes) modes.push(m);
        one.push_member("modes", std::move(modes));
        returned.push(std::move(one));
      }
  TRY(ledger::gave_back(conn, event.local_id, event.device_id, now));
  TRY(holds::release_device(conn, event.local_id, event.device_id));
  json::Value detail = json::Value::object();
  detail.push_member("device_id", event.device_id);
  detail.push_member("event_id", event.event_id);
  detail.push_member("returned", std::move(returned));
  const std::optional<std::string> approver = approvals::approver_of("void", event.payload);
  TRY(pos_core::repo::audit::record(conn, "removed_till_gave_back", "Tavelo Order", event.local_id, detail,
                                    approver.value_or(""), now));
  return true;
}

}  // namespace

// Has three outcomes: an error, an answer with `refused` set, or an acceptance with a label and
// the change it depends on. The order of steps matters: device rights come first, and the
// give-back comes before the approval, as its PIN was checked on the sending till.
pos_core::Result<pos_core::extension::HubAcceptance> OrderAggregate::hub_accept(
    Connection& conn, const pos_core::extension::PushedEvent& event) const {
  const std::optional<std::string_view> type =
      event.device_type ? std::optional<std::string_view>(*event.device_type) : std::nullopt;
  if (auto refused = device_refusal(type, event.operation, event.payload)) return std::unexpected(std::move(*refused));

  const auto clock = now();
  // A give-back returns inside this branch, before the approval and `apply_on_hub`, so the hub's
  // order is not voided by it. Without a clock the test is skipped.
  if (clock && TRY(error::to_core_result(removed_till_gave_back(conn, event, clock->now())))) {
    const auto terminal = TRY(pos_core::repo::branch::active_terminal_for_device(conn, event.device_id));
    pos_core::extension::HubAcceptance out;
    out.label = "Order " + orders::label_number(conn, event.local_id, event.payload) + " \u00B7 given back \u00B7 " +
                (terminal ? terminal->name : std::string());
    // The outlet's own record: the server voids nothing of it.
    out.kept = true;
    return out;
  }
  // Checking an approval needs the current time, so a change that names an approver fails while no
  // clock is set; one without an approver goes on.
  if (const auto approver = approvals::approver_of(event.operation, event.payload)) {
    if (!clock) return pos_core::error::fail(pos_core::error::server("The restaurant is starting"));
    // A token the hub issued for it is spent all the same.
    const bool needs_token =
        !TRY(error::to_core_result(voids_void_order(conn, event.operation, event.local_id, event.payload))) ||
        TRY(error::to_core_result(approvals::oldest_open(conn, event.device_id, *approver, clock->now())));
    // Voiding an order that is already void needs no token, but uses one up if one is open for
    // this device and approver. The lookup for an open token runs only in that case; any other
    // approved change goes through `approve_change` directly.
    if (needs_token)
      TRY(error::to_core_result(approvals::approve_change(conn, event.device_id, event.local_id, event.operation,
                                                          event.payload, event.event_id, clock->now())));
  }

  const bool live = shared_->is_live(event.event_id);
  if (!live && clock) {
    // Queued, and checked inside the hub's transaction: nobody is asked.
    const auto checked = TRY(error::to_core_result(service::owners::check_event(
        conn, event.operation, event.payload, std::optional<std::string>(event.device_id), clock->now(),
        shared_->holds(), false)));
    // Goes out as an error, unlike a conflict further down, which is a regular answer with
    // `refused` set.
    if (checked.refused) return pos_core::error::fail(pos_core::error::server(*checked.refused));
  }

  // Looked up before the change is applied, so it tells what the order was waiting for when the
  // change arrived.
  const auto depends_on = TRY(error::to_core_result(store::pending_event(conn, event.local_id)));
  // Only an update can be a reopen the outlet keeps: no other change reads the order first.
  bool kept = false;
  // The status must be the one from before the change: after `apply_on_hub` a reopened order would
  // no longer show that it had been closed.
  if (event.operation == "update")
    if (const auto before = TRY(error::to_core_result(store::load_order(conn, event.local_id))))
      kept = orders::kept_at_outlet(event.operation, event.payload, before->state.status);
  if (auto applied = apply_on_hub(conn, event, live, kept); !applied) {
    // A change the order's state here refuses for good is answered as a
    // conflict by its kind, never by its words.
    if (applied.error().kind == ErrorCode::Conflict) {
      // Returned as a value with only `refused` filled in; errors of other kinds leave below as
      // errors.
      pos_core::extension::HubAcceptance out;
      out.refused = pos_core::extension::HubRefusal{std::string(error::code_text(ErrorCode::Conflict)),
                                                    std::move(applied).error().message};
      return out;
    }
    return std::unexpected(error::to_core(applied.error()));
  }

  // A device that is not an active terminal gets an empty name. With number 12, operation `fire`
  // and a terminal named Bar, the label reads "Order 12 · fire · Bar".
  const auto terminal = TRY(pos_core::repo::branch::active_terminal_for_device(conn, event.device_id));
  const std::string device_name = terminal ? terminal->name : std::string();
  pos_core::extension::HubAcceptance out;
  out.label = "Order " + orders::label_number(conn, event.local_id, event.payload) + " \u00B7 " + event.operation +
              " \u00B7 " + device_name;
  out.depends_on = depends_on;
  out.kept = kept;
  return out;
}

// Success does not always mean that the stored order changed: without a clock, with the restaurant
// switched off or without a copy of the order, the change is let through untouched.
RestResult<void> OrderAggregate::apply_on_hub(Connection& conn, const pos_core::extension::PushedEvent& event,
                                              bool live, bool kept) const {
  const auto clock = now();
  if (!clock) return {};
  // An engine refusal other than a conflict is the core's Validation.
  auto refusal = [](RestError e) {
    // `hub_accept` tells a conflict by its kind, so that kind must survive here, as does Internal;
    // a NotFound, for example, becomes Validation.
    if (e.kind != ErrorCode::Internal && e.kind != ErrorCode::Conflict) e.kind = ErrorCode::Validation;
    return error::fail(std::move(e));
  };
  auto ctx = env::Ctx::load(conn, std::nullopt, *clock);
  if (!ctx) return refusal(std::move(ctx).error());
  // A missing `enabled` setting counts as off.
  if (!env::flag(ctx->settings, "enabled", false)) return {};
  const orders::EventOrigin origin{event.device_id, event.device_short.value_or(""), !live};
  auto applied = orders::apply(conn, *ctx, event.operation, event.payload, origin);
  if (!applied) {
    // An unknown order is no reason to stop an update, fire or similar change. A `create` is left
    // out, since there NotFound cannot mean that the order itself has yet to arrive, and is passed
    // on as a refusal.
    if (applied.error().kind == ErrorCode::NotFound && event.operation != "create") {
      kLog.info("the hub has no copy of this order: relayed only", {pos_core::logging::text("order", event.local_id)});
      return {};
    }
    return refusal(std::move(applied).error());
  }
  std::vector<std::string> ids;
  // One change can touch several orders, and each gets its own sync state. A kept change leaves
  // that state alone, as it is not going to the server.
  for (const record::OrderRecord& order : applied->orders) {
    if (!kept) TRY(store::set_order_sync(conn, order.local_id, "queued", std::nullopt, std::nullopt, ctx->now));
    ids.push_back(order.local_id);
  }
  // A duplicate was applied earlier, so nobody is told again; the sync states above are set even
  // so.
  if (applied->duplicate || ids.empty()) return {};
  // Without a live restaurant the change stands and only the announcement is left out. The
  // observer has to be told first, because the next call moves `ids` away.
  if (auto linked = restaurant()) {
    linked->observer().sink().orders_changed(ids);
    linked->publish_orders(std::move(ids), service::stations_of(applied->orders));
  }
  return {};
}

// Closes a refused change that someone chose to drop: arranges for the order to be read anew,
// clears its refused state and decides what becomes of the changes held behind it.
pos_core::Result<pos_core::extension::DismissPlan> OrderAggregate::on_dismissed(
    pos_core::extension::Dismissal& dismissal, const pos_core::repo::outbox::BlockedEvent& dismissed) const {
  auto clock = now();
  if (!clock) return pos_core::error::fail(pos_core::error::internal("the order handler has no clock yet"));
  Connection& conn = dismissal.conn;
  const std::string& id = dismissed.aggregate_local_id;
  const auto role = TRY(pos_core::repo::device::role(conn));
  // A terminal dropping its own change, one without an origin device, needs just this order again.
  // In the other cases the stored cursor for `restaurant_order` is forgotten instead, which
  // reaches beyond the one order.
  if (role == pos_core::types::TillRole::Terminal && !dismissed.origin_device_id) {
    shared_->mark_refresh(id);
  } else {
    TRY(pos_core::repo::outbox::forget_cursor(conn, "restaurant_order"));
  }
  // Set explicitly, because the order would otherwise go on showing the refusal of a change that
  // no longer exists.
  TRY(error::to_core_result(store::set_order_sync(conn, id, "synced", std::nullopt, std::nullopt, clock->now())));
  // Starts from dropping all later changes, then exempts those that do not belong to this order.
  // With a change of O1 dismissed and later ones of O1 and O2 behind it, O1's goes too and O2's is
  // released.
  auto plan = pos_core::extension::DismissPlan::dismiss_all();
  for (const auto& later : dismissal.later) {
    auto head = TRY(pos_core::repo::outbox::get(conn, later.event_id));
    // A later change whose outbox row is no longer found is released as well, not dismissed.
    if (!head || head->aggregate_type != kOrderAggregate || head->aggregate_local_id != id)
      plan.release.insert(later.event_id);
  }
  kLog.info("refused order change dismissed: " + dismissal.reason,
            {pos_core::logging::text("order", id), pos_core::logging::text("event", dismissed.event_id),
             pos_core::logging::count("later", dismissal.later.size()),
             pos_core::logging::text("approved_by", dismissal.approved_by)});
  shared_->mark_changed({id});
  return plan;
}

}  // namespace restaurant_core::aggregate
