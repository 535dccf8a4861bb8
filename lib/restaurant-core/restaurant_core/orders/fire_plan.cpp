/*
 * Turns one fire request into the list of payloads to apply, in order. The request is validated
 * first; one that brings its own tickets is copied and completed, and otherwise the order's new
 * lines are grouped by station and become one or two payloads. Printed numbers are drawn through
 * the passed connection while tickets are built, so when a later step fails, the numbers already
 * drawn are left to the caller's transaction.
 */
#include "restaurant_core/orders/fire_plan.hpp"

#include <algorithm>

#include "pos_core/repo/device.hpp"
#include "restaurant_core/engine/validate.hpp"
#include "restaurant_core/store/meta.hpp"

namespace restaurant_core::orders {

namespace json = pos_core::json;
namespace validate = engine::validate;
using pos_core::db::Connection;

namespace {

RestResult<std::string> next_printed_no(Connection& conn, const env::Ctx& ctx) {
  std::int64_t seq = TRY(store::next_kot_seq(conn, ctx.today));
  return ctx.kot_prefix + std::to_string(seq);
}

// An absent key and a null one count alike, so a ticket sent with "local_id":null still gets an
// id.
bool missing(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return !v || v->is_null();
}

// The caller adds either "kots" or "line_ids" to this base, not both: validation refuses a fire
// that carries the two together.
json::Value fire_payload(const engine::model::OrderState& state, const json::Value& request) {
  json::Value p = json::Value::object();
  p.push_member("local_id", state.local_id);
  if (const json::Value* at = request.find("fired_at")) p.push_member("fired_at", *at);
  return p;
}

json::Value texts(const std::vector<std::string>& list) {
  json::Value a = json::Value::array();
  for (const std::string& s : list) a.push(s);
  return a;
}

}  // namespace

RestResult<std::vector<json::Value>> plan_fire(Connection& conn, const env::Ctx& ctx,
                                               const engine::model::OrderState& state, const json::Value& payload) {
  auto event = validate::validate("fire", payload);
  if (!event) return error::fail(engine::to_rest(event.error()));
  // Points into `event`, so `event` has to live as long as `data` is used.
  const auto* data = std::get_if<validate::FireData>(&*event);
  if (!data) return error::fail(RestError(ErrorCode::Internal, "not a fire event"));

  if (data->kots) {
    // Completed on a copy, since the request is const; its other members pass through unchanged.
    json::Value planned = payload;
    for (json::Value& ticket : planned.find("kots")->as_array()) {
      if (missing(ticket, "local_id")) ticket.set("local_id", pos_core::repo::device::new_uuid_v4());
      if (missing(ticket, "printed_no")) ticket.set("printed_no", TRY(next_printed_no(conn, ctx)));
    }
    return std::vector<json::Value>{std::move(planned)};
  }

  // A searched vector, not a map, keeps stations in order of first appearance. No station is a key
  // of its own: lines at Grill, none, Grill, Bar give the groups Grill (two lines), none, Bar.
  std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> groups;
  for (const auto& line : state.lines) {
    if (line.status != "new") continue;
    if (data->line_ids && std::find(data->line_ids->begin(), data->line_ids->end(), line.line_id) == data->line_ids->end())
      continue;
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == line.station; });
    if (g == groups.end()) {
      groups.emplace_back(line.station, std::vector<std::string>{});
      g = std::prev(groups.end());
    }
    g->second.push_back(line.line_id);
  }
  // Nothing new here: the event says so ("kots" empty), so a device whose
  // copy holds lines this one never saw (the outlet hub, the server) sends
  // none of them under tickets it would have to make up itself.
  if (groups.empty()) {
    json::Value p = fire_payload(state, payload);
    p.push_member("kots", json::Value::array());
    return std::vector<json::Value>{std::move(p)};
  }

  json::Value tickets = json::Value::array();
  std::vector<std::string> without_station;
  for (const auto& [station, ids] : groups) {
    // At most one group has no station, so this assignment overwrites nothing; skipping it here
    // also keeps it from using up a number.
    if (!station) {
      without_station = ids;
      continue;
    }
    json::Value t = json::Value::object();
    t.push_member("local_id", pos_core::repo::device::new_uuid_v4());
    t.push_member("line_ids", texts(ids));
    t.push_member("printed_no", TRY(next_printed_no(conn, ctx)));
    tickets.push(std::move(t));
  }
  std::vector<json::Value> out;
  if (!tickets.as_array().empty()) {
    json::Value p = fire_payload(state, payload);
    p.push_member("kots", std::move(tickets));
    out.push_back(std::move(p));
  }
  if (!without_station.empty()) {
    json::Value p = fire_payload(state, payload);
    p.push_member("line_ids", texts(without_station));
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace restaurant_core::orders
