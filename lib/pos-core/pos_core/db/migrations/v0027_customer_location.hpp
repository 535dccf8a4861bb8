// Core migration 27. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0027_customer_location = R"sql(-- Tavelo POS local schema v27. A customer's one-line location.

ALTER TABLE customer ADD COLUMN location TEXT;
)sql";

}  // namespace pos_core::db::migrations
