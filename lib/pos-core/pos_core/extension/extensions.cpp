/*
 * Recognizes an application's update methods by their short names and lists the migration sets its
 * settings call for.
 */
#include "pos_core/extension/extensions.hpp"

#include "pos_core/db/migrations/core.hpp"

namespace pos_core::extension {

UpdateMethod Identifiers::update_method(std::string_view method) const {
  auto is = [&](const std::string& full) {
    // Compares the split name: "tavelo_pos_api.api.update.check" matches "update.check", while a
    // method under an extra prefix matches only in full.
    auto s = method_prefixes.split(full);
    return s && !s->local.empty() && s->name == method;
  };
  if (is(update_check_method)) return UpdateMethod::Check;
  if (is(update_download_method)) return UpdateMethod::Download;
  return UpdateMethod::None;
}

std::vector<db::MigrationSet> Extensions::migration_sets() const {
  std::vector<db::MigrationSet> out;
  if (hub_push()) out.push_back(db::migrations::hub_push_set());
  if (branch()) out.push_back(db::migrations::branch_set());
  out.insert(out.end(), app_migration_sets.begin(), app_migration_sets.end());
  return out;
}

}  // namespace pos_core::extension
