/*
 * Exercises the payload builders against a seeded outlet, comparing whole JSON texts where key
 * order matters and exact messages where an edit is refused. The fixture holds just enough floors,
 * sections and tables to break each table rule separately. The price and size tests then cover the
 * rates after an edit and the floor of zero they put under the sizes.
 */
#include "restaurant_core/outlet_edit/payloads.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::outlet_edit {
namespace {

namespace json = pos_core::json;
using tavelo_testing::parsed;

// The device's short code is A1. S1 lies on F1 only, Patio is stored as inactive with number 4,
// and "Table 9" has a space in its id, which the till may not change.
class EditPayloads : public ::testing::Test {
 protected:
  EditPayloads() {
    restaurant_testing::seed_outlet(db_.conn(), now(), parsed(R"({"enabled":1})"), "A1");
    master("restaurant_floor", R"({"name":"F1"})");
    master("restaurant_floor", R"({"name":"F2"})");
    master("restaurant_section", R"({"name":"S1","floor":"F1"})");
    master("restaurant_table", R"({"name":"T-A1-1","table_label":"Patio","table_number":4,"active":0})");
    master("restaurant_table", R"({"name":"Table 9","table_label":"Nine"})");
  }
  pos_core::clock::Instant now() { return db_.clock().now(); }
  void master(std::string_view entity, std::string_view record) {
    restaurant_testing::add_master(db_.conn(), entity, record, now());
  }
  // The manager and the time are fixed, so the expected payloads can be written out in full.
  RestResult<json::Value> table(std::string_view edit) {
    auto ctx = env::Ctx::load(db_.conn(), std::nullopt, db_.clock());
    EXPECT_TRUE(ctx) << ctx.error().message;
    return table_payload(db_.conn(), *ctx, parsed(edit), "mgr", "2025-03-09T10:00:00.000Z");
  }

  restaurant_testing::RestaurantDb db_;
};

TEST_F(EditPayloads, Tables) {
  // With no "name" this is a new table. The label is trimmed, the text "4" becomes the number 4,
  // active falls back to 1, and the missing table number is written as null.
  auto made = table(R"({"table_label":" Garden ","floor":"F1","section":"S1","seats":"4"})");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(json::to_string(*made),
            R"({"active":1,"approved_by":"mgr","at":"2025-03-09T10:00:00.000Z","floor":"F1","local_id":"T-A1-1",)"
            R"("seats":4,"section":"S1","table_label":"Garden","table_number":null})");
  // The table keeps its own number and its own label in another case, which must not clash with
  // itself. The edit says nothing about active, so the stored 0 is carried over.
  auto kept = table(R"({"name":"T-A1-1","table_label":"patio","floor":"F2","table_number":4})");
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(*kept->find("active"), json::Value(0));
  EXPECT_EQ(*kept->find("local_id"), json::Value("T-A1-1"));

  struct Case {
    std::string edit;
    ErrorCode kind;
    std::string text;
  };
  // "T-9" has a valid form but is not stored, while "Table 9" is stored but has a form that is
  // refused. The last case sends the number as text and still clashes with the stored 4.
  const Case cases[] = {
      {R"({"name":"T-9","floor":"F1"})", ErrorCode::NotFound, "Table T-9 not found"},
      {R"({"name":"Table 9","floor":"F1"})", ErrorCode::Validation,
       "Table Table 9 cannot be changed from the till; change it in ERPNext"},
      {R"({"floor":"F9"})", ErrorCode::Validation, "Floor F9 is not a floor of this outlet"},
      {R"({})", ErrorCode::Validation, "Floor  is not a floor of this outlet"},
      {R"({"floor":"F2","section":"S1"})", ErrorCode::Validation, "Section S1 is not on floor F2"},
      {R"({"floor":"F1","table_label":"PATIO"})", ErrorCode::Validation, "Another table of this outlet is called PATIO"},
      {R"({"floor":"F1","table_label":"New","table_number":"4"})", ErrorCode::Validation,
       "Another table of this outlet has number 4"},
  };
  // Nothing is rolled back between the cases, and the first edit above already drew number 1. The
  // new tables here therefore get later ids, and Patio, stored as T-A1-1, is compared with them
  // instead of being skipped as the same table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    auto got = table(c.edit);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
    EXPECT_EQ(got.error().message, c.text);
  }
}

TEST_F(EditPayloads, ChannelPricesInTheItemsOrder) {
  master("service_provider", R"({"name":"P","price_list":"PL","sort_order":1})");
  master("service_provider", R"({"name":"Q","price_list":"QL","sort_order":2})");
  master("channel_price", R"({"name":"C-Q","price_list":"QL","item_code":"X","price_list_rate":"11"})");
  master("channel_price", R"({"name":"C-P","price_list":"PL","item_code":"X","price_list_rate":"7"})");
  // Dine-in comes first, then the providers by sort order although Q's price row was added first.
  // P's 9 from the edit replaces its stored 7; Q is not named and keeps its stored 11.
  auto rates = channel_prices(db_.conn(), "X", parsed(R"({"dine_in":10,"providers":{"P":"9"}})"));
  ASSERT_TRUE(rates) << rates.error().message;
  EXPECT_EQ(*rates, (std::vector<std::string>{"10", "9", "11"}));
  // The null clears P's price, so its stored 7 must not appear.
  auto blank = channel_prices(db_.conn(), "X", parsed(R"({"providers":{"P":null}})"));
  EXPECT_EQ(*blank, (std::vector<std::string>{"11"}));
}

TEST_F(EditPayloads, SizesKeepEveryChannelAtZeroOrMore) {
  const json::Value prices = parsed(R"({"default":"10.00"})");
  struct Case {
    std::string small;
    std::vector<std::string> rates;
    std::optional<std::string> refusal;
  };
  // The default is 10.00 and the cheapest channel 8.00. A size at 1.00 would sell there for 8 - 9
  // = -1 and is refused; at 2.00 it comes to 0, which is allowed.
  const Case cases[] = {
      {"1.00", {"8.00"}, sizes::size_problem_message("negative_channel_price")},
      {"2.00", {"8.00"}, std::nullopt},
      {"2.00", {"abc"}, sizes::size_problem_message("bad_price")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.small);
    // Large sits at the default price, so its difference is 0 and only Small or the rate decides
    // the outcome. Its blank Arabic name is expected back as null.
    const std::vector<sizes::SizeInput> list = {{"Large", " ", "10.00", true}, {"Small", "صغير", c.small, false}};
    auto got = sizes_payload(list, prices, c.rates, 2);
    ASSERT_EQ(got.has_value(), !c.refusal);
    if (c.refusal) {
      EXPECT_EQ(got.error().message, *c.refusal);
    } else {
      EXPECT_EQ(json::to_string(*got), R"([{"name":"Large","name_ar":null,"price":"10.00","is_default":1},)"
                                       R"({"name":"Small","name_ar":"صغير","price":"2.00","is_default":0}])");
    }
  }
  // The same unreadable rate that was refused above does no harm here, because an empty list
  // returns before the rates are read.
  auto none = sizes_payload({}, prices, {"abc"}, 2);
  ASSERT_TRUE(none);
  EXPECT_EQ(json::to_string(*none), "[]");
}

}  // namespace
}  // namespace restaurant_core::outlet_edit
