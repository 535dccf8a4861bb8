/*
 * Checks the router's pure functions with tables of inputs and expected results, with no server or
 * network. Most tests loop over a local `Case` array and print the input or its index on failure,
 * so a new case is usually one more row. `prefixes` and `head_with` build the inputs that tests
 * share. Several rows sit right at a limit, such as the name length, the pair count and the
 * nesting depth, and must move with it.
 */
#include "pos_core/hub/router.hpp"

#include <gtest/gtest.h>

namespace pos_core::hub::server {
namespace {

// Only the extension prefix is added; the core prefix "tavelo_pos_api.api." used below is already
// known to a default `MethodPrefixes`.
erp::MethodPrefixes prefixes() {
  erp::MethodPrefixes p;
  p.extra = {"tavelo_restaurant.api."};
  return p;
}

TEST(HubRouter, ChoosesTheHandler) {
  struct Case {
    std::string path;
    bool extensions;
    Route route;
  };
  // The pairs that differ only in the flag show that extension routes vanish without extensions
  // while method paths remain. "/api/method" lacks the final slash and is Static, "/hub/x//events"
  // keeps an empty extension name, and "events/" is not "events".
  const Case cases[] = {
      {"/api/method/x", true, {Handler::Method, "", ""}},
      {"/api/method/", false, {Handler::Method, "", ""}},
      {"/api/method", true, {Handler::Static, "", ""}},
      {"/hub/session", true, {Handler::Session, "", ""}},
      {"/hub/session", false, {Handler::Static, "", ""}},
      {"/hub/x/tavelo_restaurant/events", true, {Handler::Events, "tavelo_restaurant", ""}},
      {"/hub/x/tavelo_restaurant/events", false, {Handler::Static, "", ""}},
      {"/hub/x/tavelo_restaurant/events/", true, {Handler::Static, "", ""}},
      {"/hub/x/tavelo_restaurant", true, {Handler::Static, "", ""}},
      {"/hub/x//events", true, {Handler::Events, "", ""}},
      {"/hub/x/ext/rpc/get_orders", true, {Handler::Rpc, "ext", "get_orders"}},
      {"/hub/x/ext/rpc/", true, {Handler::Rpc, "ext", ""}},
      {"/hub/x/ext/rpc/a/b", true, {Handler::Rpc, "ext", "a/b"}},
      {"/hub/x/ext/other", true, {Handler::Static, "", ""}},
      {"/kds/", true, {Handler::Static, "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(choose(c.path, c.extensions), c.route) << c.path;
}

TEST(HubRouter, MethodPaths) {
  // One name at the limit of `kMaxMethodName` and one a byte over it.
  const std::string name64(64, 'a');
  const std::string name65(65, 'a');
  // Matches the full dispatch name, prefix included, as `method_call` passes it.
  auto is_update = [](std::string_view n) { return n == "tavelo_restaurant.api.update.check"; };
  struct Case {
    std::string path, verb;
    std::optional<MethodCall> call;
    unsigned status;  // when refused
  };
  // The core prefix is cut from the dispatch name and the extension's is kept. "hub%2Einfo" is a
  // 404 because the path is not decoded. GET on "update.check" passes by its name alone, while the
  // extension's update method needs `is_update`.
  const Case cases[] = {
      {"/api/method/tavelo_pos_api.api.hub.info", "POST", MethodCall{"hub.info", false}, 0},
      {"/api/method/tavelo_pos_api.api." + name64, "POST", MethodCall{name64, false}, 0},
      {"/api/method/tavelo_pos_api.api." + name65, "POST", std::nullopt, 404},
      {"/api/method/tavelo_pos_api.api.Hub.info", "POST", std::nullopt, 404},
      {"/api/method/tavelo_pos_api.api.hub-info", "POST", std::nullopt, 404},
      {"/api/method/tavelo_pos_api.api.hub%2Einfo", "POST", std::nullopt, 404},
      {"/api/method/", "POST", std::nullopt, 404},
      {"/api/method/other.api.x", "POST", std::nullopt, 404},
      {"/api/method/tavelo_pos_api.api.", "POST", std::nullopt, 404},
      {"/api/method/tavelo_restaurant.api.get_orders", "POST", MethodCall{"tavelo_restaurant.api.get_orders", false},
       0},
      {"/api/method/tavelo_pos_api.api.hub.info", "GET", std::nullopt, 405},
      {"/api/method/tavelo_pos_api.api.hub.info", "PUT", std::nullopt, 405},
      {"/api/method/tavelo_pos_api.api.update.check", "GET", MethodCall{"update.check", true}, 0},
      {"/api/method/tavelo_restaurant.api.update.check", "GET",
       MethodCall{"tavelo_restaurant.api.update.check", true}, 0},
  };
  for (const auto& c : cases) {
    auto got = method_call(c.path, c.verb, prefixes(), is_update);
    if (c.call) {
      // ASSERT, not EXPECT: the next line dereferences the result, which is undefined behaviour
      // when it holds an error.
      ASSERT_TRUE(got) << c.path;
      EXPECT_EQ(*got, *c.call);
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().status, c.status) << c.path;
      // The message is compared only for 404, where it must repeat the whole path as sent, prefix
      // included.
      if (c.status == 404) {
        EXPECT_EQ(got.error().message, "Failed to get method for " + c.path);
      }
    }
  }
}

TEST(HubRouter, PercentDecoding) {
  struct Case {
    std::string in, out;
  };
  // "%41%" decodes its first three bytes to "A" and copies the last "%", which has no digits after
  // it. A lone 0xFF byte is not UTF-8 and becomes the three bytes of U+FFFD. The string with a
  // zero byte is built with length 3, as a plain literal would end at that byte.
  const Case cases[] = {
      {"a%20b", "a b"}, {"a+b", "a b"},     {"%zz.txt", "%zz.txt"}, {"%2e%2E", ".."}, {"%2", "%2"},
      {"%", "%"},       {"ab%4", "ab%4"},   {"%41%", "A%"},         {"%C3%A9", "\xC3\xA9"},
      {"%FF", "\xEF\xBF\xBD"},             {"a%00b", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(HubRouter, Queries) {
  EXPECT_EQ(parse_query(std::nullopt), Query{});
  // Of the four pieces "a", "", "b=1" and "", the empty ones are skipped, and "a" without "=" gets
  // an empty value.
  EXPECT_EQ(parse_query("a&&b=1&"), (Query{{"a", ""}, {"b", "1"}}));
  // The escaped comma is decoded inside the value, and a repeated key stays as two pairs in order.
  EXPECT_EQ(parse_query("t=a%2Cb&t=c"), (Query{{"t", "a,b"}, {"t", "c"}}));
  std::string forty;
  // Builds k0 to k39, so the 32 pairs kept end at k31: the surplus is dropped from the end.
  for (int i = 0; i < 40; ++i) forty += "k" + std::to_string(i) + "=v&";
  const Query kept = parse_query(forty);
  ASSERT_EQ(kept.size(), 32u);
  EXPECT_EQ(kept.back().first, "k31");
  EXPECT_EQ(query_value(parse_query("a=1&a=2"), "a"), "1");
}

// The method and target are fixed filler; the functions tested with this head read only its
// headers.
RequestHead head_with(std::vector<std::pair<std::string, std::string>> headers) {
  RequestHead h;
  h.method = "POST";
  h.target = "/hub/session";
  h.headers = std::move(headers);
  return h;
}

TEST(HubRouter, SameOrigin) {
  using H = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    H headers;
    bool json;
    bool ok;
  };
  const Case cases[] = {
      {{}, false, true},
      {{}, true, false},
      {{{"Content-Type", "text/plain"}}, true, false},
      {{{"Content-Type", " Application/JSON; charset=utf-8"}, {"Origin", "https://10.0.0.2:8456"},
        {"Host", "10.0.0.2:8456"}},
       true, true},
      {{{"Origin", "HTTPS://10.0.0.2:8456"}, {"Host", "10.0.0.2:8456"}}, false, true},
      {{{"Origin", "http://10.0.0.2:8456"}, {"Host", "10.0.0.2:8456"}}, false, false},
      {{{"Origin", "https://10.0.0.2:9999"}, {"Host", "10.0.0.2:8456"}}, false, false},
      {{{"Origin", "https://10.0.0.2:8456"}}, false, false},
      {{{"Sec-Fetch-Site", "same-origin"}}, false, true},
      {{{"Sec-Fetch-Site", "none"}}, false, true},
      {{{"Sec-Fetch-Site", "same-site"}}, false, false},
      {{{"Sec-Fetch-Site", "cross-site"}}, false, false},
      {{{"Sec-Fetch-Site", ""}}, false, false},
      {{{"Sec-Fetch-Site", "caf\xC3\xA9"}}, false, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(same_origin(head_with(cases[i].headers), cases[i].json), cases[i].ok) << "case " << i;
}

TEST(HubRouter, HeadersLengthsAndBodies) {
  // "X-A" and "x-a" are the same name, so the lookup must return the first value, tab included.
  // "x-b" is present but holds bytes outside ASCII, and reads as absent.
  RequestHead h = head_with({{"X-A", "ok\tvalue"}, {"x-b", "caf\xC3\xA9"}, {"x-a", "second"}});
  EXPECT_EQ(h.header("x-a"), "ok\tvalue");
  EXPECT_EQ(h.header("X-B"), std::nullopt);
  EXPECT_EQ(h.header("x-c"), std::nullopt);
  struct Case {
    std::string value;
    std::optional<std::uint64_t> length;
  };
  // 8388609 is one more than `kMaxBody` and is still returned: `declared_length` only parses, and
  // comparing with the limit is left to its caller. The 23-digit value does not fit 64 bits and
  // gives none.
  const Case cases[] = {{"12", 12}, {"+12", 12}, {"abc", std::nullopt}, {"", std::nullopt},
                        {"8388609", 8388609}, {"99999999999999999999999", std::nullopt}, {"-1", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(declared_length(head_with({{"Content-Length", c.value}})), c.length) << c.value;

  EXPECT_EQ(read_json("").value(), json::Value::object());
  EXPECT_TRUE(read_json(R"({"a":1})"));
  // The first two are valid JSON but not objects, the others do not parse; both kinds must give
  // the same error.
  for (std::string bad : {"[]", "1", "not json", "{\"a\":"}) {
    auto got = read_json(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error(), HubError::validation("Request body must be a JSON object"));
  }
  // The brackets balance, so the text is well formed and only its depth, 130 arrays inside one
  // object, can make it fail against the limit of 128.
  std::string deep = "{\"a\":";
  for (int i = 0; i < 130; ++i) deep += "[";
  for (int i = 0; i < 130; ++i) deep += "]";
  deep += "}";
  EXPECT_FALSE(read_json(deep));
}

TEST(HubRouter, CallersCookiesAndFrames) {
  // Positional values, in the order client id, extension, kind, name, scope; reordering the
  // members of `ClientCtx` would mix up these strings without a compile error.
  extension::hub::HubCaller screen = extension::hub::ClientCtx{"hc-1", "tavelo_restaurant", "kds", "Grill",
                                                               *json::parse(R"({"station":"Grill"})")};
  // Compared as text, so the order of the members is tested as well as their values.
  EXPECT_EQ(json::to_string(client_json(screen)),
            R"({"type":"client","clientId":"hc-1","ext":"tavelo_restaurant","kind":"kds","name":"Grill",)"
            R"("scope":{"station":"Grill"}})");
  service::TerminalCtx till;
  till.terminal_id = "ht-1";
  till.name = "Till 2";
  till.device_id = "dev-2";
  EXPECT_EQ(json::to_string(client_json(extension::hub::HubCaller(till))),
            R"({"type":"terminal","terminalId":"ht-1","name":"Till 2","deviceId":"dev-2"})");
  EXPECT_EQ(cookie("ID:SECRET", 31536000),
            "hub_client=ID:SECRET; Path=/hub/; Max-Age=31536000; HttpOnly; Secure; SameSite=Strict");
  // An empty value with age 0 is still a valid header and is the form that clears the cookie.
  EXPECT_EQ(cookie("", 0), "hub_client=; Path=/hub/; Max-Age=0; HttpOnly; Secure; SameSite=Strict");
  EXPECT_EQ(cookie("bad\nvalue", 1), std::nullopt);
  // With an id the frame has three lines and a closing blank line; the call below passes none and
  // the "id:" line must be missing, not empty.
  EXPECT_EQ(sse(std::string_view("s.1"), "orders://changed", *json::parse(R"({"localIds":["a"]})")),
            "id: s.1\nevent: orders://changed\ndata: {\"localIds\":[\"a\"]}\n\n");
  EXPECT_EQ(sse(std::nullopt, "hub://revoked", json::Value::object()), "event: hub://revoked\ndata: {}\n\n");
}

}  // namespace
}  // namespace pos_core::hub::server
