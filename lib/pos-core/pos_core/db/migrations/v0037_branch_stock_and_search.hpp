// Core migration 37. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Clears the stock lines of invoices already synced, then leaves later ones to a trigger. The line
// index is created first, so both the clean-up and the trigger can find an invoice's lines without
// scanning the table. The trigger does not look at the old state, so marking an invoice 'synced'
// again just runs a delete that normally finds nothing. In the search index created_at leads,
// which gives the list its order; the other columns are there to be tested from the index entry,
// not to seek by.
inline constexpr std::string_view k0037_branch_stock_and_search = R"sql(-- Tavelo POS local schema v37. Stock lines of synced branch invoices go; one index for the invoice search.

-- Only stock lines of branch invoices not yet synced (or refused) count
-- against the hub's stock: those of a synced invoice are never read again,
-- yet every stock re-emission walked them through each invoice row. They are
-- deleted once their invoice is synced, from every path that marks it. The
-- lines of one invoice are found by their own index, which also serves the
-- check that keeps the first line of a repeated line number.
CREATE INDEX idx_branch_stock_line_invoice ON branch_stock_line (invoice_local_id, line_no);
DELETE FROM branch_stock_line WHERE invoice_local_id IN
  (SELECT local_id FROM branch_invoice WHERE sync_state = 'synced');
CREATE TRIGGER branch_invoice_synced_stock AFTER UPDATE OF sync_state ON branch_invoice
  WHEN NEW.sync_state = 'synced'
BEGIN
  DELETE FROM branch_stock_line WHERE invoice_local_id = NEW.local_id;
END;

-- The invoice list reads newest first and matches its search against the
-- number, the server name and the customer: all of them in one index, so a
-- search reads the index in order and visits only the rows it lists.
DROP INDEX idx_branch_invoice_created;
CREATE INDEX idx_branch_invoice_search ON branch_invoice
  (created_at, offline_number, erp_name, customer_name, customer, is_return, sync_state);
)sql";

}  // namespace pos_core::db::migrations
