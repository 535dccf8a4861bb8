/*
 * Reads an item back through local_item and local_sizes from a seeded outlet database. The fixture
 * supplies the item, the price lists and two providers; each test adds the price or size records
 * it needs and then checks what the editor would see.
 */
#include "restaurant_core/outlet_edit/local_item.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::outlet_edit {
namespace {

using tavelo_testing::parsed;

// Dine-in and delivery have a price list but takeaway has none; provider P has a list and Q has
// none. Item X costs 1250 minor units, so the tests can tell "no list" from "no row".
class LocalItem : public ::testing::Test {
 protected:
  LocalItem() {
    restaurant_testing::seed_outlet(
        db_.conn(), now(),
        parsed(R"({"enabled":1,"pricing":{"order_type_price_lists":{"dine_in":"Dine","delivery":"Delivery"}}})"));
    EXPECT_TRUE(db_.conn().exec(restaurant_testing::catalogue_item_sql("X", "1250")));
    master("service_provider", R"({"name":"P","price_list":"PL","sort_order":1})");
    master("service_provider", R"({"name":"Q","sort_order":2})");
  }
  pos_core::clock::Instant now() { return db_.clock().now(); }
  void master(std::string_view entity, std::string_view record) {
    restaurant_testing::add_master(db_.conn(), entity, record, now());
  }
  // The context is loaded anew on each call, after the test has added its records.
  RestResult<admin::AdminItem> read(std::string_view code) {
    auto ctx = env::Ctx::load(db_.conn(), std::nullopt, db_.clock());
    EXPECT_TRUE(ctx) << ctx.error().message;
    return local_item(db_.conn(), *ctx, code, "mgr");
  }

  restaurant_testing::RestaurantDb db_;
};

TEST_F(LocalItem, PricesAtThePrecision) {
  // The two rates are exact halves at two digits and show rounding to the even digit: 12.345 gives
  // 12.34 and 12.355 gives 12.36.
  master("channel_price", R"({"name":"C1","price_list":"Dine","item_code":"X","price_list_rate":"12.345"})");
  master("channel_price", R"({"name":"C2","price_list":"PL","item_code":"X","price_list_rate":12.355})");
  // The valid_from date keeps this row out, so delivery has a list but no price.
  master("channel_price", R"({"name":"C3","price_list":"Delivery","item_code":"X","price_list_rate":"9",)"
                          R"("valid_from":"2025-01-01"})");
  auto item = read("X");
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(item->item_name, "Item X");
  EXPECT_EQ(item->prices.default_price, "12.50");
  EXPECT_EQ(item->prices.dine_in, "12.34");
  EXPECT_EQ(item->prices.delivery, std::nullopt);
  EXPECT_EQ(item->prices.takeaway, std::nullopt);
  // Q keeps its key with no price, so a provider without a list still appears.
  const std::map<std::string, std::optional<std::string>> providers = {{"P", "12.36"}, {"Q", std::nullopt}};
  EXPECT_EQ(item->prices.providers, providers);
  EXPECT_TRUE(item->sizes.empty());
  EXPECT_EQ(item->size_group, std::nullopt);
  auto missing = read("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(missing.error().message, "Item nope not found");
}

TEST_F(LocalItem, SizesOfTheLinkedGroup) {
  master("item_modifier", R"({"name":"X","item_code":"X","modifier_groups":["SIZE-X"]})");
  // On a base of 12.50, Small comes to 12.50 - 2.50 = 10.00. "Off" has no difference and is
  // disabled, so it is left out without spoiling the rest.
  master("modifier_group", R"({"name":"SIZE-X","options":[{"name":"Small","price_delta":"-2.5"},)"
                           R"({"name":"Large","price_delta":0,"is_default":1},{"name":"Off","disabled":1}]})");
  auto shown = local_sizes(db_.conn(), "X", 1250, 2);
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(*shown);
  const std::vector<admin::AdminSize> want = {{"Small", std::nullopt, "10.00", "-2.50", false},
                                              {"Large", std::nullopt, "12.50", "0.00", true}};
  EXPECT_EQ((*shown)->first, want);
  EXPECT_EQ((*shown)->second, "SIZE-X");
  EXPECT_FALSE(*local_sizes(db_.conn(), "X", std::nullopt, 2));

  // The capture has to exist before the call whose warning it checks.
  tavelo_testing::LogCapture log;
  master("modifier_group", R"({"name":"SIZE-X","options":[{"name":"Small","price_delta":"abc"}]})");
  EXPECT_FALSE(*local_sizes(db_.conn(), "X", 1250, 2));
  EXPECT_TRUE(log.contains("size group option has an unreadable price_delta; sizes not shown"));
  // An enabled group with no options would still give a result, so an empty one here comes from
  // the disabled flag.
  master("modifier_group", R"({"name":"SIZE-X","disabled":1,"options":[]})");
  EXPECT_FALSE(*local_sizes(db_.conn(), "X", 1250, 2));
}

}  // namespace
}  // namespace restaurant_core::outlet_edit
