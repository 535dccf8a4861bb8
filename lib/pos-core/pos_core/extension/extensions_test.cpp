#include "pos_core/extension/extensions.hpp"

#include <gtest/gtest.h>

namespace pos_core::extension {
namespace {

std::vector<std::string> modules(const Extensions& e) {
  std::vector<std::string> out;
  for (const auto& s : e.migration_sets()) out.push_back(s.module);
  return out;
}

TEST(Extensions, MigrationSetsInTheirOrder) {
  EXPECT_TRUE(modules(Extensions{}).empty());
  Extensions e;
  e.add_migration_set({"rest", {}}).enable_branch().add_migration_set({"rest_kds", {}}).enable_hub_push();
  EXPECT_EQ(modules(e), (std::vector<std::string>{"pos_core_hub_push", "pos_core_branch", "rest", "rest_kds"}));
  EXPECT_EQ(Extensions{}.enable_branch().migration_sets()[0].migrations.size(), 2u);
  EXPECT_EQ(Extensions{}.enable_hub_push().migration_sets()[0].migrations.size(), 1u);
}

TEST(Extensions, DefaultDatabaseFileName) {
  EXPECT_EQ(Identifiers{}.database_file, "tavelo-pos.db");
}

}  // namespace
}  // namespace pos_core::extension
