// The small rules every outlet edit shares: the ids of edited records, the
// drawing of local ids, the event label and the lenient readers of an
// edit's payload.
//
// - `event_id_ok`: 1 to 64 bytes, each an ASCII letter, digit or "-": the
//   id of a record an outlet edit may change (and of its outbox document).
// - `device_code`: the device's short code when it is 1 to 16 characters of
//   [A-Za-z0-9-]; otherwise "D" + 16 hexadecimal digits of the 64-bit FNV-1a
//   of the device id, so two tills without a usable code never draw the same
//   local ids and every drawn id passes `event_id_ok`.
// - `next_id(conn, kind, code)`: kind + "-" + code + "-" + n, n being one
//   above the counter "next_<kind>_seq" of `rest_meta` (absent: 0; a text
//   that is not a whole number, or the largest one, counts as 0), stored
//   back. Drawn inside the caller's transaction, an abandoned save gives the
//   number back.
// - `label(type, payload)`: "Table <table_label> · upsert", "Service provider
//   <provider_name> · upsert", else "Item <item_name> · upsert" (texts
//   trimmed, empty when missing).
// - `int_value`: a JSON integer that fits 64 bits, true/false as 1/0, or a
//   trimmed text of digits with an optional sign; none for anything else.
// - `provider_name_of`: the key of a provider edit: its "name", else its
//   "provider_name" (trimmed), else "".
//
// Pure functions except `next_id` (the caller's connection, one thread at a
// time). Failures: Internal "database error: " + the database's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::outlet_edit {

inline constexpr std::string_view kTableType = "Tavelo Table";
inline constexpr std::string_view kItemType = "Tavelo Menu Item";
inline constexpr std::string_view kProviderType = "Tavelo Service Provider";
inline constexpr std::string_view kUpsert = "upsert";

bool event_id_ok(std::string_view text);
std::string device_code(std::string_view device_short, std::string_view device_id);
RestResult<std::string> next_id(pos_core::db::Connection& conn, std::string_view kind, std::string_view code);
std::string label(std::string_view aggregate_type, const pos_core::json::Value& payload);
std::optional<std::int64_t> int_value(const pos_core::json::Value* value);
std::string provider_name_of(const pos_core::json::Value& payload);

}  // namespace restaurant_core::outlet_edit
