// The outlet snapshot: everything a screen needs to draw the outlet, in one
// JSON object, and the outlet version that changes whenever the data behind
// it changes.
//
// - `profile_view(ctx)`: the POS profile with its precisions (the profile's
//   own below 10, else the currency's held to 0..6), tax templates (rows of
//   the service-charge template not in the outlet's own sales template marked
//   "serviceCharge"), item tax templates, payment methods, company and
//   currency information, phone codes, cash notes and coins and the
//   outlet's switches. Names in Arabic travel where the server gives them:
//   a payment method's "labelAr", a tax row's "descriptionAr" (its account
//   head's Arabic description), the currency's "symbolAr".
// - `item_group_views(ctx)`: by "lft", then name; a blank Arabic name null.
// - `menu_items(conn, ctx)`: the items that are not disabled, by item name
//   without regard to case, then code; each with its rate in the stock unit
//   at the currency's precision (null without a price), its first barcode,
//   whether its unit takes whole numbers only.
// - `date_format(profile)` / `opt(value)`: a trimmed, non-blank text or none.
// - `snapshot(conn, ctx)`: the whole object, keys in the order of
//   `to_json`; the restaurant settings' "qr" "watch_key" never leaves here;
//   "outletNameAr" is the settings' "outlet_name_ar" (trimmed, null when
//   blank).
// - `outlet_version(conn)`: 16 lowercase hexadecimal digits of SipHash-1-3
//   (keys zero) over each master table's row count and latest "updated_at",
//   the item pictures' versions and the newest cached bootstrap without its
//   "server_time"; one aggregate query per table, no data carried.
//
// Free functions over the caller's connection (one database step); the
// first database failure ends them with its error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::views {

std::optional<std::string> opt(const pos_core::json::Value* value);
std::optional<std::string> date_format(const pos_core::repo::profile::Profile& profile);

pos_core::json::Value profile_view(const env::Ctx& ctx);
pos_core::json::Value item_group_views(const env::Ctx& ctx);
RestResult<pos_core::json::Value> menu_items(pos_core::db::Connection& conn, const env::Ctx& ctx);
RestResult<pos_core::json::Value> snapshot(pos_core::db::Connection& conn, const env::Ctx& ctx);

RestResult<std::string> outlet_version(pos_core::db::Connection& conn);

// What `snapshot` writes (pos_core/json/schema.hpp).
pos_core::json::schema::Schema snapshot_schema();
pos_core::json::schema::Schema profile_view_schema();
pos_core::json::schema::Schema menu_item_schema();

// SipHash-1-3 of `bytes` with both keys zero.
std::uint64_t siphash13(std::string_view bytes);

}  // namespace restaurant_core::views
