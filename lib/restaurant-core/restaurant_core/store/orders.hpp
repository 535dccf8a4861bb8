// The order store: one row per order in `rest_order`.
//
// A row holds the order's whole engine state as compact JSON
// (`state_json`, engine/model.hpp), its status and table copied out for
// queries, and its sync bookkeeping (`sync_state`, "local" until an event of
// the order is queued; `sync_error`; `erp_name`; `server_modified`). Rows
// are never deleted here.
//
// - `save_order` inserts the row of the state's local id or replaces its
//   status, table, state, `modified` and `updated_at` (both the save's time
//   as clock::iso text); the sync columns are never touched. It gives the
//   state text it wrote.
// - `load_order` reads one row (none when there is no such id); `to_row` is
//   the one conversion from column values to an OrderRow. With a cache the
//   state kept there is taken instead of parsing the text when the stored
//   text is the one it was kept with (order_cache.hpp): handed over for a
//   change (`CacheUse::Take`), copied for a reader (`CacheUse::Copy`).
// - `list_orders` gives every live order and, with `since`, every other
//   order saved at or after it, by local id; one unreadable row fails the
//   whole list. `list_versions` names the same orders with their versions
//   (`rest_order_version`: raised by every write of the row, never back to
//   one seen before) without reading their states; `order_versions` gives
//   the versions of the orders asked for that exist, in the order asked.
//   Both lists find their orders through the indexes of the status and of
//   the saved time, never a walk of every order kept (`list_orders_sql`
//   and `list_versions_sql` are their statements, for their query plans).
// - `OrderHead` is the few fields of an order that reports show, read from the
//   stored state with one JSON parse (`order_head_fields`, an SQL expression
//   over a state column, answers them as one JSON array; `order_head` reads
//   that array) instead of building the whole order and its lines;
//   `load_order_head` reads it of one stored order (none when no order is
//   stored under the id).
// - `set_order_sync` records an order's sync state and error (none clears
//   it) and its server name (none keeps the stored one); no row, no change.
// - `table_orders` lists the other live orders ("draft", "open", "billed",
//   "paid") at a table with their covers (1 when none) and table letter
//   (present only when above 0), by opening time and then id;
//   `table_busy` gives the smallest id of one of them.
//
// Free functions over the caller's connection or open transaction; none
// begins or ends a transaction, so writes commit or roll back with the
// caller's. Failures: Internal "database error: " + SQLite's text, or
// "serialization error: " + the state reader's text. One thread at a time,
// like the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/engine/order_env.hpp"
#include "restaurant_core/engine/statuses.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/store/order_cache.hpp"

namespace restaurant_core::store {

// The live statuses (engine/statuses.hpp), as the stores name them.
using engine::is_live_status;
using engine::kLiveStatuses;
// The columns an OrderRow is read from, in its order.
inline constexpr std::string_view kOrderColumns = "state_json, sync_state, sync_error, erp_name, modified";

struct OrderRow {
  engine::model::OrderState state;
  std::string sync_state;
  std::optional<std::string> sync_error;
  std::optional<std::string> erp_name;
  std::string modified;
  bool operator==(const OrderRow&) const = default;
};

RestResult<OrderRow> to_row(std::string_view state_json, std::string sync_state, std::optional<std::string> sync_error,
                            std::optional<std::string> erp_name, std::string modified);

RestResult<std::string> save_order(pos_core::db::Connection& conn, const engine::model::OrderState& state,
                                   pos_core::clock::Instant now);
enum class CacheUse { Take, Copy };
RestResult<std::optional<OrderRow>> load_order(pos_core::db::Connection& conn, std::string_view local_id,
                                               OrderCache* cache = nullptr, CacheUse use = CacheUse::Take);

struct OrderHead {
  std::string local_id;
  std::string source;
  std::string order_type;
  std::optional<std::string> order_number;
  std::optional<std::string> table;
  std::optional<std::string> table_order_label;
  std::optional<std::string> source_platform;
};

std::string order_head_fields(std::string_view state_column);
RestResult<OrderHead> order_head(std::string local_id, std::string_view fields);
RestResult<std::optional<OrderHead>> load_order_head(pos_core::db::Connection& conn, std::string_view local_id);

RestResult<std::vector<OrderRow>> list_orders(pos_core::db::Connection& conn, std::optional<std::string_view> since);

const std::string& list_orders_sql(bool with_since);
const std::string& list_versions_sql(bool with_since);

struct OrderVersion {
  std::string local_id;
  std::int64_t version = 0;
  bool operator==(const OrderVersion&) const = default;
};
RestResult<std::vector<OrderVersion>> list_versions(pos_core::db::Connection& conn,
                                                    std::optional<std::string_view> since);
RestResult<std::vector<OrderVersion>> order_versions(pos_core::db::Connection& conn,
                                                     const std::vector<std::string>& local_ids);
RestResult<void> set_order_sync(pos_core::db::Connection& conn, std::string_view local_id, std::string_view sync_state,
                                std::optional<std::string_view> sync_error, std::optional<std::string_view> erp_name,
                                pos_core::clock::Instant now);

RestResult<std::vector<engine::TableOrder>> table_orders(pos_core::db::Connection& conn, std::string_view table,
                                                         std::string_view own_id);
RestResult<std::optional<std::string>> table_busy(pos_core::db::Connection& conn, std::string_view table,
                                                  std::string_view own_id);

}  // namespace restaurant_core::store
