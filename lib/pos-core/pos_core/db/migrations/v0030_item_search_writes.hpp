// Core migration 30. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Splits the index upkeep into a direct path and a held path, chosen by whether item_fts_hold has
// a row. FTS5 can remove an entry only when given the text it was indexed with, so the first
// listing of an id wins: item 7 renamed A to B to C while held keeps A, and the writer deletes A,
// then indexes C. An item inserted and then renamed stays had_row = 0, with nothing to delete. A
// changed id lists the old id as 1 and the new one as 0. Deleting a listed item removes the
// pending text, not the row's current text, then unlists it.
inline constexpr std::string_view k0030_item_search_writes = R"sql(-- Tavelo POS local schema v30.
-- The item search index is rewritten on an update only when a searched text changed, and a
-- writer of many items may hold the index back and write it once at the end of its
-- transaction.
--
-- While item_fts_hold has its row, inserted items and items whose searched text changed are
-- listed in item_fts_pending instead of being indexed: had_row = 1 with the texts the index
-- holds for the row (the first ones seen), or had_row = 0 for a row the index does not hold.
-- The writer then indexes the listed rows, empties both tables and commits; both are empty
-- between transactions.

CREATE TABLE item_fts_hold (
    id  INTEGER PRIMARY KEY CHECK (id = 1)
);

CREATE TABLE item_fts_pending (
    id           INTEGER PRIMARY KEY,
    had_row      INTEGER NOT NULL,
    old_code     TEXT,
    old_name     TEXT,
    old_name_ar  TEXT
);

DROP TRIGGER item_fts_ai;
DROP TRIGGER item_fts_au;
DROP TRIGGER item_fts_ad;

CREATE TRIGGER item_fts_ai AFTER INSERT ON item
WHEN NOT EXISTS (SELECT 1 FROM item_fts_hold)
BEGIN
    INSERT INTO item_fts (rowid, item_code, item_name, item_name_ar)
    VALUES (new.id, new.item_code, new.item_name, new.item_name_ar);
END;

CREATE TRIGGER item_fts_ai_held AFTER INSERT ON item
WHEN EXISTS (SELECT 1 FROM item_fts_hold)
BEGIN
    INSERT INTO item_fts_pending (id, had_row)
    SELECT new.id, 0 WHERE NOT EXISTS (SELECT 1 FROM item_fts_pending WHERE id = new.id);
END;

CREATE TRIGGER item_fts_au AFTER UPDATE OF item_code, item_name, item_name_ar ON item
WHEN NOT EXISTS (SELECT 1 FROM item_fts_hold)
  AND (old.id IS NOT new.id
    OR old.item_code IS NOT new.item_code
    OR old.item_name IS NOT new.item_name
    OR old.item_name_ar IS NOT new.item_name_ar)
BEGIN
    INSERT INTO item_fts (item_fts, rowid, item_code, item_name, item_name_ar)
    VALUES ('delete', old.id, old.item_code, old.item_name, old.item_name_ar);
    INSERT INTO item_fts (rowid, item_code, item_name, item_name_ar)
    VALUES (new.id, new.item_code, new.item_name, new.item_name_ar);
END;

CREATE TRIGGER item_fts_au_held AFTER UPDATE OF item_code, item_name, item_name_ar ON item
WHEN EXISTS (SELECT 1 FROM item_fts_hold)
  AND (old.id IS NOT new.id
    OR old.item_code IS NOT new.item_code
    OR old.item_name IS NOT new.item_name
    OR old.item_name_ar IS NOT new.item_name_ar)
BEGIN
    INSERT INTO item_fts_pending (id, had_row, old_code, old_name, old_name_ar)
    SELECT old.id, 1, old.item_code, old.item_name, old.item_name_ar
    WHERE NOT EXISTS (SELECT 1 FROM item_fts_pending WHERE id = old.id);
    INSERT INTO item_fts_pending (id, had_row)
    SELECT new.id, 0 WHERE NOT EXISTS (SELECT 1 FROM item_fts_pending WHERE id = new.id);
END;

CREATE TRIGGER item_fts_ad AFTER DELETE ON item BEGIN
    INSERT INTO item_fts (item_fts, rowid, item_code, item_name, item_name_ar)
    SELECT 'delete', old.id, old.item_code, old.item_name, old.item_name_ar
    WHERE NOT EXISTS (SELECT 1 FROM item_fts_pending WHERE id = old.id);
    INSERT INTO item_fts (item_fts, rowid, item_code, item_name, item_name_ar)
    SELECT 'delete', id, old_code, old_name, old_name_ar FROM item_fts_pending WHERE id = old.id AND had_row = 1;
    DELETE FROM item_fts_pending WHERE id = old.id;
END;
)sql";

}  // namespace pos_core::db::migrations
