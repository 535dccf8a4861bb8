/*
 * Parses small JSON texts into the customer, cashier, item group and unit records and checks the
 * value each input gives or the exact error text. Most tests go through `read`, which calls
 * de::record, so their errors are the reader's bare messages. The alias test goes through
 * erp::decode instead, for a list and for a single record, where the displayed error gains a
 * prefix. The tests share no state and can run in any order.
 */
#include "pos_core/erp/wire/masters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos_core/erp/decode.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::wire {
namespace {

// A parse failure is recorded with EXPECT, not ASSERT, which cannot return from a function that
// has a result. The default value returned then keeps the caller from dereferencing a failed
// parse.
json::Value raw(std::string_view text) {
  auto v = json::parse(text, json::ParseMode::Raw);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

template <class T>
json::ReadResult<T> read(std::string_view text) {
  return de::record<T>(raw(text));
}

// Comparing the whole record catches any field whose value for an absent key differs from the
// struct's own default. `credit_enabled` has three states, so absent must stay nullopt and not
// turn into false.
TEST(MasterRecords, CustomerWithOnlyItsName) {
  auto c = read<CustomerRecord>(R"({"name":"CUST-1"})");
  ASSERT_TRUE(c) << c.error();
  CustomerRecord want;
  want.name = "CUST-1";
  EXPECT_EQ(*c, want);
  EXPECT_EQ(c->credit_enabled, std::nullopt);
  EXPECT_FALSE(c->disabled);
}

// Two keys fill the one field `location`. Giving both counts as a duplicate in either order, even
// when one is null, and the error names `location` even if the alias came first.
TEST(MasterRecords, CustomerLocationUnderEitherKey) {
  struct Case {
    const char* json;
    std::optional<std::string> location;
    // Null means the text must read; `location` is compared only in that case.
    const char* error;
  };
  const Case cases[] = {
      {R"({"name":"C","location":"Souq 3"})", "Souq 3", nullptr},
      {R"({"name":"C","tavelo_location":"Souq 4"})", "Souq 4", nullptr},
      {R"({"name":"C","location":"a","tavelo_location":"b"})", std::nullopt, "duplicate field `location`"},
      {R"({"name":"C","tavelo_location":"b","location":null})", std::nullopt, "duplicate field `location`"},
      {R"({"tavelo_location":"b"})", std::nullopt, "missing field `name`"},
  };
  for (const auto& c : cases) {
    auto r = read<CustomerRecord>(c.json);
    if (c.error) {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
    } else {
      ASSERT_TRUE(r) << c.json << ": " << r.error();
      EXPECT_EQ(r->location, c.location) << c.json;
    }
  }
}

TEST(MasterRecords, CustomerAliasHoldsOnEveryReadingPath) {
  auto list = erp::decode<std::vector<CustomerRecord>>(
      raw(R"([{"name":"C1","tavelo_location":"North"},{"name":"C2","location":"South"}])"));
  ASSERT_TRUE(list) << list.error().display();
  EXPECT_EQ(list->at(0).location, "North");
  EXPECT_EQ(list->at(1).location, "South");

  auto both = erp::decode<CustomerRecord>(raw(R"({"name":"C","location":"a","tavelo_location":"b"})"));
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().display(), "unexpected server response: duplicate field `location`");
}

// Loose kinds are accepted: the number 968123 becomes text, 1 becomes true, and "no" gives a
// definite false, not nullopt.
TEST(MasterRecords, CustomerFieldsAndFlags) {
  auto c = read<CustomerRecord>(R"({"name":"C","customer_name":"Ali","mobile_no":968123,"disabled":1,
      "tavelo_local_id":"loc-1","credit_limit":"150.5","credit_enabled":"no","modified":"2026-01-02"})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->mobile_no, "968123");
  EXPECT_TRUE(c->disabled);
  EXPECT_EQ(c->tavelo_local_id, "loc-1");
  EXPECT_EQ(c->credit_limit, "150.5");
  EXPECT_EQ(c->credit_enabled, false);

  // An array is read by position: the eleventh value is `credit_enabled` and the twelfth
  // `location`, so reordering the record's fields breaks this form. A thirteenth value fails the
  // read.
  auto array = read<CustomerRecord>(R"(["C","Ali",null,null,null,null,false,null,null,null,true,"Here"])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->credit_enabled, true);
  EXPECT_EQ(array->location, "Here");
  EXPECT_FALSE(read<CustomerRecord>(R"(["C","Ali",null,null,null,null,false,null,null,null,true,"Here",1])"));
}

// Unlike the customer's `disabled`, this flag is true when absent; only a value such as 0 turns it
// off.
TEST(MasterRecords, CashierDefaultsToEnabled) {
  auto c = read<CashierRecord>(R"({"name":"u@x"})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(c->enabled);
  EXPECT_EQ(c->full_name, "");
  EXPECT_EQ(c->pin_hash, std::nullopt);
  EXPECT_TRUE(c->roles.empty());

  auto disabled = read<CashierRecord>(R"({"name":"u@x","enabled":0})");
  ASSERT_TRUE(disabled);
  EXPECT_FALSE(disabled->enabled);
}

// Entries that are not strings are dropped, not converted: 5 does not become "5". A value that is
// not a list gives no roles, and the cashier still reads.
TEST(MasterRecords, CashierRolesAreLenient) {
  struct Case {
    const char* json;
    std::vector<std::string> roles;
  };
  const Case cases[] = {
      {R"({"name":"u","roles":["Cashier",5,"Manager",null]})", {"Cashier", "Manager"}},
      {R"({"name":"u","roles":"Cashier"})", {}},
      {R"({"name":"u","roles":null})", {}},
  };
  for (const auto& c : cases) {
    auto r = read<CashierRecord>(c.json);
    ASSERT_TRUE(r) << c.json;
    EXPECT_EQ(r->roles, c.roles) << c.json;
  }
}

TEST(MasterRecords, ItemGroupAndUnit) {
  auto g = read<ItemGroupRecord>(R"({"name":"Drinks","parent_item_group":"All","item_group_name_ar":"مشروبات"})");
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->lft, 0);
  EXPECT_EQ(g->rgt, 0);
  EXPECT_EQ(g->item_group_name_ar, "مشروبات");
  // Text is converted, and a fraction is cut, not rounded: 9.7 gives 9.
  auto nested = read<ItemGroupRecord>(R"({"name":"Drinks","lft":"3","rgt":9.7})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->lft, 3);
  EXPECT_EQ(nested->rgt, 9);

  struct Case {
    const char* json;
    bool whole;
  };
  // A short array leaves the flag at its default, and "TRUE" in capitals does not count as yes.
  const Case units[] = {
      {R"({"name":"Nos","must_be_whole_number":1})", true},
      {R"({"name":"Kg"})", false},
      {R"(["Kg"])", false},
      {R"({"name":"Box","must_be_whole_number":"TRUE"})", false},
  };
  for (const auto& c : units) {
    auto u = read<UomRecord>(c.json);
    ASSERT_TRUE(u) << c.json;
    EXPECT_EQ(u->must_be_whole_number, c.whole) << c.json;
  }
  auto empty = read<UomRecord>("[]");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "invalid length 0, expected struct UomRecord with 3 elements");
}

}  // namespace
}  // namespace pos_core::erp::wire
