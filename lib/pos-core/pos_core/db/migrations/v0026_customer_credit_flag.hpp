// Core migration 26. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0026_customer_credit_flag = R"sql(-- Tavelo POS local schema v26. Whether a customer may buy on account (NULL: the server sent no flag).

ALTER TABLE customer ADD COLUMN credit_enabled INTEGER;
)sql";

}  // namespace pos_core::db::migrations
