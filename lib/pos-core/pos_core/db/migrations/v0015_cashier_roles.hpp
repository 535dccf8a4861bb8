// Core migration 15. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0015_cashier_roles = R"sql(-- Tavelo POS local schema v15: cashier roles.

ALTER TABLE cashier ADD COLUMN roles_json TEXT NOT NULL DEFAULT '[]';

-- Cashiers stored before this version lack their roles: pull them again.
DELETE FROM sync_cursor WHERE doctype = 'cashier';
)sql";

}  // namespace pos_core::db::migrations
