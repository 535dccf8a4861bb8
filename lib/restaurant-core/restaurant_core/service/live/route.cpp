/*
 * Takes an order change from a paired till to its outlet hub, or decides that the till has to
 * apply it itself. `via_hub_event` ties the steps together: `route` pushes what is queued ahead
 * and picks the road, `till_event` and `prepare` build the event, `send_live` offers it, and then
 * either the hub's answer is kept or the change is queued here. Database reads run in closures
 * that hand back plain values, so the connection is released before the hub is called. The payload
 * and its prepared event must always match: whenever the payload changes, the event is prepared
 * again. An empty optional means that the hub gave no answer or that the caller goes on locally,
 * while an error is a refusal or a failed step.
 */
#include "restaurant_core/service/live/route.hpp"

#include "pos_core/base/white_space.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/engine/times.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_core/outbox/queries.hpp"
#include "restaurant_core/outbox/rules.hpp"
#include "restaurant_core/service/live/applied.hpp"
#include "restaurant_core/service/live/due.hpp"
#include "restaurant_core/service/live/keep.hpp"
#include "restaurant_core/service/live/own_orders.hpp"
#include "restaurant_core/service/orders/owners.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/events.hpp"

namespace restaurant_core::service::live {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::app::QueuedFirst;
using pos_core::db::Connection;
using pos_core::repo::outbox::PreparedEvent;

namespace {

constexpr logging::Target kLog{"restaurant_core::service::live"};

// Holds no state and only forwards to the core's terminal functions, which is why one shared
// instance can serve every caller.
class AppHubCalls final : public HubCalls {
 public:
  pos_core::Result<json::Value> call(pos_core::app::PosApp& app, std::string_view method,
                                     const json::Value& args) const override {
    return pos_core::app::terminal_hub_call(app, kExtension, method, args);
  }
  Sent call_event(pos_core::app::PosApp& app, std::string_view method, const PreparedEvent& event) const override {
    // The flag travels with the answer because the cut-off path later needs it to decide whether
    // the event may still be changed.
    auto sent = pos_core::app::terminal_hub_send_event(app, kExtension, method, event);
    return Sent{std::move(sent.answer), sent.may_have_arrived};
  }
  pos_core::Result<QueuedFirst> send_queued(pos_core::app::PosApp& app, std::string_view aggregate_type,
                                            std::string_view local_id) const override {
    return pos_core::app::terminal_send_queued(app, aggregate_type, local_id);
  }
};

// Text for the `order` field of log lines: the ids A and B give "A,B", an empty list gives an
// empty text.
std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

std::string debug_text(const QueuedFirst& q) {
  switch (q.kind) {
    case QueuedFirst::Kind::Clear: return "Clear";
    case QueuedFirst::Kind::Unreachable: return "Unreachable";
    case QueuedFirst::Kind::Refused: return "Refused(" + q.event_id + ": " + q.message + ")";
    case QueuedFirst::Kind::Waiting: return "Waiting(" + std::to_string(q.waiting) + ")";
  }
  return "?";
}

// A whole number that fits a signed 64-bit value; fractions and texts do
// not count.
std::optional<std::int64_t> whole(const json::Value* v) {
  // Null is accepted so that the result of `find` can be passed in directly.
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::I64) return v->as_i64();
  // The range is checked before the cast: 9223372036854775807 is returned, 9223372036854775808
  // gives none instead of turning negative.
  if (v->kind() == json::Kind::U64 && v->as_u64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->as_u64());
  return std::nullopt;
}

// A payload that is no object, a missing member, a JSON null and a fraction all read as none, so
// callers can compare two results directly.
std::optional<std::int64_t> table_seq_of(const json::Value& payload) {
  return whole(payload.is_object() ? payload.find("table_seq") : nullptr);
}

// Replaces the member in place when it exists, so the key does not appear twice. The payload must
// be an object; events from `till_event` are, since it fails when no `local_id` can be read.
void set_member(json::Value& payload, std::string_view key, json::Value value) {
  if (json::Value* found = payload.find(key))
    *found = std::move(value);
  else
    payload.push_member(std::string(key), std::move(value));
}

// The earlier documents of the touched orders and the chain's head (dropped
// when it is one of them), read in one step.
struct Earlier {
  std::vector<outbox::QueuedDocument> documents;
  std::optional<outbox::QueuedDocument> head;
};

RestResult<Earlier> earlier_documents(Connection& conn, const std::vector<std::string>& orders) {
  Earlier out;
  for (const std::string& id : orders)
    for (auto& d : TRY(outbox::queued_documents_of(conn, id))) {
      // Two touched orders, as in a merge, can lead to the same document. It is recognised by type
      // and id together and listed once, so it is pushed once.
      const bool listed = std::ranges::any_of(out.documents, [&](const outbox::QueuedDocument& e) {
        return e.aggregate_type == d.aggregate_type && e.aggregate_local_id == d.aggregate_local_id;
      });
      if (!listed) out.documents.push_back(std::move(d));
    }
  // The head is the entry with the lowest `sequence_no` that `outbox::stopped` does not exclude.
  // The join also leaves out chain entries without an outbox row. With no row left, `head` stays
  // empty.
  auto st = TRY(conn.prepare("SELECT o.aggregate_type, o.aggregate_local_id, c.is_change FROM rest_chain AS c "
                             "JOIN sync_outbox AS o ON o.event_id = c.event_id WHERE c.event_id NOT IN " +
                             outbox::stopped("1") + " ORDER BY c.sequence_no LIMIT 1"));
  if (TRY(st.step())) {
    outbox::QueuedDocument head{st.text(0), st.text(1), st.int64(2) != 0};
    // A head that is already listed gets pushed with the other documents; sending it separately
    // would only repeat that push.
    const bool listed = std::ranges::any_of(out.documents, [&](const outbox::QueuedDocument& e) {
      return e.aggregate_local_id == head.aggregate_local_id;
    });
    if (!listed) out.head = std::move(head);
  }
  return out;
}

// A free letter from the hub for the event's table; none when the hub gives
// none.
RestResult<std::optional<std::int64_t>> hub_letter(const Restaurant& restaurant, const HubCalls& calls,
                                                   const TillEvent& event) {
  const json::Value* table = event.payload.is_object() ? event.payload.find("table") : nullptr;
  const auto id = local_id_of(event.payload);
  // Without a table text and an order id there is nothing to ask for, so the hub is not called.
  if (!table || !table->is_string() || !id) return std::optional<std::int64_t>{};
  json::Value args = json::Value::object();
  args.push_member("table", table->as_string());
  args.push_member("local_id", *id);
  // A refusal of this request leaves through `TRY` as an error, whereas a hub that is silent or
  // not reached ends as none on the next line.
  const auto answer = TRY(call_hub(restaurant, calls, kTableLetter, args));
  if (!answer || !answer->is_object()) return std::optional<std::int64_t>{};
  return whole(answer->find("table_seq"));
}

// The change applied and queued on this till under the prepared event.
// Applied here and queued: the sync worker has it to send.
RestResult<orders::Applied> apply_here(const Restaurant& restaurant, const std::optional<std::string>& actor,
                                       const PreparedEvent& prepared, const json::Value& payload) {
  // The context is loaded again on the transaction's own connection, because the one used to build
  // the event belonged to an earlier, finished read.
  auto applied = TRY(restaurant.enqueue([&](pos_core::app::EventTx& events) -> RestResult<orders::Applied> {
    auto ctx = TRY(env::Ctx::load(events.conn(), actor, restaurant.clock()));
    TRY(require_restaurant(ctx));
    return queue_prepared(events, ctx, payload, prepared, nullptr);
  }));
  // Reached only after the enqueue succeeded; a failure returns above, so the worker is not woken
  // for a change that was not queued.
  restaurant.app().sync().wake().notify();
  return applied;
}

}  // namespace

const HubCalls& app_hub_calls() {
  // A function-local static is initialised once, on first use, even when several threads arrive
  // together.
  static const AppHubCalls calls;
  return calls;
}

// ---- the outcome of pushing earlier documents --------------------------------------

void QueuedOutcome::take(bool is_change, const QueuedFirst& result) {
  // Called once per pushed document to sum up the results. Flags are set and never cleared, so a
  // later Clear does not hide an earlier failure.
  switch (result.kind) {
    case QueuedFirst::Kind::Clear: break;
    case QueuedFirst::Kind::Unreachable: unreachable = true; break;
    case QueuedFirst::Kind::Refused:
      // Only the refusal of a document that holds a change counts, and the first one's message is
      // kept. An empty message still marks the outcome as refused.
      if (is_change && !refused) refused = result.message;
      break;
    case QueuedFirst::Kind::Waiting: waiting = true; break;
  }
}

std::variant<RouteChoice, std::string> QueuedOutcome::route(bool moves_money_or_food) const {
  // The order of these tests is the rule. An unreachable hub outranks everything, since refusals
  // and waits seen before it dropped out do not settle where the change goes. For changes that
  // move neither money nor food a refusal is ignored and waiting gives QueueBehind; for the others
  // a refusal is reported before a wait.
  if (unreachable) return RouteChoice::HubDown;
  if (!moves_money_or_food) return waiting ? RouteChoice::QueueBehind : RouteChoice::Live;
  if (refused) {
    std::string text(kRefusedEarlier);
    // The hub's words are added only when something is left after trimming; a message of blanks
    // gives the plain text without empty brackets.
    const std::string said(pos_core::white_space::trim(*refused));
    if (!said.empty()) text += " (the hub said: " + said + ")";
    return text;
  }
  if (waiting) return std::string(kEarlierFirst);
  return RouteChoice::Live;
}

// ---- payload helpers ----------------------------------------------------------------

bool paired(const Restaurant& restaurant) { return restaurant.role() == pos_core::types::TillRole::Terminal; }

// The role is tested first, so a till that is not paired never counts as having a silent hub.
bool hub_silent(const Restaurant& restaurant) { return paired(restaurant) && restaurant.app().sync().silent(); }

// The id comes back trimmed: " O-1 " gives "O-1". A number, a blank text or a payload that is no
// object gives none.
std::optional<std::string> local_id_of(const json::Value& payload) {
  const json::Value* id = payload.is_object() ? payload.find("local_id") : nullptr;
  if (!id || !id->is_string()) return std::nullopt;
  std::string trimmed(pos_core::white_space::trim(id->as_string()));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The order itself comes first, then the merge target. With `local_id` "O-1", a `merge_into` of "
// O-2 " gives O-1 and O-2, while " O-1 " gives O-1 alone. A target is listed even when the payload
// has no usable `local_id`.
std::vector<std::string> touched_orders(const json::Value& payload) {
  std::vector<std::string> out;
  const auto id = local_id_of(payload);
  if (id) out.push_back(*id);
  const json::Value* into = payload.is_object() ? payload.find("merge_into") : nullptr;
  if (into && into->is_string()) {
    std::string target(pos_core::white_space::trim(into->as_string()));
    if (!target.empty() && (!id || target != *id)) out.push_back(std::move(target));
  }
  return out;
}

// Fire and close count whatever their payload holds; for other operations the payload is examined
// for changed charges.
bool moves_money_or_food(std::string_view op, const json::Value& payload) {
  return op == "fire" || op == "close" || owners::changes_charges(op, payload);
}

// ---- the steps ----------------------------------------------------------------------

namespace {

// The touched orders' earlier documents (and the chain's head) pushed to
// the hub; made due at once when it could not be reached.
RestResult<QueuedOutcome> push_earlier(const Restaurant& restaurant, const HubCalls& calls,
                                       const std::vector<std::string>& touched, const Earlier& earlier) {
  QueuedOutcome outcome;
  // Silence does not return early: marking the outcome unreachable skips both pushes below but
  // still lets the documents be made due.
  if (hub_silent(restaurant)) {
    kLog.debug("outlet hub silent: earlier changes not sent", {logging::text("order", joined(touched))});
    outcome.unreachable = true;
  }
  for (const outbox::QueuedDocument& d : earlier.documents) {
    // One unreachable result ends the pushing, so the till does not run into the same failure
    // again for each remaining document.
    if (outcome.unreachable) break;
    const QueuedFirst q = TRY(calls.send_queued(restaurant.app(), d.aggregate_type, d.aggregate_local_id));
    kLog.debug("queued changes sent first",
               {logging::text("order", joined(touched)), logging::text("document", d.aggregate_local_id),
                logging::display("q", debug_text(q))});
    outcome.take(d.has_change, q);
  }
  // The head belongs to none of the listed documents, so its being refused or waiting does not
  // hold up this change. Only an unreachable hub matters here.
  if (!outcome.unreachable && earlier.head) {
    const QueuedFirst q =
        TRY(calls.send_queued(restaurant.app(), earlier.head->aggregate_type, earlier.head->aggregate_local_id));
    if (q.kind == QueuedFirst::Kind::Unreachable) outcome.unreachable = true;
  }
  if (outcome.unreachable) {
    // The whole list is made due, not just the part that failed. With documents A and B and head
    // H, a failure at A leaves B and H unsent, and all three are passed on.
    std::vector<outbox::QueuedDocument> due = earlier.documents;
    if (earlier.head) due.push_back(*earlier.head);
    keep_due(restaurant, due);
  }
  return outcome;
}

}  // namespace

RestResult<RouteChoice> route(const Restaurant& restaurant, const HubCalls& calls, std::string_view op,
                              const json::Value& payload) {
  const std::vector<std::string> touched = touched_orders(payload);
  // Reads everything needed in one database step; the pushes follow once the connection is
  // released.
  const Earlier earlier = TRY(restaurant.db([&](Connection& conn) { return earlier_documents(conn, touched); }));
  const QueuedOutcome outcome = TRY(push_earlier(restaurant, calls, touched, earlier));
  auto choice = outcome.route(moves_money_or_food(op, payload));
  if (auto* refusal = std::get_if<std::string>(&choice)) {
    kLog.info("command refused: " + *refusal, {logging::text("order", joined(touched)), logging::text("op", op)});
    return error::fail(RestError(ErrorCode::Conflict, std::move(*refusal)));
  }
  const RouteChoice chosen = std::get<RouteChoice>(choice);
  // Going on alone is allowed only if the touched orders pass this rule; otherwise its error is
  // returned instead of HubDown. `via_hub_event` applies the rule again when the hub drops out
  // after a Live choice.
  if (chosen == RouteChoice::HubDown) TRY(own_orders_only(restaurant, op, touched));
  return chosen;
}

RestResult<void> refused_earlier(const Restaurant& restaurant, std::string_view op, const json::Value& payload) {
  // On these three conditions `route` would not refuse because of an earlier refusal, so the
  // outbox is not read at all.
  if (!paired(restaurant) || hub_silent(restaurant) || !moves_money_or_food(op, payload)) return {};
  const std::vector<std::string> touched = touched_orders(payload);
  const QueuedOutcome outcome = TRY(restaurant.db([&](Connection& conn) -> RestResult<QueuedOutcome> {
    QueuedOutcome out;
    for (const outbox::QueuedDocument& d : TRY(earlier_documents(conn, touched)).documents) {
      auto queue = pos_core::repo::outbox::document_queue(conn, d.aggregate_type, d.aggregate_local_id);
      if (!queue) return error::fail(RestError(queue.error()));
      // A blocked event is dressed up as a refused push, so that `take` applies the same rules as
      // in a real one: only changes count and the first message wins. The chain's head is left
      // out.
      if (queue->first_blocked)
        out.take(d.has_change, QueuedFirst{QueuedFirst::Kind::Refused, queue->first_blocked->event_id,
                                           queue->first_blocked->error_text, 0});
    }
    return out;
  }));
  if (!outcome.refused) return {};
  // True is right here because other operations returned at the top. With `refused` set and
  // `unreachable` never set, the result is the refusal text.
  auto choice = outcome.route(true);
  if (auto* refusal = std::get_if<std::string>(&choice))
    return error::fail(RestError(ErrorCode::Conflict, std::move(*refusal)));
  return {};
}

RestResult<void> changes_first(const Restaurant& restaurant, const HubCalls& calls, std::string_view order_local_id) {
  if (!paired(restaurant)) return {};
  const std::vector<std::string> touched{std::string(order_local_id)};
  const Earlier earlier = TRY(restaurant.db([&](Connection& conn) { return earlier_documents(conn, touched); }));
  // Returns even if the chain has a head: another document's backlog alone is no reason to push
  // before a payment.
  if (earlier.documents.empty()) return {};
  const QueuedOutcome outcome = TRY(push_earlier(restaurant, calls, touched, earlier));
  // Not reached: the payment's own road to the hub finds it so. A change
  // the hub refused is the hub's to price (its copy is what it checks).
  if (outcome.unreachable || !outcome.waiting) return {};
  kLog.info("payment refused: " + std::string(kEarlierFirst), {logging::text("order", std::string(order_local_id))});
  return error::fail(RestError(ErrorCode::Conflict, std::string(kEarlierFirst)));
}

// The payload is taken by value, since normalising and numbering rewrite it; the caller's own copy
// stays unchanged.
RestResult<TillEvent> till_event(const Restaurant& restaurant, const std::optional<std::string>& actor,
                                 std::string_view op, json::Value payload) {
  return restaurant.db([&](Connection& conn) -> RestResult<TillEvent> {
    const auto ctx = TRY(env::Ctx::load(conn, actor, restaurant.clock()));
    TRY(require_restaurant(ctx));
    orders::normalize(op, payload, ctx.acting_user, engine::utc_text(ctx.now));
    orders::number_at_table_as(conn, ctx, op, payload, false);
    // Read only after the payload has been normalised and numbered, so the event's id matches the
    // payload that is sent.
    auto id = local_id_of(payload);
    if (!id) return error::fail(RestError(ErrorCode::Validation, "local_id is required"));
    // Made before the event is put together, because it needs the id and the payload that the next
    // line moves away.
    std::string label = event_label(orders::label_number(conn, *id, payload), op);
    return TillEvent{std::move(*id), std::move(label), std::move(payload), std::string(op)};
  });
}

// Leaves the event untouched, so the caller can change its payload and prepare it again, as
// happens after a taken table letter.
RestResult<PreparedEvent> prepare(const Restaurant& restaurant, const TillEvent& event) {
  auto prepared = restaurant.app().prepare_event(pos_core::repo::outbox::NewEvent{
      event.label, std::nullopt, std::string(store::kOrderAggregate), event.op, event.local_id, event.payload});
  if (!prepared) return error::fail(RestError(prepared.error()));
  return std::move(*prepared);
}

RestResult<LiveSend> send_live(const Restaurant& restaurant, const HubCalls& calls, std::string_view method,
                               const PreparedEvent& prepared) {
  LiveSend out;
  // Every attempt offers the same prepared event, so a repeat after a lost answer is the same
  // event and not a second change.
  for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
    // Its limit was waited out once already.
    if (hub_silent(restaurant)) {
      kLog.debug("outlet hub silent: change not sent", {logging::num("attempt", attempt)});
      break;
    }
    auto sent = calls.call_event(restaurant.app(), method, prepared);
    if (sent.answer) {
      // The hub took a change: it knows this till.
      const auto access = restaurant.hub_access();
      // Confirmed access is written when the stored access could not be read, is absent or is not
      // yet confirmed; otherwise the write is skipped.
      if (!access || !*access || !(*access)->confirmed)
        restaurant.keep_access(hold::HubAccess{true, std::nullopt, std::nullopt});
      out.answer = std::move(*sent.answer);
      return out;
    }
    const RestError failure(sent.answer.error());
    // Any failure other than Offline ends the sending at once: a second attempt is meant for a
    // lost connection, not for a refusal.
    if (failure.kind != ErrorCode::Offline) {
      restaurant.learn_from_refusal(failure);
      return error::fail(failure);
    }
    restaurant.learn_from_refusal(RestError(ErrorCode::Offline, failure.message));
    // Once true it stays true. If the first attempt lost its answer and the second never
    // connected, the result is still true, because the first may have been applied.
    out.may_have_arrived = out.may_have_arrived || sent.may_have_arrived;
    kLog.info("outlet hub not reached (" + failure.message + ")", {logging::num("attempt", attempt)});
  }
  // No answer on any attempt. If the hub was silent from the start, nothing was sent and
  // `may_have_arrived` is false.
  return out;
}

RestResult<std::optional<json::Value>> call_hub(const Restaurant& restaurant, const HubCalls& calls,
                                                std::string_view method, const json::Value& args) {
  if (hub_silent(restaurant)) {
    kLog.debug("outlet hub silent: not asked", {logging::text("method", method)});
    return std::optional<json::Value>{};
  }
  // Asked once, without the second attempt that `send_live` makes. A refusal stays an error, so
  // callers can tell it from a hub that was not reached.
  auto answer = calls.call(restaurant.app(), method, args);
  if (answer) return std::optional<json::Value>(std::move(*answer));
  const RestError failure(answer.error());
  if (failure.kind == ErrorCode::Offline) {
    kLog.info("outlet hub down (" + failure.message + "): working on this till");
    return std::optional<json::Value>{};
  }
  return error::fail(failure);
}

RestResult<std::optional<orders::Applied>> via_hub_event(const Restaurant& restaurant, const HubCalls& calls,
                                                         const std::optional<std::string>& actor, std::string_view op,
                                                         const json::Value& payload) {
  using Out = std::optional<orders::Applied>;
  if (!paired(restaurant)) return Out{};
  const RouteChoice choice = TRY(route(restaurant, calls, op, payload));
  // HubDown and QueueBehind look the same to the caller: in both cases the change is applied on
  // this till.
  if (choice != RouteChoice::Live) return Out{};
  TillEvent event = TRY(till_event(restaurant, actor, op, payload));
  int retries = 0;
  // Every pass returns except the one after a taken letter, which goes round again with a new
  // letter.
  for (;;) {
    PreparedEvent prepared = TRY(prepare(restaurant, event));
    auto sent = send_live(restaurant, calls, kOrderEvent, prepared);
    if (!sent) {
      // Retries 0, 1 and 2 pass this test, so up to four events are offered: the first and three
      // with a fresh letter. Other refusals go straight back to the caller.
      if (retries >= kLetterRetries || !letter_taken(sent.error())) return error::fail(sent.error());
      const auto letter = TRY(hub_letter(restaurant, calls, event));
      // Without a free letter the original refusal is returned, since it tells the user what went
      // wrong.
      if (!letter) return error::fail(sent.error());
      ++retries;
      // The payload no longer matches the prepared event, so the loop goes back to `prepare` and
      // does not send the old one again.
      set_member(event.payload, "table_seq", json::Value(*letter));
      continue;
    }
    if (sent->answer) {
      HubApplied answer = TRY(read_applied(*sent->answer));
      // The orders are kept first, because `applied_of` takes the answer over.
      TRY(keep(restaurant, answer.orders));
      return Out(applied_of(std::move(answer)));
    }

    // Cut off: the hub was reached on neither attempt.
    TRY(own_orders_only(restaurant, event.op, touched_orders(event.payload)));
    kLog.info("outlet hub down: working on this till");
    const auto letter = table_seq_of(event.payload);
    // Only a create or a transfer that carries a whole letter of at least 1 can need another one;
    // other changes are queued as they were offered.
    if ((event.op == "create" || event.op == "transfer") && letter && *letter >= 1) {
      // Works on a copy, because `event.payload` must stay as offered in case the hub already has
      // it. The letter is cleared before the new numbering.
      json::Value copy = event.payload;
      set_member(copy, "table_seq", json::Value());
      json::Value numbered = TRY(cut_off_letter(restaurant, event.op, std::move(copy)));
      // If the same letter comes back, the prepared event still fits. Say 4 was offered and 27
      // comes back: 4 stays if the request may have arrived, otherwise the event is prepared again
      // with 27.
      if (table_seq_of(numbered) != letter) {
        if (sent->may_have_arrived) {
          // The hub may hold the offered event: one change, one event.
          kLog.debug("the offered change may have reached the outlet hub: its letter is kept",
                     {logging::text("order", event.local_id)});
        } else {
          // Payload and prepared event are replaced together, since both are handed to
          // `apply_here` and must describe the same change.
          event.payload = std::move(numbered);
          prepared = TRY(prepare(restaurant, event));
        }
      }
    }
    return Out(TRY(apply_here(restaurant, actor, prepared, event.payload)));
  }
}

}  // namespace restaurant_core::service::live
