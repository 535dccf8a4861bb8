// Core migration 10. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0010_item_batch_flags = R"sql(-- Item batch flags: tills that stored the batch flags as 0 pull items again.
DELETE FROM sync_cursor WHERE doctype = 'item';
)sql";

}  // namespace pos_core::db::migrations
