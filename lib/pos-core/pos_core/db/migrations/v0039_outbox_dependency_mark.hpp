// Core migration 39. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Keeps a 0/1 mark on each outbox row through four triggers: two set it from the named event, two
// clear it when that event is done. If B names a pending A, B gets 1, and A turning done sets it
// to 0; if A is not stored, B gets 0 and the readiness check decides. The triggers write only
// dependency_unfinished, so they set off none of those watching state or depends_on_event_id.
// Existing rows are marked before the new index is built. In that index the mark precedes
// next_attempt_at, so state and mark are matched exactly and the time is read as a range.
inline constexpr std::string_view k0039_outbox_dependency_mark = R"sql(-- Tavelo POS local schema v39. Each outbox row marks whether the event it depends on is unfinished.

-- A queue whose events each wait for the one before (a restaurant's whole
-- outbox is one such chain) has one ready event however long it grows, but
-- the due rows were found by probing every queued row's dependency in turn.
-- dependency_unfinished is 1 while the event a row depends on is stored and
-- not done, and idx_outbox_ready carries it, so the due selection reads only
-- rows whose dependency may be done. The mark only ever leaves rows out that
-- the readiness check would refuse anyway (a 0 is never wrong, the check
-- still runs); a 1 is cleared in the same statement that finishes the event
-- it waits for, whoever writes it.
ALTER TABLE sync_outbox ADD COLUMN dependency_unfinished INTEGER NOT NULL DEFAULT 0;

UPDATE sync_outbox SET dependency_unfinished = 1
WHERE depends_on_event_id IS NOT NULL AND EXISTS (
    SELECT 1 FROM sync_outbox AS d WHERE d.event_id = sync_outbox.depends_on_event_id AND d.state <> 'done');

-- The rows that wait for a given event.
CREATE INDEX idx_outbox_dependents ON sync_outbox (depends_on_event_id) WHERE depends_on_event_id IS NOT NULL;

DROP INDEX idx_outbox_ready;
CREATE INDEX idx_outbox_ready ON sync_outbox (state, dependency_unfinished, next_attempt_at, sequence_no);

-- A row is queued, or what it depends on changes: marked from the event it
-- names now (read from the table, as a trigger of the same insert may have
-- named another).
CREATE TRIGGER outbox_dependency_on_insert
AFTER INSERT ON sync_outbox
WHEN NEW.depends_on_event_id IS NOT NULL
BEGIN
    UPDATE sync_outbox SET dependency_unfinished = (depends_on_event_id IS NOT NULL AND EXISTS (
        SELECT 1 FROM sync_outbox AS d WHERE d.event_id = sync_outbox.depends_on_event_id AND d.state <> 'done'))
    WHERE event_id = NEW.event_id;
END;

CREATE TRIGGER outbox_dependency_on_change
AFTER UPDATE OF depends_on_event_id ON sync_outbox
WHEN NEW.depends_on_event_id IS NOT OLD.depends_on_event_id
BEGIN
    UPDATE sync_outbox SET dependency_unfinished = (depends_on_event_id IS NOT NULL AND EXISTS (
        SELECT 1 FROM sync_outbox AS d WHERE d.event_id = sync_outbox.depends_on_event_id AND d.state <> 'done'))
    WHERE event_id = NEW.event_id;
END;

-- An event is done (or stored done): the rows waiting for it may be ready.
CREATE TRIGGER outbox_dependency_on_done
AFTER UPDATE OF state ON sync_outbox
WHEN NEW.state = 'done' AND OLD.state <> 'done'
BEGIN
    UPDATE sync_outbox SET dependency_unfinished = 0
    WHERE depends_on_event_id = NEW.event_id AND dependency_unfinished = 1;
END;

CREATE TRIGGER outbox_dependency_on_insert_done
AFTER INSERT ON sync_outbox
WHEN NEW.state = 'done'
BEGIN
    UPDATE sync_outbox SET dependency_unfinished = 0
    WHERE depends_on_event_id = NEW.event_id AND dependency_unfinished = 1;
END;
)sql";

}  // namespace pos_core::db::migrations
