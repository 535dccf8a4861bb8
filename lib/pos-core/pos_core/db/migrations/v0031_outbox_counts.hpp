// Core migration 31. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Counts the existing outbox rows once, then lets three triggers adjust the counts by one. The
// seed writes a row for all four states, even at zero, because the triggers only UPDATE and would
// silently count nothing for a state without a row. 'done' has no row on purpose: with pending 3
// and leased 1, leasing an event gives 2 and 2, and finishing it gives leased 1, the second update
// matching nothing. A new unsent state would need both the CHECK and a seeded row.
inline constexpr std::string_view k0031_outbox_counts = R"sql(-- Tavelo POS local schema v31. Outbox rows counted by state as they change.

-- The number of outbox rows in each unsent state, kept by the triggers below
-- in the same transaction as every insert, state change and delete of an
-- outbox row, so reading the counts never walks the outbox.
CREATE TABLE sync_outbox_count (
    state      TEXT PRIMARY KEY CHECK (state IN ('pending', 'leased', 'retry', 'blocked')),
    row_count  INTEGER NOT NULL
) WITHOUT ROWID;

INSERT INTO sync_outbox_count (state, row_count)
SELECT s.state, (SELECT COUNT(*) FROM sync_outbox AS o WHERE o.state = s.state)
FROM (SELECT 'pending' AS state UNION ALL SELECT 'leased' UNION ALL SELECT 'retry' UNION ALL SELECT 'blocked') AS s;

CREATE TRIGGER sync_outbox_count_on_insert
AFTER INSERT ON sync_outbox
WHEN NEW.state <> 'done'
BEGIN
    UPDATE sync_outbox_count SET row_count = row_count + 1 WHERE state = NEW.state;
END;

CREATE TRIGGER sync_outbox_count_on_state
AFTER UPDATE OF state ON sync_outbox
WHEN NEW.state IS NOT OLD.state
BEGIN
    UPDATE sync_outbox_count SET row_count = row_count - 1 WHERE state = OLD.state;
    UPDATE sync_outbox_count SET row_count = row_count + 1 WHERE state = NEW.state;
END;

CREATE TRIGGER sync_outbox_count_on_delete
AFTER DELETE ON sync_outbox
WHEN OLD.state <> 'done'
BEGIN
    UPDATE sync_outbox_count SET row_count = row_count - 1 WHERE state = OLD.state;
END;
)sql";

}  // namespace pos_core::db::migrations
