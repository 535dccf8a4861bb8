// Core migration 6. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0006_fawtara_status = R"sql(-- Tavelo POS local schema v6: e-invoice status.

ALTER TABLE device_profile ADD COLUMN verify_page INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_invoice ADD COLUMN fawtara_document_id TEXT;
ALTER TABLE sales_invoice ADD COLUMN fawtara_checked_at TEXT;
CREATE INDEX idx_sales_invoice_posting_date ON sales_invoice (posting_date);
)sql";

}  // namespace pos_core::db::migrations
