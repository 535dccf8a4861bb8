// Guest QR requests on the restaurant service: settings, listing, views,
// approval into dine-in orders, rejection and completion, the outlet hub's
// QR methods and the guest-QR feed loop.
#include <algorithm>
#include <condition_variable>
#include <limits>

#include "pos_core/app/event_tx.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/device.hpp"
#include "restaurant_core/engine/statuses.hpp"
#include "restaurant_core/engine/validate.hpp"
#include "restaurant_core/qr/decisions.hpp"
#include "restaurant_core/qr/record.hpp"
#include "restaurant_core/qr/rules.hpp"
#include "restaurant_core/qr/settings.hpp"
#include "restaurant_core/qr/view.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

constexpr pos_core::logging::Target kQrLog{"restaurant_core::qr"};
// One day: how long qr_list_here keeps a row that is no longer pending and was not decided here,
// counted from its last update.
constexpr std::chrono::seconds kPurgeAge{86'400};

RestError qr_not_here(std::string_view name) {
  return RestError(ErrorCode::NotFound, "QR request " + std::string(name) + " is not on this device");
}

RestError offline_hub() { return RestError(ErrorCode::Offline, std::string(kQrHubOffline)); }

json::Value user_or_null(const std::optional<std::string>& user) { return user ? json::Value(*user) : json::Value(); }

// Tells the interface (and, on the outlet hub, the paired devices) that the
// QR requests changed, once the flag was raised.
void tell_qr_changed(const Restaurant& r) {
  r.shared().mark_qr_changed();
  r.observer().flush_qr();
  if (r.role() == TillRole::Hub) r.publish_qr();
}

// A call to the hub can fall short in three ways: an error is passed on as it is, an empty answer
// means the hub was not reached and becomes Offline, and an answer that does not read as a view
// becomes Validation.
RestResult<qr::QrRequestView> relayed_view(const RestResult<std::optional<json::Value>>& answer) {
  if (!answer) return error::fail(answer.error());
  if (!*answer) return error::fail(offline_hub());
  auto v = qr::read_view(**answer);
  if (!v) return error::fail(RestError(ErrorCode::Validation, v.error()));
  return std::move(*v);
}

// All four fields must be set. With one of them missing, qr_feed_once ends without a request and
// without an error.
bool registered(const pos_core::repo::device::DeviceRow& d) {
  return d.server_url && d.device_short && d.pos_profile && d.offline_prefix;
}

}  // namespace

// ---- settings and rows ------------------------------------------------------------

RestResult<std::optional<qr::QrSettings>> Restaurant::qr_settings() const {
  // Read from the store on every call and not kept, so a changed setting counts from the next
  // request or feed pass on.
  auto settings = TRY(db([](Connection& conn) { return store::restaurant_settings(conn); }));
  return qr::settings_of(settings);
}

// The gate in front of quoting, approving, rejecting and completing: absent settings and a
// switched-off feature give the same Validation error. Listing goes through qr_settings instead
// and answers with an empty list.
RestResult<qr::QrSettings> Restaurant::qr_enabled() const {
  auto settings = TRY(qr_settings());
  if (!settings || !settings->enabled) return error::fail(RestError(ErrorCode::Validation, std::string(kQrOff)));
  return std::move(*settings);
}

// The database step fetches just the column texts, and parsing runs after it, off the connection.
// A row whose text does not parse is answered like a missing one, with NotFound.
RestResult<qr::QrRow> Restaurant::qr_row(std::string_view name) const {
  auto text = TRY(db([&](Connection& conn) -> RestResult<std::optional<qr::QrRowText>> {
    auto st = TRY(conn.prepare("SELECT " + std::string(qr::kRowColumns) + " FROM rest_qr WHERE name = ?1"));
    TRY(st.bind_all(name));
    if (!TRY(st.step())) return std::optional<qr::QrRowText>{};
    return std::optional<qr::QrRowText>(qr::row_of(st));
  }));
  if (!text) return error::fail(qr_not_here(name));
  auto row = qr::parse_row(*text);
  if (!row) return error::fail(qr_not_here(name));
  return std::move(*row);
}

// ---- listing ----------------------------------------------------------------------

RestResult<std::vector<qr::QrRequestView>> Restaurant::qr_list() const {
  TRY(reader());
  // A terminal asks the hub, because a feed pass stores nothing on a terminal.
  if (role() == TillRole::Terminal) {
    auto answer = TRY(hub_->call("qr_list", json::Value::object()));
    if (!answer) return error::fail(offline_hub());
    auto views = qr::read_views(*answer);
    if (!views) return error::fail(RestError(ErrorCode::Validation, views.error()));
    return std::move(*views);
  }
  return qr_list_here();
}

// Serves both this till's own list and the hub's "qr_list" method, so a terminal sees the same
// rows in the same order as the hub. The call also writes: it purges old rows before it reads.
RestResult<std::vector<qr::QrRequestView>> Restaurant::qr_list_here() const {
  auto settings = TRY(qr_settings());
  if (!settings || !settings->enabled) return std::vector<qr::QrRequestView>{};
  const std::int64_t window = qr::expiry_window(settings->expire_minutes);
  const auto now = clock().now();
  return db([&](Connection& conn) -> RestResult<std::vector<qr::QrRequestView>> {
    // Pending rows and rows decided here stay whatever their age; the others go one day after
    // their last update. At 12:00 on the 5th, a row last updated at 11:59 on the 4th is deleted
    // and one from 12:01 is kept. The comparison is on text, so updated_at must have the form
    // clock::iso writes.
    const std::string cutoff = pos_core::clock::iso(now - kPurgeAge);
    TRY(conn.execute("DELETE FROM rest_qr WHERE status != ?1 AND local_status IS NULL AND updated_at < ?2",
                     qr::kPending, cutoff));
    // Oldest request first; the name settles ties, so the order stays the same from call to call.
    auto st = TRY(conn.prepare("SELECT " + std::string(qr::kRowColumns) + " FROM rest_qr ORDER BY first_seen, name"));
    std::vector<qr::QrRequestView> out;
    while (TRY(st.step())) {
      auto row = TRY(qr::parse_row(qr::row_of(st)));
      out.push_back(qr::view(row, now, window));
    }
    return out;
  });
}

// Uses qr_settings and not qr_enabled, so a decision just taken can still be shown if the feature
// is switched off in the meantime. Without settings the window is what expiry_window gives for no
// value.
RestResult<qr::QrRequestView> Restaurant::qr_view(std::string_view name) const {
  auto settings = TRY(qr_settings());
  const std::int64_t window = qr::expiry_window(settings ? settings->expire_minutes : std::nullopt);
  const auto now = clock().now();
  auto row = TRY(qr_row(name));
  return qr::view(row, now, window);
}

// ---- what an approval would charge --------------------------------------------------

RestResult<QrQuote> Restaurant::qr_quote(const qr::QrApproveInput& input) const {
  TRY(reader());
  if (role() != TillRole::Terminal) return qr_quote_here(input);
  json::Value args = json::Value::object();
  args.push_member("input", qr::to_json(input));
  auto answer = TRY(hub_->call("qr_quote", args));
  if (!answer) return error::fail(offline_hub());
  auto quote = json::read<QrQuote>(*answer);
  if (!quote) return error::fail(RestError(ErrorCode::Validation, quote.error()));
  return std::move(*quote);
}

// Writes nothing. It has to choose the order, limit the lines and skip dishes already held in the
// same way as qr_approve_here; a change to one of these rules belongs in both methods, or the
// quoted amount drifts from the charged one.
RestResult<QrQuote> Restaurant::qr_quote_here(const qr::QrApproveInput& input) const {
  const qr::QrSettings settings = TRY(qr_enabled());
  const qr::QrRow row = TRY(qr_row(input.request));
  const qr::ApprovedLines lines = TRY(qr::approved_lines(row.record, input.lines, settings.max_qty));
  // The order the dishes go to: the chosen open order, else the request's
  // own, stored when an earlier approval stopped before its decision.
  const bool targeted = input.target_order && !pos_core::white_space::trim(*input.target_order).empty();
  // A target made of white space counts as none. Request QR-0042 without a target looks for order
  // "qr-QR-0042", the id an approval would give it.
  const std::string order_id = targeted ? *input.target_order : "qr-" + row.record.name;
  auto target = TRY(db([&](Connection& conn) { return store::load_order(conn, order_id); }));
  // Priced as the approval prices them: for that order's type and provider,
  // else for a new dine-in order at the table.
  engine::model::OrderState order;
  order.local_id = "qr-" + row.record.name;
  order.order_type = "dine_in";
  if (target) {
    order.local_id = target->state.local_id;
    order.order_type = target->state.order_type;
    order.source_platform = target->state.source_platform;
  }
  json::Value payload = json::Value::object();
  payload.push_member("order_type", order.order_type);
  if (order.source_platform) payload.push_member("source_platform", *order.source_platform);
  json::Value items = json::Value::array();
  for (const auto& [no, line] : lines) items.push(line);
  payload.push_member("items", std::move(items));
  const json::Value priced = TRY(price_new_lines("create", std::move(payload)));
  std::vector<engine::model::Line> dishes;
  for (const json::Value& item : priced.find("items")->as_array()) {
    auto in = engine::validate::validate_line(&item, "items");
    if (!in) return error::fail(RestError(ErrorCode::Validation, in.error().message));
    // The approval adds no dish the order already holds.
    if (target && target->state.line(in->line_id)) continue;
    engine::model::Line l;
    l.line_id = in->line_id;
    l.item_code = in->item_code;
    l.item_name = in->item_name;
    l.qty = in->qty;
    l.uom = in->uom;
    l.rate = in->rate;
    l.modifiers = in->modifiers;
    l.notes = in->notes;
    l.source = in->source;
    // The status of a line the kitchen has not had yet, which qr_approve_here also looks for when
    // it picks the unsent lines.
    l.status = "new";
    dishes.push_back(std::move(l));
  }
  return db([&](Connection& conn) -> RestResult<QrQuote> {
    // Into a stored order: what its bill grows by, which rounds the tax of
    // the dishes with the rest of the bill.
    if (target) {
      // A copy grows, so target->state stays as the bill to compare with. When the order already
      // holds all the dishes, the two are equal.
      engine::model::OrderState grown = target->state;
      for (auto& l : dishes) grown.lines.push_back(std::move(l));
      const bills::BillGrowth growth = TRY(bills::bill_growth(conn, target->state, std::move(grown), clock()));
      return QrQuote{growth.items_total, growth.taxes, growth.total};
    }
    order.lines = std::move(dishes);
    const bill::BillQuote quote = TRY(bills::lines_quote(conn, std::move(order), clock()));
    return QrQuote{quote.items_total, quote.totals.total_taxes, quote.payable};
  });
}

// ---- approval ---------------------------------------------------------------------

RestResult<QrApproveResult> Restaurant::qr_approve(const qr::QrApproveInput& input) const {
  // The user is settled on the till where the approval is given. A terminal sends the name along,
  // and hub_qr looks it up among the hub's own cashiers.
  auto user = TRY(actor());
  if (role() != TillRole::Terminal) return qr_approve_here(input, std::move(user));
  json::Value args = json::Value::object();
  args.push_member("input", qr::to_json(input));
  args.push_member("user", user_or_null(user));
  auto answer = TRY(hub_->call("qr_approve", args));
  if (!answer) return error::fail(offline_hub());
  auto result = json::read<QrApproveResult>(*answer);
  if (!result) return error::fail(RestError(ErrorCode::Validation, result.error()));
  // The hub's copy of the order is fetched and kept here; the approval
  // stands whatever becomes of that.
  hub_->refresh_orders({result->order.local_id});
  changed({result->order});
  return std::move(*result);
}

// The order is stored first, the decision is queued next and the kitchen is fired last. A stop
// between two steps is made good by approving again: the order id is derived from the request's
// name, lines already held are not added twice, and a queued decision leads straight to firing
// what is unsent.
RestResult<QrApproveResult> Restaurant::qr_approve_here(const qr::QrApproveInput& input,
                                                        std::optional<std::string> by) const {
  // Held until the method returns, firing included, and shared with qr_decide_here. Two staff
  // members acting on one request take turns, and the second reads the row after the first is
  // finished; the row must therefore be read under this lock.
  std::lock_guard lock(qr_.lock);
  const qr::QrSettings settings = TRY(qr_enabled());
  const auto now = clock().now();
  const std::int64_t window = qr::expiry_window(settings.expire_minutes);
  const qr::QrRow row = TRY(qr_row(input.request));
  const qr::QrRecord& record = row.record;
  // The approved order, fired, with the request's view; a failed fire is
  // answered with its text.
  auto fire_and_answer = [&](const std::string& order_id, const json::Value& line_ids) -> RestResult<QrApproveResult> {
    QrApproveResult result;
    json::Value fire = json::Value::object();
    fire.push_member("local_id", order_id);
    fire.push_member("line_ids", line_ids);
    auto fired = fire_local(by, FireRequest{std::move(fire)});
    if (fired) {
      result.order = std::move(fired->order);
      result.printed = std::move(fired->printed);
    } else {
      // The decision stands by now, so a failed fire is not returned as an error. The order is
      // loaded again, because the failed call gave none, and the text goes into fire_error for the
      // caller to show.
      kQrLog.warn("approved QR order not fired: " + fired.error().message, {pos_core::logging::text("order", order_id)});
      result.order = TRY(get_order_local(order_id));
      result.fire_error = fired.error().message;
    }
    // Read last, so the view shows the row as the decision left it.
    result.request = TRY(qr_view(record.name));
    return result;
  };
  // Approved here, but the till stopped before the kitchen had the lines:
  // approving again fires the decided lines still unsent, with no second
  // decision; the edits of this call do not change the decision taken. The
  // decided lines are known from the site's copy as well, once it has taken
  // the decision and its copy has replaced the one kept here.
  if (const auto dishes = qr::approved_dishes(row)) {
    // If the order cannot be loaded, or none of its decided lines is unsent, control falls through
    // to decision_problem below, which judges the request like any other.
    if (auto order = get_order_local(dishes->order_local_id)) {
      // Of the decided lines, those still "new" in the order are collected. With A and B decided
      // and A already fired, B alone is sent, so the kitchen gets no dish twice.
      json::Value unsent = json::Value::array();
      for (const std::string& id : dishes->line_ids)
        for (const auto& line : order->lines)
          if (line.line_id == id && line.status == "new") unsent.push(id);
      if (!unsent.as_array().empty()) return fire_and_answer(order->local_id, unsent);
    }
  }
  // Has to follow the step above: a request that is already decided could be refused here before
  // its unsent lines had reached the kitchen.
  if (auto problem = qr::decision_problem(row, "approve", now, window)) return error::fail(error::conflict(*problem));
  const qr::ApprovedLines lines = TRY(qr::approved_lines(record, input.lines, settings.max_qty));
  // A dish never reaches the kitchen without a choice the till itself asks
  // for when staff add it.
  const qr::RequiredChoices required = TRY(db([&](Connection& conn) -> RestResult<qr::RequiredChoices> {
    // Both kinds of record are read in one database step; the check itself runs outside it.
    return qr::required_choices(TRY(store::masters(conn, "item_modifier")), TRY(store::masters(conn, "modifier_group")));
  }));
  TRY(qr::check_choices(lines, required));
  if (!record.table) return error::fail(RestError(ErrorCode::Validation, "This QR order has no table"));
  // No decision can be queued on a name that is no local id: refused before
  // an order is made for it, which would otherwise stay unfired at the table.
  if (!pos_core::app::validate_id(record.name, "local id") || pos_core::white_space::trim(record.name) != record.name)
    return error::fail(RestError(ErrorCode::Validation, "Invalid local id"));

  // Collected before the two branches part, because the decision and the fire need the same ids
  // whether the order is new or already open. Nothing has been written up to this point, so the
  // refusals above leave no order behind.
  json::Value line_ids = json::Value::array();
  for (const auto& [no, line] : lines) line_ids.push(line.find("line_id")->as_string());

  std::string order_id;
  const bool targeted = input.target_order && !pos_core::white_space::trim(*input.target_order).empty();
  if (!targeted) {
    order_id = "qr-" + record.name;
    // An earlier approval may have stored the order and stopped before its decision. It is then
    // not created a second time, and the code goes on to the decision.
    const bool exists = TRY(db([&](Connection& conn) -> RestResult<bool> {
      return TRY(store::load_order(conn, order_id)).has_value();
    }));
    if (!exists) {
      json::Value payload = json::Value::object();
      payload.push_member("local_id", order_id);
      payload.push_member("source", "qr");
      payload.push_member("order_type", "dine_in");
      payload.push_member("table", *record.table);
      // A new order has at least one cover: a missing value, 0 or a negative number becomes 1,
      // while 4 stays 4.
      payload.push_member("covers", input.covers && *input.covers > 1 ? *input.covers : std::int64_t{1});
      payload.push_member("qr_request", record.name);
      json::Value items = json::Value::array();
      for (const auto& [no, line] : lines) items.push(line);
      payload.push_member("items", std::move(items));
      // Empty guest details are left out, so the order does not carry a blank name or phone
      // number.
      if (record.guest_name && !record.guest_name->empty()) payload.push_member("customer_name", *record.guest_name);
      if (record.guest_phone && !record.guest_phone->empty())
        payload.push_member("customer_phone", *record.guest_phone);
      // The same pricing call qr_quote_here makes; it has to come before the event, which stores
      // the lines as priced.
      auto priced = TRY(price_new_lines("create", std::move(payload)));
      TRY(order_event(by, "create", std::move(priced)));
    }
  } else {
    order_id = *input.target_order;
    auto target = TRY(db([&](Connection& conn) { return store::load_order(conn, order_id); }));
    if (!target) return error::fail(RestError(ErrorCode::NotFound, "Order " + order_id + " not found"));
    const auto& state = target->state;
    const bool open = engine::is_unsettled_status(state.status);
    // The chosen order must be unsettled and stand at the request's own table. An order without a
    // table never matches, so dishes cannot land on another table's bill.
    if (!state.table || *state.table != *record.table || !open)
      return error::fail(RestError(ErrorCode::Validation,
                                   "Choose an open order of table " + record.table_label.value_or(*record.table)));
    json::Value ops = json::Value::array();
    for (const auto& [no, line] : lines) {
      // Lines the order already holds are left out, so a repeated approval adds just what is
      // missing: of three lines with one present, two "add" operations are sent.
      if (state.line(line.find("line_id")->as_string())) continue;
      json::Value op = json::Value::object();
      op.push_member("op", "add");
      op.push_member("line", line);
      ops.push(std::move(op));
    }
    // With nothing left to add, no update event is written and the approval goes straight to its
    // decision.
    if (!ops.as_array().empty()) {
      json::Value payload = json::Value::object();
      payload.push_member("local_id", order_id);
      payload.push_member("ops", std::move(ops));
      auto priced = TRY(price_new_lines("update", std::move(payload)));
      TRY(order_event(by, "update", std::move(priced)));
    }
  }

  // Taken from the `now` read at the start, so the expiry check, the payload and the decision all
  // speak of the same moment.
  const std::string at = pos_core::clock::iso(now);
  // The payload and the QrDecision below hold the same facts in two forms, and queue_decision gets
  // both. Whoever changes the user, time, order or line ids in one must change the other too.
  json::Value payload = json::Value::object();
  payload.push_member("local_id", record.name);
  payload.push_member("decided_by", user_or_null(by));
  payload.push_member("decided_at", at);
  payload.push_member("order_local_id", order_id);
  payload.push_member("line_ids", line_ids);
  json::Value decided_lines = json::Value::array();
  for (const auto& [no, line] : lines) {
    json::Value l = json::Value::object();
    l.push_member("line_no", no);
    l.push_member("line_id", *line.find("line_id"));
    l.push_member("qty", *line.find("qty"));
    decided_lines.push(std::move(l));
  }
  payload.push_member("lines", std::move(decided_lines));
  qr::QrDecision decision{"approved", by, at, order_id, {}, std::nullopt};
  for (const auto& id : line_ids.as_array()) decision.line_ids.push_back(id.as_string());
  // Queued after the order is stored, so a failure before this point leaves the request undecided
  // and open to another attempt. Queued before the fire, so that after a stop in between the next
  // approval finds the decision and sends the unsent lines.
  TRY(enqueue([&](pos_core::app::EventTx& tx) -> RestResult<bool> {
    TRY(qr::queue_decision(tx, record, "approve", payload, decision, now));
    return true;
  }));
  // Told before firing, because the request has changed whether or not the kitchen can be reached.
  tell_qr_changed(*this);
  return fire_and_answer(order_id, line_ids);
}

// ---- rejection and completion -----------------------------------------------------

RestResult<qr::QrRequestView> Restaurant::qr_done(std::string_view request) const {
  auto user = TRY(actor());
  if (role() == TillRole::Terminal) {
    json::Value args = json::Value::object();
    args.push_member("request", std::string(request));
    args.push_member("user", user_or_null(user));
    return relayed_view(hub_->call("qr_done", args));
  }
  return qr_decide_here(request, "done", std::move(user), std::nullopt);
}

RestResult<qr::QrRequestView> Restaurant::qr_reject(std::string_view request, std::string_view reason) const {
  auto user = TRY(actor());
  // Normalised before the role is looked at, so a terminal refuses an unacceptable reason without
  // calling the hub. The hub passes the text through qr::reason once more in hub_qr.
  std::string normal = TRY(qr::reason(reason));
  if (role() == TillRole::Terminal) {
    json::Value args = json::Value::object();
    args.push_member("request", std::string(request));
    args.push_member("reason", normal);
    args.push_member("user", user_or_null(user));
    return relayed_view(hub_->call("qr_reject", args));
  }
  return qr_decide_here(request, "reject", std::move(user), std::move(normal));
}

// Rejects or completes a request; no order is touched. The callers pass "reject" or "done" as
// `op`, and anything but "reject" would be recorded as "done", so a new operation needs its own
// case here.
RestResult<qr::QrRequestView> Restaurant::qr_decide_here(std::string_view request, std::string_view op,
                                                         std::optional<std::string> by,
                                                         std::optional<std::string> reason) const {
  // The same lock as in qr_approve_here, so a rejection cannot slip in between the checks of an
  // approval and its decision.
  std::lock_guard lock(qr_.lock);
  const qr::QrSettings settings = TRY(qr_enabled());
  const auto now = clock().now();
  const qr::QrRow row = TRY(qr_row(request));
  if (auto problem = qr::decision_problem(row, op, now, qr::expiry_window(settings.expire_minutes)))
    return error::fail(error::conflict(*problem));
  const bool reject = op == "reject";
  const std::string at = pos_core::clock::iso(now);
  // The operation and the recorded status differ in wording: "reject" is queued while the decision
  // says "rejected"; for "done" they are the same. Order id and line ids stay empty, and a reason
  // is kept for a rejection alone.
  qr::QrDecision decision{reject ? "rejected" : "done", by, at, std::nullopt, {}, reject ? reason : std::optional<std::string>{}};
  json::Value payload = json::Value::object();
  payload.push_member("local_id", row.record.name);
  payload.push_member("decided_by", user_or_null(by));
  payload.push_member("decided_at", at);
  if (reject && reason) payload.push_member("reason", *reason);
  TRY(enqueue([&](pos_core::app::EventTx& tx) -> RestResult<bool> {
    TRY(qr::queue_decision(tx, row.record, op, payload, decision, now));
    return true;
  }));
  tell_qr_changed(*this);
  // Read again after the write, so the caller gets the request with its new state.
  return qr_view(request);
}

// ---- the outlet hub's QR methods --------------------------------------------------

RestResult<json::Value> Restaurant::hub_qr(std::string_view method, const json::Value& params) const {
  // The two reading methods are answered first and need no user; the lookup further down is for
  // the methods that decide.
  if (method == "qr_list") {
    auto list = TRY(qr_list_here());
    json::Value out = json::Value::array();
    for (const auto& v : list) out.push(qr::to_json(v));
    return out;
  }
  if (method == "qr_quote") {
    const json::Value* in = params.is_object() ? params.find("input") : nullptr;
    auto input = qr::read_approve_input(in ? *in : json::Value());
    if (!input) return error::fail(RestError(ErrorCode::Validation, "bad approval: " + input.error()));
    return json::to_value(TRY(qr_quote_here(*input)));
  }
  // Other names are turned away here, which lets the code below treat whatever is neither
  // "qr_approve" nor "qr_reject" as "qr_done".
  if (method != "qr_done" && method != "qr_reject" && method != "qr_approve")
    return error::fail(RestError(ErrorCode::NotFound, "Unknown command " + std::string(method)));
  // A given name must belong to a cashier known here, else the call ends with Permission. A
  // missing, blank or non-text member leaves the user empty, and the decision then carries a null
  // "decided_by".
  std::optional<std::string> user;
  if (const json::Value* u = params.is_object() ? params.find("user") : nullptr; u && u->is_string()) {
    const std::string name(pos_core::white_space::trim(u->as_string()));
    if (!name.empty()) {
      auto cashier = TRY(db([&](Connection& conn) { return pos_core::repo::cashier::get(conn, name); }));
      if (!cashier) return error::fail(RestError(ErrorCode::Permission, "Not a staff member of this outlet"));
      user = name;
    }
  }
  // Gives null for a missing member and for one that is not text. The pointer refers into `params`
  // and must not outlive it.
  auto text_member = [&](std::string_view key) -> const std::string* {
    const json::Value* v = params.is_object() ? params.find(key) : nullptr;
    return v ? v->if_string() : nullptr;
  };
  if (method == "qr_approve") {
    const json::Value* in = params.is_object() ? params.find("input") : nullptr;
    auto input = qr::read_approve_input(in ? *in : json::Value());
    if (!input) return error::fail(RestError(ErrorCode::Validation, "bad approval: " + input.error()));
    // Calls the variant that takes the user as an argument: qr_approve would ask for the hub's own
    // actor and not the person at the terminal.
    auto result = TRY(qr_approve_here(*input, std::move(user)));
    return json::to_value(result);
  }
  std::optional<std::string> reason;
  if (method == "qr_reject") {
    const std::string* r = text_member("reason");
    // A missing reason is passed on as empty text, so qr::reason decides about it just as it does
    // for one typed on the hub.
    reason = TRY(qr::reason(r ? *r : std::string()));
  }
  const std::string* request = text_member("request");
  if (!request) return error::fail(RestError(ErrorCode::Validation, "request is required"));
  auto v = TRY(qr_decide_here(*request, method == "qr_reject" ? "reject" : "done", std::move(user), std::move(reason)));
  return qr::to_json(v);
}

// ---- the guest-QR feed ------------------------------------------------------------

void Restaurant::set_qr_feed(std::shared_ptr<const QrFeed> feed) const {
  // feed_mu guards the feed and its cursor. A pass already running keeps the feed it took; the new
  // one serves from the next pass on, and the cursor is not reset.
  std::lock_guard lock(qr_.feed_mu);
  qr_.feed = std::move(feed);
}

// One pass: check whether this till should ask, fetch, store, then move the cursor. Having nothing
// to do counts as success, so the loop slows down for real failures alone. On an error the cursor
// stays where it was, and the next pass asks from the same point.
RestResult<void> Restaurant::qr_feed_once() const {
  auto settings = TRY(qr_settings());
  if (!settings || !settings->enabled) return {};
  if (!settings->watch_key || settings->watch_key->empty()) return {};
  const std::string method = settings->feed_method.value_or(std::string(qr::kDefaultFeedMethod));
  // A prefix test: a configured method outside the prefix is not called, and the pass ends as if
  // there were nothing to do.
  if (method.compare(0, qr::kFeedMethodPrefix.size(), qr::kFeedMethodPrefix) != 0) return {};
  auto device = TRY(db([](Connection& conn) { return pos_core::repo::device::load(conn); }));
  if (!device || !registered(*device) || device->role == TillRole::Terminal) return {};

  std::shared_ptr<const QrFeed> feed;
  std::optional<std::int64_t> cursor;
  {
    // Feed and cursor are copied under the lock and used after it is released, so set_qr_feed need
    // not wait for the network. The shared pointer keeps the feed alive if it is replaced
    // meanwhile.
    std::lock_guard lock(qr_.feed_mu);
    if (!qr_.feed) qr_.feed = std::make_shared<HttpQrFeed>();
    feed = qr_.feed;
    cursor = qr_.version;
  }
  auto set_cursor = [this](std::optional<std::int64_t> v) {
    std::lock_guard lock(qr_.feed_mu);
    qr_.version = v;
  };
  const json::Value answer = TRY(feed->fetch(*device->server_url, method, *settings->watch_key, cursor));
  if (!answer.is_object()) {
    // Without a usable answer the cursor is dropped, and the next request goes out without "v".
    set_cursor(std::nullopt);
    return {};
  }
  // Only an explicit false counts as a refusal; a missing or non-boolean "ok" passes. The return
  // comes before any set_cursor, so the cursor is kept.
  if (const json::Value* ok = answer.find("ok"); ok && ok->is_bool() && !ok->as_bool()) {
    const json::Value* e = answer.find("error");
    return error::fail(RestError(ErrorCode::Server, "QR feed: " + (e && e->is_string() ? e->as_string() : "refused")));
  }
  std::optional<std::int64_t> next;
  // A number may arrive as either integer kind. Text, a fraction or a value above the int64
  // maximum leaves `next` empty, and the following request then carries no "v".
  if (const json::Value* v = answer.find("v")) {
    if (v->kind() == json::Kind::I64) next = v->as_i64();
    if (v->kind() == json::Kind::U64 && v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      next = static_cast<std::int64_t>(v->as_u64());
  }
  const json::Value* requests = answer.find("requests");
  if (!requests || !requests->is_array()) {
    set_cursor(next);
    return {};
  }
  const auto now = clock().now();
  const bool changed = TRY(db([&](Connection& conn) -> RestResult<bool> {
    // The whole answer is stored in one transaction. An element that fails ends the step before
    // the commit and before the cursor moves, so the same requests are asked for again.
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    bool any = false;
    // The upsert must stay on the left of the "or": with `any` first, the elements after the first
    // changed one would be skipped.
    for (const json::Value& element : requests->as_array()) any = TRY(qr::upsert(conn, element, now)) || any;
    TRY(tx.commit());
    return any;
  }));
  // Follows the commit on purpose of order: were the cursor moved from 11 to 12 before a write
  // that then failed, the next pass would ask from 12 and miss what was not stored.
  set_cursor(next);
  // An answer that changed no row tells nobody, so a quiet feed causes no refreshes on the
  // interface or the paired devices.
  if (changed) tell_qr_changed(*this);
  return {};
}

void Restaurant::run_qr_feed_loop(std::stop_token stop, const QrSleep& sleep) const {
  // Returns false when the loop has to end. A given `sleep` replaces the real wait and must keep
  // to the same meaning.
  auto wait = [&](std::chrono::seconds s) {
    if (sleep) return sleep(s, stop);
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // The predicate is never true, so a spurious wake-up does not shorten the wait; it ends when
    // the time is up or a stop is requested.
    cv.wait_for(lock, stop, s, [] { return false; });
    return !stop.stop_requested();
  };
  std::uint32_t failures = 0;
  while (!stop.stop_requested()) {
    auto settings = qr_settings();
    // Settings that cannot be read, are absent or are switched off, and the terminal role, all
    // lead to the idle wait and another look. Switching the feature on therefore needs no restart.
    if (!settings || !*settings || !(*settings)->enabled || role() == TillRole::Terminal) {
      if (!wait(qr::kIdleWait)) return;
      continue;
    }
    auto pass = qr_feed_once();
    if (!pass) {
      // The count stops at its maximum, because wrapping round to 0 would look like a success to
      // feed_wait.
      if (failures < std::numeric_limits<std::uint32_t>::max()) ++failures;
      kQrLog.debug("QR feed: " + site_names().hide(pass.error().message));
    } else {
      failures = 0;
    }
    // The wait depends on the configured interval and on the failures in a row; one good pass sets
    // the count back to 0.
    if (!wait(qr::feed_wait((*settings)->poll_seconds, failures))) return;
  }
}

void Restaurant::publish_qr() const {
  // The event carries an empty object and no rows, so a device that hears it has to ask for the
  // list. A failed publish is logged and goes no further: the change is already stored and must
  // not be reported as failed.
  auto published = hub_->publish("qr://changed", {"*"}, json::Value::object());
  if (!published) kQrLog.debug("could not publish QR changes: " + published.error().message);
}

}  // namespace restaurant_core::service
