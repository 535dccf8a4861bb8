// Migration 8 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

inline constexpr std::string_view k0008_bill_parts = R"sql(-- Tavelo restaurant local schema v8: what each paid bill part held.

-- A paid part keeps the lines it was paid with and its amount, so that
-- lines added to the order later go to a part still to be paid and the
-- parts left share only what is still due.
ALTER TABLE rest_bill ADD COLUMN parts_json TEXT NOT NULL DEFAULT '[]';
)sql";

}  // namespace restaurant_core::store::migrations
