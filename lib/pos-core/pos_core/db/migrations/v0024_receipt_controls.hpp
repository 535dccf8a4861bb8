// Core migration 24. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Extends both receipt tables and lets the outbox stamp them: when a 'Customer Payment' event
// moves into 'leased', the trigger writes its updated_at to the receipt with the same local_id.
// Both tables are tried, and the one without that id simply matches no row. COALESCE makes repeats
// harmless: leased at 10:00, put back to retry and leased again at 10:05, the receipt still says
// 10:00. The partial unique index refuses a second receipt with the same client_ref, while
// receipts without one are not limited.
inline constexpr std::string_view k0024_receipt_controls = R"sql(-- Tavelo POS local schema v24. Receipt controls: cash flag, first hand-on time, double-tap guard.

ALTER TABLE account_receipt ADD COLUMN cash INTEGER NOT NULL DEFAULT 0;
ALTER TABLE account_receipt ADD COLUMN first_sent_at TEXT;
ALTER TABLE account_receipt ADD COLUMN client_ref TEXT;
CREATE UNIQUE INDEX account_receipt_client_ref ON account_receipt (client_ref) WHERE client_ref IS NOT NULL;

ALTER TABLE branch_receipt ADD COLUMN cash INTEGER NOT NULL DEFAULT 0;
ALTER TABLE branch_receipt ADD COLUMN first_sent_at TEXT;
ALTER TABLE branch_receipt ADD COLUMN synced_at TEXT;
DROP INDEX branch_receipt_customer;
CREATE INDEX branch_receipt_by_customer ON branch_receipt (customer);
CREATE INDEX branch_receipt_by_local_customer ON branch_receipt (customer_local_id);

-- A receipt's event first leased for a push: the receipt keeps the earliest such time.
CREATE TRIGGER sync_outbox_receipt_first_sent
AFTER UPDATE OF state ON sync_outbox
WHEN NEW.state = 'leased' AND OLD.state IS NOT 'leased' AND NEW.aggregate_type = 'Customer Payment'
BEGIN
    UPDATE account_receipt SET first_sent_at = COALESCE(first_sent_at, NEW.updated_at)
    WHERE local_id = NEW.aggregate_local_id;
    UPDATE branch_receipt SET first_sent_at = COALESCE(first_sent_at, NEW.updated_at)
    WHERE local_id = NEW.aggregate_local_id;
END;
)sql";

}  // namespace pos_core::db::migrations
