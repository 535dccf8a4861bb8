// Core migration 28. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0028_customer_credit_overdue = R"sql(-- Tavelo POS local schema v28. Overdue figures of a customer's credit status.

ALTER TABLE customer_credit ADD COLUMN overdue_minor INTEGER;
ALTER TABLE customer_credit ADD COLUMN oldest_unpaid TEXT;
ALTER TABLE customer_credit ADD COLUMN credit_days INTEGER;
)sql";

}  // namespace pos_core::db::migrations
