// The outlet hub's relay log (`hub_relay_log`): what the paired tills pull
// from the hub instead of the server. One entry per (entity, name), its
// record or its removal, under a sequence number shared by every entity and
// never given out twice (AUTOINCREMENT, also after a clear), so a till whose
// cursor is behind never misses a change nor gets an older copy after a
// newer one.
//
// - `relay_put(conn, entity, name, record, now)`: the entry of (entity,
//   name) deleted, then inserted at the end of the log: the record as
//   compact JSON with tombstone 0, or without one NULL with tombstone 1.
// - `relay_after(conn, entity, after, limit)`: the entries above `after`
//   in sequence order, at most `limit`.
// - `relay_clear(conn)` (hub_registry.hpp): every entry deleted.
// - `relay_page(conn, entity, page, key, now)`, after the hub applied a
//   pulled page: "stock" re-emits the stock and batches of the page's items
//   from the hub's own tables ("invalid stock record: ..."), "batch" their
//   batches ("invalid batch record: ..."); any other entity logs each
//   object record under "item_code" ("item") or "name" (a trimmed non-blank
//   text, or a number's digits; anything else skips the record), a
//   "cashier" record through `relayed_cashier`. Every entity then logs the
//   page's tombstones (trimmed, non-blank) as removals.
// - `reemit_stock(conn, item_codes, now)`: each item's `stock_snapshot`
//   rows logged as "stock" with "actual_qty" the stored figure less the
//   outlet's unsynced sales of that warehouse (plain decimal text), a
//   disabled row as a removal; then `reemit_batches`.
// - `reemit_batches(conn, item_codes, now)`: each item's batches logged as
//   "batch" with "qty" less the unsynced sales of the cached profile's
//   warehouse; disabled batches keep "disabled" set.
// An unreadable stored figure counts as 0.
//
// Free functions over the caller's connection inside its transaction;
// database failures are Internal "database error: ".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/base/pin.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/wire/pull.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/hub_registry.hpp"

namespace pos_core::repo::branch {

struct RelayEntry {
  std::int64_t seq = 0;
  std::string name;
  std::optional<std::string> record_json;
  bool tombstone = false;
  bool operator==(const RelayEntry&) const = default;
};

Result<void> relay_put(db::Connection& conn, std::string_view entity, std::string_view name,
                       const std::optional<json::Value>& record, clock::Instant now);
Result<std::vector<RelayEntry>> relay_after(db::Connection& conn, std::string_view entity, std::int64_t after,
                                            std::int64_t limit);
Result<void> relay_page(db::Connection& conn, std::string_view entity, const erp::wire::PullPage& page,
                        const std::optional<staff::pin::PinKey>& key, clock::Instant now);
Result<void> reemit_stock(db::Connection& conn, const std::vector<std::string>& item_codes, clock::Instant now);
Result<void> reemit_batches(db::Connection& conn, const std::vector<std::string>& item_codes, clock::Instant now);

}  // namespace pos_core::repo::branch
