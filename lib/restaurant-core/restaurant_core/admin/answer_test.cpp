/*
 * Runs `answer` and `strip_tags` over tables of replies, with `server_message` covered through the
 * bodies that carry a list. Each row gives a status and a body as text, which `body_of` parses,
 * and the value or error expected. The trace names the row, since all rows share the same
 * assertions.
 */
#include "restaurant_core/admin/answer.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::admin {
namespace {

namespace json = pos_core::json;

// A body that does not parse marks the test as failed but still gives null, so the caller has a
// value to go on with.
json::Value body_of(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value(nullptr);
}

TEST(AdminAnswer, SuccessGivesTheMessageMember) {
  struct Case {
    std::uint16_t status;
    std::string_view body;
    std::string_view value;
  };
  // 299 is the upper edge of success; a null body, an array and an object without "message" all
  // give null and not an error.
  for (const Case& c : {Case{200, R"({"message":{"ok":1}})", R"({"ok":1})"}, Case{201, R"({"message":"x"})", R"("x")"},
                        Case{299, R"({"other":1})", "null"}, Case{200, "null", "null"}, Case{200, "[1]", "null"}}) {
    SCOPED_TRACE(c.body);
    auto got = answer(c.status, body_of(c.body));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(json::to_string(*got), c.value);
  }
}

TEST(AdminAnswer, RefusalsByStatusWithTheServersText) {
  // Three layers of JSON: the body holds a text, that text is an array, and each of its entries is
  // a text holding an object. Each parse removes one layer of backslashes, until two messages with
  // markup remain, joined by "; ".
  constexpr std::string_view kTwo =
      R"({"_server_messages":"[\"{\\\"message\\\": \\\"<b>First</b> problem\\\"}\", \"{\\\"message\\\": \\\"Second <i>one</i>\\\"}\"]"})";
  struct Case {
    std::uint16_t status;
    std::string_view body;
    ErrorCode kind;
    std::string_view text;
  };
  // The rows also fix the fallbacks. In the list with "plain text", 5 and "<br>", the number has
  // no text and the tag leaves nothing, so one message remains; the list holding only "[1,2]"
  // yields none and "exception" is used. 504 ignores the same body that 417 reads, while 100, 302
  // and 600 show that a status outside the named ranges counts as a refusal.
  const Case cases[] = {
      {417, kTwo, ErrorCode::Validation, "First problem; Second one"},
      {417, R"({"exception":"frappe.exceptions.ValidationError: <b>Item is locked</b>"})", ErrorCode::Validation,
       "Item is locked"},
      {417, R"({"exception":"no colon here"})", ErrorCode::Validation, "no colon here"},
      {417, R"({"message":" <p>Plain</p> "})", ErrorCode::Validation, "Plain"},
      {417, R"({"_server_messages":"not json","message":"Fallback"})", ErrorCode::Validation, "Fallback"},
      {417, R"({"_server_messages":"[\"plain text\", 5, {\"message\":\"<br>\"}]"})", ErrorCode::Validation,
       "plain text"},
      {417, R"({"_server_messages":"[\"[1,2]\"]","exception":"E: from exception"})", ErrorCode::Validation,
       "from exception"},
      {403, "{}", ErrorCode::Permission, "The server refused: not permitted"},
      {401, R"({"message":"Bad token"})", ErrorCode::Permission, "Bad token"},
      {403, R"({"exception":"frappe.PermissionError: <b>Not your outlet</b>"})", ErrorCode::Permission,
       "Not your outlet"},
      {503, R"({"message":"maintenance"})", ErrorCode::Offline, kNeedsInternet},
      {502, "null", ErrorCode::Offline, kNeedsInternet},
      {504, kTwo, ErrorCode::Offline, kNeedsInternet},
      {500, "null", ErrorCode::Server, "The server could not make the change; try again"},
      {599, R"({"message":"Disk full"})", ErrorCode::Server, "Disk full"},
      {302, "null", ErrorCode::Validation, "The server refused the change"},
      {404, R"({"exc_type":"DoesNotExistError"})", ErrorCode::Validation, "The server refused the change"},
      {100, "null", ErrorCode::Validation, "The server refused the change"},
      {600, "null", ErrorCode::Validation, "The server refused the change"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + std::string(c.body));
    auto got = answer(c.status, body_of(c.body));
    // ASSERT guards the two reads of `error()`, which are valid only when there is no value; a
    // failure here ends the loop.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
    EXPECT_EQ(got.error().message, c.text);
  }
}

TEST(AdminAnswer, StripTags) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // A ">" without an opening "<" is ordinary text, an unclosed "<" takes the rest with it, and
  // entities such as "&amp;" are not decoded.
  for (const Case& c : {Case{"<b>Bold</b> text", "Bold text"}, Case{"a > b", "a > b"}, Case{"keep <unclosed rest", "keep"},
                        Case{"  &amp; stays  ", "&amp; stays"}, Case{"<br>", ""}, Case{"", ""}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_tags(c.in), c.out);
  }
}

}  // namespace
}  // namespace restaurant_core::admin
