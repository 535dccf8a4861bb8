// The restaurant's tables: the module migration set "tavelo_restaurant".
//
// The set is handed to the core's migration runner through
// `extension::Extensions::add_migration_set` (the core applies it after its
// own list and module sets, checking the recorded checksums at every
// opening). Each migration's SQL is one raw string in its own file under
// migrations/; a released text never changes, schema changes are new
// migrations appended at the end.
//
// Conventions: times are UTC text "%Y-%m-%dT%H:%M:%S.mmmZ" (clock::iso);
// decimals are text; an order's whole engine state is JSON text.
//
// Immutable data; safe from any thread.
#pragma once

#include <string_view>

#include "pos_core/db/migration.hpp"

namespace restaurant_core::store {

inline constexpr std::string_view kModule = "tavelo_restaurant";

pos_core::db::MigrationSet migration_set();

}  // namespace restaurant_core::store
