// The kitchen ticket counter, restaurant meta and the restaurant settings.
//
// - `next_kot_seq` draws the next ticket number of a business day (1 for the
//   first of the day, each device counting its own tickets). It runs on the
//   caller's connection, so a number drawn inside a transaction that rolls
//   back is handed out again.
// - `meta` / `set_meta`: the restaurant's key-value texts (`rest_meta`); a
//   NULL value reads as none.
// - `restaurant_settings`: the cached profile's "restaurant" object; none
//   without a profile or when the section is not an object.
//
// Free functions over the caller's connection or open transaction; none
// begins or ends a transaction. Failures: Internal "database error: " + the
// database's text. One thread at a time, like the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::store {

RestResult<std::int64_t> next_kot_seq(pos_core::db::Connection& conn, std::string_view day);

RestResult<std::optional<std::string>> meta(pos_core::db::Connection& conn, std::string_view key);
RestResult<void> set_meta(pos_core::db::Connection& conn, std::string_view key, std::optional<std::string_view> value);

RestResult<std::optional<pos_core::json::Value>> restaurant_settings(pos_core::db::Connection& conn);

}  // namespace restaurant_core::store
