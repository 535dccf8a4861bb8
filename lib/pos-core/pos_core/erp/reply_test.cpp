/*
 * Tests the reply functions from the smallest up: header and tag parsing, then the choice of error
 * text, then whole answers through judge. Most tests are tables whose rows pair an input with the
 * exact result, and a trace or message names the failing row. The helpers body and server_messages
 * build inputs in the nested form that error_text has to unpack. No server or transport takes
 * part, since the functions need only a status, a body and an optional wait.
 */
#include "pos_core/erp/reply.hpp"

#include <gtest/gtest.h>

namespace pos_core::erp::reply {
namespace {

TEST(ErpReplyTest, RetryAfterSeconds) {
  // The two 20-digit rows stand on either side of the 64-bit limit. The last two rows hold a
  // control character and non-ASCII bytes, which are refused before any trimming.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"30", 30},
      {"+30", 30},
      {"  30\t", 30},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
      {"-5", std::nullopt},
      {"30s", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"++3", std::nullopt},
      {"3 0", std::nullopt},
      {"3\x01", std::nullopt},
      {"\xc3\xa9", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(retry_after_seconds(text), want) << "'" << text << "'";
}

TEST(ErpReplyTest, StripTags) {
  // "a > b" shows that a lone ">" is kept, and the unclosed "<" that everything after it is lost,
  // along with the space before it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Item <b>X</b> is disabled", "Item X is disabled"},
      {"  <p>hello</p>  ", "hello"},
      {"a > b", "a > b"},
      {"keep <unclosed rest", "keep"},
      {"<br>", ""},
      {"<a href=\"x\">link</a> text", "link text"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(strip_tags(in), want) << in;
}

// Uses Raw mode as judge does, so the tests of error_text see the same kind of value. A mistyped
// literal is reported and yields a null value, which lets the rest of the table run.
json::Value body(std::string_view text) {
  auto v = json::parse(text, json::ParseMode::Raw);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// A body in the framework's form: "_server_messages" is a string holding a
// JSON array of strings, each holding a JSON object with "message".
std::string server_messages(const std::vector<std::string>& messages) {
  json::Array list;
  for (const auto& m : messages) {
    json::Value o = json::Value::object();
    o.push_member("message", m);
    // Each object is turned into text before it enters the list, and the list is turned into text
    // again on return. That gives the two levels of quoting which error_text undoes with its own
    // two parses.
    list.emplace_back(json::to_string(o));
  }
  return json::to_string(json::Value(std::move(list)));
}

TEST(ErpReplyTest, ErrorTextSources) {
  struct Case {
    std::string name;
    std::uint16_t status;
    std::optional<std::string> body;  // none: not JSON
    std::string message;
    std::optional<std::string> exc_type;
  };
  // Builds a body with exc_type set to "ValidationError" and the given messages. rest is raw JSON
  // text for further members, without braces or a leading comma.
  auto with_sm = [](const std::vector<std::string>& msgs, std::string rest = "") {
    json::Value o = json::Value::object();
    o.push_member("exc_type", "ValidationError");
    o.push_member("_server_messages", server_messages(msgs));
    std::string text = json::to_string(o);
    // Cuts off the closing brace, appends the extra members and closes the object again: {"a":1}
    // with the rest "b":2 becomes {"a":1,"b":2}.
    if (!rest.empty()) text = text.substr(0, text.size() - 1) + "," + rest + "}";
    return text;
  };
  // The rows follow the order of preference: server messages, then "message", then "exception",
  // then exc_type, the reason phrase and finally "error". Rows with several sources present prove
  // which one wins; "E: ex" next to a string "message" is ignored, next to an object it is used.
  const std::vector<Case> cases = {
      {"framework form with tags", 417, with_sm({"Item <b>X</b> is disabled"}), "Item X is disabled",
       "ValidationError"},
      {"two messages joined", 417, with_sm({"first", "second"}), "first; second", "ValidationError"},
      {"tag-only message dropped", 417, with_sm({"<br>", "kept"}), "kept", "ValidationError"},
      {"message used when server messages all dropped", 417, with_sm({"<br>"}, R"("message":"from message")"),
       "from message", "ValidationError"},
      {"server messages win over message", 417, with_sm({"first"}, R"("message":"ignored")"), "first",
       "ValidationError"},
      {"plain string element that is not JSON", 400, R"({"_server_messages":"[\"just text\"]"})", "just text",
       std::nullopt},
      {"object element", 400, R"({"_server_messages":"[{\"message\":\"obj\"},{\"x\":1},5]"})", "obj",
       std::nullopt},
      {"unparsable server messages skipped", 400, R"({"_server_messages":"[oops","message":"m"})", "m",
       std::nullopt},
      {"exception's last line after the first colon", 500,
       R"({"exception":"Traceback (most recent call last)\nfrappe.exceptions.ValidationError: Qty: must be positive\n"})",
       "Qty: must be positive", std::nullopt},
      {"exception with CRLF", 500, R"({"exception":"line one\r\nKeyError: 'x'\r\n"})", "'x'", std::nullopt},
      {"exception without colon", 500, R"({"exception":"boom"})", "boom", std::nullopt},
      {"exception ignored when message is a string", 500, R"({"message":"msg","exception":"E: ex"})", "msg",
       std::nullopt},
      {"exception used when message is not a string", 500, R"({"message":{"a":1},"exception":"E: ex"})", "ex",
       std::nullopt},
      {"empty texts fall back to exc_type", 417, R"({"exc_type":"LinkValidationError","message":""})",
       "LinkValidationError", "LinkValidationError"},
      {"empty body gives the reason phrase", 502, std::nullopt, "Bad Gateway", std::nullopt},
      {"html body gives the reason phrase", 404, std::nullopt, "Not Found", std::nullopt},
      {"JSON that is not an object", 500, "[1,2]", "Internal Server Error", std::nullopt},
      {"status without phrase", 599, std::nullopt, "error", std::nullopt},
      {"exc_type that is not a string", 400, R"({"exc_type":5})", "Bad Request", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value parsed;
    if (c.body) parsed = body(*c.body);
    // A body that is not JSON is passed as a null pointer, as judge does, and not as a JSON null.
    ErrorText t = error_text(c.status, c.body ? &parsed : nullptr);
    EXPECT_EQ(t.message, c.message);
    EXPECT_EQ(t.exc_type, c.exc_type);
  }
}

TEST(ErpReplyTest, StatusTable) {
  struct Case {
    std::uint16_t status;
    std::string body;
    ErpError want;
  };
  // The two forms of the re-key demand. Both give rekey_required with a 403, while the first one
  // sent with a 401 must stay unauthorized and keep its text.
  const std::string rekey_code = R"({"error":{"code":"rekey_required"},"message":"re-key"})";
  const std::string rekey_exc = R"({"exc_type":"RekeyRequiredError","message":"re-key"})";
  // The two 404 rows with a body differ in exc_type alone, which decides between rejected and
  // not_found. 199 and 600 lie just outside the success and server ranges and are rejected with
  // the text "error", as they have no reason phrase.
  const std::vector<Case> cases = {
      {401, R"({"message":"Invalid key"})", ErpError::unauthorized(401, "Invalid key")},
      {401, rekey_code, ErpError::unauthorized(401, "re-key")},
      {403, rekey_code, ErpError::rekey_required()},
      {403, rekey_exc, ErpError::rekey_required()},
      {403, R"({"error":{"code":"other"},"message":"no"})", ErpError::unauthorized(403, "no")},
      {404, R"({"exc_type":"ValidationError","message":"bad"})", ErpError::rejected("bad", "ValidationError", 404)},
      {404, R"({"exc_type":"DoesNotExistError","message":"gone"})", ErpError::not_found("gone")},
      {404, "", ErpError::not_found("Not Found")},
      {429, R"({"message":"slow down"})", ErpError::rate_limited(std::nullopt)},
      {500, "", ErpError::server(500, "Internal Server Error")},
      {503, R"({"message":"maintenance"})", ErpError::server(503, "maintenance")},
      {302, "", ErpError::rejected("Found", std::nullopt, 302)},
      {400, R"({"exc_type":"X","message":"m"})", ErpError::rejected("m", "X", 400)},
      {417, R"({"exc_type":"ValidationError"})", ErpError::rejected("ValidationError", "ValidationError", 417)},
      {600, "", ErpError::rejected("error", std::nullopt, 600)},
      {199, "", ErpError::rejected("error", std::nullopt, 199)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    // No wait is given here, so the 429 and 503 rows expect errors without one; the calls after
    // the loop cover the wait.
    auto r = judge(c.status, c.body, std::nullopt);
    ASSERT_FALSE(r);
    // Compares the whole error, so kind, text, status and exception name are checked at once.
    EXPECT_EQ(r.error(), c.want);
  }
  auto limited = judge(429, "", 30);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error(), ErpError::rate_limited(30));
  // A 503 that says how long it is away carries the wait as a 429 does; other
  // server errors do not.
  auto away = judge(503, R"({"message":"maintenance"})", 120);
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error(), ErpError::server(503, "maintenance", 120));
  auto broken = judge(500, "", 120);
  ASSERT_FALSE(broken);
  // The same wait of 120 seconds that the 503 kept is dropped for a 500.
  EXPECT_EQ(broken.error().retry_after, std::nullopt);
}

// A 50 MiB text in an error answer reaches the error clipped to 1,000
// characters, wherever the answer holds it.
TEST(ErpReplyTest, ServerTextsAreClipped) {
  // 50u << 20 is 52,428,800 bytes, all of them ASCII, so bytes and characters are the same count
  // here.
  const std::string huge(50u << 20, 'a');
  const std::string ellipsis = "\xE2\x80\xA6";
  // 999 letters and the ellipsis make 1,000 characters; the ellipsis counts towards the limit
  // although it takes three bytes in UTF-8.
  const std::string clipped = std::string(999, 'a') + ellipsis;
  json::Value message = json::Value::object();
  message.push_member("message", huge);
  json::Value server_messages = json::Value::object();
  // The element is the huge text itself, not an object in quotes, so server_message_text falls
  // back to the string as it stands.
  server_messages.push_member("_server_messages", json::to_string(json::Value(json::Array{json::Value(huge)})));
  json::Value exc = json::Value::object();
  exc.push_member("exc_type", huge);
  exc.push_member("message", "short");
  // Arabic letters: the cut falls between characters, never inside one.
  json::Value arabic = json::Value::object();
  std::string alefs;
  // Each letter takes two bytes in UTF-8, so the text has 2,000 characters in 4,000 bytes. A limit
  // counted in bytes would give a different length from the one expected below.
  for (int i = 0; i < 2000; ++i) alefs += "\xD8\xA7";
  arabic.push_member("message", alefs);

  for (const auto& body : {message, server_messages}) {
    auto r = judge(500, json::to_string(body), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErpError::Server);
    EXPECT_EQ(r.error().message, clipped);
  }
  auto rejected = judge(417, json::to_string(exc), std::nullopt);
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().message, "short");
  // The exception name comes from the server too and is clipped by itself, even when the message
  // is short.
  EXPECT_EQ(rejected.error().exc_type, clipped);
  auto r = judge(400, json::to_string(arabic), std::nullopt);
  ASSERT_FALSE(r);
  // 999 letters of two bytes are 1,998 bytes, plus three for the ellipsis: 2,001 in all. The limit
  // of 2,100 on the next check leaves fewer than 100 bytes for what display adds.
  EXPECT_EQ(r.error().message, alefs.substr(0, 999 * 2) + ellipsis);
  EXPECT_LT(r.error().display().size(), 2100u);
}

TEST(ErpReplyTest, SuccessPayloads) {
  // Members beside "message" are dropped from the payload; "other" does not reach the caller.
  auto message = judge(200, R"({"message":{"a":1},"other":2})", std::nullopt);
  ASSERT_TRUE(message);
  EXPECT_EQ(json::to_string(*message), R"({"a":1})");

  auto none = judge(200, R"({"other":2})", std::nullopt);
  ASSERT_TRUE(none);
  // A missing "message" is a successful null and not an error, so a caller has to be ready for a
  // null payload.
  EXPECT_TRUE(none->is_null());

  auto array = judge(201, "[1,2]", std::nullopt);
  ASSERT_TRUE(array);
  // JSON that is not an object has no "message" to look for and is returned whole.
  EXPECT_EQ(json::to_string(*array), "[1,2]");

  // Duplicate keys inside the payload survive for the record readers.
  auto raw = judge(200, R"({"message":{"b":1,"a":2,"b":3}})", std::nullopt);
  ASSERT_TRUE(raw);
  // Both "b" members and the source order are kept; a parse that merged or sorted keys would
  // change this text.
  EXPECT_EQ(json::to_string(*raw), R"({"b":1,"a":2,"b":3})");

  // An HTML page, an empty body and JSON cut off in the middle fail alike, although the status is
  // 200.
  for (std::string text : {"<html><body>Bad</body></html>", "", "{\"message\":"}) {
    auto r = judge(200, text, std::nullopt);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), ErpError::bad_response("response is not JSON"));
    // display puts its own words in front of the message, so the two forms are checked separately.
    EXPECT_EQ(r.error().display(), "unexpected server response: response is not JSON");
  }
}

}  // namespace
}  // namespace pos_core::erp::reply
