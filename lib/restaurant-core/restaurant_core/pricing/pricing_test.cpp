/*
 * Exercises how pricing settings and service provider records are read from loosely typed JSON,
 * and how the provider list comes back from the database. The first two tests feed parsed literals
 * straight to `config` and `provider_view`, while the last one stores master records in a test
 * database and reads them back through `providers`. Between them they pin the defaults for missing
 * keys, the trimming of names and the sort order.
 */
#include "restaurant_core/pricing/pricing.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::pricing {
namespace {

using tavelo_testing::parsed;

TEST(PricingConfig, FromTheSettingsPricingObject) {
  EXPECT_FALSE(config(parsed(R"({})"), "Standard Selling"));
  EXPECT_FALSE(config(parsed(R"({"pricing":"x"})"), "Standard Selling"));
  // The stored list has a duplicate, a padded name and an empty one. It must come back trimmed,
  // without blanks or repeats, and sorted, so four entries become "a" and "b".
  auto c = config(parsed(R"({"pricing":{"order_type_price_lists":{"takeaway":" TA ","quick_sale":"Q"},
      "price_lists":["b"," a ","b",""]}})"),
                  "Standard Selling");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->default_price_list, "Standard Selling");
  EXPECT_EQ(c->takeaway, "TA");
  EXPECT_EQ(c->dine_in, std::nullopt);
  EXPECT_EQ(c->price_lists, (std::vector<std::string>{"a", "b"}));
  // A `default_price_list` in the settings wins over the fallback passed as the second argument.
  EXPECT_EQ(config(parsed(R"({"pricing":{"default_price_list":" Menu "}})"), "S")->default_price_list, "Menu");
}

TEST(ProviderView, EnabledSharedAndNames) {
  struct Case {
    std::string record;
    bool enabled;
    bool shared;
  };
  // A missing "enabled" counts as on, but a missing "shared" counts as off. The fraction 0.4 is on
  // because only an exact zero turns a number off.
  const Case cases[] = {{R"({"name":"P","enabled":"0"})", false, false}, {R"({"name":"P","enabled":0})", false, false},
                        {R"({"name":"P","enabled":false})", false, false}, {R"({"name":"P","enabled":"no"})", false, false},
                        {R"({"name":"P","enabled":0.0})", false, false},   {R"({"name":"P","enabled":0.4})", true, false},
                        {R"({"name":"P","enabled":true})", true, false},   {R"({"name":"P","shared":1})", true, true},
                        {R"({"name":"P","shared":true})", true, true},     {R"({"name":"P","shared":"1"})", true, true},
                        {R"({"name":"P","shared":0})", true, false}};
  for (const auto& c : cases) {
    auto v = provider_view(parsed(c.record));
    ASSERT_TRUE(v) << c.record;
    EXPECT_EQ(v->enabled, c.enabled) << c.record;
    EXPECT_EQ(v->shared, c.shared) << c.record;
  }
  // A blank Arabic name reads as absent.
  auto full = provider_view(parsed(R"({"name":" Talabat ","provider_name_ar":" ","price_list":" TL "})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->provider_name, "Talabat");
  EXPECT_EQ(full->provider_name_ar, std::nullopt);
  EXPECT_EQ(full->price_list, "TL");
  // Without "name" there is no view at all, even when other fields are filled.
  EXPECT_FALSE(provider_view(parsed(R"({"provider_name":"x"})")));
}

TEST(Providers, SortedWithDisabledOnes) {
  restaurant_testing::RestaurantDb db;
  auto now = db.clock().now();
  // B goes in before A with the same sort order, so the expected C, A, B shows that ties fall back
  // to the name and that the text "0" sorts as a number.
  restaurant_testing::add_master(db.conn(), "service_provider", R"({"name":"B","sort_order":1})", now);
  restaurant_testing::add_master(db.conn(), "service_provider", R"({"name":"A","sort_order":1,"enabled":0})", now);
  restaurant_testing::add_master(db.conn(), "service_provider", R"({"name":"C","sort_order":"0"})", now);
  auto list = providers(db.conn());
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].name, "C");
  EXPECT_EQ((*list)[1].name, "A");
  EXPECT_FALSE((*list)[1].enabled);
  EXPECT_EQ((*list)[2].name, "B");
}

}  // namespace
}  // namespace restaurant_core::pricing
