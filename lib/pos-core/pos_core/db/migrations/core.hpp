// The migrations this build carries: the core list (recorded in
// `migration_history`) and the two core module sets "pos_core_hub_push" and
// "pos_core_branch" (recorded in `module_migration_history`).
//
// Each migration's SQL is one raw string in its own file beside this one.
// A released text never changes: its checksum is compared at every opening.
// Schema changes are new migrations appended at the end of a list.
//
// Conventions of every table: money as INTEGER minor units at the currency
// precision (the profile's, or the one stored on the row); quantities, rates
// and percentages as TEXT decimal strings; business dates "YYYY-MM-DD"; time
// stamps UTC ISO-8601 text from clock::iso.
//
// Immutable data; safe from any thread.
#pragma once

#include <vector>

#include "pos_core/db/migration.hpp"

namespace pos_core::db::migrations {

// The 30 core migrations, versions 1 to 30.
const std::vector<Migration>& core();
// "pos_core_hub_push": 1 migration.
MigrationSet hub_push_set();
// "pos_core_branch": 2 migrations.
MigrationSet branch_set();

}  // namespace pos_core::db::migrations
