// The bills parked on the outlet hub for every till of its branch (table
// `branch_held_bill`).
//
// `HeldRow` is one row as stored; `held_from_row` reads it from a statement
// whose columns are `kHeldColumns` in that order, and `held_decode` turns it
// into the `HeldBill` a till gets back (the cart read from "cart_json", the
// holding till's name as `till_name`): an unreadable cart is Internal "held
// bill <id> is unreadable: <reader's text>".
//
// `held_count` counts the rows; `held_label_exists` compares labels without
// regard to ASCII case; `held_get` reads one bill by id; `held_list` every
// bill, newest first (rows held within one time stamp newest row first);
// `held_insert` stores a bill (its own line count and total, not its
// `till_name`) with the device id and name of the till that held it; an id
// already held is the database's constraint failure; `held_delete` removes one by id.
//
// Free functions over the caller's connection inside its transaction; they
// begin nothing. Database failures are Internal "database error: ".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/types/cart.hpp"

namespace pos_core::repo::branch {

inline constexpr std::string_view kHeldColumns =
    "local_id, label, customer_local_id, customer_name, cart_json, line_count, total, held_at, held_by_name";

struct HeldRow {
  std::string local_id;
  std::string label;
  std::optional<std::string> customer_local_id;
  std::string customer_name;
  std::string cart_json;
  std::int64_t line_count = 0;
  std::string total;
  std::string held_at;
  std::optional<std::string> held_by_name;
};

HeldRow held_from_row(const db::Statement& st);
Result<types::HeldBill> held_decode(const HeldRow& row);

Result<std::int64_t> held_count(db::Connection& conn);
Result<bool> held_label_exists(db::Connection& conn, std::string_view label);
Result<std::optional<types::HeldBill>> held_get(db::Connection& conn, std::string_view local_id);
Result<std::vector<types::HeldBill>> held_list(db::Connection& conn);
Result<void> held_insert(db::Connection& conn, const types::HeldBill& bill, std::string_view device_id,
                         std::optional<std::string_view> till_name);
Result<void> held_delete(db::Connection& conn, std::string_view local_id);

}  // namespace pos_core::repo::branch
