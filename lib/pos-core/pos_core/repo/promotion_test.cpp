/*
 * Checks how rows of the promotion tables turn into the rules and item groups the program works
 * with. Each test writes rows into its own database, loads them through the repository functions
 * and compares the result. Together they separate three outcomes for odd data: a value read as
 * empty or zero, a whole row left out, and a load that fails.
 */
#include "pos_core/repo/promotion.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tavelo_testing/sales_till.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::promotion {
namespace {

class PromotionStoreTest : public ::testing::Test {
 protected:
  void rule(std::string_view name, std::string_view columns = "", std::string_view values = "") {
    tavelo_testing::insert_rule(db_.conn(), name, columns, values);
  }
  std::vector<promotions::Rule> rules(std::uint32_t precision) {
    auto r = enabled_rules(db_.conn(), precision);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : std::vector<promotions::Rule>{};
  }
  tavelo_testing::TestDb db_;
};

// Five rows go in and two come out: R3 (lower-case apply_on), R4 (an unlisted kind) and R5
// (disabled) are left out. Within a kept row, bad values only blank their own field: 'lots'
// becomes 0, broken JSON an empty list, and the 5 in ["Acme",5] empties the whole brand list,
// while lower-case 'rate' gives no choice although ' Rate ' is accepted.
TEST_F(PromotionStoreTest, RowsBecomeRules) {
  rule("R2", "apply_on, min_qty, rate_minor, items_json, rate_or_discount, title, valid_upto",
       "' Item Group ', 'lots', 1250, '{\"bad', ' Rate ', 'Two', '2026-01-31 23:59:59'");
  rule("R1", "items_json, item_groups_json, brands_json, discount_percentage, rate_or_discount, priority",
       "'[{\"item_code\":\"A\",\"uom\":\"Box\"}]', '[\"Mains\"]', '[\"Acme\",5]', '12.5', 'rate', 3");
  rule("R3", "apply_on", "'item group'");
  rule("R4", "price_or_product_discount", "'Bundle'");
  rule("R5", "disabled", "1");
  // The precision places the minor units: 1250 at 3 places is 1.250.
  const auto got = rules(3);
  ASSERT_EQ(got.size(), 2u);
  const promotions::Rule& r1 = got[0];
  EXPECT_EQ(r1.name, "R1");
  EXPECT_EQ(r1.items, (std::vector<promotions::RuleItem>{{"A", "Box"}}));
  EXPECT_EQ(r1.item_groups, std::vector<std::string>{"Mains"});
  EXPECT_TRUE(r1.brands.empty());
  EXPECT_EQ(r1.discount_percentage.to_string(), "12.5");
  EXPECT_EQ(r1.rate_or_discount, std::nullopt);
  EXPECT_EQ(r1.priority, 3);
  const promotions::Rule& r2 = got[1];
  EXPECT_EQ(r2.apply_on, promotions::ApplyOn::ItemGroup);
  EXPECT_TRUE(r2.min_qty.is_zero());
  EXPECT_EQ(r2.rate.to_string(), "1.250");
  EXPECT_TRUE(r2.items.empty());
  EXPECT_EQ(r2.rate_or_discount, promotions::RateOrDiscount::Rate);
  EXPECT_EQ(r2.title, "Two");
  EXPECT_EQ(r2.valid_upto, "2026-01-31 23:59:59");
}

// Unlike the text 'lots' in min_qty above, text in the priority column is not read as a default:
// the whole load fails.
TEST_F(PromotionStoreTest, AColumnOfTheWrongStorageClassFailsTheLoad) {
  rule("R1", "priority", "'high'");
  auto r = enabled_rules(db_.conn(), 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Internal);
  EXPECT_TRUE(r.error().message.starts_with("database error: ")) << r.error().message;
}

TEST_F(PromotionStoreTest, GroupsAndClearing) {
  ASSERT_TRUE(db_.conn().exec("INSERT INTO item_group (name, parent_item_group, updated_at) VALUES "
                              "('All', NULL, 't'), ('Mains', 'All', 't'), ('Odd', ' ', 't')"));
  auto tree = load_item_groups(db_.conn());
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->ancestors_or_self("Mains"), (std::vector<std::string>{"Mains", "All", "Odd"}));
  EXPECT_TRUE(clear(db_.conn()));
  // The second call runs on empty tables and must succeed as well.
  EXPECT_TRUE(clear(db_.conn()));
  EXPECT_EQ(**db_.conn().query_int64("SELECT COUNT(*) FROM item_group"), 0);
  EXPECT_EQ(blank_to_none(std::string("  x ")), "x");
  EXPECT_EQ(blank_to_none(std::string("  ")), std::nullopt);
}

}  // namespace
}  // namespace pos_core::repo::promotion
