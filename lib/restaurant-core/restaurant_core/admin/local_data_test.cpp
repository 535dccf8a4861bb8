/*
 * Fills a test database with an outlet, masters and catalogue rows, runs `local_data` on it and
 * compares the choices that come out, and for the last test the JSON text. The fixture's database
 * starts without an outlet, so a test calls `seed` first unless it is about that refusal. Rows
 * added within a test pile up, and tests that need a clean start open a second database.
 */
#include "restaurant_core/admin/local_data.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::admin {
namespace {

namespace json = pos_core::json;
using restaurant_testing::add_master;
using tavelo_testing::parsed;

class EditorData : public ::testing::Test {
 protected:
  // Called by each test and not during set-up, so that one test can run without an outlet. The
  // default settings carry no pricing section.
  void seed(std::string_view settings = R"({"enabled":1})") {
    restaurant_testing::seed_outlet(db_.conn(), now(), parsed(settings));
  }
  pos_core::clock::Instant now() { return db_.clock().now(); }
  // A fatal assertion in a helper leaves only the helper: the failure is recorded, but the calling
  // test runs on.
  void exec(const std::string& sql) { ASSERT_TRUE(db_.conn().exec(sql)) << sql; }
  void master(std::string_view entity, std::string_view record) { add_master(db_.conn(), entity, record, now()); }
  // On failure this records the error and returns empty data, so the caller's comparisons can go
  // on without reading a missing result.
  AdminData data() {
    auto got = local_data(db_.conn(), db_.clock());
    EXPECT_TRUE(got) << got.error().message;
    return got ? std::move(*got) : AdminData{};
  }

  restaurant_testing::RestaurantDb db_;
};

TEST_F(EditorData, WithoutAnOutletItIsRefused) {
  auto got = local_data(db_.conn(), db_.clock());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Set up this till with an outlet first");
}

TEST_F(EditorData, FloorsAndTheirSections) {
  seed();
  // Of the floors, only F2 with 1 and F5 with -2 are left out; `true`, "1" and 0.5 are no integers
  // and keep F3, F4 and F6. The number in F3's "floor_name" reads as empty text.
  master("restaurant_floor", R"({"name":"F1","floor_name":"Hall","sort_order":1})");
  master("restaurant_floor", R"({"name":"F2","floor_name":"Off","disabled":1,"sort_order":2})");
  master("restaurant_floor", R"({"name":"F3","floor_name":7,"disabled":true,"sort_order":3})");
  master("restaurant_floor", R"({"name":"F4","disabled":"1","sort_order":4})");
  master("restaurant_floor", R"({"name":"F5","disabled":-2,"sort_order":5})");
  master("restaurant_floor", R"({"name":"F6","disabled":0.5,"sort_order":6})");
  master("restaurant_section", R"({"name":"S1","section_name":"Window","floor":"F1","sort_order":1})");
  // Three ways for a section to vanish: S2 is disabled itself, S3 belongs to a disabled floor, and
  // S4 names a floor that does not exist.
  master("restaurant_section", R"({"name":"S2","section_name":"Gone","floor":"F1","disabled":3,"sort_order":2})");
  master("restaurant_section", R"({"name":"S3","section_name":"Lost","floor":"F2","sort_order":3})");
  master("restaurant_section", R"({"name":"S4","floor":"Nowhere","sort_order":4})");
  master("restaurant_section", R"({"name":"S5","section_name":"Bar","floor":"F3","sort_order":5})");
  const auto floors = data().floors;
  const std::vector<AdminFloor> want = {
      {"F1", "Hall", {{"S1", "Window"}}}, {"F3", "", {{"S5", "Bar"}}}, {"F4", "", {}}, {"F6", "", {}}};
  EXPECT_EQ(floors, want);
}

TEST_F(EditorData, ItemGroupsHeldToTheOutletsGroups) {
  struct Case {
    std::string listed;
    std::vector<std::string> groups;
  };
  // Listing B brings in C below it. A list that names no known group restricts nothing, just like
  // an empty one, so all but the root come back. The last form is an object whose group name needs
  // trimming.
  for (const Case& c : {Case{R"(["B"])", {"B", "C"}}, Case{R"(["Missing"])", {"B", "C", "D"}},
                        Case{R"([{"item_group":" C "}])", {"C"}}, Case{"[]", {"B", "C", "D"}}}) {
    SCOPED_TRACE(c.listed);
    // A new database for each case, so that no case sees the profile edited by an earlier one.
    restaurant_testing::RestaurantDb fresh;
    restaurant_testing::seed_outlet(fresh.conn(), fresh.clock().now(), parsed(R"({"enabled":1})"));
    // The tree is A over B and D, with C under B. The `lft` and `rgt` numbers are nested ranges:
    // C's 3 to 4 lies inside B's 2 to 5, while D's 6 to 7 lies outside.
    ASSERT_TRUE(fresh.conn().exec("DELETE FROM item_group; "
                                  "INSERT INTO item_group (name, parent_item_group, lft, rgt, name_ar, updated_at) VALUES "
                                  "('A', NULL, 1, 8, NULL, 'x'), ('B', 'A', 2, 5, ' ب ', 'x'), "
                                  "('C', 'B', 3, 4, '  ', 'x'), ('D', 'A', 6, 7, NULL, 'x');"
                                  "UPDATE profile_cache SET bootstrap_json = json_set(bootstrap_json, "
                                  "'$.profile.item_groups', json('" + c.listed + "'))"));
    auto got = local_data(fresh.conn(), fresh.clock());
    ASSERT_TRUE(got) << got.error().message;
    std::vector<std::string> names;
    for (const auto& g : got->item_groups) names.push_back(g.name);
    EXPECT_EQ(names, c.groups);
    // The third case starts with C, so the Arabic name is compared only where B comes first. It is
    // stored with spaces around it and must come back trimmed.
    if (!got->item_groups.empty() && got->item_groups[0].name == "B") {
      EXPECT_EQ(got->item_groups[0].item_group_name_ar, "ب");
    }
  }
}

TEST_F(EditorData, UnitsAndTheProposedUnit) {
  seed();
  struct Case {
    std::string sql;
    std::optional<std::string> proposed;
  };
  // The cases build on one another in the same database, so their order matters. With no items
  // "Nos" is proposed, and once that unit is deleted nothing is. One Kg and one Box tie and Box
  // wins by name; a second Kg item wins 2 to 1. In the last case item "d" must not count, or Box
  // would tie at 2 and win by name, and Litre is not a known unit.
  const Case cases[] = {
      {"DELETE FROM item; DELETE FROM uom; INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES "
       "('Nos', 1, 'x'), ('Kg', 0, 'x'), ('Box', 2, 'x')",
       "Nos"},
      {"DELETE FROM uom WHERE name = 'Nos'", std::nullopt},
      {restaurant_testing::catalogue_item_sql("a", std::nullopt, "Kg") +
           restaurant_testing::catalogue_item_sql("b", std::nullopt, "Box"),
       "Box"},
      {restaurant_testing::catalogue_item_sql("c", std::nullopt, "Kg"), "Kg"},
      {restaurant_testing::catalogue_item_sql("d", std::nullopt, "Box", true) +
           restaurant_testing::catalogue_item_sql("e", std::nullopt, "Litre") +
           restaurant_testing::catalogue_item_sql("f", std::nullopt, "Litre"),
       "Kg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    exec(c.sql);
    EXPECT_EQ(data().default_uom, c.proposed);
  }
  // What the cases leave behind: "Nos" was deleted by the second one, and Box, stored as 2, reads
  // as whole units only.
  std::vector<AdminUom> want = {{"Box", true}, {"Kg", false}};
  EXPECT_EQ(data().uoms, want);
}

TEST_F(EditorData, PriceListsTaxesProvidersAndCurrency) {
  seed();
  // Added in the opposite order to their sort order, so finding Careem first shows that the sort
  // order decides.
  master("service_provider", R"({"name":"Talabat","price_list":"TL","sort_order":2})");
  master("service_provider", R"({"name":"Careem","sort_order":1})");
  AdminData plain = data();
  EXPECT_EQ(plain.price_lists, (AdminPriceLists{"Standard Selling", std::nullopt, std::nullopt, std::nullopt}));
  ASSERT_EQ(plain.tax_templates.size(), 1u);
  EXPECT_EQ(plain.tax_templates[0], (AdminTaxTemplate{"Item Tax 0", "Item Tax 0"}));
  ASSERT_EQ(plain.providers.size(), 2u);
  EXPECT_EQ(plain.providers[0].name, "Careem");
  EXPECT_EQ(plain.currency, "SAR");
  EXPECT_EQ(plain.currency_precision, 2u);

  // A second database, because the pricing settings are given when the outlet is seeded. Only
  // delivery has a list of its own, trimmed from " Del "; the other order types stay empty and do
  // not repeat "Menu".
  restaurant_testing::RestaurantDb priced;
  restaurant_testing::seed_outlet(
      priced.conn(), priced.clock().now(),
      parsed(R"({"enabled":1,"pricing":{"default_price_list":"Menu","order_type_price_lists":{"delivery":" Del "}}})"));
  auto got = local_data(priced.conn(), priced.clock());
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->price_lists, (AdminPriceLists{"Menu", std::nullopt, std::nullopt, "Del"}));
  EXPECT_EQ(json::to_string(to_json(*got)).substr(0, 11), R"({"floors":[)");
}

TEST_F(EditorData, ThePrecisionIsHeldToSixPlaces) {
  seed();
  // The value is changed in the cached profile between calls and takes effect because `local_data`
  // loads the context anew each time. Too many places are cut to 6 and a negative number ends up
  // as 0.
  for (auto [stored, sent] : {std::pair{8, 6u}, std::pair{-1, 0u}, std::pair{3, 3u}}) {
    SCOPED_TRACE(stored);
    exec("UPDATE profile_cache SET bootstrap_json = json_set(bootstrap_json, '$.profile.currency_precision', " +
         std::to_string(stored) + ")");
    EXPECT_EQ(data().currency_precision, sent);
  }
}

TEST_F(EditorData, TheJsonKeysInTheEditorsOrder) {
  seed();
  // Leaves a single unit and no items, so the exact text below does not depend on the seeded
  // catalogue, and "Nos" is proposed by the fallback.
  exec("DELETE FROM item; DELETE FROM uom; INSERT INTO uom (name, must_be_whole_number, updated_at) "
       "VALUES ('Nos', 1, 'x')");
  master("restaurant_floor", R"({"name":"F1","floor_name":"Hall"})");
  master("restaurant_section", R"({"name":"S1","section_name":"Window","floor":"F1"})");
  const std::string text = json::to_string(to_json(data()));
  // The text is compared in three pieces that skip the item groups, whose content comes from the
  // seeded outlet. The last piece runs up to the closing brace, so it also fixes the order of the
  // remaining keys.
  EXPECT_EQ(text.substr(0, text.find(R"(,"itemGroups")")),
            R"({"floors":[{"name":"F1","floorName":"Hall","sections":[{"name":"S1","sectionName":"Window"}]}])");
  const std::string tail = text.substr(text.find(R"(,"uoms")"));
  EXPECT_EQ(tail.substr(0, tail.find(R"(,"taxTemplates")")), R"(,"uoms":[{"name":"Nos","wholeNumber":true}],"defaultUom":"Nos")");
  EXPECT_NE(text.find(R"("taxTemplates":[{"name":"Item Tax 0","title":"Item Tax 0"}],"priceLists":{"default":"Standard Selling","dineIn":null,"takeaway":null,"delivery":null},"providers":[],"currency":"SAR","currencyPrecision":2})"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace restaurant_core::admin
