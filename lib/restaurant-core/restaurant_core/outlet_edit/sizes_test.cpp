/*
 * Checks what `apply_sizes` leaves in the masters for one item, BURGER, by reading back the group
 * and link records after each payload. The first test walks one item through its states in order,
 * each step building on the records of the one before; the second covers a link made from nothing
 * and the two kinds of refusal.
 */
#include "restaurant_core/outlet_edit/sizes.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/store/masters.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::outlet_edit {
namespace {

namespace json = pos_core::json;
using tavelo_testing::parsed;

class ApplySizesTest : public ::testing::Test {
 protected:
  RestResult<void> apply(std::string_view payload) {
    // The precision of 2 is why price differences are expected with two decimals.
    return apply_sizes(db_.conn(), parsed(payload), "BURGER", 2, db_.clock().now());
  }
  std::optional<json::Value> record(std::string_view entity, std::string_view name) {
    auto r = store::master(db_.conn(), entity, name);
    EXPECT_TRUE(r);
    return r ? *r : std::nullopt;
  }
  // "none" means no link record, which differs from "[]", a link without groups.
  std::string groups(std::string_view name = "BURGER") {
    auto link = record("item_modifier", name);
    return link ? json::to_string(*link->find("modifier_groups")) : "none";
  }

  restaurant_testing::RestaurantDb db_;
};

// With a default of 12.00 the sizes differ by -2, 0 and +3. L alone has an Arabic name.
constexpr std::string_view kThree =
    R"({"item_name":"Burger","prices":{"default":"12.00"},"sizes":[{"name":"S","price":"10"},)"
    R"({"name":"M","price":"12","isDefault":true},{"name":"L","nameAr":"كبير","price":"15"}]})";

TEST_F(ApplySizesTest, WritesTheGroupAndLinksItFirst) {
  // Neither a missing list nor an empty one may create records for an item that has none.
  ASSERT_TRUE(apply(R"({"item_name":"Burger"})"));
  EXPECT_FALSE(record("modifier_group", "SIZE-BURGER"));
  ASSERT_TRUE(apply(R"({"sizes":[]})"));
  EXPECT_FALSE(record("item_modifier", "BURGER"));

  // The link has a name of its own and lists the group last, so this covers both the search by
  // "item_code" and the move to the front.
  restaurant_testing::add_master(db_.conn(), "item_modifier",
                                 R"({"name":"LINK-1","item_code":"BURGER","modifier_groups":["Extras","SIZE-BURGER"]})",
                                 db_.clock().now());
  ASSERT_TRUE(apply(kThree));
  auto group = record("modifier_group", "SIZE-BURGER");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->find("group_name")->as_string(), "Burger · Size");
  EXPECT_TRUE(group->find("group_name_ar")->is_null());
  const auto& options = group->find("options")->as_array();
  ASSERT_EQ(options.size(), 3u);
  // S costs 10 against the default 12, hence "-2.00".
  EXPECT_EQ(options[0],
            parsed(R"({"id":"SIZE-BURGER-1","name":"S","name_ar":null,"translations":{},"price_delta":"-2.00",)"
            R"("item_code":null,"is_default":0,"disabled":0})"));
  EXPECT_EQ(options[2].find("id")->as_string(), "SIZE-BURGER-3");
  EXPECT_EQ(groups("LINK-1"), R"(["SIZE-BURGER","Extras"])");

  // The default price is a number this time and "item_name" is missing, so the group takes the
  // code as its name. Two options, not three, show that the old ones were replaced.
  ASSERT_TRUE(apply(R"({"prices":{"default":12},"sizes":[{"name":"M","price":"12","isDefault":true},{"name":"L","price":"15"}]})"));
  EXPECT_EQ(record("modifier_group", "SIZE-BURGER")->find("options")->as_array().size(), 2u);
  EXPECT_EQ(record("modifier_group", "SIZE-BURGER")->find("group_name")->as_string(), "BURGER · Size");

  ASSERT_TRUE(apply(R"({"sizes":[]})"));
  // The group is still there, just disabled, and the link keeps "Extras".
  EXPECT_EQ(json::to_string(*record("modifier_group", "SIZE-BURGER")->find("disabled")), "1");
  EXPECT_EQ(groups("LINK-1"), R"(["Extras"])");
}

TEST_F(ApplySizesTest, NewLinkAndRefusals) {
  ASSERT_TRUE(apply(kThree));
  EXPECT_EQ(groups(), R"(["SIZE-BURGER"])");
  // A single size is below the minimum of two.
  auto bad = apply(R"({"prices":{"default":"12"},"sizes":[{"name":"S","price":"12","isDefault":true}]})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), RestError(ErrorCode::Validation, "An item with sizes has 2 to 6 sizes"));
  // 7 cannot be read as a size, so this fails as Internal before the number of sizes is checked.
  auto unreadable = apply(R"({"sizes":[7]})");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ErrorCode::Internal);
  EXPECT_TRUE(unreadable.error().message.starts_with("serialization error: ")) << unreadable.error().message;
}

}  // namespace
}  // namespace restaurant_core::outlet_edit
