/*
 * Checks the preparation of order payloads and the reading back of stored orders against a real
 * test database. The first test needs no database; the others share a fixture that seeds an
 * outlet, loads its context and stores small orders. Payloads go in as JSON text and are mostly
 * compared as text afterwards, so an unwanted extra key fails a test as surely as a wrong value.
 */
#include "restaurant_core/orders/prepare.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/store/orders.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::orders {
namespace {

using restaurant_testing::RestaurantDb;
using tavelo_testing::parsed;
namespace json = pos_core::json;
namespace model = engine::model;

// Each case runs with acting user "w1" and a fixed time. The table covers missing, null and empty
// values, values that must survive, an operation that gets no defaults, and a payload that is not
// an object.
TEST(Normalize, ActingUserAndTimeDefaults) {
  struct Case {
    std::string op;
    std::string payload;
    std::string want;
  };
  const Case cases[] = {
      {"create", R"({"local_id":"O1"})", R"({"local_id":"O1","opened_at":"2024-05-01T09:30:00Z","waiter":"w1"})"},
      {"create", R"({"waiter":"","opened_at":null})", R"({"opened_at":"2024-05-01T09:30:00Z","waiter":"w1"})"},
      {"create", R"({"waiter":"ali","opened_at":"x"})", R"({"opened_at":"x","waiter":"ali"})"},
      {"void", R"({"voided_by":null})", R"({"voided_by":"w1"})"},
      {"void", R"({"voided_by":"ali"})", R"({"voided_by":"ali"})"},
      {"update", R"({"ops":[]})", R"({"ops":[]})"},
      {"create", R"([1])", R"([1])"},
  };
  for (const auto& c : cases) {
    json::Value p = parsed(c.payload);
    normalize(c.op, p, std::string("w1"), "2024-05-01T09:30:00Z");
    // Sorting makes the comparison independent of the order in which the defaults were added.
    json::sort_keys(p);
    EXPECT_EQ(json::to_string(p), c.want) << c.op << " " << c.payload;
  }
  // Without an acting user no "waiter" key is written at all, not even as null, while the time is
  // still filled in.
  json::Value p = parsed(R"({})");
  normalize("create", p, std::nullopt, "T");
  EXPECT_EQ(json::to_string(p), R"({"opened_at":"T"})");
}

// Every test gets its own database and a context for an outlet whose tables may hold several
// orders, on the device "K1".
class OrdersTest : public ::testing::Test {
 protected:
  RestaurantDb db;
  env::Ctx ctx;

  void SetUp() override { load(R"({"multi_order_tables":1})", "K1"); }
  // The outlet must be seeded before the context is loaded from it. `ctx` is a copy taken at that
  // moment, so a test may change its fields without touching the stored settings.
  void load(std::string_view settings, std::string_view device_short) {
    restaurant_testing::seed_outlet(db.conn(), db.clock().now(), parsed(settings), device_short);
    auto c = env::Ctx::load(db.conn(), std::nullopt, db.clock());
    ASSERT_TRUE(c) << c.error();
    ctx = std::move(*c);
  }
  // Each stored order carries the number "17", which the label test relies on to tell a stored
  // number from an id.
  void stored(std::string id, std::string table, std::optional<std::int64_t> seq) {
    model::OrderState s;
    s.local_id = std::move(id);
    s.status = "open";
    s.source = "pos";
    s.order_type = "dine_in";
    s.table = std::move(table);
    s.table_seq = seq;
    s.order_number = "17";
    ASSERT_TRUE(store::save_order(db.conn(), s, db.clock().now()));
  }
  std::string numbered(std::string_view op, std::string_view payload, bool cut_off) {
    json::Value p = parsed(payload);
    number_at_table_as(db.conn(), ctx, op, p, cut_off);
    return json::to_string(p);
  }
};

// On the empty table an ordinary till gives 1, and a cut-off one gives 27, the first number after
// the 26 letters of block 0. With 1 and 3 stored, the next letter is 4: the gap at 2 is not
// filled. A 0 and the text "2" are replaced by 4, while the integer 2 is kept.
TEST_F(OrdersTest, LettersForCreateAndTransfer) {
  EXPECT_EQ(numbered("create", R"({"local_id":"N","table":"T1"})", false), R"({"local_id":"N","table":"T1","table_seq":1})");
  EXPECT_EQ(numbered("create", R"({"local_id":"N","table":"T1"})", true), R"({"local_id":"N","table":"T1","table_seq":27})");
  stored("A", "T1", 1);
  stored("C", "T1", 3);
  EXPECT_EQ(numbered("create", R"({"local_id":"N","table":"T1","table_seq":0})", false),
            R"({"local_id":"N","table":"T1","table_seq":4})");
  EXPECT_EQ(numbered("create", R"({"local_id":"N","table":"T1","table_seq":"2"})", false),
            R"({"local_id":"N","table":"T1","table_seq":4})");
  EXPECT_EQ(numbered("create", R"({"local_id":"N","table":"T1","table_seq":2})", false),
            R"({"local_id":"N","table":"T1","table_seq":2})");
  // A transfer to the table the order already has keeps its letter.
  EXPECT_EQ(numbered("transfer", R"({"local_id":"C","table":"T1"})", false), R"({"local_id":"C","table":"T1"})");
  // Nothing is stored on T2, so the order that was third on T1 starts there at 1.
  EXPECT_EQ(numbered("transfer", R"({"local_id":"C","table":"T2"})", false),
            R"({"local_id":"C","table":"T2","table_seq":1})");
  // An update is never numbered, and a create without a "local_id" is left alone.
  EXPECT_EQ(numbered("update", R"({"local_id":"N","table":"T1"})", false), R"({"local_id":"N","table":"T1"})");
  EXPECT_EQ(numbered("create", R"({"table":"T1"})", false), R"({"table":"T1"})");
}

TEST_F(OrdersTest, OnlyWhenTablesHoldSeveralOrders) {
  ctx.multi_order_tables = false;
  EXPECT_EQ(numbered("create", R"({"local_id":"N","table":"T1"})", false), R"({"local_id":"N","table":"T1"})");
}

// The role is read at each call, so changing it in the database takes effect without loading the
// context again. The first payload is never stored, so T1 is still empty for the second call, and
// the change from 1 to 27 comes from the role alone.
TEST_F(OrdersTest, PairedTillUsesItsOwnBlock) {
  json::Value p = parsed(R"({"local_id":"N","table":"T1"})");
  number_at_table(db.conn(), ctx, "create", p);
  EXPECT_EQ(p.find("table_seq")->as_u64(), 1u);
  ASSERT_TRUE(db.conn().execute("UPDATE device_profile SET role = 'terminal'"));
  json::Value q = parsed(R"({"local_id":"N","table":"T1"})");
  number_at_table(db.conn(), ctx, "create", q);
  EXPECT_EQ(q.find("table_seq")->as_u64(), 27u);
}

// The label falls back step by step: an empty text is used as given, the number 5 is not a text
// and gives way to the stored "17", and the unknown order B is shown under its id.
TEST_F(OrdersTest, LabelNumberAndLoading) {
  stored("A", "T1", 1);
  EXPECT_EQ(label_number(db.conn(), "A", parsed(R"({"order_number":""})")), "");
  EXPECT_EQ(label_number(db.conn(), "A", parsed(R"({"order_number":5})")), "17");
  EXPECT_EQ(label_number(db.conn(), "B", parsed(R"({})")), "B");

  auto missing = load_state(db.conn(), "B");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), RestError(ErrorCode::NotFound, "Order B not found"));
  EXPECT_EQ(record_of(db.conn(), 2, "B").error(), RestError(ErrorCode::NotFound, "Order B not found"));
  auto s = load_state(db.conn(), "A");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->table_seq, 1);
  // Once the order has an `erp_name`, the document's name is that instead of the local id. The
  // update needs no condition because only one order is stored.
  ASSERT_TRUE(db.conn().execute("UPDATE rest_order SET erp_name = 'ORD-9'"));
  auto r = record_of(db.conn(), 2, "A");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "ORD-9");
  EXPECT_EQ(r->modified, "2026-01-05T07:08:09.000Z");
  // An order without lines still shows its zero subtotal padded to the two places asked for.
  EXPECT_EQ(r->subtotal, "0.00");
}

}  // namespace
}  // namespace restaurant_core::orders
