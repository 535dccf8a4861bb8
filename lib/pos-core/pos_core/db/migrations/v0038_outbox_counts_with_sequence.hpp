// Core migration 38. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Moves the kept counts into local_counter, so a pending count of 12 becomes the row
// 'outbox_rows:pending' with value 12. The old triggers belong to sync_outbox and would outlive
// the dropped table, making the next outbox write fail, so they are dropped by name; the counts
// are copied before their table goes. The new triggers still only UPDATE, so the copied rows must
// stay in place under these exact names. A move to 'done' lowers the old state's count and matches
// no row for 'outbox_rows:done'.
inline constexpr std::string_view k0038_outbox_counts_with_sequence = R"sql(-- Tavelo POS local schema v38. The outbox's kept counts beside its sequence number.

-- Every transaction that queues an event takes the next "outbox_seq" from
-- local_counter and adds one to a kept count: with the counts in their own
-- table that is two pages written per event, with them as rows of
-- local_counter (a handful of rows, one page) it is one. The rows are
-- "outbox_rows:pending", "outbox_rows:leased", "outbox_rows:retry" and
-- "outbox_rows:blocked"; the triggers keep them exactly as before.
DROP TRIGGER sync_outbox_count_on_insert;
DROP TRIGGER sync_outbox_count_on_state;
DROP TRIGGER sync_outbox_count_on_delete;

INSERT INTO local_counter (name, value)
SELECT 'outbox_rows:' || state, row_count FROM sync_outbox_count;
DROP TABLE sync_outbox_count;

CREATE TRIGGER outbox_rows_on_insert
AFTER INSERT ON sync_outbox
WHEN NEW.state <> 'done'
BEGIN
    UPDATE local_counter SET value = value + 1 WHERE name = 'outbox_rows:' || NEW.state;
END;

CREATE TRIGGER outbox_rows_on_state
AFTER UPDATE OF state ON sync_outbox
WHEN NEW.state IS NOT OLD.state
BEGIN
    UPDATE local_counter SET value = value - 1 WHERE name = 'outbox_rows:' || OLD.state;
    UPDATE local_counter SET value = value + 1 WHERE name = 'outbox_rows:' || NEW.state;
END;

CREATE TRIGGER outbox_rows_on_delete
AFTER DELETE ON sync_outbox
WHEN OLD.state <> 'done'
BEGIN
    UPDATE local_counter SET value = value - 1 WHERE name = 'outbox_rows:' || OLD.state;
END;
)sql";

}  // namespace pos_core::db::migrations
