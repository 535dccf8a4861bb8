// Migration 2 of the core module set "pos_core_branch". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view kbranch_0002_branch_device_directory = R"sql(-- Branch store: the outlet's device directory.

CREATE TABLE branch_device (
    device_id   TEXT PRIMARY KEY COLLATE NOCASE,
    name        TEXT NOT NULL,
    is_master   INTEGER NOT NULL DEFAULT 0,
    updated_at  TEXT NOT NULL
);
)sql";

}  // namespace pos_core::db::migrations
