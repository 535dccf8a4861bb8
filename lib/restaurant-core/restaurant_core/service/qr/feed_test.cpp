/*
 * Runs HttpQrFeed against a fake HTTPS server whose certificate the feed is pinned to. Most tests
 * make single fetches and check the value or the error, with the watch key absent from the error
 * text. One test drives Restaurant::qr_feed_once for two passes and looks at the stored row, the
 * events and the cursor sent. The time-out test waits in real time.
 */
#include "restaurant_core/service/qr/feed.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/fake_erp_server.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;

constexpr std::string_view kFeedMethod = "tavelo_restaurant.api.qr.device_feed";
constexpr std::string_view kWatchKey = "wk-9f2c-secret";

// A JSON answer of exactly `size` bytes.
std::string answer_of_size(std::size_t size) {
  // Head and tail take 20 bytes together and the padding fills the rest, so `size` must be at
  // least 20: a smaller one would wrap the unsigned subtraction.
  const std::string head = R"({"ok":true,"pad":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// The order of the members matters: `feed` is initialised from the fingerprint of `server`, so the
// server must be declared first.
struct FeedSite {
  FakeErpServer server;
  HttpQrFeed feed{pos_core::erp::pinning::client_config(
      pos_core::erp::pinning::PinnedVerifier::pinned(server.fingerprint()))};
  RestResult<json::Value> fetch(std::optional<std::int64_t> v = std::nullopt) {
    // The two extra slashes let the check of the request target also cover the trimming in
    // qr_feed_url.
    return feed.fetch(server.url() + "//", kFeedMethod, kWatchKey, v);
  }
};

TEST(QrFeedHttp, AnswersAndRefusals) {
  // A case without a value expects a failure of `kind` whose text starts with `message`. An empty
  // value expects success but leaves the answer uncompared, which suits the two-megabyte body.
  struct Case {
    FakeReply reply;
    std::optional<std::string> value;  // the answer as compact JSON
    ErrorCode kind = ErrorCode::Server;
    std::string message{};
  };
  std::vector<Case> cases;
  // The expected text has lost the "message" wrapper and lists its members alphabetically, not in
  // the order they were sent.
  cases.push_back({FakeReply::json(200, *json::parse(R"({"message":{"ok":true,"v":4,"requests":[]}})")),
                   R"({"ok":true,"requests":[],"v":4})"});
  cases.push_back({FakeReply::json(200, *json::parse(R"({"ok":true,"v":5})")), R"({"ok":true,"v":5})"});
  cases.push_back({FakeReply::json(500, *json::parse("{}")), std::nullopt, ErrorCode::Server, "QR feed answered 500"});
  cases.push_back({FakeReply::text(302, "moved").with_header("Location", "https://127.0.0.1:1/elsewhere"), std::nullopt,
                   ErrorCode::Server, "QR feed answered 302"});
  cases.push_back({FakeReply::text(200, "not json", "application/json"), std::nullopt, ErrorCode::Server, "QR feed: "});
  // The limit is inclusive: 2,097,152 bytes, exactly 2 MiB, are still read, and the next case with
  // one byte more is refused.
  cases.push_back({FakeReply::bytes(answer_of_size(2'097'152)), "", ErrorCode::Server, ""});
  cases.push_back({FakeReply::bytes(answer_of_size(2'097'153)), std::nullopt, ErrorCode::Server, "QR feed answer too large"});
  FeedSite site;
  for (auto& c : cases) {
    site.server.script(std::string(kFeedMethod), {c.reply});
    auto got = site.fetch(7);
    if (c.value) {
      ASSERT_TRUE(got) << got.error().message;
      if (!c.value->empty()) {
        EXPECT_EQ(json::to_string(*got), *c.value);
      }
    } else {
      ASSERT_FALSE(got) << c.message;
      EXPECT_EQ(got.error().kind, c.kind);
      // Compared as a prefix, because the JSON reader's own text follows "QR feed: ".
      EXPECT_EQ(got.error().message.substr(0, c.message.size()), c.message);
      EXPECT_EQ(got.error().message.find(kWatchKey), std::string::npos);
    }
  }
  // One GET per case: the key and the cursor in the query, no Authorization, one slash before the path.
  const auto asked = site.server.requests_for(kFeedMethod);
  // A retry or a followed redirect back to the method would show up here as an extra request.
  ASSERT_EQ(asked.size(), cases.size());
  for (const auto& r : asked) {
    EXPECT_EQ(r.verb, "GET");
    EXPECT_EQ(r.target, "/api/method/" + std::string(kFeedMethod) + "?k=" + std::string(kWatchKey) + "&v=7");
    EXPECT_FALSE(r.header("Authorization"));
    EXPECT_EQ(r.header("Accept"), "application/json");
  }
  // A redirect is not followed.
  EXPECT_TRUE(site.server.requests_for("elsewhere").empty());
  EXPECT_EQ(qr_feed_url("https://erp.example///", kFeedMethod, "a b&c", std::nullopt),
            "https://erp.example/api/method/tavelo_restaurant.api.qr.device_feed?k=a%20b%26c");
}

TEST(QrFeedHttp, AnUnreachableServerIsOfflineWithoutTheKey) {
  FeedSite site;
  site.server.set_down(true);
  auto got = site.fetch();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorCode::Offline);
  EXPECT_EQ(got.error().message.find(kWatchKey), std::string::npos) << got.error().message;
  // The query's "k=" is looked for as well, since an address left in the text could hold the key
  // in escaped form.
  EXPECT_EQ(got.error().message.find("k="), std::string::npos) << got.error().message;
}

// The feed loop's pass against the site on loopback: the same request by
// feed twice writes once, and the cursor of the answer is sent next time.
TEST(QrFeedHttp, APassStoresTheSitesRequestsOnce) {
  FeedSite site;
  restaurant_testing::Service s(R"({"enabled":1,"qr":{"enabled":true,"watch_key":"wk-9f2c-secret","poll_seconds":3}})");
  // Without this call the pass would make itself an HttpQrFeed that has no pinned certificate.
  s.restaurant().set_qr_feed(std::make_shared<HttpQrFeed>(pos_core::erp::pinning::client_config(
      pos_core::erp::pinning::PinnedVerifier::pinned(site.server.fingerprint()))));
  // The pass takes the server's address from the device row, so the row has to point at the fake
  // server.
  s.exec("UPDATE device_profile SET server_url = '" + site.server.url() + "'");
  const std::string request =
      R"({"name":"QR-0042","kind":"order","status":"pending","request_no":42,"table":"T1","modified":"m1",)"
      R"("lines":[{"line_no":1,"item_code":"TEA","qty":"2","rate":"1.5","amount":"3"}]})";
  // Both replies carry the same request and differ in the cursor, 11 and then 12.
  site.server.script(std::string(kFeedMethod),
                     {FakeReply::message(*json::parse(R"({"ok":true,"v":11,"requests":[)" + request + "]}")),
                      FakeReply::json(200, *json::parse(R"({"ok":true,"v":12,"requests":[)" + request + "]}"))});
  // Events from the set-up are dropped, so the count below covers the two passes alone.
  s.sink().clear();
  ASSERT_TRUE(s.restaurant().qr_feed_once());
  const auto first = s.text("SELECT updated_at FROM rest_qr WHERE name = 'QR-0042'");
  // The clock moves on, so a second write of the row would leave a different updated_at.
  s.clock().advance(std::chrono::seconds(3));
  ASSERT_TRUE(s.restaurant().qr_feed_once());
  EXPECT_EQ(s.text("SELECT updated_at FROM rest_qr WHERE name = 'QR-0042'"), first);
  EXPECT_EQ(s.sink().events_of("qr://changed").size(), 1u);
  const auto asked = site.server.requests_for(kFeedMethod);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].query, "k=" + std::string(kWatchKey));
  // The first pass has no cursor and sends no "v"; the second sends the 11 of the first answer.
  EXPECT_EQ(asked[1].query, "k=" + std::string(kWatchKey) + "&v=11");
}

// The reply is held back for 10 s, past the 8 s a fetch may take, so this test really lasts about
// that long.
TEST(QrFeedHttpSlow, SilencePastEightSecondsIsOffline) {
  FeedSite site;
  site.server.script(std::string(kFeedMethod), {FakeReply::json(200, *json::parse("{}")).after(std::chrono::seconds(10))});
  auto got = site.fetch();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorCode::Offline);
  EXPECT_EQ(got.error().message.find(kWatchKey), std::string::npos) << got.error().message;
}

}  // namespace
}  // namespace restaurant_core::service
