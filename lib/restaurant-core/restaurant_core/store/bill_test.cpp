/*
 * Checks the bill row and its JSON form, then three smaller parts of the store: the per-day
 * counter behind `next_kot_seq`, the meta values and the restaurant settings. Each test that
 * touches the database opens its own `RestaurantDb`.
 */
#include "restaurant_core/store/bill.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/store/meta.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::store {
namespace {

using restaurant_testing::RestaurantDb;
using tavelo_testing::parsed;
namespace json = pos_core::json;

TEST(BillStore, SaveLoadDelete) {
  RestaurantDb db;
  BillProgress first{parsed(R"({"mode":"equal","parts":2})"), {{"p2", "SINV-2"}, {"p1", "SINV-1"}}, "12.50",
                     {parsed(R"({"mode":"Cash","amount":"5"})")}};
  ASSERT_TRUE(save_bill(db.conn(), "O1", first, db.clock().now()));
  BillProgress second = first;
  second.paid_amount = "20";
  ASSERT_TRUE(save_bill(db.conn(), "O1", second, db.clock().now()));
  // One row after two saves shows that the second updated the first; the load below must then give
  // "20" and not "12.50".
  EXPECT_EQ(**db.conn().query_int64("SELECT COUNT(*) FROM rest_bill"), 1);
  auto loaded = standing_bill(db.conn(), "O1");
  ASSERT_TRUE(loaded && *loaded) << (loaded ? "" : loaded.error().message);
  EXPECT_EQ(**loaded, second);
  // The parts went in as p2, p1 and are stored p1 first, because the map keeps its keys sorted.
  EXPECT_EQ(**db.conn().query_text("SELECT paid_json FROM rest_bill"), R"({"p1":"SINV-1","p2":"SINV-2"})");
  ASSERT_TRUE(delete_bill(db.conn(), "O1"));
  EXPECT_FALSE(*standing_bill(db.conn(), "O1"));
  // Deleting a bill that is already gone succeeds, so callers need not check first.
  EXPECT_TRUE(delete_bill(db.conn(), "O1"));
}

TEST(BillStore, JsonForm) {
  EXPECT_FALSE(*read_bill(json::Value()));
  // The unknown key x is ignored, and the absent parts and elsewhere come back as empty arrays in
  // the text compared below.
  auto extra = read_bill(parsed(R"({"request":null,"paid":{},"paid_amount":"0","payments":[],"x":1})"));
  ASSERT_TRUE(extra && *extra);
  // In the array form values go by position: request, paid, paid_amount, payments. The last two
  // fields are left out.
  auto array = read_bill(parsed(R"([{"a":1},{"p":"S"},"1",[]])"));
  ASSERT_TRUE(array && *array) << (array ? "" : array.error());
  EXPECT_EQ((*array)->paid.at("p"), "S");
  auto missing = read_bill(parsed(R"({"request":null,"paid":{},"paid_amount":"0"})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `payments`");
  EXPECT_EQ(json::to_text(**extra), R"({"request":null,"paid":{},"paid_amount":"0","payments":[],"parts":[],"elsewhere":[]})");
  // What each paid part held, in the object form and read back.
  auto parts = read_bill(parsed(R"({"request":null,"paid":{"bill-1":"i1"},"paid_amount":"5","payments":[],)"
                                R"("parts":[{"part_id":"bill-1","amount":"5.00","lines":[{"line_id":"L1","share_no":null},)"
                                R"({"line_id":"L3","share_no":2}]}]})"));
  ASSERT_TRUE(parts && *parts) << (parts ? "" : parts.error());
  ASSERT_NE((*parts)->part("bill-1"), nullptr);
  EXPECT_EQ((*parts)->part("bill-1")->lines, (std::vector<PaidLine>{{"L1", std::nullopt}, {"L3", 2u}}));
  EXPECT_EQ((*parts)->part("bill-2"), nullptr);
}

TEST(BillStore, UnreadableRowsAreSerializationErrors) {
  RestaurantDb db;
  // The paid text '[1]' is valid JSON but no map, so it parses and `read_paid` is what refuses it.
  // The payments are read only after that and play no part.
  ASSERT_TRUE(db.conn().exec(
      "INSERT INTO rest_bill (order_local_id, request_json, paid_json, updated_at) VALUES ('O1', '{}', '[1]', 'x')"));
  auto r = standing_bill(db.conn(), "O1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("serialization error: ")) << r.error();
}

TEST(KotSeq, PerDayAndGivenBackOnRollback) {
  RestaurantDb db;
  EXPECT_EQ(*next_kot_seq(db.conn(), "2026-01-05"), 1);
  EXPECT_EQ(*next_kot_seq(db.conn(), "2026-01-05"), 2);
  EXPECT_EQ(*next_kot_seq(db.conn(), "2026-01-06"), 1);
  {
    auto tx = pos_core::db::Tx::begin(db.conn());
    ASSERT_TRUE(tx);
    // The 3 is taken inside a transaction that ends without a commit, so the next call hands out 3
    // again and the day's numbers have no gap.
    EXPECT_EQ(*next_kot_seq(db.conn(), "2026-01-05"), 3);
  }  // rolled back
  EXPECT_EQ(*next_kot_seq(db.conn(), "2026-01-05"), 3);
  ASSERT_TRUE(db.conn().exec("DROP TABLE rest_kot_seq"));
  auto failed = next_kot_seq(db.conn(), "2026-01-05");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("database error: "));
}

TEST(Meta, ValuesAndNull) {
  RestaurantDb db;
  EXPECT_EQ(*meta(db.conn(), "outlet"), std::nullopt);
  ASSERT_TRUE(set_meta(db.conn(), "outlet", "Riyadh Main"));
  EXPECT_EQ(*meta(db.conn(), "outlet"), "Riyadh Main");
  // Clearing a value keeps its row with NULL, which reads the same as a key never set.
  ASSERT_TRUE(set_meta(db.conn(), "outlet", std::nullopt));
  EXPECT_EQ(*meta(db.conn(), "outlet"), std::nullopt);
  EXPECT_EQ(**db.conn().query_int64("SELECT COUNT(*) FROM rest_meta WHERE value IS NULL"), 1);
}

TEST(RestaurantSettings, OnlyAnObject) {
  RestaurantDb db;
  EXPECT_EQ(*restaurant_settings(db.conn()), std::nullopt);
  // Settings stored as a plain JSON text count as none; the object seeded next is returned as it
  // was given.
  restaurant_testing::seed_outlet(db.conn(), db.clock().now(), json::Value("text"));
  EXPECT_EQ(*restaurant_settings(db.conn()), std::nullopt);
  restaurant_testing::seed_outlet(db.conn(), db.clock().now(), parsed(R"({"enabled":1})"));
  EXPECT_EQ(json::to_string(**restaurant_settings(db.conn())), R"({"enabled":1})");
}

}  // namespace
}  // namespace restaurant_core::store
