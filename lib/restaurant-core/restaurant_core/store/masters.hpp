// The restaurant's pulled master records and the core's item-group tree.
//
// `rest_master` keeps each master record (tables, kitchen stations and
// printers, delivery drivers, service providers, ...) as the server sent
// it, one compact JSON record per (entity, name) row, with its sort order
// and disabled flag copied out. `masters` lists one entity's records by
// sort order and then name; its statement stays in the connection's cache,
// since every till context load runs it. `item_masters` lists, in the same
// order, only the records whose "item_code" is the given code (an item's
// channel prices, without reading every item's).
//
// The item groups are the core's `item_group` rows; `group_chain` walks a
// group up to its root through the parent names (at most 65 names, stopping
// at a loop).
//
// Free functions over the caller's connection or open transaction; none
// begins or ends a transaction. Database failures are Internal "database
// error: " + SQLite's text, unreadable stored records "serialization error:
// " + the reader's text. One thread at a time, like the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::store {

struct ItemGroupRow {
  std::string name;
  std::optional<std::string> parent_item_group;
  std::int64_t lft = 0;
  std::int64_t rgt = 0;
  std::optional<std::string> name_ar;  // trimmed; none when blank
  bool operator==(const ItemGroupRow&) const = default;
};

// A stored JSON text as a value; Internal "serialization error: " + the
// parser's text when it does not parse.
RestResult<pos_core::json::Value> parse_stored(const std::string& text);

// The lenient integer of `member` in `record`: true 1, false 0, an integer
// that fits 64 bits, a trimmed text of [+-]digits; 0 for anything else.
std::int64_t int_of(const pos_core::json::Value& record, std::string_view member);
// The same rule for one value (nullptr: 0).
std::int64_t lenient_int(const pos_core::json::Value* value);

// Stores one record under its trimmed "name"; Internal "<entity> record
// without name" (nothing written) when it has none.
RestResult<void> upsert_master(pos_core::db::Connection& conn, std::string_view entity,
                               const pos_core::json::Value& record, pos_core::clock::Instant now);
RestResult<std::optional<pos_core::json::Value>> master(pos_core::db::Connection& conn, std::string_view entity,
                                                        std::string_view name);
RestResult<std::vector<pos_core::json::Value>> masters(pos_core::db::Connection& conn, std::string_view entity);
RestResult<std::vector<pos_core::json::Value>> item_masters(pos_core::db::Connection& conn, std::string_view entity,
                                                            std::string_view item_code);

RestResult<void> delete_master(pos_core::db::Connection& conn, std::string_view entity, std::string_view name);
// Every record of `entity`, or of every entity when none is given.
RestResult<void> clear_masters(pos_core::db::Connection& conn, std::optional<std::string_view> entity);
// Every record of the entities not named in `keep`.
RestResult<void> clear_masters_except(pos_core::db::Connection& conn, const std::vector<std::string>& keep);

// Every item group, by `lft` and then name.
RestResult<std::vector<ItemGroupRow>> item_groups(pos_core::db::Connection& conn);
// `group` and its parents upward, nearest first; empty for no group.
std::vector<std::string> group_chain(const std::vector<ItemGroupRow>& groups, std::optional<std::string_view> group);
// The outlet's root groups (texts, or objects naming "item_group" or else
// "name", that are known groups) and every group below them; none when the
// list names no known group (the outlet does not restrict item groups).
std::optional<std::set<std::string>> outlet_item_groups(const std::vector<ItemGroupRow>& groups,
                                                        const std::vector<pos_core::json::Value>& outlet_groups);

}  // namespace restaurant_core::store
