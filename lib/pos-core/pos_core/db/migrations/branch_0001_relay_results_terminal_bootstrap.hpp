// Migration 1 of the core module set "pos_core_branch". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view kbranch_0001_relay_results_terminal_bootstrap = R"sql(-- Branch store: the server's result of each relayed event; bootstraps kept for paired tills.

ALTER TABLE branch_event ADD COLUMN result_json TEXT;

CREATE TABLE branch_terminal_bootstrap (
    device_id       TEXT PRIMARY KEY,
    bootstrap_json  TEXT NOT NULL,
    fetched_at      TEXT NOT NULL
);
)sql";

}  // namespace pos_core::db::migrations
