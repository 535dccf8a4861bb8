/*
 * Moves orders between engine states and rest_order rows. A save serialises the whole state and
 * writes it beside copies of its status and table, which later queries filter on instead of
 * opening the JSON. Single loads and lists end in an OrderRow, parsed by to_row unless the cache
 * supplies the state, while heads and versions are read without building a state. A failed
 * statement or parse ends the call, so a list comes back whole or not at all.
 */
#include "restaurant_core/store/orders.hpp"

#include "pos_core/json/value.hpp"

namespace restaurant_core::store {

using pos_core::db::Connection;
namespace model = engine::model;

RestResult<OrderRow> to_row(std::string_view state_json, std::string sync_state, std::optional<std::string> sync_error,
                            std::optional<std::string> erp_name, std::string modified) {
  auto state = model::read_state(state_json);
  if (!state) return error::fail(error::serialization(state.error()));
  return OrderRow{std::move(*state), std::move(sync_state), std::move(sync_error), std::move(erp_name),
                  std::move(modified)};
}

// Tries the narrow UPDATE first and falls back to the upsert when it matched no row. The table is
// compared with IS, not =, so an order without a table still matches its null column. For a stored
// open order at T1, new covers take the first statement; a move to T2 matches nothing there and
// takes the second. The returned text is exactly what was stored, as OrderCache::put needs it.
RestResult<std::string> save_order(Connection& conn, const model::OrderState& state, pos_core::clock::Instant now) {
  std::string at = pos_core::clock::iso(now);
  std::string text = model::to_text(state);
  // A change that keeps the order's status and table leaves those columns
  // alone, so their indexes are not written again; any other save (a new
  // order, a new status or table) writes the whole row.
  const std::int64_t kept = TRY(conn.execute(
      "UPDATE rest_order SET state_json = ?4, modified = ?5, updated_at = ?5 "
      "WHERE local_id = ?1 AND status = ?2 AND table_name IS ?3",
      state.local_id, state.status, state.table, text, at));
  if (kept > 0) return text;
  TRY(conn.execute(
      "INSERT INTO rest_order (local_id, status, table_name, state_json, modified, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5) "
      "ON CONFLICT (local_id) DO UPDATE SET status = excluded.status, table_name = excluded.table_name, "
      "state_json = excluded.state_json, modified = excluded.modified, updated_at = excluded.updated_at",
      state.local_id, state.status, state.table, text, at));
  return text;
}

// Reads the row before asking the cache, since the stored text decides whether a kept state may be
// used. After a hit with Take the entry is gone, so a caller that gives up its change leaves the
// next load to parse. The sync columns come from the row even on a hit, because they can change
// while the state text stays the same.
RestResult<std::optional<OrderRow>> load_order(Connection& conn, std::string_view local_id, OrderCache* cache,
                                               CacheUse use) {
  static const std::string sql = "SELECT " + std::string(kOrderColumns) + " FROM rest_order WHERE local_id = ?1";
  auto st = TRY(conn.prepare(sql));
  TRY(st.bind(1, local_id));
  if (!TRY(st.step())) return std::optional<OrderRow>{};
  std::string text = st.text(0);
  if (cache) {
    if (auto kept = use == CacheUse::Take ? cache->take(local_id, text) : cache->copy(local_id, text))
      return std::optional<OrderRow>(OrderRow{std::move(*kept), st.text(1), st.opt_text(2), st.opt_text(3), st.text(4)});
  }
  return std::optional<OrderRow>(TRY(to_row(text, st.text(1), st.opt_text(2), st.opt_text(3), st.text(4))));
}

// With several paths json_extract answers one JSON array, with null for a path not found, so there
// are six places whatever the state lacks. order_head reads them by position: the paths here and
// the indexes there must change together.
std::string order_head_fields(std::string_view state_column) {
  const std::string c(state_column);
  return "json_extract(" + c +
         ", '$.source', '$.order_type', '$.order_number', '$.table', '$.table_order_label', '$.source_platform')";
}

RestResult<OrderHead> order_head(std::string local_id, std::string_view fields) {
  auto parsed = pos_core::json::parse(fields);
  if (!parsed || !parsed->is_array() || parsed->as_array().size() != 6)
    return std::unexpected(error::serialization("order " + local_id + ": unreadable stored state"));
  const auto& a = parsed->as_array();
  // A null or a value that is not a string reads as none; source and order_type then become empty
  // text, the other four stay absent.
  auto text = [&](std::size_t i) {
    return a[i].is_string() ? std::optional<std::string>(a[i].as_string()) : std::nullopt;
  };
  return OrderHead{std::move(local_id), text(0).value_or(""), text(1).value_or(""), text(2), text(3), text(4),
                   text(5)};
}

RestResult<std::optional<OrderHead>> load_order_head(pos_core::db::Connection& conn, std::string_view local_id) {
  static const std::string sql = "SELECT " + order_head_fields("state_json") + " FROM rest_order WHERE local_id = ?1";
  auto fields = TRY(conn.query_text(sql, local_id));
  if (!fields) return std::optional<OrderHead>{};
  return std::optional<OrderHead>(TRY(order_head(std::string(local_id), *fields)));
}

const std::string& list_orders_sql(bool with_since) {
  // The live orders through the status index and the recent ones through
  // the index of their saved time: a plain OR of the two would walk every
  // order ever kept, reading each one's state to reach its time.
  static const std::string live = "SELECT " + std::string(kOrderColumns) +
                                  " FROM rest_order INDEXED BY rest_order_status WHERE status IN (" +
                                  std::string(kLiveStatuses) + ") ORDER BY local_id";
  // UNION drops duplicate rowids, so a live order that was also saved since comes out once.
  // INDEXED BY makes the prepare fail when the index cannot be used, rather than fall back to a
  // scan.
  static const std::string since = "SELECT " + std::string(kOrderColumns) +
                                   " FROM rest_order WHERE rowid IN (SELECT rowid FROM rest_order INDEXED BY "
                                   "rest_order_status WHERE status IN (" + std::string(kLiveStatuses) +
                                   ") UNION SELECT rowid FROM rest_order INDEXED BY rest_order_modified "
                                   "WHERE modified >= ?1) ORDER BY local_id";
  return with_since ? since : live;
}

const std::string& list_versions_sql(bool with_since) {
  // Left unsorted because it is also the first half of the UNION below, where SQLite takes an
  // ORDER BY only after the last SELECT. The inner join leaves out an order without a version row.
  static const std::string live = "SELECT o.local_id, v.version FROM rest_order o INDEXED BY rest_order_status "
                                  "JOIN rest_order_version v ON v.local_id = o.local_id WHERE o.status IN (" +
                                  std::string(kLiveStatuses) + ")";
  static const std::string since =
      "SELECT local_id, version FROM (" + live +
      " UNION SELECT o.local_id, v.version FROM rest_order o INDEXED BY rest_order_modified "
      "JOIN rest_order_version v ON v.local_id = o.local_id WHERE o.modified >= ?1) ORDER BY local_id";
  static const std::string live_sorted = live + " ORDER BY o.local_id";
  return with_since ? since : live_sorted;
}

RestResult<std::vector<OrderRow>> list_orders(Connection& conn, std::optional<std::string_view> since) {
  auto st = TRY(conn.prepare(list_orders_sql(since.has_value())));
  if (since) TRY(st.bind(1, *since));
  struct Columns {
    std::string state, sync_state;
    std::optional<std::string> sync_error, erp_name;
    std::string modified;
  };
  // The statement runs to its end before the first state is parsed, so the JSON work does not hold
  // the cursor open.
  std::vector<Columns> rows;
  while (TRY(st.step())) rows.push_back({st.text(0), st.text(1), st.opt_text(2), st.opt_text(3), st.text(4)});
  std::vector<OrderRow> out;
  out.reserve(rows.size());
  for (auto& r : rows)
    out.push_back(TRY(to_row(r.state, std::move(r.sync_state), std::move(r.sync_error), std::move(r.erp_name),
                             std::move(r.modified))));
  return out;
}

RestResult<std::vector<OrderVersion>> list_versions(Connection& conn, std::optional<std::string_view> since) {
  auto st = TRY(conn.prepare(list_versions_sql(since.has_value())));
  if (since) TRY(st.bind(1, *since));
  std::vector<OrderVersion> out;
  while (TRY(st.step())) out.push_back({st.text(0), st.int64(1)});
  return out;
}

// The result can be shorter than local_ids, so match it by local_id and not by position; an id
// given twice is answered twice.
RestResult<std::vector<OrderVersion>> order_versions(Connection& conn, const std::vector<std::string>& local_ids) {
  static const std::string sql = "SELECT v.version FROM rest_order o JOIN rest_order_version v "
                                 "ON v.local_id = o.local_id WHERE o.local_id = ?1";
  std::vector<OrderVersion> out;
  for (const std::string& id : local_ids) {
    auto st = TRY(conn.prepare(sql));
    TRY(st.bind(1, id));
    if (TRY(st.step())) out.push_back({id, st.int64(0)});
  }
  return out;
}

// Leaves modified alone, so a sync result does not bring an old order back into the lists asked
// for since a time. IS NOT treats null as a value, so clearing a set error counts as a change. As
// updated_at is compared too, the write is skipped only when the time is also the same.
RestResult<void> set_order_sync(Connection& conn, std::string_view local_id, std::string_view sync_state,
                                std::optional<std::string_view> sync_error, std::optional<std::string_view> erp_name,
                                pos_core::clock::Instant now) {
  // A row that already holds these values is not written again (an order
  // change saves the row and then marks it queued at the same time).
  TRY(conn.execute("UPDATE rest_order SET sync_state = ?2, sync_error = ?3, erp_name = COALESCE(?4, erp_name), "
                   "updated_at = ?5 WHERE local_id = ?1 AND (sync_state IS NOT ?2 OR sync_error IS NOT ?3 "
                   "OR (?4 IS NOT NULL AND erp_name IS NOT ?4) OR updated_at IS NOT ?5)",
                   local_id, sync_state, sync_error, erp_name, pos_core::clock::iso(now)));
  return {};
}

// Nulls sort first in SQLite, so an order without an opening time precedes the others.
RestResult<std::vector<engine::TableOrder>> table_orders(Connection& conn, std::string_view table,
                                                         std::string_view own_id) {
  static const std::string sql =
      "SELECT local_id, COALESCE(json_extract(state_json, '$.covers'), 1), json_extract(state_json, '$.table_seq') "
      "FROM rest_order WHERE table_name = ?1 AND local_id <> ?2 AND status IN (" + std::string(kLiveStatuses) +
      ") ORDER BY json_extract(state_json, '$.opened_at'), local_id";
  auto st = TRY(conn.prepare(sql));
  TRY(st.bind_all(table, own_id));
  std::vector<engine::TableOrder> out;
  while (TRY(st.step())) {
    engine::TableOrder o;
    o.local_id = st.text(0);
    o.covers = st.is_null(1) ? 1 : st.int64(1);
    if (auto seq = st.opt_int64(2); seq && *seq > 0) o.table_seq = *seq;
    out.push_back(std::move(o));
  }
  return out;
}

// Sorting before LIMIT 1 makes the answer the same however the rows are stored; own_id keeps an
// order from finding itself.
RestResult<std::optional<std::string>> table_busy(Connection& conn, std::string_view table, std::string_view own_id) {
  static const std::string sql = "SELECT local_id FROM rest_order WHERE table_name = ?1 AND local_id <> ?2 "
                                 "AND status IN (" + std::string(kLiveStatuses) + ") ORDER BY local_id LIMIT 1";
  return TRY(conn.query_text(sql, table, own_id));
}

}  // namespace restaurant_core::store
