// The payloads of outlet edit events, built from what the editor sent.
//
// - `table_payload(conn, ctx, edit, manager, at)`: a new table (no "name")
//   draws "T-<device code>-<n>"; a changed one must be stored ("Table <name>
//   not found") and have an id the till may change ("Table <name> cannot be
//   changed from the till; change it in ERPNext"); the floor must be stored
//   ("Floor <f> is not a floor of this outlet"), the section on that floor
//   ("Section <s> is not on floor <f>"); no other table may share the label
//   (ASCII case ignored: "Another table of this outlet is called <l>") or
//   the number ("Another table of this outlet has number <n>"). The payload
//   has its keys in byte order: active (the edit's, else the stored
//   table's, else 1), approved_by, at, floor, local_id, seats, section,
//   table_label, table_number.
// - `channel_prices(conn, code, prices)`: the rate texts the item will sell
//   at after the edit: the order types' rates, then per provider its rate
//   in the edit, else (when the edit does not name it) its current undated
//   rate.
// - `sizes_payload(sizes, prices, rates, precision)`: the "sizes" member:
//   checked by the size rules, and no size may take the cheapest channel
//   below 0 ("negative_channel_price"; an unreadable rate is "bad_price");
//   entries {"name", "name_ar", "price" at the precision, "is_default"}.
//
// Failures are Validation (NotFound for a missing table) or the stores'
// errors. Free functions over the caller's transaction; one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/pricing/sizes.hpp"

namespace restaurant_core::outlet_edit {

RestResult<pos_core::json::Value> table_payload(pos_core::db::Connection& conn, const env::Ctx& ctx,
                                                const pos_core::json::Value& edit, std::string_view manager,
                                                std::string_view at);
RestResult<std::vector<std::string>> channel_prices(pos_core::db::Connection& conn, std::string_view item_code,
                                                    const pos_core::json::Value& prices);
RestResult<pos_core::json::Value> sizes_payload(const std::vector<sizes::SizeInput>& sizes,
                                                const pos_core::json::Value& prices,
                                                const std::vector<std::string>& rates, std::uint32_t precision);

}  // namespace restaurant_core::outlet_edit
