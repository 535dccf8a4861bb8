// Core migration 30. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Replaces the update trigger so that it compares values: AFTER UPDATE OF fires whenever a listed
// column is named in SET, even with the same text. IS NOT also treats NULL as a value, so NULL to
// 'Tea' is reindexed and 'Tea' to 'Tea' writes nothing. The FTS5 'delete' command needs exactly
// the text that was indexed, so the old values go in before the new ones.
inline constexpr std::string_view k0030_item_fts_changed_text = R"sql(-- Tavelo POS local schema v30.
-- The item search index is rewritten on an update only when a searched text changed:
-- a pulled item whose code and names are the same keeps its index rows as they are.

DROP TRIGGER item_fts_au;

CREATE TRIGGER item_fts_au AFTER UPDATE OF item_code, item_name, item_name_ar ON item
WHEN old.id IS NOT new.id
  OR old.item_code IS NOT new.item_code
  OR old.item_name IS NOT new.item_name
  OR old.item_name_ar IS NOT new.item_name_ar
BEGIN
    INSERT INTO item_fts (item_fts, rowid, item_code, item_name, item_name_ar)
    VALUES ('delete', old.id, old.item_code, old.item_name, old.item_name_ar);
    INSERT INTO item_fts (rowid, item_code, item_name, item_name_ar)
    VALUES (new.id, new.item_code, new.item_name, new.item_name_ar);
END;
)sql";

}  // namespace pos_core::db::migrations
