/*
 * Drives the outlet snapshot, its version and two small helpers through a test service whose
 * database is filled with the same items, price and barcodes before each fixture test. The
 * snapshot tests read the result as JSON and pin its key order, its item order and the exact text
 * of one item. The version tests change stored rows and compare the text before and after, so
 * their statements depend on order: each step takes the last version read as its baseline. The
 * helper tests at the end use no database.
 */
#include "restaurant_core/views/outlet.hpp"

#include <gtest/gtest.h>

#include <map>

#include "pos_core/base/base64.hpp"
#include "restaurant_core/item_images/item_images.hpp"
#include "restaurant_testing/pictures.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::views {
namespace {

namespace json = pos_core::json;
using tavelo_testing::parsed;

// The snapshot test expects these settings back without "watch_key" and with
// "service_provider_mode" as null, so both must hold a value here for that check to prove
// anything.
constexpr std::string_view kSettings =
    R"({"enabled":true,"qr":{"enabled":1,"watch_key":"secret-key"},"service_provider_mode":"Cash"})";

class Outlet : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rows are chosen for the checks below: Cola is disabled and must be left out, only B-1
    // has a price, and its larger barcode is inserted first so that insertion order cannot explain
    // the expected one.
    s.exec(R"(INSERT INTO item (item_code, item_name, item_group, stock_uom, disabled, updated_at) VALUES
              ('B-1', 'burger', 'Mains', 'Nos', 0, '2026-01-01'),
              ('A-1', 'Apple Juice', 'Drinks', 'Nos', 0, '2026-01-01'),
              ('C-1', 'Cola', 'Drinks', 'Nos', 1, '2026-01-01'),
              ('D-1', 'apple pie', 'Desserts', 'Kg', 0, '2026-01-01');
              INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) VALUES
              ('P1', 'B-1', 'Nos', 2550, 'SAR', '2026-01-01');
              INSERT INTO item_barcode (barcode, item_code) VALUES ('628100', 'B-1'), ('628099', 'B-1');)");
  }
  // A failure is recorded but does not stop the test; the caller then goes on with a null value.
  // The streamed error is evaluated only when the expectation fails.
  json::Value snapshot() {
    auto got = s.restaurant().outlet_snapshot();
    EXPECT_TRUE(got.has_value()) << got.error().message;
    return got ? *got : json::Value();
  }
  // On failure the text is empty. A later EXPECT_NE may pass on it, but the expectation here has
  // already failed the test.
  std::string version() {
    auto v = s.restaurant().outlet_version();
    EXPECT_TRUE(v.has_value()) << v.error().message;
    return v.value_or("");
  }
  // GoogleTest builds a new fixture object for each test, so every test has its own service and
  // runs the inserts again.
  restaurant_testing::Service s{kSettings};
};

TEST_F(Outlet, ItemsCarryTheirKeptPicturesVersion) {
  // Read before the picture is kept, so that the last check shows the picture alone moves the
  // version.
  const std::string before = version();
  const std::string png = restaurant_testing::png_picture(2, 2);
  auto kept = s.restaurant().db([&](pos_core::db::Connection& conn) {
    json::Value r = json::Value::object();
    r.push_member("name", "B-1");
    r.push_member("item_code", "B-1");
    r.push_member("version", "7");
    r.push_member("thumbnail", pos_core::base64::encode(png));
    return item_images::apply(conn, r, s.clock().now());
  });
  ASSERT_TRUE(kept) << kept.error().message;
  std::map<std::string, json::Value> versions;
  // Held in a named value because the loop refers into its "items" array; a temporary inside the
  // range expression could be gone before the first pass.
  const json::Value snap = snapshot();
  for (const auto& item : snap.find("items")->as_array())
    versions[item.find("itemCode")->as_string()] = *item.find("imageVersion");
  EXPECT_EQ(versions["B-1"], json::Value("7"));
  // An item without a picture still carries the key, as null. The loop above dereferences what
  // `find` returns, so it relies on that.
  EXPECT_EQ(versions["A-1"], json::Value(nullptr));
  EXPECT_NE(version(), before);
}

TEST_F(Outlet, TheSnapshotsKeysAndItems) {
  const json::Value snap = snapshot();
  std::vector<std::string> keys;
  for (const auto& m : snap.as_object()) keys.push_back(m.key);
  // Compared as a sequence: a moved key fails the test just as an added or dropped one does.
  EXPECT_EQ(keys, (std::vector<std::string>{"profile", "settings", "floors", "sections", "tables", "stations",
                                            "modifierGroups", "itemModifiers", "itemTranslations", "itemGroups",
                                            "items", "staff", "drivers", "printers", "outletName", "outletNameAr",
                                            "branchName", "pricing", "providers", "dateFormat"}));
  EXPECT_EQ(json::to_string(*snap.find("settings")),
            R"({"enabled":true,"qr":{"enabled":1},"service_provider_mode":null})");
  EXPECT_TRUE(snap.find("outletNameAr")->is_null());
  EXPECT_TRUE(snap.find("branchName")->is_null());
  EXPECT_EQ(snap.find("outletName")->as_string(), "Riyadh Main");
  EXPECT_EQ(snap.find("tables")->as_array().size(), 3u);

  std::vector<std::string> codes;
  for (const auto& item : snap.find("items")->as_array()) codes.push_back(item.find("itemCode")->as_string());
  // D-1 comes before B-1 because the names decide and not the codes: Apple Juice, apple pie,
  // burger.
  EXPECT_EQ(codes, (std::vector<std::string>{"A-1", "D-1", "B-1"}));  // letter case ignored, disabled left out
  const json::Value& burger = snap.find("items")->as_array()[2];
  // The stored 2550 minor units come out as the text "25.50", and "code" is 628099, the lesser of
  // the two barcodes.
  EXPECT_EQ(json::to_string(burger),
            R"({"itemCode":"B-1","itemName":"burger","itemNameAr":null,"itemGroup":"Mains","uom":"Nos",)"
            R"("uomWholeNumber":false,"rate":"25.50","itemTaxTemplate":null,"code":"628099","soldOut":false,)"
            R"("imageVersion":null})");
  // A-1 has no row in item_price, which gives a null rate and not a zero one.
  EXPECT_TRUE(snap.find("items")->as_array()[0].find("rate")->is_null());
  const json::Value& profile = *snap.find("profile");
  EXPECT_EQ(profile.find("currencyInfo")->find("rounding")->as_string(), "half_even");
  EXPECT_EQ(json::to_string(*profile.find("creditApprovals")), "[]");
}

TEST_F(Outlet, TheVersionFollowsTheData) {
  const std::string first = version();
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  // With no write in between, the text must repeat, or the EXPECT_NE checks below would prove
  // nothing.
  EXPECT_EQ(version(), first);

  // Only the time stamp moves here; the rate stays at 2550, so the version must react to
  // `updated_at` itself.
  s.exec("UPDATE item_price SET updated_at = '2026-02-02' WHERE name = 'P1'");
  const std::string priced = version();
  EXPECT_NE(priced, first);
  ASSERT_TRUE(s.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(conn, {"ali", "Ali", "1357", {}});
    return {};
  }));
  const std::string staffed = version();
  EXPECT_NE(staffed, priced);

  // A bootstrap that differs only in "server_time" leaves the version as it was.
  s.exec(R"(UPDATE profile_cache SET bootstrap_json = json_set(bootstrap_json, '$.server_time', '2030-01-01 00:00:00'))");
  EXPECT_EQ(version(), staffed);
  // Without the cached profile the two calls differ: the version is still a text of 16 characters,
  // while the snapshot fails with a message.
  s.exec("DELETE FROM profile_cache");
  EXPECT_EQ(version().size(), 16u);
  auto snap = s.restaurant().outlet_snapshot();
  ASSERT_FALSE(snap.has_value());
  EXPECT_EQ(snap.error().display(), "Set up this till with an outlet first");
}

// The inputs are 1, 8 and 17 bytes long: less than one 8-byte block, exactly one, and two with a
// byte left over.
TEST(SipHash13, KnownValues) {
  // Reference values of SipHash-1-3 with a zero key (as CPython's bytes
  // hash gives them with PYTHONHASHSEED=0).
  EXPECT_EQ(siphash13("a"), 0x407448d2b89b1813ULL);
  EXPECT_EQ(siphash13("12345678"), 0x3489982430560a87ULL);
  EXPECT_EQ(siphash13("123456789abcdef0x"), 0x6ec79743879a03c1ULL);
}

TEST(Opt, TrimmedNonBlankText) {
  const json::Value blank("   "), text(" dd/mm/yyyy "), number(5);
  EXPECT_EQ(opt(&blank), std::nullopt);
  EXPECT_EQ(opt(&text), "dd/mm/yyyy");
  // A number is not turned into text: 5 gives no value rather than "5".
  EXPECT_EQ(opt(&number), std::nullopt);
  EXPECT_EQ(opt(nullptr), std::nullopt);
}

}  // namespace
}  // namespace restaurant_core::views
