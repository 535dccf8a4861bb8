/*
 * Exercises the store's master and item-group functions: lenient integer reading, upserts into
 * rest_master, listing, single reads, deletes, and the walks up and down the item-group tree.
 * Tests that need a database open their own RestaurantDb and stamp rows from its clock, so
 * expected timestamps can be written out in full. What an upsert stored is checked through row_of,
 * which queries the columns directly instead of going through the readers under test. The last
 * test needs no database, as it works on group rows and JSON values built in memory.
 */
#include "restaurant_core/store/masters.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::store {
namespace {

using restaurant_testing::RestaurantDb;
using tavelo_testing::parsed;
namespace json = pos_core::json;

// Booleans read as 1 or 0, and text is trimmed and may carry a sign. Whatever is not a whole
// number in the int64 range reads as 0 rather than failing: a fraction, trailing letters, null, an
// array, a missing key, a record that is no object. 18446744073709551615 is 2^64-1, too large for
// int64, so it gives 0 as well.
TEST(IntOf, LenientReading) {
  struct Case {
    std::string record;
    std::int64_t want;
  };
  const Case cases[] = {
      {R"({"n":true})", 1},        {R"({"n":false})", 0},     {R"({"n":7})", 7},         {R"({"n":-7})", -7},
      {R"({"n":7.5})", 0},         {R"({"n":" 7 "})", 7},     {R"({"n":"+7"})", 7},      {R"({"n":"7a"})", 0},
      {R"({"n":"-"})", 0},         {R"({"n":""})", 0},        {R"({"n":null})", 0},      {R"({"n":[1]})", 0},
      {R"({"n":18446744073709551615})", 0}, {R"({"n":"99999999999999999999"})", 0}, {R"({})", 0}, {R"([1])", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(int_of(parsed(c.record), "n"), c.want) << c.record;
}

struct Row {
  std::string name, record_json;
  std::int64_t sort_order, disabled;
  // Optional because the column is nullable: a record without "modified" must stay distinguishable
  // from one with empty text.
  std::optional<std::string> modified;
  std::string updated_at;
};

// Uses EXPECT_ because GoogleTest's ASSERT_ macros only work in functions returning void. The name
// must be given as stored, that is trimmed.
Row row_of(pos_core::db::Connection& conn, std::string_view entity, std::string_view name) {
  auto st = conn.prepare(
      "SELECT name, record_json, sort_order, disabled, modified, updated_at FROM rest_master "
      "WHERE entity = ?1 AND name = ?2");
  EXPECT_TRUE(st);
  EXPECT_TRUE(st->bind_all(entity, name));
  auto step = st->step();
  EXPECT_TRUE(step && *step) << name;
  // Filled by position: the SELECT's column order, the indexes 0 to 5 and the field order of Row
  // must all change together.
  return {st->text(0), st->text(1), st->int64(2), st->int64(3), st->opt_text(4), st->text(5)};
}

// The columns are derived from the record while the record's own text is kept as sent: "  T1 "
// becomes the key T1 and " 7 " the sort order 7, yet record_json still holds both with their
// spaces.
TEST(UpsertMaster, ColumnsCopiedOutOfTheRecord) {
  RestaurantDb db;
  auto now = db.clock().now();
  ASSERT_TRUE(upsert_master(db.conn(), "restaurant_table", parsed(R"({"name":"  T1 ","sort_order":" 7 "})"), now));
  Row r = row_of(db.conn(), "restaurant_table", "T1");
  EXPECT_EQ(r.sort_order, 7);
  EXPECT_EQ(r.disabled, 1);  // a table without "active" is stored disabled
  EXPECT_EQ(r.record_json, R"({"name":"  T1 ","sort_order":" 7 "})");
  EXPECT_EQ(r.updated_at, "2026-01-05T07:08:09.000Z");

  // One second later, so the second upsert's updated_at (07:08:10) can be told from the first's
  // (07:08:09); "now" keeps the earlier time for the upserts further down.
  db.clock().advance(std::chrono::seconds(1));
  // Hits the same row, since the first name was trimmed to T1. The text "1" counts as active,
  // giving disabled 0, and the fraction 7.5 replaces the earlier sort order 7 with 0.
  ASSERT_TRUE(upsert_master(db.conn(), "restaurant_table",
                            parsed(R"({"name":"T1","active":"1","sort_order":7.5,"modified":"2026-01-01"})"),
                            db.clock().now()));
  r = row_of(db.conn(), "restaurant_table", "T1");
  EXPECT_EQ(r.sort_order, 0);
  EXPECT_EQ(r.disabled, 0);
  EXPECT_EQ(r.modified, "2026-01-01");
  EXPECT_EQ(r.updated_at, "2026-01-05T07:08:10.000Z");

  // For a kitchen station "disabled" is copied as the number sent, here 2, and the contradicting
  // "active":0 has no say.
  ASSERT_TRUE(upsert_master(db.conn(), "kitchen_station", parsed(R"({"name":"Grill","disabled":2,"active":0})"), now));
  EXPECT_EQ(row_of(db.conn(), "kitchen_station", "Grill").disabled, 2);
  ASSERT_TRUE(upsert_master(db.conn(), "delivery_driver", parsed(R"({"name":"D1","active":true})"), now));
  EXPECT_EQ(row_of(db.conn(), "delivery_driver", "D1").disabled, 0);
}

// A blank name, a missing one, a number as name and a record that is an array are all refused with
// the same error, which carries the entity it was called with.
TEST(UpsertMaster, RecordWithoutNameWritesNothing) {
  RestaurantDb db;
  for (std::string_view bad : {R"({"name":"  "})", R"({"seats":4})", R"({"name":5})", R"(["T1"])"}) {
    auto r = upsert_master(db.conn(), "restaurant_table", parsed(bad), db.clock().now());
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), RestError(ErrorCode::Internal, "restaurant_table record without name"));
  }
  // Counts the whole table, so a row stored under any name would show. The double dereference
  // below unwraps first the result, then the optional value.
  auto n = db.conn().query_int64("SELECT COUNT(*) FROM rest_master");
  EXPECT_EQ(**n, 0);
}

// Sort order decides first and the name breaks ties: Z (0), then A and B (both 1, though B was
// inserted first), then C (2). The table T1 stays out of the stations' list.
TEST(Masters, SortOrderThenNameAndUnreadableRecords) {
  RestaurantDb db;
  auto now = db.clock().now();
  for (std::string_view rec : {R"({"name":"B","sort_order":1})", R"({"name":"A","sort_order":1})",
                               R"({"name":"Z","sort_order":0})", R"({"name":"C","sort_order":2})"})
    ASSERT_TRUE(upsert_master(db.conn(), "kitchen_station", parsed(rec), now));
  ASSERT_TRUE(upsert_master(db.conn(), "restaurant_table", parsed(R"({"name":"T1"})"), now));
  auto list = masters(db.conn(), "kitchen_station");
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> names;
  for (const auto& r : *list) names.push_back(r.find("name")->as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"Z", "A", "B", "C"}));

  auto one = master(db.conn(), "restaurant_table", "T1");
  ASSERT_TRUE(one && *one);
  EXPECT_EQ(json::to_string(**one), R"({"name":"T1"})");
  // A missing master is a successful read holding no value, not an error.
  EXPECT_FALSE(*master(db.conn(), "restaurant_table", "T2"));

  // Broken directly in SQL because upsert_master takes an already parsed value. C is a kitchen
  // station, so the channel_price index, which runs json_extract over its records, does not cover
  // this row. One unreadable record fails the whole list instead of being left out.
  ASSERT_TRUE(db.conn().execute("UPDATE rest_master SET record_json = '{broken' WHERE name = 'C'"));
  auto broken = masters(db.conn(), "kitchen_station");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("serialization error: ")) << broken.error();
}

// Only the record's own item_code counts, compared whole after trimming: "XY", a note mentioning X
// and another key holding "X" do not match, nor does G, which belongs to another entity.
TEST(Masters, AnItemsRecordsOnly) {
  RestaurantDb db;
  auto now = db.clock().now();
  for (std::string_view rec :
       {R"({"name":"B","item_code":"X","sort_order":1})", R"({"name":"A","item_code":" X ","sort_order":1})",
        R"({"name":"C","item_code":"XY"})", R"({"name":"D","note":"item X"})", R"({"name":"E","item_code":"Y","x":"X"})",
        R"({"name":"F","item_code":"X\"Q"})"})
    ASSERT_TRUE(upsert_master(db.conn(), "channel_price", parsed(rec), now));
  ASSERT_TRUE(upsert_master(db.conn(), "item_modifier", parsed(R"({"name":"G","item_code":"X"})"), now));
  // Joins the names into one text, so a single comparison checks both which records came back and
  // their order.
  auto names_of = [&](std::string_view code) {
    auto list = item_masters(db.conn(), "channel_price", code);
    EXPECT_TRUE(list) << list.error();
    std::string out;
    for (const auto& r : *list) out += r.find("name")->as_string();
    return out;
  };
  EXPECT_EQ(names_of("X"), "AB") << "the trimmed code, in the masters' order";
  // The stored JSON holds this code with an escaped quote, so the match has to be on the decoded
  // value, not on the record's text.
  EXPECT_EQ(names_of("X\"Q"), "F");
  EXPECT_EQ(names_of("Z"), "");
}

TEST(ItemGroups, RowsAndChains) {
  RestaurantDb db;
  // Two regular levels under All, plus two groups that name each other as parent. The Arabic name
  // of Food is only spaces and must read as none; that of Burgers must lose its outer spaces.
  ASSERT_TRUE(db.conn().exec(
      "INSERT INTO item_group (name, parent_item_group, lft, rgt, updated_at, name_ar) VALUES "
      "('All', NULL, 1, 10, 'x', NULL), ('Food', 'All', 2, 7, 'x', '  '), ('Burgers', 'Food', 3, 4, 'x', ' برجر '),"
      "('Loop A', 'Loop B', 20, 21, 'x', NULL), ('Loop B', 'Loop A', 22, 23, 'x', NULL)"));
  auto groups = item_groups(db.conn());
  ASSERT_TRUE(groups) << groups.error();
  ASSERT_EQ(groups->size(), 5u);
  EXPECT_EQ((*groups)[0], (ItemGroupRow{"All", std::nullopt, 1, 10, std::nullopt}));
  EXPECT_EQ((*groups)[1].name_ar, std::nullopt);
  EXPECT_EQ((*groups)[2].name_ar, "برجر");

  // The chain begins with the group itself and follows parents upwards. A loop ends before a name
  // would repeat, an unknown group still yields its own name, and no name or an empty one yields
  // nothing.
  EXPECT_EQ(group_chain(*groups, "Burgers"), (std::vector<std::string>{"Burgers", "Food", "All"}));
  EXPECT_EQ(group_chain(*groups, "Loop A"), (std::vector<std::string>{"Loop A", "Loop B"}));
  EXPECT_EQ(group_chain(*groups, "Unknown"), (std::vector<std::string>{"Unknown"}));
  EXPECT_TRUE(group_chain(*groups, std::nullopt).empty());
  EXPECT_TRUE(group_chain(*groups, "").empty());

  // G0 to G99 each name the next as parent, with no loop to end the walk. The chain stops at 65
  // names: the start and 64 parents.
  std::vector<ItemGroupRow> deep;
  for (int i = 0; i < 100; ++i)
    deep.push_back({"G" + std::to_string(i), "G" + std::to_string(i + 1), 0, 0, std::nullopt});
  EXPECT_EQ(group_chain(deep, "G0").size(), 65u);
}

}  // namespace
}  // namespace restaurant_core::store

namespace restaurant_core::store {
namespace {

// Deleting B twice shows that removing an absent master succeeds. The exception list then keeps
// just the two expense entities; clearing one of them leaves a single row, and passing no entity
// empties the table.
TEST(ClearMasters, ByEntityAllAndExcept) {
  RestaurantDb db;
  auto now = db.clock().now();
  for (std::string_view e : {"restaurant_table", "kitchen_station", "expense_category", "expense_supplier"})
    ASSERT_TRUE(upsert_master(db.conn(), e, parsed(R"({"name":"A"})"), now));
  ASSERT_TRUE(upsert_master(db.conn(), "restaurant_table", parsed(R"({"name":"B"})"), now));
  ASSERT_TRUE(delete_master(db.conn(), "restaurant_table", "B"));
  ASSERT_TRUE(delete_master(db.conn(), "restaurant_table", "B"));
  ASSERT_TRUE(clear_masters_except(db.conn(), {"expense_category", "expense_supplier"}));
  auto left = db.conn().prepare("SELECT entity FROM rest_master ORDER BY entity");
  std::vector<std::string> entities;
  while (*left->step()) entities.push_back(left->text(0));
  EXPECT_EQ(entities, (std::vector<std::string>{"expense_category", "expense_supplier"}));
  ASSERT_TRUE(clear_masters(db.conn(), "expense_category"));
  EXPECT_EQ(**db.conn().query_int64("SELECT COUNT(*) FROM rest_master"), 1);
  ASSERT_TRUE(clear_masters(db.conn(), std::nullopt));
  EXPECT_EQ(**db.conn().query_int64("SELECT COUNT(*) FROM rest_master"), 0);
}

// A root brings itself and its descendants: Food yields Burgers and Sides too, but not its parent
// All or its sibling Drinks.
TEST(OutletItemGroups, RootsAndEverythingBelow) {
  std::vector<ItemGroupRow> groups = {{"All", std::nullopt, 1, 10, std::nullopt},
                                      {"Food", "All", 2, 7, std::nullopt},
                                      {"Burgers", "Food", 3, 4, std::nullopt},
                                      {"Sides", "Food", 5, 6, std::nullopt},
                                      {"Drinks", "All", 8, 9, std::nullopt}};
  std::vector<json::Value> food = {parsed(R"({"item_group":" Food "})")};
  EXPECT_EQ(outlet_item_groups(groups, food), (std::set<std::string>{"Burgers", "Food", "Sides"}));
  // An entry may be plain text or an object naming the group under "item_group" or "name"; the
  // number 5 is skipped without spoiling the others.
  std::vector<json::Value> mixed = {parsed(R"("Drinks")"), parsed(R"({"name":"Sides"})"), parsed("5")};
  EXPECT_EQ(outlet_item_groups(groups, mixed), (std::set<std::string>{"Drinks", "Sides"}));
  // When no entry matches a known group the answer is no set at all, which callers can tell apart
  // from an empty one.
  std::vector<json::Value> unknown = {parsed(R"("Nope")")};
  EXPECT_EQ(outlet_item_groups(groups, unknown), std::nullopt);
}

}  // namespace
}  // namespace restaurant_core::store
