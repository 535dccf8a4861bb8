/*
 * Drives `AdminHttp` against a fake HTTPS server and checks what is sent, how each answer becomes
 * a value or a `RestError`, and which base addresses are refused before a connection is made. A
 * test first scripts the reply for a method name with `answer`, then posts through a client that
 * pins the server's own certificate fingerprint. Afterwards it reads the server's recorded
 * requests or connection count, or the captured log. A reply has to be scripted before the post
 * that is to receive it.
 */
#include "restaurant_core/admin/http.hpp"

#include <gtest/gtest.h>

#include "pos_core/erp/pinning.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::admin {
namespace {

namespace json = pos_core::json;
namespace pinning = pos_core::erp::pinning;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;

constexpr std::string_view kMethod = "tavelo_restaurant.api.settings.save_item_image";
constexpr std::string_view kAuthorization = "token k3y:s3cr3t-value";

class AdminHttpCall : public ::testing::Test {
 protected:
  // No base of its own, so the address given to each call is used, and https only. The fingerprint
  // comes from the running fake server, so the client has to be built while `server_` is alive.
  AdminHttp pinned() const {
    return AdminHttp{std::nullopt, true, pinning::client_config(pinning::PinnedVerifier::pinned(server_.fingerprint()))};
  }
  // `post` takes the full dotted method name, where `call` takes the short one and puts the module
  // path in front of it.
  RestResult<json::Value> post(const AdminHttp& http, const json::Value& body = json::Value::object()) const {
    return http.post(server_.url(), kAuthorization, kMethod, body);
  }

  FakeErpServer server_;
};

TEST_F(AdminHttpCall, PostsTheBodyWithTheHeadersAndReadsTheAnswer) {
  server_.answer(std::string(kMethod), FakeReply::message(json::Value("stored")));
  json::Value body = json::Value::object();
  body.push_member("item_code", "M-1");
  // The two extra slashes must be dropped and the short name expanded: the server has to see
  // exactly "/api/method/" and the full name, as checked below.
  auto got = AdminHttp(pinned()).call(server_.url() + "//", kAuthorization, "save_item_image", body);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, json::Value("stored"));
  const auto requests = server_.requests_for(kMethod);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].verb, "POST");
  EXPECT_EQ(requests[0].target, "/api/method/" + std::string(kMethod));
  EXPECT_EQ(requests[0].header("Authorization"), std::string(kAuthorization));
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "tavelo-restaurant/0.11.2");
  EXPECT_EQ(requests[0].json(), body);
}

TEST_F(AdminHttpCall, AnswersOfTheServer) {
  struct Case {
    FakeReply reply;
    bool ok;
    ErrorCode kind;
    std::string text;
  };
  // Base64 writes 4 characters for each started group of 3 bytes: 524,288 bytes make 174,763
  // groups, so 699,052 characters. An answer of that size must still be accepted.
  const std::string big_enough(699'052, 'A');  // a 524,288-byte picture in Base64
  std::vector<Case> cases;
  // Markup is stripped from each server message and the messages are joined with "; ".
  cases.push_back({FakeReply::frappe_error(417, "ValidationError", {"<b>One</b>", "<i>Two</i>"}), false,
                   ErrorCode::Validation, "One; Two"});
  cases.push_back({FakeReply::json(403, json::Value::object()), false, ErrorCode::Permission,
                   "The server refused: not permitted"});
  // A 503 counts as no connection, not as a server failure, and its HTML body never reaches the
  // message.
  cases.push_back({FakeReply::text(503, "<html>down</html>"), false, ErrorCode::Offline, std::string(kNeedsInternet)});
  cases.push_back({FakeReply::text(500, ""), false, ErrorCode::Server,
                   "The server could not make the change; try again"});
  // A 200 whose body is not JSON is still a success, with null as its value. `kind` is not looked
  // at when `ok` is true.
  cases.push_back({FakeReply::text(200, "not json"), true, ErrorCode::Internal, "null"});
  cases.push_back({FakeReply::message(json::Value(big_enough)), true, ErrorCode::Internal, ""});
  // The string alone is `kMaxAnswerBytes` long, so the JSON around it takes the body over the
  // limit.
  cases.push_back({FakeReply::message(json::Value(std::string(kMaxAnswerBytes, 'A'))), false, ErrorCode::Server,
                   "The server could not make the change; try again"});
  for (const Case& c : cases) {
    // `text` is the trace label and, for a failure, the expected message; for a success, "null"
    // selects the null check and anything else the length check.
    SCOPED_TRACE(c.text);
    server_.answer(std::string(kMethod), c.reply);
    auto got = post(pinned());
    ASSERT_EQ(got.has_value(), c.ok) << (got ? json::to_string(*got) : got.error().message);
    if (!c.ok) {
      EXPECT_EQ(got.error().kind, c.kind);
      EXPECT_EQ(got.error().message, c.text);
    } else if (c.text == "null") {
      EXPECT_TRUE(got->is_null());
    } else {
      EXPECT_EQ(got->as_string().size(), big_enough.size());
    }
  }
}

TEST_F(AdminHttpCall, ARedirectIsNotFollowed) {
  server_.answer(std::string(kMethod), FakeReply::text(302, "").with_header("Location", "/api/method/elsewhere"));
  // The target is given a good answer, so a client that followed the redirect would return
  // "followed" and leave a request recorded here. Unfollowed, the 302 itself is judged as a
  // refusal.
  server_.answer("elsewhere", FakeReply::message(json::Value("followed")));
  auto got = post(pinned());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorCode::Validation);
  EXPECT_EQ(got.error().message, "The server refused the change");
  EXPECT_TRUE(server_.requests_for("elsewhere").empty());
}

TEST_F(AdminHttpCall, NoUsableBaseMakesNoConnection) {
  // The same host and port as the fake server but with http, so a client that ignored the https
  // rule would show up in the connection count.
  const std::string plain = "http://127.0.0.1:" + std::to_string(server_.port());
  struct Case {
    AdminHttp http;
    std::string base;
  };
  // Plain http under the https rule, text that is no address, and a client whose own http base
  // takes the place of a perfectly usable given one.
  for (const Case& c : {Case{pinned(), plain}, Case{pinned(), "not a url"},
                        Case{AdminHttp{plain, true, std::nullopt}, server_.url()}}) {
    SCOPED_TRACE(c.base);
    auto got = c.http.post(c.base, kAuthorization, kMethod, json::Value::object());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ErrorCode::NotConfigured);
    EXPECT_EQ(got.error().message, "This till has no server to change outlet settings on");
  }
  // Counted once after the loop, so it covers all three cases.
  EXPECT_EQ(server_.connections(), 0u);
}

TEST_F(AdminHttpCall, BaseFor) {
  struct Case {
    std::optional<std::string> own;
    bool https_only;
    std::string given;
    std::optional<std::string> base;
  };
  // Every trailing slash goes, and http passes only when `https_only` is false. An own base wins
  // whatever is given, even "x". The scheme is matched in either case, but the text is returned as
  // written.
  for (const Case& c : {Case{std::nullopt, true, "https://erp.example.com///", "https://erp.example.com"},
                        Case{std::nullopt, true, "http://erp.example.com", std::nullopt},
                        Case{std::nullopt, false, "http://erp.example.com/", "http://erp.example.com"},
                        Case{std::nullopt, true, "erp.example.com", std::nullopt},
                        Case{"https://other.example.com/", true, "https://erp.example.com", "https://other.example.com"},
                        Case{"HTTPS://Upper.example.com", true, "x", "HTTPS://Upper.example.com"}}) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ((AdminHttp{c.own, c.https_only, std::nullopt}.base_for(c.given)), c.base);
  }
}

TEST_F(AdminHttpCall, NoAnswerIsOfflineAndTheCredentialsStayOutOfTheLog) {
  // The capture has to exist before the post, or the lines written during it would be missed.
  tavelo_testing::LogCapture log;
  server_.answer(std::string(kMethod), FakeReply::dropped());
  json::Value body = json::Value::object();
  body.push_member("pin", "97531");
  auto got = post(pinned(), body);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorCode::Offline);
  EXPECT_EQ(got.error().message, kNeedsInternet);
  // One failed call writes exactly one such line, and it names the method so that the failure can
  // be traced without the body or the headers.
  const auto lines = log.matching(": no answer (");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(kMethod), std::string::npos);
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    EXPECT_EQ(line.find("Authorization"), std::string::npos) << line;
  }
  // The PIN's digits are looked for past the time stamp, whose fraction of a
  // second may hold them.
  EXPECT_EQ(log.saying("97531"), std::vector<std::string>{});
}

}  // namespace
}  // namespace restaurant_core::admin
