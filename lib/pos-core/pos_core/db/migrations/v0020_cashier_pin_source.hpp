// Core migration 20. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0020_cashier_pin_source = R"sql(-- Tavelo POS local schema v20. Source mark of a cashier's stored PIN hash.

ALTER TABLE cashier ADD COLUMN pin_source TEXT;
)sql";

}  // namespace pos_core::db::migrations
