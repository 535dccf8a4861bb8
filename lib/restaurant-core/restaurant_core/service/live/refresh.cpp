/*
 * Reads orders from the hub and stores them through `keep`, either by id or as a list for a scope.
 * A list refresh may end in a second read by id, for live orders here that the list did not
 * contain. Failures are logged or dropped rather than returned, so a refresh that fails leaves the
 * caller with the copies it already had.
 */
#include "restaurant_core/service/live/refresh.hpp"

#include <algorithm>

#include "pos_core/logging/log.hpp"
#include "restaurant_core/service/live/keep.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::service::live {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::live"};

json::Value id_list(const std::vector<std::string>& ids) {
  json::Value list = json::Value::array();
  for (const std::string& id : ids) list.push(id);
  return list;
}

// The hub's answer to an order read, or none (each way it fails logged).
std::optional<std::vector<record::OrderRecord>> read_answer(const RestResult<std::optional<json::Value>>& answer) {
  // A failed call is logged at debug level, while an answer that cannot be parsed is a warning.
  if (!answer) {
    kLog.debug("hub orders: " + answer.error().message);
    return std::nullopt;
  }
  // A success without a value means that the hub was not asked, so there is nothing to log.
  if (!*answer) return std::nullopt;
  auto records = record::read_orders(**answer);
  if (!records) {
    kLog.warn("hub orders unreadable: " + records.error());
    return std::nullopt;
  }
  return std::move(*records);
}

void keep_logged(const Restaurant& restaurant, const std::vector<record::OrderRecord>& records) {
  if (auto kept = keep(restaurant, records); !kept) kLog.warn("hub orders not kept: " + kept.error().message);
}

// This till's live orders (draft, open, billed, paid), by local id.
RestResult<std::vector<std::string>> live_ids(Connection& conn) {
  auto st = TRY(conn.prepare("SELECT local_id FROM rest_order WHERE status IN (" + std::string(store::kLiveStatuses) +
                             ") ORDER BY local_id"));
  std::vector<std::string> ids;
  while (TRY(st.step())) ids.push_back(st.text(0));
  return ids;
}

}  // namespace

// The returned function holds references to both arguments, so it must not outlive either of them.
HubRead reads_over(const Restaurant& restaurant, const HubCalls& calls) {
  return [&restaurant, &calls](std::string_view method, const json::Value& args) {
    return call_hub(restaurant, calls, method, args);
  };
}

std::optional<std::vector<record::OrderRecord>> hub_records(const Restaurant& restaurant, const HubCalls& calls,
                                                            const std::vector<std::string>& ids) {
  return hub_records(restaurant, reads_over(restaurant, calls), ids);
}

// No result is not the same as an empty vector: the first means no usable answer, the second that
// the hub returned no orders. An empty `ids` or an unpaired till makes no call.
std::optional<std::vector<record::OrderRecord>> hub_records(const Restaurant& restaurant, const HubRead& read,
                                                            const std::vector<std::string>& ids) {
  if (ids.empty() || !paired(restaurant)) return std::nullopt;
  json::Value args = json::Value::object();
  args.push_member("local_ids", id_list(ids));
  return read_answer(read(kGetOrders, args));
}

void refresh_from_hub(const Restaurant& restaurant, const HubCalls& calls, const std::vector<std::string>& ids) {
  if (auto records = hub_records(restaurant, calls, ids)) keep_logged(restaurant, *records);
}

void refresh_list_from_hub(const Restaurant& restaurant, const HubCalls& calls, std::string_view scope) {
  if (!paired(restaurant)) return;
  json::Value args = json::Value::object();
  args.push_member("scope", std::string(scope));
  auto records = read_answer(call_hub(restaurant, calls, kListOrders, args));
  if (!records) return;
  // Kept before the live ids are read, so an order that this answer has just closed is no longer
  // live here and is not fetched again.
  keep_logged(restaurant, *records);
  std::vector<std::string> listed;
  listed.reserve(records->size());
  for (const record::OrderRecord& rec : *records) listed.push_back(rec.local_id);
  // `binary_search` below needs sorted input, and the hub's order is not relied on.
  std::sort(listed.begin(), listed.end());
  // A database failure counts as no live orders: nothing more is read.
  auto live = restaurant.db([](Connection& conn) { return live_ids(conn); });
  if (!live) return;
  std::vector<std::string> missing;
  // If the hub lists A and C while A, B and C are live here, only B is missing. It is then read by
  // id, so that a change which took it off the list still arrives.
  for (std::string& id : *live)
    if (!std::binary_search(listed.begin(), listed.end(), id)) missing.push_back(std::move(id));
  if (!missing.empty()) refresh_from_hub(restaurant, calls, missing);
}

}  // namespace restaurant_core::service::live
