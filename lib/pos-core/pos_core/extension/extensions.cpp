#include "pos_core/extension/extensions.hpp"

#include "pos_core/db/migrations/core.hpp"

namespace pos_core::extension {

std::vector<db::MigrationSet> Extensions::migration_sets() const {
  std::vector<db::MigrationSet> out;
  if (hub_push_) out.push_back(db::migrations::hub_push_set());
  if (branch_) out.push_back(db::migrations::branch_set());
  out.insert(out.end(), app_sets_.begin(), app_sets_.end());
  return out;
}

}  // namespace pos_core::extension
