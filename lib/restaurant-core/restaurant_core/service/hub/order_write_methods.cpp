/*
 * Carries out what a paired device asks of the outlet hub's orders, turning engine and database
 * failures into hub errors with a status. `order_change` checks the change, takes the order's
 * turn, has `record_till_event` record it, and then builds its answer with `fire_answer` or, from
 * what `answer_orders` read, with `event_answer`. `order_update` takes a turn as well but applies
 * the update directly as the hub's own, and `table_letter` only looks up a number. The turn is the
 * shared guard: ownership checks, reads taken before the change and the change itself must happen
 * inside it, while kitchen printing waits until it is released. Whether an event was recorded
 * before is passed along as a bool, and it keeps a resent change from printing twice.
 */
#include "restaurant_core/service/hub/order_write_methods.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "pos_core/app/hub_push.hpp"
#include "pos_core/hub/dispatch.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/relay_log.hpp"
#include "restaurant_core/aggregate/order_aggregate.hpp"
#include "restaurant_core/engine/tables.hpp"
#include "restaurant_core/env/db_env.hpp"
#include "restaurant_core/hooks/pause.hpp"
#include "restaurant_core/hub/replies.hpp"
#include "restaurant_core/service/kitchen/kitchen_print.hpp"
#include "restaurant_core/service/live/applied.hpp"
#include "restaurant_core/service/orders/fire_result.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;
namespace logging = pos_core::logging;
using ::restaurant_core::hub::HubCall;
using ::restaurant_core::hub::hub_error;
using pos_core::db::Connection;
using pos_core::hub::service::HubError;

// ---- the hub's reads ---------------------------------------------------------------

RestResult<std::optional<store::OrderRow>> Restaurant::hub_check_order(std::string_view local_id) const {
  // Two levels of emptiness: a failed result is a database error, while a successful result
  // holding no row means the hub has no such order. `order_change` answers the second with a 404,
  // so the two must not be merged.
  return db([&](Connection& conn) { return store::load_order(conn, local_id); });
}

RestResult<std::int64_t> Restaurant::hub_table_letter(std::string_view table, std::string_view order_local_id) const {
  return db([&](Connection& conn) -> RestResult<std::int64_t> {
    // A context that fails to load leaves the lambda here through TRY, so the engine is never
    // asked with a half-built environment.
    const auto ctx = TRY(env::Ctx::load(conn, std::nullopt, clock()));
    env::DbEnv environment(conn, ctx);
    return engine::next_table_seq(environment, table, order_local_id);
  });
}

RestResult<std::optional<store::BillProgress>> Restaurant::hub_bill(std::string_view order_local_id) const {
  return db([&](Connection& conn) { return store::standing_bill(conn, order_local_id); });
}

namespace hub_orders {

namespace {

constexpr logging::Target kLog{"restaurant_core::hub"};
// The ops a kitchen caller may send through `order_update`. An op added here becomes open to
// kitchen displays without the owner check: "status" passes, while "qty" is refused.
constexpr std::array<std::string_view, 5> kKitchenOps = {"status", "kot_bump", "kot_recall", "kot_rush",
                                                         "kot_printed"};

ext::HubResult<json::Value> failed(RestError error) { return std::unexpected(hub_error(std::move(error))); }

// The payload's order: its "local_id" trimmed, when that is a text with
// something besides white space.
std::optional<std::string> local_id_of(const json::Value& payload) {
  return values::trimmed_text(values::member(payload, "local_id"));
}

// Gives a pointer into `v`, not a copy, so it is valid only while `v` lives unchanged. Null stands
// for a non-object, a missing key and a value that is not text alike. Unlike `local_id_of`, it
// does not trim.
const std::string* text_at(const json::Value& v, std::string_view key) {
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m ? m->if_string() : nullptr;
}

// The ticket ids a fire names: the text "local_id" of each object of "kots".
std::vector<std::string> fired_ids(const json::Value& payload) {
  std::vector<std::string> out;
  const json::Value* kots = payload.is_object() ? payload.find("kots") : nullptr;
  // A "kots" that is missing or no array gives an empty list rather than an error, and entries
  // without a text id are skipped. The fire is then answered with fewer tickets, or none.
  if (kots && kots->is_array())
    for (const json::Value& k : kots->as_array())
      if (const std::string* id = text_at(k, "local_id")) out.push_back(*id);
  return out;
}

// Walks the order's tickets, not the ids, so the order's sequence wins and a repeated id cannot
// double a ticket. With tickets K-1 and K-2 and the ids K-2, K-1, K-2, K-9, the result is K-1,
// K-2; the unknown K-9 drops out.
std::vector<record::KotRecord> tickets_named(const record::OrderRecord& order, const std::vector<std::string>& ids) {
  std::vector<record::KotRecord> out;
  for (const record::KotRecord& k : order.kots)
    if (std::find(ids.begin(), ids.end(), k.local_id) != ids.end()) out.push_back(k);
  return out;
}

// Unmarks a live event however the call ends.
class LiveMark {
 public:
  // The id is moved into `id_` before the body runs, so the body must use the member and not the
  // emptied parameter. The destructor needs the same id to take the mark off.
  LiveMark(entities::Shared& shared, std::string id) : shared_(shared), id_(std::move(id)) { shared_.set_live(id_, true); }
  ~LiveMark() { shared_.set_live(id_, false); }
  // A copy would unmark the event when it is destroyed, while the first object still counts on the
  // mark.
  LiveMark(const LiveMark&) = delete;
  LiveMark& operator=(const LiveMark&) = delete;

 private:
  // Held by reference: the shared state must outlive the mark.
  entities::Shared& shared_;
  std::string id_;
};

// Turns a refused recording into the till's error. The code is looked at before "retryable", so
// {"code":"conflict","retryable":true} still becomes a final 409. Missing or oddly typed members
// fall through to the validation error.
HubError refusal_of(const json::Value& result) {
  const json::Value* error = result.is_object() ? result.find("error") : nullptr;
  const std::string* message = error ? text_at(*error, "message") : nullptr;
  const std::string* code = error ? text_at(*error, "code") : nullptr;
  const json::Value* retry = error && error->is_object() ? error->find("retryable") : nullptr;
  std::string text = message ? *message : "Refused";
  if (code && *code == "permission") return HubError::permission(std::move(text));
  if (code && (*code == "payload_conflict" || *code == "conflict"))
    return HubError{std::move(text), "ValidationError", "conflict", 409, false};
  if (retry && retry->is_bool() && retry->as_bool()) return HubError::unavailable(std::move(text));
  return HubError::validation(std::move(text));
}

ext::HubResult<json::Value> fire_answer(const Restaurant& restaurant, const json::Value& payload, bool repeated) {
  const auto local_id = local_id_of(payload);
  if (!local_id) return std::unexpected(HubError::validation("local_id is required"));
  const std::vector<std::string> ids = fired_ids(payload);
  // `order_change` has released the turn by now, so this read may already include a change that
  // was queued behind the fire.
  auto order = restaurant.get_order_local(*local_id);
  if (!order) return failed(std::move(order).error());
  FireResult out;
  out.kots = tickets_named(*order, ids);
  if (repeated) {
    // A repeat only reads the print queue and never calls the printing code; this is what keeps a
    // resent fire from producing a second slip.
    auto rows = restaurant.db([](Connection& conn) { return kot_queue::list(conn); });
    if (!rows) return failed(std::move(rows).error());
    out.printed = repeat_prints(out.kots, *rows);
    out.order = std::move(*order);
    out.already_printed = true;
  } else if (!out.kots.empty()) {
    auto printed = restaurant.print_till_kots(std::move(*order), out.kots, true);
    if (!printed) return failed(std::move(printed).error());
    out.order = std::move(printed->order);
    // The tickets are picked again from the order that printing returned, so that the answer's
    // tickets and its order show the same state.
    out.kots = tickets_named(out.order, ids);
    out.printed = std::move(printed->printed);
  } else {
    // No ticket of the order matched the payload's ids: the order is answered alone, with nothing
    // printed, and this is not an error.
    out.order = std::move(*order);
  }
  return json::to_value(out);
}

// The orders a till's change touched, as it left them: read in the change's
// turn, so that a change queued behind it (a merge of the order, say) is not
// taken for this one's doing.
ext::HubResult<std::vector<record::OrderRecord>> answer_orders(const Restaurant& restaurant,
                                                               std::string_view operation,
                                                               const json::Value& payload) {
  const auto local_id = local_id_of(payload);
  if (!local_id) return std::unexpected(HubError::validation("local_id is required"));
  std::vector<std::string> touched;
  // The merge target goes first. Only a transfer does this, so for a create or a void the front of
  // the list is the payload's own order, which `event_answer` relies on.
  if (const std::string* into = text_at(payload, "merge_into"); operation == "transfer" && into)
    touched.push_back(*into);
  touched.push_back(*local_id);
  std::vector<record::OrderRecord> orders;
  for (const std::string& id : touched) {
    auto order = restaurant.get_order_local(id);
    if (!order) return std::unexpected(hub_error(std::move(order).error()));
    orders.push_back(std::move(*order));
  }
  return orders;
}

// `orders` must not be empty, since `front()` is read unchecked; `answer_orders` puts in at least
// the payload's order whenever it succeeds.
ext::HubResult<json::Value> event_answer(const Restaurant& restaurant, std::string_view operation,
                                         std::vector<record::OrderRecord> orders, bool repeated,
                                         const std::vector<std::string>& voided,
                                         const std::vector<std::string>& live_before) {
  std::vector<std::string> new_kots;
  if (operation == "create" && !repeated)
    for (const record::KotRecord& k : orders.front().kots) new_kots.push_back(k.local_id);
  if (operation == "void" && !repeated && !voided.empty()) restaurant.print_void_slips(orders.front(), voided);
  // What this void cancelled here, for the till's count of its voids; a
  // repeated void leaves the till to count it from its own copy.
  std::optional<std::vector<std::string>> cancelled;
  // The list stays unset for a repeat or another operation, but is set, perhaps empty, for a first
  // void. The till can so tell "nothing cancelled" from "count it yourself".
  if (operation == "void" && !repeated) {
    cancelled.emplace();
    // Being cancelled now is not enough, the line must also have been live before. If L2 was
    // cancelled earlier and this void takes L1, both are cancelled in the order but only L1 is
    // listed.
    for (const record::OrderLineRecord& line : orders.front().lines)
      if (line.status == "cancelled" &&
          std::find(live_before.begin(), live_before.end(), line.line_id) != live_before.end())
        cancelled->push_back(line.line_id);
  }
  return ::restaurant_core::hub::to_value(
      live::HubApplied{std::move(orders), std::move(new_kots), std::move(cancelled)});
}

}  // namespace

// Gives one answer per ticket, in the order of `tickets`.
std::vector<printing::PrintedKot> repeat_prints(std::span<const record::KotRecord> tickets,
                                                std::span<const kot_queue::QueuedPrint> rows) {
  std::vector<printing::PrintedKot> out;
  for (const record::KotRecord& ticket : tickets) {
    printing::PrintedKot answer = kitchen_print::printed_answer(ticket, rows);
    // Slips already found by `printed_answer` are kept as they stand. Only without them is the
    // queue searched, and just for "ticket" jobs, so a waiting void slip for the same ticket does
    // not make it look unprinted.
    if (answer.slips.empty()) {
      auto waiting = std::find_if(rows.begin(), rows.end(), [&](const kot_queue::QueuedPrint& q) {
        return q.job.kot_local_id == ticket.local_id && q.job.kind == "ticket";
      });
      if (waiting != rows.end()) {
        answer.ok = false;
        answer.printer = waiting->job.printer_name ? waiting->job.printer_name : waiting->job.printer;
        answer.problem = waiting->job.last_error;
        answer.reason = waiting->job.reason;
      } else {
        // Nothing is waiting, so the count decides: 1 means printed, 0 means it never was.
        answer.ok = ticket.print_count > 0;
      }
    }
    out.push_back(std::move(answer));
  }
  return out;
}

ext::HubResult<bool> record_till_event(const Restaurant& restaurant, const ext::TerminalCaller& till,
                                       const json::Value& event) {
  if (!event.is_object()) return std::unexpected(HubError::validation("The till's change is missing"));
  pos_core::app::PosApp& app = restaurant.app();
  // This path does not go through the push method itself, so the device's right to push is checked
  // here by the same rule.
  if (auto refused = pos_core::hub::service::terminal_may_call(app.deps().extensions.terminal_access.get(), till,
                                                               "sync.push_batch"))
    return std::unexpected(std::move(*refused));
  // One reading of the clock serves both the event and the stock re-emitted for it.
  const auto now = app.clock().now();
  std::vector<std::string> touched;
  auto accepted = app.with_db([&](Connection& conn) -> pos_core::Result<pos_core::app::AcceptedEvent> {
    auto one = TRY(pos_core::app::accept_event(app, conn, till, event, touched, now));
    TRY(pos_core::app::reemit_touched(conn, touched, now));
    return one;
  });
  // A failure here means the database step itself broke off. A change the rules refuse arrives as
  // a successful step whose result carries an error, handled at the end.
  if (!accepted) {
    // The till removed on the hub while its change was on its way.
    if (accepted.error().kind == pos_core::ErrorKind::Auth) return std::unexpected(HubError::from(accepted.error()));
    kLog.warn("a till's order change was not recorded: " + accepted.error().message,
              {logging::text("device", till.device_id)});
    return std::unexpected(HubError::internal("The till's change was not recorded"));
  }
  // Runs before the status is looked at, so it also follows a refused change.
  pos_core::app::after_push(app);
  const std::string* status = text_at(accepted->result, "status");
  // The status alone does not tell a repeat, as an event recorded before can be answered "ok" too;
  // the separate `repeat` flag does.
  if (status && (*status == "ok" || *status == "duplicate")) return accepted->repeat;
  return std::unexpected(refusal_of(accepted->result));
}

ext::HubResult<json::Value> order_change(const Restaurant& restaurant, const HubCall& call, const json::Value& args,
                                         bool fire) {
  auto change = ::restaurant_core::hub::till_event(args, fire);
  if (!change) return std::unexpected(std::move(change).error());
  const json::Value* event = change->event;
  const std::string& operation = change->operation;
  // A missing payload becomes a null value, which the helpers here read as having no members.
  const json::Value* inner = event->find("payload");
  const json::Value payload = inner ? *inner : json::Value();

  if (!call.till) return std::unexpected(HubError::permission("Only a paired till's own changes can be recorded"));
  // An order left paid gives its table up before a till's order takes it.
  if (operation == "create" || operation == "transfer")
    if (const std::string* table = text_at(payload, "table"))
      if (auto closed = restaurant.close_left_paid(*table, "table"); !closed)
        kLog.warn("orders left paid not closed: " + closed.error().message);
  // The till's change is checked and recorded in the turn of the orders it
  // names, as the hub's own changes are.
  OrderTurns::Turn turn = restaurant.order_turn(orders_named(payload));
  // Looked up inside the turn, so the effect of a change that was ahead in the queue is seen. A
  // create is let through because its order is not expected to be stored yet.
  if (operation != "create") {
    const auto local_id = local_id_of(payload);
    if (!local_id) return std::unexpected(HubError::validation("local_id is required"));
    auto row = restaurant.hub_check_order(*local_id);
    if (!row) return failed(std::move(row).error());
    if (!*row) return std::unexpected(HubError::not_found("Order " + *local_id + " not found"));
  }
  if (auto owned = restaurant.hub_owner_check(call.by, operation, payload); !owned)
    return failed(std::move(owned).error());
  // Sits between the owner check and the recording, with the turn still held.
  hooks::pause_point(hooks::kHubChangeBeforeRecord);

  // The void's lines still live here before it, read in the turn; a whole
  // void cancels them all, a dish's void the lines it names.
  std::vector<std::string> live_before;
  std::vector<std::string> voided;
  if (operation == "void") {
    if (const auto local_id = local_id_of(payload))
      if (auto before = restaurant.get_order_local(*local_id))
        for (const record::OrderLineRecord& line : before->lines)
          if (line.status != "cancelled") live_before.push_back(line.line_id);
    const json::Value* ids = payload.is_object() ? payload.find("line_ids") : nullptr;
    // An absent or null "line_ids" means the whole order, so every line live before counts as
    // voided. Any other value, even an empty list, is left to `lines_a_void_cancels`.
    voided = ids && !ids->is_null() ? restaurant.lines_a_void_cancels(payload) : live_before;
  }
  const std::string* event_id = text_at(*event, "event_id");
  ext::HubResult<bool> recorded;
  {
    // The inner block ends the mark as soon as the recording returns, on success and on refusal,
    // before the orders are read back.
    LiveMark live(restaurant.shared(), event_id ? *event_id : std::string());
    recorded = record_till_event(restaurant, *call.till, *event);
  }
  ext::HubResult<std::vector<record::OrderRecord>> orders;
  // A fire is skipped because `fire_answer` reads its order itself.
  if (recorded && !fire) orders = answer_orders(restaurant, operation, payload);
  // The answer prints the kitchen's tickets: after the turn.
  turn.release();
  if (!recorded) return std::unexpected(std::move(recorded).error());
  kLog.debug("till order change on the hub", {logging::text("by", call.by), logging::text("op", operation),
                                               logging::display("repeated", *recorded ? "true" : "false")});
  // The flag decides between printing the tickets now and reporting their earlier print state.
  if (fire) return fire_answer(restaurant, payload, *recorded);
  if (!orders) return std::unexpected(std::move(orders).error());
  return event_answer(restaurant, operation, std::move(*orders), *recorded, voided, live_before);
}

ext::HubResult<json::Value> order_update(const Restaurant& restaurant, const HubCall& call, const json::Value& args) {
  const json::Value* inner = args.is_object() ? args.find("payload") : nullptr;
  // Copied, because the update is later moved into `apply_local` and `args` is const.
  json::Value update = inner ? *inner : args;
  const json::Value* ops = update.is_object() ? update.find("ops") : nullptr;
  if (call.kitchen && ops && ops->is_array()) {
    for (const json::Value& op : ops->as_array()) {
      // One op outside the list refuses the whole update before anything is applied: a "status"
      // followed by a "qty" changes nothing.
      const std::string* name = text_at(op, "op");
      if (!name || std::find(kKitchenOps.begin(), kKitchenOps.end(), *name) == kKitchenOps.end())
        return std::unexpected(HubError::permission(std::string(aggregate::kKitchenOnly)));
    }
  }
  // A till's update that is more than a kitchen move meets the same owner
  // and hold rules as its order changes, in the order's turn.
  const OrderTurns::Turn turn = restaurant.order_turn(orders_named(update));
  // A till that is also a kitchen is held to the op list above instead of the owner rules.
  if (call.till && !call.kitchen)
    if (auto owned = restaurant.hub_owner_check(call.by, "update", update); !owned)
      return failed(std::move(owned).error());
  kLog.debug("kitchen update over the hub", {logging::text("by", call.by)});
  // Moves `update` away, so the turn and the owner check, which both read it, must come first.
  auto applied = restaurant.apply_local(std::nullopt, "update", std::move(update));
  if (!applied) return failed(std::move(applied).error());
  auto order = first(std::move(*applied));
  if (!order) return failed(std::move(order).error());
  return json::to_value(*order);
}

ext::HubResult<json::Value> table_letter(const Restaurant& restaurant, const json::Value& args) {
  auto table = ::restaurant_core::hub::str_arg(args, "table", "table");
  if (!table) return std::unexpected(std::move(table).error());
  // The second spelling does not rescue a first one of the wrong type:
  // {"local_id":5,"localId":"O-2"} is refused with "localId is required".
  auto local_id = ::restaurant_core::hub::str_arg(args, "local_id", "localId");
  if (!local_id) return std::unexpected(std::move(local_id).error());
  auto letter = restaurant.hub_table_letter(*table, *local_id);
  if (!letter) return failed(std::move(letter).error());
  json::Value out = json::Value::object();
  out.push_member("table_seq", *letter);
  return out;
}

}  // namespace hub_orders
}  // namespace restaurant_core::service
