/*
 * Pins down the order of the migration sets, the default identifiers and the way method names are
 * split and joined. The default names are compared as literals, so changing one in the header must
 * be a deliberate change here too. The identifier tests set a plain till beside an application
 * with an extra prefix, since the two name their update methods differently.
 */
#include "pos_core/extension/extensions.hpp"

#include <gtest/gtest.h>

namespace pos_core::extension {
namespace {

// Reduces the sets to their module names, which is enough to compare their order.
std::vector<std::string> modules(const Extensions& e) {
  std::vector<std::string> out;
  for (const auto& s : e.migration_sets()) out.push_back(s.module);
  return out;
}

TEST(Extensions, MigrationSetsInTheirOrder) {
  EXPECT_TRUE(modules(Extensions{}).empty());
  Extensions e;
  e.add_migration_set({"rest", {}}).enable_branch().add_migration_set({"rest_kds", {}}).enable_hub_push();
  // The calls above ask for branch before hub push, yet hub push comes out first: the core sets
  // have a fixed order, and only the application's own follow the order of the calls.
  EXPECT_EQ(modules(e), (std::vector<std::string>{"pos_core_hub_push", "pos_core_branch", "rest", "rest_kds"}));
  // Index 0 is the core set because nothing else is registered. The count has to be raised when a
  // migration is added to that set.
  EXPECT_EQ(Extensions{}.enable_branch().migration_sets()[0].migrations.size(), 2u);
  EXPECT_EQ(Extensions{}.enable_hub_push().migration_sets()[0].migrations.size(), 1u);
}

TEST(Extensions, DefaultDatabaseFileName) {
  EXPECT_EQ(Identifiers{}.database_file, "tavelo-pos.db");
}

// ---- identifiers ---------------------------------------------------------------

TEST(Identifiers, DefaultsAndTheRestaurantsNames) {
  const Identifiers d;
  EXPECT_EQ(d.method_prefixes.default_prefix, "tavelo_pos_api.api.");
  EXPECT_TRUE(d.method_prefixes.extra.empty());
  EXPECT_EQ(d.keychain_service, "com.tavelo.pos");
  EXPECT_EQ(d.database_file, "tavelo-pos.db");
  EXPECT_EQ(d.mdns_service, "_tavelo-pos._tcp.local.");
  EXPECT_EQ(d.update_check_method, "tavelo_pos_api.api.update.check");
  EXPECT_EQ(d.update_download_method, "tavelo_pos_api.api.update.download");
  EXPECT_EQ(d.device_type, std::nullopt);

  Identifiers r;
  r.method_prefixes.extra = {"tavelo_restaurant.api."};
  r.update_check_method = "tavelo_restaurant.api.update.check";
  r.update_download_method = "tavelo_restaurant.api.update.download";
  EXPECT_EQ(r.method_prefixes.path("sync.push_batch"), "tavelo_pos_api.api.sync.push_batch");
  EXPECT_EQ(r.method_prefixes.path("tavelo_restaurant.api.settings"), "tavelo_restaurant.api.settings");
  // Whatever starts with no known prefix gets the default one put in front, even an empty name.
  EXPECT_EQ(r.method_prefixes.path(""), "tavelo_pos_api.api.");
  EXPECT_EQ(r.method_prefixes.split("tavelo_pos_api.api.credit.get_status"),
            (SplitMethod{"credit.get_status", "credit.get_status"}));
  // Under an extra prefix the name stays whole and only the local part loses the prefix; under the
  // default prefix both are shortened.
  EXPECT_EQ(r.method_prefixes.split("tavelo_restaurant.api.update.check"),
            (SplitMethod{"tavelo_restaurant.api.update.check", "update.check"}));
  EXPECT_EQ(r.method_prefixes.split("frappe.auth.get"), std::nullopt);
  // A bare prefix still splits, with an empty local part, which is why update_method checks for
  // that itself.
  EXPECT_EQ(r.method_prefixes.split("tavelo_pos_api.api."), (SplitMethod{"", ""}));
  EXPECT_EQ(r.update_method("tavelo_restaurant.api.update.check"), UpdateMethod::Check);
  EXPECT_EQ(r.update_method("tavelo_restaurant.api.update.download"), UpdateMethod::Download);
  EXPECT_EQ(r.update_method("update.check"), UpdateMethod::None);
  EXPECT_EQ(d.update_method("update.check"), UpdateMethod::Check);
}

TEST(Identifiers, DefaultPrefixIsTriedBeforeAnExtraOneThatExtendsIt) {
  MethodPrefixes p;
  p.extra = {"tavelo_pos_api.api.ext."};
  // Were the extra prefix tried first, the result would be the full name with the local part "x".
  EXPECT_EQ(p.split("tavelo_pos_api.api.ext.x"), (SplitMethod{"ext.x", "ext.x"}));
}

}  // namespace
}  // namespace pos_core::extension
