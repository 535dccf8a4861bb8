// Core migration 14. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0014_item_group_name_ar = R"sql(-- Tavelo POS local schema v14: Arabic item group names.

ALTER TABLE item_group ADD COLUMN name_ar TEXT;

-- Groups stored before this version lack the Arabic name: pull them again.
DELETE FROM sync_cursor WHERE doctype = 'item_group';
)sql";

}  // namespace pos_core::db::migrations
