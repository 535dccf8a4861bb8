/*
 * Runs the edit functions against a seeded outlet database and checks what they leave behind.
 * Catalogue rows are read back with SQL, channel prices, tables and providers as JSON masters, and
 * the marks through the meta store. The fixture sets up one provider shared by the company and one
 * that is not, each with its own price list, and the tests build on that difference. Several tests
 * apply a second edit to the same record, to show which values survive and which follow the
 * payload.
 */
#include "restaurant_core/outlet_edit/apply.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/catalog.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::outlet_edit {
namespace {

namespace json = pos_core::json;
using tavelo_testing::parsed;

// Takeaway uses the default list on purpose, so a takeaway rate in a payload must produce no
// channel row.
constexpr std::string_view kSettings =
    R"({"enabled":1,"pricing":{"order_type_price_lists":{"dine_in":"Dine","delivery":"Delivery",)"
    R"("takeaway":"Standard Selling"}}})";

// Each test gets its own fixture object and database member, so item codes and row names can be
// reused between tests.
class ApplyEdits : public ::testing::Test {
 protected:
  ApplyEdits() {
    restaurant_testing::seed_outlet(db_.conn(), now(), parsed(kSettings));
    master("service_provider", R"({"name":"Talabat","price_list":"TL","sort_order":1,"shared":1})");
    master("service_provider", R"({"name":"Careem","price_list":"CR","sort_order":2})");
  }
  pos_core::clock::Instant now() { return db_.clock().now(); }
  void master(std::string_view entity, std::string_view record) {
    restaurant_testing::add_master(db_.conn(), entity, record, now());
  }
  // Returns void because ASSERT_TRUE needs that. A failure leaves only this helper; the calling
  // test is marked failed but runs on.
  void exec(const std::string& sql) { ASSERT_TRUE(db_.conn().exec(sql)) << sql; }
  std::string text(const std::string& sql) {
    auto t = db_.conn().query_text(sql);
    return t && *t ? **t : std::string("<none>");
  }
  // The first dereference unwraps the load result, the second the optional profile; both rely on
  // the constructor having seeded one.
  pos_core::repo::profile::Profile profile() { return **pos_core::repo::profile::load(db_.conn()); }
  RestResult<void> item(std::string_view payload) {
    return apply_item(db_.conn(), profile(), parsed(kSettings), parsed(payload), now());
  }
  // name=rate of the undated channel rows of the item, by name.
  std::string channel_rows(std::string_view code) {
    // Dated rows are listed too. Rates are printed as JSON, so a rate stored as a string shows its
    // quotes and one stored as a number would not. Every channel price in the store must have an
    // item code and a rate, as both are dereferenced unchecked.
    std::string out;
    const auto records = store::masters(db_.conn(), "channel_price");
    for (const json::Value& r : *records) {
      if (r.find("item_code")->as_string() != code) continue;
      if (!out.empty()) out += " ";
      out += r.find("name")->as_string() + "=" + json::to_string(*r.find("price_list_rate"));
    }
    return out;
  }

  restaurant_testing::RestaurantDb db_;
};

TEST_F(ApplyEdits, ANewItemWithItsPrices) {
  // The rates come in four forms: text with a spare zero, a number, text with blanks around it and
  // plain text. Takeaway and the shared provider are left out.
  auto done = item(R"({"local_id":"M-T1-1","item_name":"Tea","uom":"Nos","prices":{"default":"12.500",)"
                   R"("dine_in":11,"delivery":" 13 ","providers":{"Careem":"9"}}})");
  ASSERT_TRUE(done) << done.error().message;
  // The column holds minor units: 12.500 at two decimals is 1250.
  EXPECT_EQ(text("SELECT name || ':' || price_list_rate_minor FROM item_price WHERE item_code = 'M-T1-1'"),
            "LOCAL-M-T1-1-default:1250");
  EXPECT_EQ(text("SELECT group_concat(uom || '=' || conversion_factor) FROM item_uom WHERE item_code = 'M-T1-1'"),
            "Nos=1");
  // All three rates are stored as strings, the number 11 included and the blanks around 13 gone.
  // There is no TL row, because the payload does not name that provider.
  EXPECT_EQ(channel_rows("M-T1-1"), R"(LOCAL-M-T1-1-CR="9" LOCAL-M-T1-1-Delivery="13" LOCAL-M-T1-1-Dine="11")");
  EXPECT_EQ(*store::meta(db_.conn(), "provisional:M-T1-1"), "pending");
}

TEST_F(ApplyEdits, PriceRefusalsAndTheRowWritten) {
  // "abc" passes `rate_at`, which only trims, and is refused when it is turned into a decimal.
  auto bad = item(R"({"local_id":"M-T1-1","uom":"Nos","prices":{"default":"abc"}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorCode::Validation);
  EXPECT_EQ(bad.error().message, "price");
  auto none = item(R"({"uom":"Nos"})");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "local_id is required");

  // A server row and a LOCAL- row for the unit: the server row is updated.
  exec(restaurant_testing::catalogue_item_sql("SRV", "500"));
  exec("INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) "
       "VALUES ('LOCAL-SRV-default', 'SRV', 'Nos', 100, 'SAR', 'x')");
  // The number 7 becomes 700 minor units on P-SRV. The LOCAL- row sorts last in the lookup, so it
  // keeps its 100.
  ASSERT_TRUE(item(R"({"local_id":"SRV","uom":"Nos","prices":{"default":7}})"));
  EXPECT_EQ(text("SELECT group_concat(name || ':' || price_list_rate_minor, ' ') FROM "
                 "(SELECT * FROM item_price WHERE item_code = 'SRV' ORDER BY name)"),
            "LOCAL-SRV-default:100 P-SRV:700");
}

TEST_F(ApplyEdits, ChannelRowsFollowThePayload) {
  // Two undated rows for the same item and list, to show that a new rate reaches only the first
  // while a missing rate removes both.
  master("channel_price", R"({"name":"S-D","price_list":"Dine","item_code":"X","price_list_rate":"5","uom":"Nos"})");
  master("channel_price", R"({"name":"S-D2","price_list":"Dine","item_code":"X","price_list_rate":"6"})");
  master("channel_price", R"({"name":"S-DATED","price_list":"Delivery","item_code":"X","price_list_rate":"4",)"
                          R"("valid_from":"2025-01-01"})");
  master("channel_price", R"({"name":"S-TL","price_list":"TL","item_code":"X","price_list_rate":"3"})");
  master("channel_price", R"({"name":"S-CR","price_list":"CR","item_code":"X","price_list_rate":"2"})");
  // Dine-in updated (first row only), delivery written beside the dated row,
  // Careem's row deleted (null), Talabat not named (kept), the takeaway list
  // is the default list (never written).
  ASSERT_TRUE(item(R"({"local_id":"X","uom":"Nos","prices":{"dine_in":"8","delivery":"9","takeaway":"1",)"
                   R"("providers":{"Careem":null}}})"));
  // S-D2 still has its 6, and S-DATED its 4 although delivery was given 9: a row with a start date
  // is no match, so a LOCAL- row is created next to it.
  EXPECT_EQ(channel_rows("X"), R"(LOCAL-X-Delivery="9" S-D="8" S-D2="6" S-DATED="4" S-TL="3")");
  // No prices at all: the order-type rows go, provider rows and the plain price stay.
  ASSERT_TRUE(item(R"({"local_id":"X","uom":"Nos"})"));
  // Both Dine rows and the LOCAL- delivery row are undated and now have no rate, so they are
  // deleted. S-TL stays because its provider is not named.
  EXPECT_EQ(channel_rows("X"), R"(S-DATED="4" S-TL="3")");
}

TEST_F(ApplyEdits, AnExistingItemKeepsItsBrandBarcodesAndOtherUnits) {
  exec(restaurant_testing::catalogue_item_sql("B1", "500"));
  // Kg starts with factor 2 so that the edit, which makes it the stock unit, has to replace a
  // stored factor and not just add one.
  exec("UPDATE item SET brand = 'Acme' WHERE item_code = 'B1';"
       "INSERT INTO item_barcode (barcode, item_code, uom) VALUES ('123', 'B1', 'Nos');"
       "INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Box', 1, 'x'), ('Kg', 0, 'x');"
       "INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ('B1', 'Box', '12'), ('B1', 'Kg', '2')");
  ASSERT_TRUE(item(R"({"local_id":"B1","item_name":"Beans","uom":"Kg"})"));
  auto row = pos_core::repo::catalog::get_item(db_.conn(), "B1");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->brand, "Acme");
  EXPECT_EQ((*row)->stock_uom, "Kg");
  EXPECT_EQ(text("SELECT group_concat(barcode) FROM item_barcode WHERE item_code = 'B1'"), "123");
  // Kg went from 2 to 1 as the new stock unit, Box kept its 12, and the former stock unit is no
  // longer listed.
  EXPECT_EQ(text("SELECT group_concat(uom || '=' || conversion_factor, ' ') FROM "
                 "(SELECT * FROM item_uom WHERE item_code = 'B1' ORDER BY uom)"),
            "Box=12 Kg=1");
}

TEST_F(ApplyEdits, Tables) {
  ASSERT_TRUE(apply_table(db_.conn(), parsed(R"({"local_id":"T-T1-1","table_label":"Patio","seats":4,"active":1})"),
                          now()));
  auto t = *store::master(db_.conn(), "restaurant_table", "T-T1-1");
  ASSERT_TRUE(t);
  // The whole record is compared, so an added or lost member fails here too. Payload numbers stay
  // numbers (seats 4), the layout defaults are strings, and floor, section and table_number are
  // null because the payload lacks them.
  EXPECT_EQ(json::to_string(*t),
            R"({"active":1,"floor":null,"h":"1","name":"T-T1-1","qr_token":null,"seats":4,"section":null,)"
            R"("shape":"square","table_label":"Patio","table_number":null,"w":"1","x":"0","y":"0"})");
  // Changes the position directly in the stored JSON, since no payload member of `apply_table` can
  // do it. The next edit must keep the 7.
  exec("UPDATE rest_master SET record_json = json_set(record_json, '$.x', '7') WHERE name = 'T-T1-1'");
  ASSERT_TRUE(apply_table(db_.conn(), parsed(R"({"local_id":"T-T1-1","table_label":"Patio 2","active":0})"), now()));
  t = *store::master(db_.conn(), "restaurant_table", "T-T1-1");
  EXPECT_EQ(t->find("x")->as_string(), "7");
  EXPECT_EQ(t->find("table_label")->as_string(), "Patio 2");
  // The second payload has no seats, so the earlier 4 is replaced by null and not kept.
  EXPECT_TRUE(t->find("seats")->is_null());
  EXPECT_EQ(apply_table(db_.conn(), parsed("{}"), now()).error().message, "local_id is required");
}

TEST_F(ApplyEdits, Providers) {
  // "0" as text must count as the integer 0, otherwise the provider would fall back to enabled.
  // "x" is no integer, so the new record gets no sort order.
  ASSERT_TRUE(apply_provider(db_.conn(), parsed(R"({"provider_name":"Jahez","enabled":"0","sort_order":"x"})"), now()));
  auto p = *store::master(db_.conn(), "service_provider", "Jahez");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->find("price_list")->as_string(), "Jahez Prices");
  EXPECT_EQ(p->find("commission_type")->as_string(), "percent");
  EXPECT_EQ(*p->find("enabled"), json::Value(0));
  EXPECT_FALSE(p->find("sort_order"));
  EXPECT_EQ(*store::meta(db_.conn(), "provider_pending:Jahez"), "1");
  // Here the name differs from the display name and must win as the key: the stored provider is
  // updated, keeping its CR list and its sort order 2, and no second record appears.
  ASSERT_TRUE(apply_provider(db_.conn(), parsed(R"({"name":"Careem","provider_name":"Careem Now","sort_order":"x"})"),
                             now()));
  p = *store::master(db_.conn(), "service_provider", "Careem");
  EXPECT_EQ(p->find("price_list")->as_string(), "CR");
  EXPECT_EQ(*p->find("sort_order"), json::Value(2));
  EXPECT_EQ(apply_provider(db_.conn(), parsed("{}"), now()).error().message, "provider_name is required");
}

TEST_F(ApplyEdits, SharedProviderPrices) {
  // The current rate that the four cases are compared with.
  master("channel_price", R"({"name":"S-TL","price_list":"TL","item_code":"X","price_list_rate":"2.5"})");
  struct Case {
    // JSON text pasted into the payload as it stands, so its quotes decide whether the rate
    // arrives as a string or a number.
    std::string given;
    bool refused;
  };
  // "2.50" equals 2.5 as a decimal and passes; "3" is a different rate. The bare number 2.5 and
  // "abc" both give no rate, which does not match an item that has one, so they are refused.
  for (const Case& c : {Case{R"("2.50")", false}, Case{R"("3")", true}, Case{"2.5", true}, Case{R"("abc")", true}}) {
    SCOPED_TRACE(c.given);
    json::Value payload = parsed(R"({"local_id":"X","prices":{"providers":{"Talabat":)" + c.given + R"(,"Careem":"4"}}})");
    // The refusals depend on the seeded profile and settings not allowing shared edits and on
    // "mgr" not being a System Manager; otherwise the function would return before comparing any
    // rate.
    auto got = shared_provider_prices(db_.conn(), profile(), parsed(kSettings), "X", "mgr", payload);
    ASSERT_EQ(!got, c.refused);
    if (c.refused) {
      EXPECT_EQ(got.error().message, "Talabat is shared by the company: only a System Manager changes its prices");
    } else {
      // The accepted provider is taken out of the payload, while the one that is not shared keeps
      // its rate unchecked.
      EXPECT_EQ(json::to_string(*payload.find("prices")), R"({"providers":{"Careem":"4"}})");
    }
  }
  // A price for a shared provider that has none yet.
  json::Value fresh = parsed(R"({"local_id":"Y","prices":{"providers":{"Talabat":"1"}}})");
  // Item Y has no TL row, so a given rate of 1 stands against none: setting a first price is
  // refused like changing one.
  EXPECT_FALSE(shared_provider_prices(db_.conn(), profile(), parsed(kSettings), "Y", "mgr", fresh));
}

TEST_F(ApplyEdits, Readers) {
  // Covers a number, a blank string, a padded string inside the providers and a boolean. Blank and
  // boolean must both read as no rate.
  const json::Value prices = parsed(R"({"default":12.5,"dine_in":" ","providers":{"P":" 3 "},"x":true})");
  EXPECT_EQ(rate_at(prices, "default"), "12.5");
  EXPECT_EQ(rate_at(prices, "dine_in"), std::nullopt);
  EXPECT_EQ(rate_at(prices, "providers.P"), "3");
  EXPECT_EQ(rate_at(prices, "x"), std::nullopt);
  EXPECT_EQ(rate_at(parsed("[1]"), "default"), std::nullopt);
  // Neither a config nor a provider list is given, yet all four entries must be there, with the
  // provider fourth and its empty list turned into none.
  const auto lists = item_lists(std::nullopt, {pricing::ServiceProviderView{"P", "P", {}, "", true, 0, false}});
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(lists[3], (ItemList{"providers.P", std::nullopt}));
}

}  // namespace
}  // namespace restaurant_core::outlet_edit
