// Migration 18 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

inline constexpr std::string_view k0018_bill_accepted = R"sql(-- Tavelo restaurant local schema v18: the sale the outlet hub
-- accepted a paired till to take on its hold of a bill part, before the till stored it. While it stands the
-- hold does not lapse and no manager takes it from a till that is still connected; the till's invoice (or
-- its share) settles it, the till withdraws it when its payment did not go.

ALTER TABLE rest_bill_hold ADD COLUMN accepted_sale TEXT;
ALTER TABLE rest_bill_hold ADD COLUMN accepted_part TEXT;
ALTER TABLE rest_bill_hold ADD COLUMN accepted_amount TEXT;
ALTER TABLE rest_bill_hold ADD COLUMN accepted_modes TEXT;
ALTER TABLE rest_bill_hold ADD COLUMN accepted_at TEXT;
)sql";

}  // namespace restaurant_core::store::migrations
