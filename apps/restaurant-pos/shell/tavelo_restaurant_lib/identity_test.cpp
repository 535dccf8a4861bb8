/*
 * Checks that the mode changes only the window's page and title, and that a configuration built on
 * the separate thread reaches the caller with its fields filled.
 */
#include "tavelo_restaurant_lib/identity.hpp"

#include <gtest/gtest.h>

#include "restaurant_assets/asset_table.hpp"

namespace tavelo_restaurant_lib {
namespace {

TEST(WindowSpec, PageAndTitleFollowTheMode) {
  const WindowSpec pos = window_spec(Mode::Pos);
  const WindowSpec kds = window_spec(Mode::Kds);
  EXPECT_EQ(pos.title, "Tavelo Restaurant");
  EXPECT_EQ(pos.page, "/index.html");
  EXPECT_EQ(kds.title, "Tavelo Kitchen Display");
  EXPECT_EQ(kds.page, "/kds/index.html");
  for (const WindowSpec& s : {pos, kds}) {
    EXPECT_EQ(s.label, "main");
    EXPECT_EQ(std::pair(s.width, s.height), std::pair(1366, 820));
    EXPECT_EQ(std::pair(s.min_width, s.min_height), std::pair(1000, 640));
    EXPECT_TRUE(s.resizable);
    EXPECT_TRUE(s.maximized);
  }
}

TEST(BuiltinConfig, BuiltOnItsOwnThread) {
  auto config = build_config_on_large_stack();
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->product_name, "Tavelo Restaurant");
  EXPECT_EQ(config->version, "0.11.2");
  EXPECT_EQ(config->identifier, "com.tavelo.restaurant");
  // The policy and the asset count are compared with the table itself instead of literals, so
  // embedding other files does not break the test. Name, version and identifier are pinned as
  // text, so changing one of those constants means changing this test too.
  EXPECT_EQ(config->policy, restaurant_assets::asset_table::content_security_policy());
  EXPECT_EQ(config->assets, restaurant_assets::asset_table::all().size());
}

}  // namespace
}  // namespace tavelo_restaurant_lib
