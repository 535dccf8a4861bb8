/*
 * Checks context loading against a seeded test database, then the settings helpers on their own.
 * The fixture seeds an outlet, adds master records and moves the clock, and the tests compare the
 * loaded Ctx field by field. Between them they cover the date around local midnight, records that
 * are skipped or only partly used, the fallbacks for missing settings, and the two ways a load
 * fails: a till that is not set up and a store that cannot be read.
 */
#include "restaurant_core/env/ctx.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::env {
namespace {

using restaurant_testing::RestaurantDb;
using tavelo_testing::parsed;
namespace json = pos_core::json;

class CtxTest : public ::testing::Test {
 protected:
  RestaurantDb db;

  // Seeds the outlet with these settings and loads at once, so records and clock changes a test
  // wants to see in the result must be made before this call.
  Ctx load(std::string_view settings, std::optional<std::string> user = std::nullopt) {
    restaurant_testing::seed_outlet(db.conn(), db.clock().now(), parsed(settings));
    auto c = Ctx::load(db.conn(), std::move(user), db.clock());
    EXPECT_TRUE(c) << c.error();
    // A failed load is recorded as a test failure, and the empty context lets the test run on to
    // its own checks.
    return c ? std::move(*c) : Ctx{};
  }
  void master(std::string_view entity, std::string_view record) {
    restaurant_testing::add_master(db.conn(), entity, record, db.clock().now());
  }
};

// The business date is each load's own, in the site's zone, whichever way
// the clock moves between loads.
TEST_F(CtxTest, TheBusinessDateOfEachLoad) {
  restaurant_testing::seed_outlet(db.conn(), db.clock().now(), parsed("{}"));
  // Local midnight is at 21:00Z, three hours ahead of UTC: 20:59:59.999Z is still the 5th and
  // 21:00Z already the 6th. The later rows go back a day, cross into a new year, repeat a date and
  // jump back again, so date text kept from an earlier load would show up wherever the day
  // differs.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2026-01-05T20:59:59.999Z", "2026-01-05"}, {"2026-01-05T21:00:00.000Z", "2026-01-06"},
      {"2026-01-05T20:00:00.000Z", "2026-01-05"}, {"2026-12-31T21:00:00.000Z", "2027-01-01"},
      {"2026-12-31T21:00:00.000Z", "2027-01-01"}, {"2026-01-05T21:00:00.000Z", "2026-01-06"},
  };
  for (const auto& [at, date] : cases) {
    db.clock().set(tavelo_testing::at(at));
    auto c = Ctx::load(db.conn(), std::nullopt, db.clock());
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->today, date) << at;
    // The text reused between loads must agree with what the profile works out by itself.
    EXPECT_EQ(c->today, c->profile.today(db.clock())) << at;
  }
}

TEST_F(CtxTest, TheOutletSnapshot) {
  master("restaurant_table", R"({"name":"T1","seats":" 4 ","table_label":" Patio ","active":1})");
  // Neither value is usable, since "four" is no number and the label is blank, yet T2 must still
  // be listed as a table.
  master("restaurant_table", R"({"name":"T2","seats":"four","table_label":"  "})");
  // A fraction is not rounded or cut to 4; T3 simply has no seat count.
  master("restaurant_table", R"({"name":"T3","seats":4.5})");
  master("restaurant_table", R"({"name":" 7 ","seats":2})");
  // The row is stored under the trimmed key 7. Once its record holds a number as the name, the
  // load must skip it, which leaves three tables.
  ASSERT_TRUE(db.conn().execute("UPDATE rest_master SET record_json = '{\"name\":7}' WHERE name = '7'"));
  master("kitchen_station", R"({"name":"Grill","sort_order":1})");
  // The text sort_order makes this station unreadable, so it counts among the station records but
  // not among the routes.
  master("kitchen_station", R"({"name":"Broken","sort_order":"1"})");
  master("delivery_driver", R"({"name":"D1","active":1})");
  master("kitchen_printer", R"({"name":"KP1","printer_name":"Kitchen"})");
  restaurant_testing::add_cashier(db.conn(), "mgr", true, {"Restaurant Manager"});
  // A disabled cashier must be absent from staff_roles, even with the approver role.
  restaurant_testing::add_cashier(db.conn(), "off", false, {"Restaurant Manager"});
  // This is 01:30 on the 6th in local time, so the business date and the UTC date of `now` differ.
  db.clock().set(tavelo_testing::at("2026-01-05T22:30:00.000Z"));

  Ctx c = load(R"({"kot_number_prefix":"  K1- ","multi_order_tables":true,"schema_version":14,
      "default_kitchen_printer":" Kitchen "})",
               "cashier1");
  EXPECT_EQ(c.pos_profile, "Riyadh Main");
  EXPECT_EQ(c.device_short, "T1");
  EXPECT_FALSE(c.device_id.empty());
  EXPECT_EQ(c.outlet_kot_prefix, "K1-");
  EXPECT_EQ(c.kot_prefix, "K1-");
  EXPECT_EQ(c.today, "2026-01-06");  // Asia/Riyadh is three hours ahead
  EXPECT_EQ(c.now, tavelo_testing::at("2026-01-05T22:30:00.000Z"));
  EXPECT_EQ(c.acting_user, "cashier1");
  EXPECT_EQ(c.tables, (std::set<std::string>{"T1", "T2", "T3"}));
  EXPECT_EQ(c.table_seats, (std::map<std::string, std::int64_t>{{"T1", 4}}));
  EXPECT_EQ(c.table_labels, (std::map<std::string, std::string>{{"T1", "Patio"}}));
  ASSERT_EQ(c.stations.size(), 1u);
  EXPECT_EQ(c.stations[0].name, "Grill");
  EXPECT_EQ(c.station_records.size(), 2u);
  ASSERT_EQ(c.printers.size(), 1u);
  // The route takes its name from printer_name and not from the record's name KP1, and the trimmed
  // default printer is that same text.
  EXPECT_EQ(c.printers[0].name, "Kitchen");
  EXPECT_EQ(c.default_printer, "Kitchen");
  EXPECT_EQ(c.drivers.count("D1"), 1u);
  EXPECT_EQ(c.staff_roles, (std::map<std::string, std::vector<std::string>>{{"mgr", {"Restaurant Manager"}}}));
  EXPECT_TRUE(c.multi_order_tables);
  // The settings above do not mention this switch, so it shows the default.
  EXPECT_TRUE(c.void_requires_manager_pin);
  EXPECT_EQ(c.currency_precision, 2u);
  // Differs from the currency's 2, which proves that the profile's own quantity precision was used
  // and not the fallback.
  EXPECT_EQ(c.qty_precision, 3u);
  EXPECT_EQ(c.rate_precision, 2u);
  EXPECT_FALSE(c.service_providers);
}

TEST_F(CtxTest, PrefixFallsBackToTheShortCode) {
  // Blank text, a number, a missing key and a null section all count as no prefix; the number 5 is
  // not turned into text.
  for (std::string_view settings : {R"({"kot_number_prefix":"  "})", R"({"kot_number_prefix":5})", R"({})", "null"}) {
    RestaurantDb fresh;
    restaurant_testing::seed_outlet(fresh.conn(), fresh.clock().now(), parsed(settings));
    auto c = Ctx::load(fresh.conn(), std::nullopt, fresh.clock());
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->kot_prefix, "T1-") << settings;
    EXPECT_EQ(c->outlet_kot_prefix, std::nullopt) << settings;
  }
}

TEST_F(CtxTest, ProvidersOnlyWithAPricingConfiguration) {
  master("service_provider", R"({"name":"Talabat","enabled":1})");
  master("service_provider", R"({"name":"Keeta","enabled":0})");
  // An empty pricing object is enough to count as a configuration. The disabled provider stays in
  // the map as false, which keeps it apart from an unknown one.
  Ctx c = load(R"({"pricing":{}})");
  ASSERT_TRUE(c.service_providers);
  EXPECT_EQ(*c.service_providers, (std::map<std::string, bool>{{"Keeta", false}, {"Talabat", true}}));
}

TEST_F(CtxTest, NotConfiguredWithoutProfileOrRegistration) {
  auto none = Ctx::load(db.conn(), std::nullopt, db.clock());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), RestError(ErrorCode::NotConfigured, "Set up this till with an outlet first"));
  restaurant_testing::seed_outlet(db.conn(), db.clock().now(), json::Value());
  // Everything else stays seeded, so this one missing registration field is what makes the load
  // fail.
  ASSERT_TRUE(db.conn().execute("UPDATE device_profile SET offline_prefix = NULL"));
  auto unregistered = Ctx::load(db.conn(), std::nullopt, db.clock());
  ASSERT_FALSE(unregistered);
  EXPECT_EQ(unregistered.error().kind, ErrorCode::NotConfigured);
}

TEST_F(CtxTest, StoreFailuresAreReturned) {
  restaurant_testing::seed_outlet(db.conn(), db.clock().now(), json::Value());
  master("restaurant_table", R"({"name":"T1"})");
  // Stored text that is not JSON fails the whole load, unlike a parsed record with an unusable
  // field, which is skipped.
  ASSERT_TRUE(db.conn().execute("UPDATE rest_master SET record_json = 'nope'"));
  auto c = Ctx::load(db.conn(), std::nullopt, db.clock());
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().message.starts_with("serialization error: ")) << c.error();
}

TEST(CtxFlag, SettingsValues) {
  struct Case {
    std::string settings;
    bool fallback;
    bool want;
  };
  // In the rows with a usable value the fallback is the opposite of the wanted result, so a
  // fallback cannot pass for a value that was read. Null, a missing key and a settings value that
  // is no object take the fallback. The last row is a number too large for a signed 64-bit integer
  // and still counts as on.
  const Case cases[] = {
      {R"({"f":"yes"})", false, true}, {R"({"f":0})", true, false},  {R"({"f":1.0})", false, true},
      {R"({"f":2})", false, true},     {R"({"f":-1})", false, true}, {R"({"f":true})", false, true},
      {R"({"f":null})", false, false}, {R"({"f":null})", true, true}, {R"({})", true, true},
      {R"([1])", true, true},          {R"({"f":"1"})", false, true}, {R"({"f":"0"})", true, false},
      {R"({"f":"false"})", true, false}, {R"({"f":0.0})", true, false},
      {R"({"f":18446744073709551615})", false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(flag(parsed(c.settings), "f", c.fallback), c.want) << c.settings;
}

TEST(CtxVoidApprovers, TrimmedOrTheManagerRole) {
  // Two blank texts and a number are all dropped, and the emptied list brings in the default role.
  EXPECT_EQ(void_approver_roles(parsed(R"({"void_approver_roles":["  ", "", 5]})")),
            (std::vector<std::string>{"Restaurant Manager"}));
  EXPECT_EQ(void_approver_roles(parsed(R"({"void_approver_roles":[" Shift Lead "]})")),
            (std::vector<std::string>{"Shift Lead"}));
  EXPECT_EQ(void_approver_roles(parsed(R"({"void_approver_roles":"Shift Lead"})")),
            (std::vector<std::string>{"Restaurant Manager"}));
}

}  // namespace
}  // namespace restaurant_core::env
