/*
 * Tests decoding of the sync capabilities, of pulled pages and of a bare list of JSON values.
 * Parsed text goes through decode, and failures are compared either by bare message or by
 * display(), which puts "unexpected server response: " in front. The cases mark the line between
 * members that convert other JSON kinds and those that refuse them.
 */
#include "pos_core/erp/wire/pull.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos_core/erp/decode.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

TEST(WirePull, Capabilities) {
  auto c = decode<Capabilities>(parsed(R"({"user":"till@acme","protocol_version":"2"})"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->protocol_version, 2);
  EXPECT_EQ(c->user, "till@acme");
  EXPECT_FALSE(c->app_version || c->frappe_version || c->erpnext_version || c->server_time ||
               c->site_timezone);
  // Absent features leave every flag false, although an explicit null fails in the cases below.
  EXPECT_EQ(c->features, Features{});

  auto f = decode<Capabilities>(parsed(
      R"({"user":"u","frappe_version":15,"features":{"fawtara":1,"verify_page":"yes","returns":"TRUE"}})"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->frappe_version, "15");
  // In declared order this is sales, returns, fawtara, verify_page: 1 and "yes" set the last two,
  // while "TRUE" in capitals leaves returns false.
  EXPECT_EQ(f->features, (Features{false, false, true, true}));

  // Seven values for eight fields are enough, since the last one, features, is not required.
  auto positional = decode<Capabilities>(parsed(R"([1,"a","b","c","t","Asia/Riyadh","u"])"));
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->site_timezone, "Asia/Riyadh");

  struct Case {
    std::string json;
    std::string message;
  };
  // The length 6 reported for a three-element array is the index of user, the first required field
  // it lacks.
  const Case cases[] = {
      {R"({"protocol_version":1})", "missing field `user`"},
      {R"({"user":"u","features":null})", "invalid type: null, expected struct Features"},
      {R"({"user":"u","features":"all"})", R"(invalid type: string "all", expected struct Features)"},
      {R"([1,"a","b"])", "invalid length 6, expected struct Capabilities with 8 elements"},
      {"null", "invalid type: null, expected struct Capabilities"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = decode<Capabilities>(parsed(c.json));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "unexpected server response: " + c.message);
  }
}

TEST(WirePull, Pages) {
  auto empty = decode<PullPage>(parsed(R"({"records":null,"tombstones":null,"has_more":"true"})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->records.empty());
  EXPECT_TRUE(empty->tombstones.empty());
  EXPECT_TRUE(empty->has_more);
  EXPECT_FALSE(empty->next_cursor);

  auto page = decode<PullPage>(parsed(R"({"entity":"item","records":[{"name":"A","z":1},7],
      "tombstones":["B"],"next_cursor":1234,"server_time":"t","pin_seal_key":"k"})"));
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->entity, "item");
  ASSERT_EQ(page->records.size(), 2u);
  EXPECT_EQ(json::to_string(page->records[0]), R"({"name":"A","z":1})");
  EXPECT_EQ(page->tombstones, (std::vector<std::string>{"B"}));
  // A numeric cursor is turned into text, unlike the numeric tombstone below, which fails the
  // page.
  EXPECT_EQ(page->next_cursor, "1234");
  EXPECT_EQ(page->pin_seal_key, "k");

  struct Case {
    std::string json;
    std::string message;
  };
  const Case cases[] = {
      {R"({"tombstones":["a",5]})", "invalid type: integer `5`, expected a string"},
      {R"({"tombstones":"a"})", R"(invalid type: string "a", expected a sequence)"},
      {R"({"records":{}})", "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = decode<PullPage>(parsed(c.json));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(WirePull, ListOfValues) {
  auto obj = decode<std::vector<json::Value>>(parsed(R"({"a":1})"));
  ASSERT_FALSE(obj);
  EXPECT_EQ(obj.error().message, "invalid type: map, expected a sequence");
  // Null is refused for a list decoded on its own, though a page reads null records as an empty
  // list.
  auto none = decode<std::vector<json::Value>>(parsed("null"));
  ASSERT_FALSE(none);
  auto empty = decode<std::vector<json::Value>>(parsed("[]"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace pos_core::erp::wire
