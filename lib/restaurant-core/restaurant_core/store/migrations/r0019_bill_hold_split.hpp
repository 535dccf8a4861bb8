// Migration 19 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

inline constexpr std::string_view k0019_bill_hold_split = R"sql(-- Tavelo restaurant local schema v19: the split a bill part
-- is held in (the JSON of the bill request's split), so that while a device holds a part the bill keeps that
-- split and the part keeps its dishes. NULL: the holding device named no split.

ALTER TABLE rest_bill_hold ADD COLUMN split_json TEXT;
)sql";

}  // namespace restaurant_core::store::migrations
