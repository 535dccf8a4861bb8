/*
 * Pins down the edges of the shared id, counter, label and payload reading rules with tables of
 * cases. Most tests call pure functions on literals; the counter test runs against a real database
 * and looks at both the returned id and the stored text. SCOPED_TRACE names the failing input,
 * since the cases of a table share one loop.
 */
#include "restaurant_core/outlet_edit/edits.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/store/meta.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::outlet_edit {
namespace {

namespace json = pos_core::json;
using tavelo_testing::parsed;

TEST(OutletEdits, EventIds) {
  struct Case {
    std::string id;
    bool ok;
  };
  // The lengths 64 and 65 sit on either side of the limit. The last case holds two bytes outside
  // ASCII, which fail the character check.
  for (const Case& c : {Case{"T-A1-12", true}, Case{"", false}, Case{std::string(64, 'a'), true},
                        Case{std::string(65, 'a'), false}, Case{"Table 5", false}, Case{"a_b", false},
                        Case{"caf\xc3\xa9", false}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(event_id_ok(c.id), c.ok);
  }
}

TEST(OutletEdits, DeviceCodes) {
  EXPECT_EQ(device_code("T1", "dev-1"), "T1");
  EXPECT_EQ(device_code("A-9", "dev-1"), "A-9");
  // No usable code: one made from the device id, different per device.
  for (std::string_view bad : {"", "T 1", "T_1", "\xc3\xa9", "ABCDEFGHIJKLMNOPQ"}) {
    SCOPED_TRACE(bad);
    // The bad codes cover empty, a space, an underscore, a non-ASCII letter and 17 characters, one
    // over the limit.
    const std::string code = device_code(bad, "dev-1");
    EXPECT_EQ(code.size(), 17u);
    EXPECT_TRUE(event_id_ok("T-" + code + "-1"));
    EXPECT_NE(code, device_code(bad, "dev-2"));
    // The unusable short code leaves no trace in the result, so each of them gives the same code
    // as an empty one.
    EXPECT_EQ(code, device_code("", "dev-1"));
  }
}

TEST(OutletEdits, NextIdCountsPerKind) {
  restaurant_testing::RestaurantDb db;
  struct Case {
    std::optional<std::string> stored;
    std::string n;
  };
  // One database serves all the cases, and each sets or deletes the counter before drawing. "41"
  // gives 42 and "+7" gives 8, while unreadable texts and the largest value start again at 1.
  for (const Case& c : {Case{std::nullopt, "1"}, Case{"41", "42"}, Case{"abc", "1"}, Case{" 4", "1"},
                        Case{"+7", "8"}, Case{"9223372036854775807", "1"}, Case{"99999999999999999999", "1"}}) {
    SCOPED_TRACE(c.stored.value_or("-"));
    if (c.stored)
      ASSERT_TRUE(store::set_meta(db.conn(), "next_T_seq", *c.stored));
    else
      ASSERT_TRUE(db.conn().exec("DELETE FROM rest_meta WHERE key = 'next_T_seq'"));
    auto id = next_id(db.conn(), "T", "A1");
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(*id, "T-A1-" + c.n);
    EXPECT_EQ(*store::meta(db.conn(), "next_T_seq"), c.n);
  }
  // The draws for "T" above left the "M" counter untouched, so it starts at 1.
  EXPECT_EQ(*next_id(db.conn(), "M", "A1"), "M-A1-1");
}

TEST(OutletEdits, Labels) {
  struct Case {
    std::string_view type;
    std::string payload;
    std::string label;
  };
  // An unknown type takes the item form. A payload that is no object, or a label that is a number,
  // leaves the name empty, hence the two spaces in the expected text.
  const Case cases[] = {
      {kTableType, R"({"table_label":" T5 "})", "Table T5 · upsert"},
      {kProviderType, R"({"provider_name":"Talabat"})", "Service provider Talabat · upsert"},
      {kItemType, R"({"item_name":"Tea"})", "Item Tea · upsert"},
      {"Anything", R"({"item_name":"Tea"})", "Item Tea · upsert"},
      {kTableType, "[1]", "Table  · upsert"},
      {kTableType, R"({"table_label":5})", "Table  · upsert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(label(c.type, parsed(c.payload)), c.label);
  }
}

TEST(OutletEdits, WholeNumbers) {
  struct Case {
    std::string json;
    std::optional<std::int64_t> n;
  };
  // 18446744073709551615 is an unsigned JSON number above the signed range, while the quoted run
  // of nines overflows during text parsing; they take different branches of int_value and both
  // give none.
  const Case cases[] = {{"true", 1},          {"false", 0},       {"7", 7},         {"-7", -7},
                        {"1.5", std::nullopt}, {R"(" 12 ")", 12}, {R"("+3")", 3},   {R"("-3")", -3},
                        {R"("+-3")", std::nullopt}, {R"("-")", std::nullopt}, {R"("")", std::nullopt},
                        {R"("1x")", std::nullopt}, {"null", std::nullopt}, {"[1]", std::nullopt},
                        {"18446744073709551615", std::nullopt}, {R"("99999999999999999999")", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const json::Value v = parsed(c.json);
    EXPECT_EQ(int_value(&v), c.n);
  }
  // A null pointer stands for a member the payload does not have.
  EXPECT_EQ(int_value(nullptr), std::nullopt);
}

TEST(OutletEdits, ProviderKeys) {
  EXPECT_EQ(provider_name_of(parsed(R"({"name":" P1 ","provider_name":"Talabat"})")), "P1");
  // The blank "name" must not win over a usable "provider_name".
  EXPECT_EQ(provider_name_of(parsed(R"({"name":" ","provider_name":" Talabat "})")), "Talabat");
  EXPECT_EQ(provider_name_of(parsed("{}")), "");
}

}  // namespace
}  // namespace restaurant_core::outlet_edit
