/*
 * Checks price resolution against a test till whose store holds a few items, channel price rows
 * and providers, and checks the row choice, labels and JSON views on values parsed in place.
 * ResolverTest fills the store in its constructor, and its tests build a Resolver from that till
 * afterwards. NoPricingTest reuses the same data with empty settings, so a difference in rates
 * comes from the configuration alone. The expected rates depend on the till's date, which the main
 * table test asserts first.
 */
#include <gtest/gtest.h>

#include "pos_core/json/value.hpp"
#include "restaurant_core/pricing/pricing.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/till.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::pricing {
namespace {

using pos_core::Decimal;
using tavelo_testing::parsed;

// The fourth list belongs to no order type, so the resolver reaches it only through a provider
// that names it.
constexpr std::string_view kPricing =
    R"({"pricing":{"default_price_list":"Standard Selling","price_lists":["Dine","Take","Deliv","Talabat"],)"
    R"("order_type_price_lists":{"dine_in":"Dine","takeaway":"Take","delivery":"Deliv"}}})";

// A failed ASSERT leaves only this helper, not its caller, so the statement's text is added to the
// message to show which one broke.
void sql(pos_core::db::Connection& conn, const std::string& text) { ASSERT_TRUE(conn.exec(text)) << text; }

// The price is given in minor units: "1000" is the 10.00 that the tests expect from the catalogue.
// Without a value the item exists but has no price there.
void item(pos_core::db::Connection& conn, std::string_view code, std::optional<std::string_view> minor) {
  sql(conn, restaurant_testing::catalogue_item_sql(code, minor));
}

class ResolverTest : public ::testing::Test {
 protected:
  // The settings are a parameter so that a derived fixture can run the same data under another
  // configuration.
  explicit ResolverTest(std::string_view settings = kPricing) : till_(settings) {
    auto& c = till_.conn();
    item(c, "A", "1000");
    item(c, "C", std::nullopt);
    item(c, "NOPRICE", std::nullopt);
    // Box holds 12 stock units. Zero has a factor of 0, which the table below expects to yield no
    // rate.
    sql(c, "INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ('A', 'Box', '12'), ('A', 'Zero', '0')");
    const auto now = till_.clock().now();
    int n = 0;
    // The rate and the extra fields are pasted in as raw JSON: a text rate brings its own quotes,
    // and `extra` must start with a comma. Rows are named R1, R2 and so on in the order added.
    auto row = [&](std::string_view list, std::string_view code, std::string_view rate, std::string_view extra = "") {
      restaurant_testing::add_master(c, "channel_price",
                                     R"({"name":"R)" + std::to_string(++n) + R"(","price_list":")" + std::string(list) +
                                         R"(","item_code":")" + std::string(code) + R"(","price_list_rate":)" +
                                         std::string(rate) + std::string(extra) + "}",
                                     now);
    };
    row("Dine", "A", "11");
    // Of the four takeaway rows the one at 13 should win: 12.00 began earlier, 9 is undated and 8
    // has not begun yet.
    row("Take", "A", "\"12.00\"", R"(,"valid_from":"2025-01-01")");
    row("Take", "A", "13", R"(,"valid_from":"2025-03-01")");
    row("Take", "A", "9", "");
    row("Take", "A", "8", R"(,"valid_from":"2026-01-06")");  // tomorrow
    // Would win with 99 if the currency were ignored; the row after it should give 14 on its last
    // valid day.
    row("Deliv", "A", "99", R"(,"currency":"USD")");
    row("Deliv", "A", "14", R"(,"valid_upto":"2026-01-05")");  // today
    row("Talabat", "A", "15");
    row("Talabat", "A", "1.25", R"(,"uom":"Nos")");
    // A decoy: the default list comes from the catalogue, so 50 must never appear as a rate.
    row("Standard Selling", "A", "50");
    // This rate and the next lie exactly between two cents and go to the even one: 10.125 to 10.12
    // and 10.135 to 10.14.
    row("Dine", "C", "10.125");
    row("Take", "C", "10.135");
    row("Dine", "B", "7");  // no catalogue item
    // PriceRow::from_record() drops this row, so the dine-in rate stays at 11.
    row("Dine", "A", "\"not a number\"");
    // The three providers cover the cases of rate(): one with a list, one disabled with a list and
    // one without a list.
    restaurant_testing::add_master(c, "service_provider", R"({"name":"talabat","price_list":"Talabat"})", now);
    restaurant_testing::add_master(c, "service_provider", R"({"name":"careem","price_list":"Deliv","enabled":0})", now);
    restaurant_testing::add_master(c, "service_provider", R"({"name":"blank"})", now);
    till_.reload();
  }

  // The resolver points at the till's connection and profile, so it must not outlive the fixture.
  Resolver resolver() {
    auto r = Resolver::load(till_.conn(), till_.ctx().profile, till_.ctx().settings, till_.ctx().today);
    EXPECT_TRUE(r) << r.error().message;
    return std::move(*r);
  }

  restaurant_testing::Till till_;
};

TEST_F(ResolverTest, RatesByProviderOrderTypeAndDate) {
  // The rows dated 2026-01-05 and 2026-01-06 mean "today" and "tomorrow" only on this date, so
  // another clock would make the table meaningless.
  ASSERT_EQ(till_.ctx().today, "2026-01-05");
  const Resolver r = resolver();
  struct Case {
    const char* what;
    const char* item;
    std::optional<std::string_view> uom;
    const char* type;
    std::optional<std::string_view> provider;
    std::optional<std::string> rate;
  };
  // An absent expected rate means a successful call without a price. The Box case is 11 times 12.
  // The Zero case finds no rate in the dine-in list and none in the default list either.
  const std::vector<Case> cases = {
      {"dine-in list", "A", std::nullopt, "dine_in", std::nullopt, "11.00"},
      {"the latest valid_from that has begun", "A", std::nullopt, "takeaway", std::nullopt, "13.00"},
      {"quick sale uses takeaway", "A", std::nullopt, "quick_sale", std::nullopt, "13.00"},
      {"currency and valid_upto today", "A", std::nullopt, "delivery", std::nullopt, "14.00"},
      {"unknown order type: default list", "A", std::nullopt, "", std::nullopt, "10.00"},
      {"provider's list, exact unit first", "A", std::nullopt, "dine_in", "talabat", "1.25"},
      {"a disabled provider still prices", "A", std::nullopt, "dine_in", "careem", "14.00"},
      {"a provider without a list: order type", "A", std::nullopt, "dine_in", "blank", "11.00"},
      {"an unknown provider: order type", "A", std::nullopt, "takeaway", "nobody", "13.00"},
      {"another unit from the stock row", "A", "Box", "dine_in", std::nullopt, "132.00"},
      {"a unit without a factor: default list", "A", "Zero", "dine_in", std::nullopt, std::nullopt},
      {"half to even down", "C", std::nullopt, "dine_in", std::nullopt, "10.12"},
      {"half to even up", "C", std::nullopt, "takeaway", std::nullopt, "10.14"},
      {"not in the catalogue", "B", std::nullopt, "dine_in", std::nullopt, std::nullopt},
      {"no price anywhere", "NOPRICE", std::nullopt, "dine_in", std::nullopt, std::nullopt},
  };
  // The outer result is checked first, so a failed lookup is not mistaken for a missing price.
  // Comparing as text also checks the number of decimals.
  for (const Case& c : cases) {
    auto rate = r.rate(c.item, c.uom, c.type, c.provider);
    ASSERT_TRUE(rate) << c.what << ": " << rate.error().message;
    EXPECT_EQ(*rate ? std::optional<std::string>((*rate)->to_string()) : std::nullopt, c.rate) << c.what;
  }
}

TEST(PricingRows, ExactRowOrder) {
  auto rows = [](std::vector<std::string> records) {
    std::vector<PriceRow> out;
    for (const auto& r : records)
      if (auto row = PriceRow::from_record(parsed(r))) out.push_back(*row);
    return out;
  };
  const auto list = rows({R"({"name":"b","price_list":"L","item_code":"A","price_list_rate":"2","valid_from":"2025-01-01"})",
                          R"({"name":"a","price_list":"L","item_code":"A","price_list_rate":"1","valid_from":"2025-01-01"})",
                          R"({"name":"c","price_list":"L","item_code":"A","price_list_rate":"3","valid_from":"2025-06-01","uom":"Nos"})",
                          R"({"name":"d","price_list":"L","item_code":"A","price_list_rate":"4","valid_from":"2025-09-01"})",
                          R"({"price_list":"L","item_code":"A","price_list_rate":"5"})"});
  // The fifth record has no name and is dropped while reading.
  ASSERT_EQ(list.size(), 4u);
  // The exact unit beats a later row without a unit.
  EXPECT_EQ(exact(list, "L", "A", "SAR", "2026-01-01", 2, "Nos", true), *Decimal::from_text("3.00"));
  // Row c names another unit and is out, which leaves d as the latest of the rows without a unit.
  EXPECT_EQ(exact(list, "L", "A", "SAR", "2026-01-01", 2, "Box", true), *Decimal::from_text("4.00"));
  // Only a and b have begun by this date. They share their valid_from, so the row name decides for
  // a.
  EXPECT_EQ(exact(list, "L", "A", "SAR", "2025-02-01", 2, "Box", true), *Decimal::from_text("1.00"));
  // With `stock` false the rows without a unit no longer count, and no row names Box.
  EXPECT_EQ(exact(list, "L", "A", "SAR", "2025-02-01", 2, "Box", false), std::nullopt);
}

class NoPricingTest : public ResolverTest {
 protected:
  NoPricingTest() : ResolverTest("{}") {}
};

TEST_F(NoPricingTest, EveryRateIsTheCatalogues) {
  const Resolver r = resolver();
  EXPECT_FALSE(r.config());
  EXPECT_EQ(r.provider("talabat"), nullptr);  // providers are not even read
  // The first dereference opens the result, the second the optional rate. The provider's own list
  // would have given 1.25.
  EXPECT_EQ(**r.rate("A", std::nullopt, "takeaway", "talabat"), *Decimal::from_text("10.00"));
  EXPECT_EQ(*r.rate("B", std::nullopt, "takeaway", std::nullopt), std::nullopt);
}

TEST_F(ResolverTest, StoredProviderLabels) {
  auto& c = till_.conn();
  restaurant_testing::add_master(c, "service_provider", R"({"name":"hs","provider_name":"HungerStation","provider_name_ar":"هنقرستيشن"})",
                                 till_.clock().now());
  // The name is trimmed before the store is asked, so padded input still finds the record.
  EXPECT_EQ(*provider_label(c, " hs "), (Label{"HungerStation", "هنقرستيشن"}));
  EXPECT_EQ(*provider_label(c, "talabat"), (Label{"talabat", std::nullopt}));
  EXPECT_EQ(*provider_label(c, " gone "), (Label{"gone", std::nullopt}));
  EXPECT_EQ(*provider_label(c, " "), std::nullopt);
}

TEST_F(ResolverTest, PricingOneLine) {
  const Resolver r = resolver();
  // The padded code must still match A, and the blank unit must fall back to the stock unit; the
  // old rate of 1 is overwritten.
  auto line = parsed(R"({"item_code":" A ","uom":" ","rate":"1"})");
  ASSERT_TRUE(price_event(r, line, "takeaway", std::nullopt));
  EXPECT_EQ(line.find("rate")->as_string(), "13.00");
  auto unpriced = parsed(R"({"item_code":"NOPRICE","rate":"4"})");
  ASSERT_TRUE(price_event(r, unpriced, "takeaway", std::nullopt));
  EXPECT_EQ(unpriced.find("rate")->as_string(), "4");
  auto no_code = parsed(R"({"rate":"4"})");
  ASSERT_TRUE(price_event(r, no_code, "takeaway", std::nullopt));
  // Compares the whole line to show that nothing was added to it either.
  EXPECT_EQ(pos_core::json::to_string(no_code), R"({"rate":"4"})");
}

TEST(PricingViews, PricingAndProviderJson) {
  EXPECT_EQ(pos_core::json::to_string(pricing_view(std::nullopt)), "null");
  EXPECT_EQ(pos_core::json::to_string(pricing_view(config(parsed(R"({"pricing":{}})"), "Standard Selling"))),
            R"({"defaultPriceList":"Standard Selling","orderTypePriceLists":{"delivery":null,"dine_in":null,"takeaway":null}})");
  // The quick_sale key is ignored here, since the configuration knows only three order types and
  // rate() maps quick_sale to takeaway.
  EXPECT_EQ(pos_core::json::to_string(pricing_view(
                config(parsed(R"({"pricing":{"order_type_price_lists":{"takeaway":"TA","quick_sale":"Q"}}})"), "S"))),
            R"({"defaultPriceList":"S","orderTypePriceLists":{"delivery":null,"dine_in":null,"takeaway":"TA"}})");
  struct Case {
    const char* record;
    const char* json;
  };
  // The first record disables the provider with the text "0" and borrows its trimmed name as
  // label. In the second, "yes" gives no reading and leaves it enabled, and 3.9 truncates to 3.
  // The third shows that a false `shared` leaves no key behind.
  for (const Case& c : std::vector<Case>{
           {R"({"name":" P ","enabled":"0"})",
            R"({"name":"P","providerName":"P","providerNameAr":null,"priceList":"","enabled":false,"sortOrder":0})"},
           {R"({"name":"P","enabled":"yes","shared":1,"provider_name_ar":"ب","sort_order":3.9})",
            R"({"name":"P","providerName":"P","providerNameAr":"ب","priceList":"","enabled":true,"sortOrder":3,"shared":true})"},
           {R"({"name":"P","shared":0,"enabled":false})",
            R"({"name":"P","providerName":"P","providerNameAr":null,"priceList":"","enabled":false,"sortOrder":0})"}})
    EXPECT_EQ(pos_core::json::to_string(to_json(*provider_view(parsed(c.record)))), c.json) << c.record;
}

// Mirrors the stored label test on a list in memory, so both ways of finding a label are held to
// the same results.
TEST(PricingViews, Labels) {
  const std::vector<ServiceProviderView> list = {*provider_view(parsed(R"({"name":"hs","provider_name":"HungerStation","provider_name_ar":"هنقرستيشن"})"))};
  EXPECT_EQ(label_of(list, std::nullopt), std::nullopt);
  EXPECT_EQ(label_of(list, "  "), std::nullopt);
  EXPECT_EQ(label_of(list, " hs "), (Label{"HungerStation", "هنقرستيشن"}));
  EXPECT_EQ(label_of(list, " other "), (Label{"other", std::nullopt}));
}

}  // namespace
}  // namespace restaurant_core::pricing
