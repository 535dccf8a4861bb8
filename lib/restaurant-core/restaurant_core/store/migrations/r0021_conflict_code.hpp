// Migration 21 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

// Relabels blocked outbox rows in one UPDATE, comparing the first ten characters of the error text
// exactly. A null text makes the comparison null, so that row keeps its code. Nothing changes when
// profile row 1 is absent or has another role.
inline constexpr std::string_view k0021_conflict_code = R"sql(-- Tavelo restaurant local schema v21: a paired till keeps the outlet
-- hub's kind of a refusal in last_error_code, 'conflict' for a change the order's state on the hub refuses
-- for good. A hub that answered before it sent that kind refused such a change as 'validation' with a text
-- beginning "Conflict: "; the changes a paired till still holds refused so are marked 'conflict' once here.
-- What the site (ERP) answered a till on its own or the hub keeps its own code.

UPDATE sync_outbox SET last_error_code = 'conflict'
WHERE state = 'blocked' AND last_error_code = 'validation' AND substr(last_error_text, 1, 10) = 'Conflict: '
  AND EXISTS (SELECT 1 FROM device_profile WHERE id = 1 AND role = 'terminal');
)sql";

}  // namespace restaurant_core::store::migrations
