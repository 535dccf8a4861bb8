// Migration 17 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

inline constexpr std::string_view k0017_bill_elsewhere = R"sql(-- Tavelo restaurant local schema v17: the shares of an equal split that
-- another device of the outlet took before the bill's invoice, each payment row with the part, the device
-- and its name, so that every device shows them paid and no device counts them as its own.

ALTER TABLE rest_bill ADD COLUMN elsewhere_json TEXT NOT NULL DEFAULT '[]';
)sql";

}  // namespace restaurant_core::store::migrations
