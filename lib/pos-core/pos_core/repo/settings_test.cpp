/*
 * Checks how stored settings text becomes a settings record and how raw values are replaced. Each
 * case writes text under a key in a new database, adds a cached profile where the precision
 * matters, and reads the result back.
 */
#include "pos_core/repo/settings.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::settings {
namespace {

using tavelo_testing::TestDb;

// The row always has id 1, the one `get` reads, so a repeated call changes the precision and adds
// no second profile.
void cache_profile_with_precision(db::Connection& conn, int precision) {
  auto r = conn.execute(
      "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, "
      "currency_precision, bootstrap_json, fetched_at) VALUES (1, 'P', 'C', 'W', 'L', 'OMR', ?1, '{}', 'x') "
      "ON CONFLICT(id) DO UPDATE SET currency_precision = excluded.currency_precision",
      precision);
  ASSERT_TRUE(r) << r.error().message;
}

TEST(SettingsStore, DefaultsWithoutRowOrProfile) {
  TestDb db;
  auto s = get(db.conn());
  ASSERT_TRUE(s) << s.error().message;
  types::Settings want;
  // The default scale value type is weight, so 3 is filled in even with no profile cached.
  want.scale_barcode.value_decimals = 3;
  EXPECT_EQ(*s, want);
}

TEST(SettingsStore, StoredValuesReadWholeOrNotAtAll) {
  struct Case {
    const char* stored;
    std::uint16_t width;
  };
  // A width of 80 is the default and shows that the whole record was dropped, since the texts that
  // fail also say 58. They fail by a missing autoPrint, by not being JSON, by trailing text and by
  // a stockPolicy value that is not accepted.
  const Case cases[] = {
      {R"({"receiptWidth":58,"receiptLanguage":"ar","autoPrint":true,"syncIntervalSeconds":60})", 58},
      {R"({"receiptWidth":58,"receiptLanguage":"ar","syncIntervalSeconds":60})", 80},
      {"abc", 80},
      {R"({"receiptWidth":58,"receiptLanguage":"ar","autoPrint":true,"syncIntervalSeconds":60} x)", 80},
      {R"({"receiptWidth":58,"receiptLanguage":"ar","autoPrint":true,"syncIntervalSeconds":60,"stockPolicy":"Block"})", 80},
  };
  for (const auto& c : cases) {
    TestDb db;
    ASSERT_TRUE(set_raw(db.conn(), kAppSettingsKey, c.stored, db.clock().now()));
    auto s = get(db.conn());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->receipt_width, c.width) << c.stored;
  }
}

TEST(SettingsStore, ScaleDecimalsFromProfilePrecision) {
  const char* price = R"({"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":30,"scaleBarcode":{"valueType":"price"}})";
  const char* price_2 = R"({"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":30,"scaleBarcode":{"valueType":"price","valueDecimals":2}})";
  struct Case {
    const char* stored;
    std::optional<int> precision;
    std::optional<std::uint32_t> want;
  };
  // A precision of 9 is held to 6 and -1 to 0. With no profile the decimals stay unset, and a
  // stored 2 is kept although the profile says 5.
  const Case cases[] = {
      {price, 3, 3u}, {price, 9, 6u}, {price, -1, 0u}, {price, std::nullopt, std::nullopt}, {price_2, 5, 2u},
  };
  for (const auto& c : cases) {
    TestDb db;
    ASSERT_TRUE(set_raw(db.conn(), kAppSettingsKey, c.stored, db.clock().now()));
    if (c.precision) cache_profile_with_precision(db.conn(), *c.precision);
    auto s = get(db.conn());
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->scale_barcode.value_decimals, c.want);
  }
}

// Inside the drawer record missing fields take their defaults, unlike autoPrint at the top level,
// whose absence discards everything.
TEST(SettingsStore, NestedRecordDefaults) {
  TestDb db;
  ASSERT_TRUE(set_raw(db.conn(), kAppSettingsKey,
                      R"({"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":30,"cashDrawer":{"enabled":true}})",
                      db.clock().now()));
  auto s = get(db.conn());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->cash_drawer.enabled);
  EXPECT_EQ(s->cash_drawer.connection, types::DrawerConnection::Printer);
  EXPECT_EQ(s->cash_drawer.port, 9100u);
  EXPECT_TRUE(s->cash_drawer.open_on_cash);
}

TEST(SettingsStore, RawValuesUpsert) {
  TestDb db;
  // The star unwraps only the result; a key never written is a success with an empty optional.
  EXPECT_EQ(*get_raw(db.conn(), "never"), std::nullopt);
  ASSERT_TRUE(set_raw(db.conn(), "k", "1", tavelo_testing::at("2026-12-21T10:00:00.000Z")));
  // The second write is an hour later, so the time read below proves that the update replaced it
  // along with the value.
  ASSERT_TRUE(set_raw(db.conn(), "k", "2", tavelo_testing::at("2026-12-21T11:00:00.000Z")));
  EXPECT_EQ(*get_raw(db.conn(), "k"), "2");
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM settings WHERE key = 'k'"), 1);
  EXPECT_EQ(*db.conn().query_text("SELECT updated_at FROM settings WHERE key = 'k'"),
            "2026-12-21T11:00:00.000Z");
}

}  // namespace
}  // namespace pos_core::repo::settings
