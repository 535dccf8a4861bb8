/*
 * Collects the migration sets in an Extensions object, opens the database with them, and turns a
 * failed open into an exception.
 */
#include "tavelo_testing/test_db.hpp"

#include <stdexcept>

#include "pos_core/db/open.hpp"
#include "pos_core/extension/extensions.hpp"

namespace tavelo_testing {

pos_core::db::Connection open_migrated(const std::filesystem::path& dir, const pos_core::clock::Clock& clock,
                                       bool hub_and_branch_sets) {
  pos_core::extension::Extensions ext;
  if (hub_and_branch_sets) ext.enable_hub_push().enable_branch();
  auto conn = pos_core::db::open_with(dir, pos_core::extension::Identifiers{}.database_file, ext.migration_sets(), clock);
  if (!conn) throw std::runtime_error("test database: " + conn.error().message);
  return std::move(*conn);
}

// Relies on member order: dir_ and clock_ are built before conn_, and conn_ is destroyed before
// the folder is removed.
TestDb::TestDb(bool hub_and_branch_sets) : conn_(open_migrated(dir_.path(), clock_, hub_and_branch_sets)) {}

}  // namespace tavelo_testing
