// The outlet hub's HTTPS server on loopback, over real TLS, in front of a
// PosApp seeded as the hub (the test hub extension registered).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/erp/pinned_link.hpp"
#include "pos_core/hub/server.hpp"
#include "tavelo_testing/byte_relay.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/idle_child.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/slow_link.hpp"
#include "tavelo_testing/sync_fixture.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace pos_core::app {
namespace {

namespace fs = std::filesystem;
using tavelo_testing::HubApp;
using tavelo_testing::HubConnection;
using tavelo_testing::HubReply;
using tavelo_testing::TcpProbe;
using Headers = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

constexpr std::string_view kTestMethod = "/api/method/tavelo_test.api.";

std::string error_message(const HubReply& r) {
  auto body = r.json();
  if (const auto* e = body.find("error")) return e->find("message")->as_string();
  if (const auto* m = body.find("message"); m && m->is_string()) return m->as_string();
  return r.body;
}

std::string error_code(const HubReply& r) {
  auto body = r.json();
  if (const auto* e = body.find("error")) return e->find("code")->as_string();
  if (const auto* c = body.find("code")) return c->as_string();
  return "";
}

// The test extension's methods go to the hub as they are named.
erp::MethodPrefixes test_prefixes() {
  erp::MethodPrefixes p;
  p.extra = {"tavelo_test.api."};
  return p;
}

void publish(PosApp& app, int n, std::vector<std::string> topics = {"*"}) {
  for (int i = 0; i < n; ++i) {
    json::Value data = json::Value::object();
    data.push_member("n", i);
    ASSERT_TRUE(app.hub_publish(hub::push::PushEvent{"tavelo_test", "orders://changed", topics, data}));
  }
}

// Limits that give a connection without a credential time enough for a
// test's requests one after another on a busy machine.
hub::server::Limits patient(hub::server::Limits l = {}) {
  l.authenticate = 120s;
  return l;
}

class HubServer : public ::testing::Test {
 protected:
  explicit HubServer(hub::server::Limits limits = patient()) : limits_(limits) {}
  void SetUp() override {
    kds_ = tmp_ / "kds";
    fs::create_directories(kds_ / "assets");
    std::ofstream(kds_ / "index.html") << "<html>kds</html>";
    std::ofstream(kds_ / "assets" / "index-abc.js") << "x=1";
    std::ofstream(kds_ / ".env") << "SECRET=1";
    std::ofstream(tmp_ / "secret") << "outside";
    hub_ = std::make_unique<HubApp>(true, access_, std::vector<extension::HubStatic>{{"/kds/", kds_}});
    till_ = hub_->till("Till 2");
    port_ = hub_->serve(limits_);
  }

  HubConnection connect(std::optional<std::string> source = std::nullopt) {
    auto c = hub_->connect(std::move(source));
    if (!c) throw std::runtime_error("connect: " + c.error());
    return std::move(*c);
  }

  HubReply post(HubConnection& c, std::string target, std::string body, Headers headers = {}) {
    if (!std::any_of(headers.begin(), headers.end(), [](auto& h) { return h.first == "Content-Type"; }))
      headers.emplace_back("Content-Type", "application/json");
    auto r = c.request("POST", std::move(target), std::move(body), std::move(headers));
    if (!r) throw std::runtime_error("request: " + r.error());
    return *r;
  }
  HubReply get(HubConnection& c, std::string target, Headers headers = {}, std::string method = "GET") {
    auto r = c.request(method, std::move(target), "", std::move(headers));
    if (!r) throw std::runtime_error("request: " + r.error());
    return *r;
  }
  Headers as_till() const { return {{"Authorization", till_.authorization()}}; }

  tavelo_testing::TempDir tmp_;
  fs::path kds_;
  hub::server::Limits limits_;
  // The application's rules for paired devices (none: it does not tell
  // them apart).
  std::shared_ptr<const extension::TerminalAccess> access_;
  std::unique_ptr<HubApp> hub_;
  tavelo_testing::SeededTill till_;
  std::uint16_t port_ = 0;
};

TEST_F(HubServer, MethodCallsLikeTheErpServer) {
  auto c = connect();
  const std::string name64(64, 'a');
  const std::string name65(65, 'a');
  auto ok = post(c, std::string(kTestMethod) + name64, "", as_till());
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.json().find("message")->find("command")->as_string(), name64);
  EXPECT_TRUE(ok.header("date"));
  EXPECT_EQ(ok.header("content-type"), "application/json");
  auto far = post(c, std::string(kTestMethod) + name65, "", as_till());
  EXPECT_EQ(far.status, 404u);
  EXPECT_EQ(error_message(far), "Failed to get method for " + std::string(kTestMethod) + name65);
  EXPECT_EQ(far.json().find("exc_type")->as_string(), "DoesNotExistError");
  auto echo = post(c, std::string(kTestMethod) + "echo", R"({"b":2,"a":1})", as_till());
  EXPECT_EQ(echo.body, R"({"message":{"a":1,"b":2}})");
  auto array = post(c, std::string(kTestMethod) + "echo", "[]", as_till());
  EXPECT_EQ(array.status, 417u);
  EXPECT_EQ(error_message(array), "Request body must be a JSON object");
  auto limited = post(c, std::string(kTestMethod) + "status", R"({"status":429})", as_till());
  EXPECT_EQ(limited.status, 429u);
  EXPECT_EQ(limited.header("retry-after"), "60");
  EXPECT_EQ(error_code(limited), "rate_limited");
  auto down = post(c, std::string(kTestMethod) + "status", R"({"status":503})", as_till());
  EXPECT_EQ(down.status, 503u);
  EXPECT_EQ(error_code(down), "unavailable");
  auto wrong_verb = get(c, "/api/method/tavelo_pos_api.api.hub.info");
  EXPECT_EQ(wrong_verb.status, 405u);
  auto info = post(c, "/api/method/tavelo_pos_api.api.hub.info", "");
  EXPECT_EQ(info.json().find("message")->find("fingerprint")->as_string(), hub_->cert().fingerprint);
}

TEST_F(HubServer, ScreenPathsUseTheCommandForm) {
  auto screen = hub_->screen();
  auto c = connect();
  const Headers token{{"Authorization", "token " + screen.credential()}};
  auto down = post(c, "/hub/x/tavelo_test/rpc/status", R"({"status":503})", token);
  EXPECT_EQ(down.status, 503u);
  EXPECT_EQ(down.body, R"({"code":"offline","message":"down for a moment","retryable":true})");
  auto echo = post(c, "/hub/x/tavelo_test/rpc/echo", R"({"z":1})", token);
  EXPECT_EQ(echo.body, R"({"z":1})");
  // A page's request without credentials must be the hub's own.
  auto plain = post(c, "/hub/x/tavelo_test/rpc/echo", "{}", {{"Content-Type", "text/plain"}});
  EXPECT_EQ(plain.status, 403u);
  EXPECT_EQ(plain.body, R"({"code":"permission","message":"Cross-site request refused","retryable":false})");
  auto own_page = post(c, "/hub/x/tavelo_test/rpc/echo", "{}",
                       {{"Content-Type", "Application/JSON; charset=utf-8"},
                        {"Origin", "https://127.0.0.1:" + std::to_string(port_)},
                        {"Host", "127.0.0.1:" + std::to_string(port_)},
                        {"Cookie", "hub_client=" + screen.credential()}});
  EXPECT_EQ(own_page.status, 200u);
  auto other_app = post(c, "/hub/x/nobody/rpc/echo", "{}", token);
  EXPECT_EQ(other_app.status, 404u);
  EXPECT_EQ(get(c, "/hub/x/tavelo_test/rpc/echo", token).status, 405u);
}

// A kitchen screen's calls that are answered log nothing; a failure of the
// hub logs its own text, once.
TEST_F(HubServer, ScreenCallsLogOnlyTheirFailures) {
  tavelo_testing::LogCapture log;
  auto screen = hub_->screen();
  auto c = connect();
  const Headers token{{"Authorization", "token " + screen.credential()}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post(c, "/hub/x/tavelo_test/rpc/echo", R"({"z":1})", token).status, 200u);
  EXPECT_EQ(post(c, "/hub/x/tavelo_test/rpc/status", R"({"status":503})", token).status, 503u);
  EXPECT_EQ(post(c, "/hub/x/tavelo_test/rpc/echo", "{}", token).status, 200u);
  EXPECT_EQ(log.matching("hub request failed").size(), 1u);
  EXPECT_EQ(log.matching("hub request failed: down for a moment").size(), 1u);
  EXPECT_TRUE(log.matching("shutting down").empty());
}

TEST_F(HubServer, PagesMayNotCallMethods) {
  auto c = connect();
  ASSERT_TRUE(c.send_raw("POST " + std::string(kTestMethod) + "echo HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                         till_.authorization() + "\r\nOrigin: https://evil.example\r\nContent-Length: 1000000\r\n\r\n"));
  auto refused = c.read_reply(5s);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->status, 403u);
  EXPECT_EQ(error_message(*refused), "Cross-site request refused");
  EXPECT_TRUE(c.closed_within(3s));
  auto c2 = connect();
  Headers same = as_till();
  same.emplace_back("Origin", "https://127.0.0.1:" + std::to_string(port_));
  same.emplace_back("Host", "127.0.0.1:" + std::to_string(port_));
  EXPECT_EQ(post(c2, std::string(kTestMethod) + "echo", "{}", same).status, 200u);
}

TEST_F(HubServer, BodiesAndTheirLimits) {
  const std::string target = std::string(kTestMethod) + "echo";
  {
    auto c = connect();
    ASSERT_TRUE(c.send_raw("POST " + target + " HTTP/1.1\r\nHost: x\r\n" + "Authorization: " +
                           till_.authorization() + "\r\nContent-Length: 8388609\r\n\r\n"));
    auto r = c.read_reply(5s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 413u);
    EXPECT_EQ(error_message(*r), "Request is too large");
    EXPECT_TRUE(c.closed_within(3s));
  }
  const std::string big = "{\"x\":\"" + std::string(100'000, 'a') + "\"}";
  struct Case {
    Headers headers;
    unsigned status;
  };
  const Case cases[] = {
      {{}, 413},
      {{{"Authorization", "token " + till_.terminal_id + ":" + std::string(64, 'f')}}, 401},
      {{{"Authorization", till_.authorization()}}, 200},
  };
  for (const auto& k : cases) {
    auto c = connect();
    auto r = c.request("POST", target, big, k.headers);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, k.status);
  }
  // 8,388,608 bytes are read.
  auto c = connect();
  const std::string largest = "{\"x\":\"" + std::string(8'388'608 - 8, 'a') + "\"}";
  ASSERT_EQ(largest.size(), 8'388'608u);
  auto r = c.request("POST", target, largest, as_till(), 30s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200u);
}

TEST_F(HubServer, MalformedHeads) {
  std::string head = "GET /kds/ HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 101; ++i) head += "X-" + std::to_string(i) + ": v\r\n";
  auto c = connect();
  ASSERT_TRUE(c.send_raw(head + "\r\n"));
  auto r = c.read_reply(5s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 431u);
  auto c2 = connect();
  ASSERT_TRUE(c2.send_raw("NOT HTTP\r\n\r\n"));
  auto r2 = c2.read_reply(5s);
  ASSERT_TRUE(r2) << r2.error();
  EXPECT_EQ(r2->status, 400u);
}

TEST_F(HubServer, StaticFiles) {
  auto c = connect();
  auto redirect = get(c, "/kds?x=1");
  EXPECT_EQ(redirect.status, 308u);
  EXPECT_EQ(redirect.header("location"), "/kds/");
  auto index = get(c, "/kds/");
  EXPECT_EQ(index.status, 200u);
  EXPECT_EQ(index.body, "<html>kds</html>");
  EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(index.header("cache-control"), "no-cache");
  EXPECT_EQ(index.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(index.header("referrer-policy"), "no-referrer");
  EXPECT_EQ(index.header("x-frame-options"), "DENY");
  auto js = get(c, "/kds/assets/index-abc.js");
  EXPECT_EQ(js.header("cache-control"), "public, max-age=3600");
  EXPECT_EQ(js.header("content-type"), "text/javascript; charset=utf-8");
  for (std::string path : {"/kds/%2e%2e/secret", "/kds/.env", "/kds/a%5Cb", "/kds/a%00b", "/kds/missing"}) {
    auto r = get(c, path);
    EXPECT_EQ(r.status, 404u) << path;
    EXPECT_EQ(error_message(r), "File not found") << path;
  }
  auto post_static = post(c, "/kds/", "");
  EXPECT_EQ(post_static.status, 404u);
  EXPECT_EQ(error_message(post_static), "Failed to get method for /kds/");
  auto other = get(c, "/favicon.ico");
  EXPECT_EQ(error_message(other), "Failed to get method for /favicon.ico");
}

TEST_F(HubServer, HeadOfAFile) {
  auto c = connect();
  auto head = get(c, "/kds/", {}, "HEAD");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.header("content-length"), "16");
  EXPECT_TRUE(head.body.empty());
  auto missing = get(c, "/kds/missing", {}, "HEAD");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_TRUE(missing.body.empty());
  // The connection goes on after them.
  EXPECT_EQ(get(c, "/kds/").body, "<html>kds</html>");
}

TEST_F(HubServer, ScreenSessions) {
  auto c = connect();
  const std::string code = hub_->screen_code("Grill", "Grill screen");
  auto paired = post(c, "/hub/session", R"({"code":")" + code + R"(","want_token":"true"})");
  ASSERT_EQ(paired.status, 200u) << paired.body;
  const auto body = paired.json();
  EXPECT_EQ(body.find("type")->as_string(), "client");
  EXPECT_EQ(body.find("name")->as_string(), "Grill screen");
  EXPECT_FALSE(body.find("token"));
  const std::string cookie = *paired.header("set-cookie");
  ASSERT_TRUE(cookie.starts_with("hub_client=" + body.find("clientId")->as_string() + ":"));
  EXPECT_TRUE(cookie.ends_with("; Path=/hub/; Max-Age=31536000; HttpOnly; Secure; SameSite=Strict")) << cookie;
  const std::string credential = cookie.substr(11, cookie.find(';') - 11);

  const std::string code2 = hub_->screen_code("Bar");
  auto with_token = post(c, "/hub/session", R"({"code":")" + code2 + R"(","want_token":true,"name":"   "})");
  EXPECT_EQ(with_token.json().find("name")->as_string(), "Screen");
  EXPECT_TRUE(with_token.json().find("token")->as_string().starts_with("hc-"));

  struct Case {
    std::string body;
    std::string message;
  };
  const Case refused[] = {
      {"{}", "The pairing code is wrong, expired or already used"},
      {R"({"code":"12345"})", "The pairing code is wrong, expired or already used"},
      {R"({"code":"12a456"})", "The pairing code is wrong, expired or already used"},
      {R"({"code":")" + code + R"("})", "The pairing code is wrong, expired or already used"},
      {R"({"code":")" + hub_->screen_code() + R"(","name":")" + std::string(65, 'n') + R"("})",
       "Screen name is limited to 64 characters"},
  };
  for (const auto& k : refused) {
    auto r = post(c, "/hub/session", k.body);
    EXPECT_EQ(r.status, 417u) << k.body;
    EXPECT_EQ(error_message(r), k.message) << k.body;
  }
  EXPECT_EQ(post(c, "/hub/session", "{}", {{"Content-Type", "text/plain"}}).status, 403u);
  // Codes of the wrong form counted nothing; the used code's replay counted once on every live code.
  EXPECT_EQ(hub_->conn().query_int64("SELECT MAX(attempts) FROM hub_client_code WHERE used_at IS NULL").value(), 1);

  auto who = get(c, "/hub/session", {{"Cookie", "hub_client=" + credential}});
  EXPECT_EQ(who.json().find("type")->as_string(), "client");
  auto till = get(c, "/hub/session", as_till());
  EXPECT_EQ(till.json().find("type")->as_string(), "terminal");
  EXPECT_EQ(till.json().find("terminalId")->as_string(), till_.terminal_id);
  auto till_out = get(c, "/hub/session", as_till(), "DELETE");
  EXPECT_EQ(till_out.body, R"({"ok":true})");
  auto out = get(c, "/hub/session", {{"Cookie", "hub_client=" + credential}}, "DELETE");
  EXPECT_EQ(out.status, 200u);
  EXPECT_EQ(out.header("set-cookie"), "hub_client=; Path=/hub/; Max-Age=0; HttpOnly; Secure; SameSite=Strict");
  // The screen signed out: its connection ends after the answer.
  EXPECT_TRUE(c.closed_within(3s));
  c = connect();
  auto again = get(c, "/hub/session", {{"Cookie", "hub_client=" + credential}}, "DELETE");
  EXPECT_EQ(again.status, 403u);
  EXPECT_EQ(error_message(again), "This screen was removed from the branch master; pair it again");
  EXPECT_EQ(get(c, "/hub/session", {}, "PUT").status, 405u);
  EXPECT_EQ(get(c, "/hub/session", {{"Sec-Fetch-Site", "cross-site"}}).status, 403u);
}

TEST_F(HubServer, PeersPerAddressAndInAll) {
  tavelo_testing::LogCapture log;
  std::vector<TcpProbe> held;
  for (int i = 0; i < 16; ++i) held.push_back(*TcpProbe::connect("127.0.0.1", port_));
  auto seventeenth = TcpProbe::connect("127.0.0.1", port_);
  ASSERT_TRUE(seventeenth);
  EXPECT_TRUE(seventeenth->closed_within(3s));
  EXPECT_FALSE(held.front().closed_within(100ms));
  EXPECT_EQ(log.matching("hub connection limit reached").size(), 1u);
  held.clear();
  std::this_thread::sleep_for(200ms);

  // Strangers (no credential shown) take every slot, those kept for tills
  // too, where each has its time to prove a till; one more ends the oldest.
  for (int a = 2; a <= 17; ++a)
    for (int i = 0; i < 8; ++i) {
      auto p = TcpProbe::connect("127.0.0.1", port_, "127.0.0." + std::to_string(a));
      ASSERT_TRUE(p);
      held.push_back(std::move(*p));
    }
  ASSERT_EQ(held.size(), 128u);
  for (auto& p : held) ASSERT_FALSE(p.closed_within(1ms));
  auto more = TcpProbe::connect("127.0.0.1", port_, "127.0.0.18");
  ASSERT_TRUE(more);
  EXPECT_TRUE(held.front().closed_within(3s));
  EXPECT_FALSE(more->closed_within(100ms));

  // Paired tills always get in, and keep their connections whatever
  // strangers do: 16 tills' 8 connections each fill every slot.
  std::vector<tavelo_testing::SeededTill> owners;
  for (int t = 0; t < 16; ++t) owners.push_back(hub_->till("Till " + std::to_string(t + 10)));
  std::vector<HubConnection> tills;
  for (int t = 0; t < 16; ++t)
    for (int i = 0; i < 8; ++i) {
      tills.push_back(connect("127.0.0." + std::to_string(50 + t)));
      ASSERT_EQ(post(tills.back(), std::string(kTestMethod) + "echo", "{}",
                     {{"Authorization", owners[static_cast<std::size_t>(t)].authorization()}})
                    .status,
                200u);
    }
  for (auto& p : held) EXPECT_TRUE(p.closed_within(3s));
  EXPECT_TRUE(more->closed_within(3s));
  // With every slot a till's, strangers wait on probation and end none of
  // them, nor does a ninth connection of a till's credential, which is
  // answered that there is no room and let go.
  auto stranger = TcpProbe::connect("127.0.0.1", port_, "127.0.0.90");
  ASSERT_TRUE(stranger);
  auto second = connect("127.0.0.91");
  auto ninth = connect("127.0.0.50");
  auto refused = post(ninth, std::string(kTestMethod) + "echo", "{}", {{"Authorization", owners[0].authorization()}});
  EXPECT_EQ(refused.status, 503u);
  EXPECT_EQ(error_message(refused), "The branch master is serving all the connections it can; try again in a moment");
  EXPECT_TRUE(ninth.closed_within(3s));
  EXPECT_FALSE(stranger->closed_within(300ms));
  for (std::size_t i = 0; i < tills.size(); ++i)
    EXPECT_FALSE(tills[i].closed_within(1ms)) << i;
  // A request of a stranger on probation is not served either.
  EXPECT_EQ(post(second, "/api/method/tavelo_pos_api.api.hub.info", "").status, 503u);
  EXPECT_TRUE(second.closed_within(3s));
  // A till that proves itself gets in, in place of the connection idle
  // longest of a till that holds others (the first one).
  const auto newcomer = hub_->till("Till 30");
  auto fresh = connect("127.0.0.92");
  EXPECT_EQ(post(fresh, std::string(kTestMethod) + "echo", "{}", {{"Authorization", newcomer.authorization()}}).status,
            200u);
  EXPECT_TRUE(tills.front().closed_within(3s));
  EXPECT_FALSE(fresh.closed_within(300ms));
  for (std::size_t i = 1; i < tills.size(); ++i)
    EXPECT_EQ(post(tills[i], std::string(kTestMethod) + "echo", "{}",
                   {{"Authorization", owners[i / 8].authorization()}})
                  .status,
              200u)
        << i;
  EXPECT_GE(log.matching("hub connection limit reached").size(), 1u);
}

// Devices behind one address (a till and its kitchen screen on one machine,
// a NAT'd tablet network) each show a credential: only the connections from
// the address that have not shown one yet are limited to 16.
TEST_F(HubServer, DevicesBehindOneAddressAreLimitedOnlyUntilTheyShowACredential) {
  tavelo_testing::LogCapture log;
  std::vector<tavelo_testing::SeededTill> owners{till_};
  for (int t = 1; t < 5; ++t) owners.push_back(hub_->till("Till " + std::to_string(t + 2)));
  std::vector<HubConnection> tills;
  std::vector<Headers> as;
  for (int i = 0; i < 40; ++i) {
    tills.push_back(connect("127.0.0.60"));
    as.push_back({{"Authorization", owners[static_cast<std::size_t>(i % 5)].authorization()}});
    ASSERT_EQ(post(tills.back(), std::string(kTestMethod) + "echo", "{}", as.back()).status, 200u) << i;
  }
  std::vector<TcpProbe> strangers;
  for (int i = 0; i < 16; ++i) strangers.push_back(*TcpProbe::connect("127.0.0.1", port_, "127.0.0.60"));
  auto seventeenth = TcpProbe::connect("127.0.0.1", port_, "127.0.0.60");
  ASSERT_TRUE(seventeenth);
  EXPECT_TRUE(seventeenth->closed_within(3s));
  EXPECT_FALSE(strangers.front().closed_within(100ms));
  EXPECT_EQ(log.matching("hub connection limit reached").size(), 1u);
  for (std::size_t i = 0; i < tills.size(); ++i)
    EXPECT_EQ(post(tills[i], std::string(kTestMethod) + "echo", "{}", as[i]).status, 200u);
}

TEST_F(HubServer, AnotherCertificateFailsTheHandshake) {
  tavelo_testing::LogCapture log;
  const auto other = tavelo_testing::make_test_cert("other hub");
  auto link = erp::pinned_transport_with("https://127.0.0.1:" + std::to_string(port_), other.fingerprint,
                                         erp::TerminalCredentials{till_.terminal_id, till_.secret}, {});
  ASSERT_TRUE(link);
  auto answer = link->transport->call("hub.info", json::Value::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(erp::pinned_error(answer.error(), *link->verifier).kind, ErrorKind::FingerprintMismatch);
  // Nothing reached the router: the till was not seen.
  EXPECT_FALSE(hub_->conn()
                   .query_text("SELECT last_seen_at FROM hub_terminal WHERE terminal_id = ?1", till_.terminal_id)
                   .value());
  for (int i = 0; i < 50 && log.matching("tls handshake failed: ").empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(log.matching("tls handshake failed: ").empty());
  // The right pin gets its answer.
  auto right = erp::pinned_transport_with("https://127.0.0.1:" + std::to_string(port_), hub_->cert().fingerprint,
                                          erp::TerminalCredentials{till_.terminal_id, till_.secret}, {});
  auto info = right->transport->call("hub.info", json::Value::object());
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->find("fingerprint")->as_string(), hub_->cert().fingerprint);
}

// A paired till's link: one kept connection for its calls one after
// another; a new connection (the hub started again) resumes the TLS session
// the pinned handshake made; a server with another certificate on the same
// address is refused all the same, resumption or not.
TEST_F(HubServer, ALinkKeepsOneConnectionAndResumesItsSession) {
  auto tls = *hub::tls::server_config(hub_->cert().cert_pem, hub_->cert().key_pem);
  const auto at = *hub::IpAddress::parse("127.0.0.1");
  auto server = hub::server::start(std::weak_ptr<hub::HubHost>(hub_->app_handle()), tls, at, 0);
  ASSERT_TRUE(server);
  const std::uint16_t port = (*server)->port();
  const std::string url = "https://127.0.0.1:" + std::to_string(port);
  auto link = erp::lan_link_with(url, hub_->cert().fingerprint.substr(0, 16),
                                 erp::TerminalCredentials{till_.terminal_id, till_.secret}, test_prefixes());
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->kept);
  const std::string echo = "tavelo_test.api.echo";
  for (int i = 0; i < 20; ++i) {
    json::Value p = json::Value::object();
    p.push_member("n", i);
    auto answer = link->transport->call(echo, p);
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(json::to_string(*answer), R"({"n":)" + std::to_string(i) + "}");
  }
  EXPECT_EQ(link->kept->opened(), 1u);
  EXPECT_EQ(link->kept->resumed(), 0u);
  EXPECT_EQ(link->verifier->seen(), hub_->cert().fingerprint);

  // The hub starts again on its port: the next call connects anew and
  // resumes.
  server->reset();
  server = hub::server::start(std::weak_ptr<hub::HubHost>(hub_->app_handle()), tls, at, port);
  ASSERT_TRUE(server);
  auto again = link->transport->call("hub.info", json::Value::object());
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(link->kept->opened(), 2u);
  EXPECT_EQ(link->kept->resumed(), 1u);

  // Another certificate on the same address: the handshake is a full one and
  // the pin refuses it before any request is sent.
  server->reset();
  const auto other = tavelo_testing::make_test_cert("another hub");
  auto other_tls = *hub::tls::server_config(other.cert_pem, other.key_pem);
  auto stranger = hub::server::start(std::weak_ptr<hub::HubHost>(hub_->app_handle()), other_tls, at, port);
  ASSERT_TRUE(stranger);
  auto refused = link->transport->call("hub.info", json::Value::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(erp::pinned_error(refused.error(), *link->verifier).kind, ErrorKind::FingerprintMismatch);
  EXPECT_EQ(link->kept->resumed(), 1u);
}

// The hub gone silent behind a link that holds every byte: an ordinary call
// on the kept connection is given up within the call limit; a call that may
// wait long for its answer (a fire) connects anew, so it is given up within
// the connect limit, not its own.
TEST_F(HubServer, ASilentLinkIsGivenUpWithinTheLimitOfEachCall) {
  tavelo_testing::ByteRelay relay("127.0.0.1", port_);
  erp::LanLimits limits;
  limits.connect = 500ms;
  limits.call = 2s;
  limits.printing = 120s;
  auto link = erp::lan_link_with("https://127.0.0.1:" + std::to_string(relay.port()), hub_->cert().fingerprint,
                                 erp::TerminalCredentials{till_.terminal_id, till_.secret}, test_prefixes(), limits);
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->transport->call("tavelo_test.api.echo", json::Value::object()));
  relay.stall(true);
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto ordinary = link->transport->call("tavelo_test.api.echo", json::Value::object());
  ASSERT_FALSE(ordinary);
  EXPECT_EQ(ordinary.error().kind, erp::ErpError::Timeout);
  const auto fired = Clock::now();
  auto fire = link->transport->call("tavelo_test.api.order_fire", json::Value::object());
  ASSERT_FALSE(fire);
  const auto given_up = Clock::now();
  // Bounds a busy machine meets, far below the fire's own limit.
  EXPECT_LT(fired - started, 30s);
  EXPECT_LT(given_up - fired, 30s);
  relay.stall(false);
  auto back = link->transport->call("tavelo_test.api.echo", json::Value::object());
  EXPECT_TRUE(back) << back.error().display();
}

// The long poll keeps a connection of its own from poll to poll beside the
// one the calls keep, and a fire right after an answer rides on the calls'
// connection: a till's calls, polls and fires one after another open two
// connections in all.
TEST_F(HubServer, TheLongPollKeepsAConnectionOfItsOwn) {
  tavelo_testing::ByteRelay relay("127.0.0.1", port_);
  auto link = erp::lan_link_with("https://127.0.0.1:" + std::to_string(relay.port()), hub_->cert().fingerprint,
                                 erp::TerminalCredentials{till_.terminal_id, till_.secret}, test_prefixes());
  ASSERT_TRUE(link);
  json::Value poll = json::Value::object();
  poll.push_member("ext", "tavelo_test");
  poll.push_member("wait", 0);
  for (int i = 0; i < 10; ++i) {
    auto page = link->transport->call("hub.events", poll);
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_TRUE(page->find("events"));
    ASSERT_TRUE(link->transport->call("tavelo_test.api.echo", json::Value::object()));
    ASSERT_TRUE(link->transport->call("tavelo_test.api.order_fire", json::Value::object()));
  }
  using Lane = erp::http::KeptConnections::Lane;
  EXPECT_EQ(link->kept->opened(Lane::LongPoll), 1u);
  EXPECT_EQ(link->kept->opened(Lane::Calls), 1u);
  EXPECT_EQ(relay.accepted(), 2u);
}

// A connection that said nothing within its call's limit is closed with the
// failed call: the next call of its lane connects anew (and resumes the
// link's TLS session), the other lane's connection is kept.
TEST_F(HubServer, ACallThatGotNoAnswerLeavesNoKeptConnection) {
  using Lane = erp::http::KeptConnections::Lane;
  struct Case {
    const char* method;
    Lane lane;
  };
  for (const Case c : {Case{"tavelo_test.api.echo", Lane::Calls}, Case{"hub.events", Lane::LongPoll}}) {
    SCOPED_TRACE(c.method);
    tavelo_testing::ByteRelay relay("127.0.0.1", port_);
    erp::LanLimits limits;
    limits.call = 1500ms;
    limits.long_poll = 1500ms;
    auto link = erp::lan_link_with("https://127.0.0.1:" + std::to_string(relay.port()), hub_->cert().fingerprint,
                                   erp::TerminalCredentials{till_.terminal_id, till_.secret}, test_prefixes(), limits);
    ASSERT_TRUE(link);
    json::Value args = json::Value::object();
    args.push_member("ext", "tavelo_test");
    args.push_member("wait", 0);
    ASSERT_TRUE(link->transport->call("hub.events", args));
    ASSERT_TRUE(link->transport->call("tavelo_test.api.echo", args));
    ASSERT_EQ(relay.accepted(), 2u);
    relay.stall(true);
    auto silent = link->transport->call(c.method, args);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().kind, erp::ErpError::Timeout);
    relay.stall(false);
    const Lane other = c.lane == Lane::Calls ? Lane::LongPoll : Lane::Calls;
    const std::uint64_t resumed = link->kept->resumed();
    for (int i = 0; i < 3; ++i) {
      auto again = link->transport->call(c.method, args);
      ASSERT_TRUE(again) << again.error().display();
    }
    ASSERT_TRUE(link->transport->call(other == Lane::Calls ? "tavelo_test.api.echo" : "hub.events", args));
    EXPECT_EQ(link->kept->opened(c.lane), 2u);
    EXPECT_EQ(link->kept->opened(other), 1u);
    EXPECT_EQ(link->kept->resumed(), resumed + 1);
    EXPECT_EQ(relay.accepted(), 3u);
  }
}

// Which kept connection a call takes, on a clock the test moves: `Idle`
// takes the one the calls keep however long ago it answered (within curl's
// own idle age); `Answered` only one that answered within the connect limit.
TEST_F(HubServer, ACallThatMayWaitLongRidesOnlyOnAConnectionThatJustAnswered) {
  using erp::http::Reuse;
  struct Case {
    Reuse reuse;
    std::chrono::milliseconds quiet;
    std::uint64_t opened;  // after a call, the quiet spell and a second call
  };
  const Case cases[] = {
      {Reuse::Idle, 0ms, 1},       {Reuse::Idle, 2'500ms, 1},     {Reuse::Idle, 20s, 1},
      {Reuse::Answered, 0ms, 1},   {Reuse::Answered, 1'900ms, 1}, {Reuse::Answered, 2'100ms, 2},
      {Reuse::Answered, 20s, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reuse == Reuse::Idle ? "idle" : "answered") + " after " +
                 std::to_string(c.quiet.count()) + " ms");
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{});
    auto kept = std::make_shared<const erp::http::KeptConnections>(4, std::chrono::seconds(25), [now] { return *now; });
    auto verifier = erp::pinning::PinnedVerifier::pinned(hub_->cert().fingerprint);
    auto tls = erp::pinning::client_config(verifier);
    tls.resume_sessions = true;
    erp::http::Timeouts limits;
    limits.connect = 2s;
    auto first = erp::http::HttpTransport::with_tls("https://127.0.0.1:" + std::to_string(port_),
                                                    erp::TerminalCredentials{till_.terminal_id, till_.secret}, tls,
                                                    limits);
    ASSERT_TRUE(first);
    first->set_prefixes(test_prefixes());
    auto second = *first;
    first->keep_connections(kept);
    second.keep_connections(kept, erp::http::KeptConnections::Lane::Calls, c.reuse);
    ASSERT_TRUE(first->call("tavelo_test.api.echo", json::Value::object()));
    *now += c.quiet;
    ASSERT_TRUE(second.call("tavelo_test.api.order_fire", json::Value::object()));
    EXPECT_EQ(kept->opened(), c.opened);
    // What it took or made is kept for the next call.
    ASSERT_TRUE(first->call("tavelo_test.api.echo", json::Value::object()));
    EXPECT_EQ(kept->opened(), c.opened);
  }
}

TEST_F(HubServer, PortInUseAndShuttingDown) {
  auto tls = *hub::tls::server_config(hub_->cert().cert_pem, hub_->cert().key_pem);
  auto taken = hub::server::start({}, tls, *hub::IpAddress::parse("127.0.0.1"), port_);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), error::validation("Port " + std::to_string(port_) +
                                             " is already in use on this PC; choose another port"));
  // A server whose application is gone answers that it is shutting down.
  auto orphan = hub::server::start({}, tls, *hub::IpAddress::parse("127.0.0.1"), 0);
  ASSERT_TRUE(orphan);
  tavelo_testing::HubConnectOptions o;
  o.port = (*orphan)->port();
  o.fingerprint = hub_->cert().fingerprint;
  auto c = HubConnection::open(o);
  ASSERT_TRUE(c);
  auto r = post(*c, "/api/method/tavelo_pos_api.api.hub.info", "");
  EXPECT_EQ(r.status, 503u);
  EXPECT_EQ(error_message(r), "The branch master is shutting down");
}

TEST_F(HubServer, ProgramsStartedLaterHoldNeitherItsPortNorItsConnections) {
  auto tls = *hub::tls::server_config(hub_->cert().cert_pem, hub_->cert().key_pem);
  const auto loopback = *hub::IpAddress::parse("127.0.0.1");
  auto server = hub::server::start({}, tls, loopback, 0);
  ASSERT_TRUE(server);
  const auto port = (*server)->port();
  tavelo_testing::HubConnectOptions o;
  o.port = port;
  o.fingerprint = hub_->cert().fingerprint;
  auto till = HubConnection::open(o);  // accepted: the handshake is done
  ASSERT_TRUE(till);

  // A printing tool started while the hub listens and a till is connected.
  tavelo_testing::IdleChild tool;
  ASSERT_TRUE(tool.running());
  EXPECT_EQ(tool.sockets_on_port(port), std::vector<std::string>{});
  // The hub stops while the tool still runs: the port is free again.
  server->reset();
  auto again = hub::server::start({}, tls, loopback, port);
  EXPECT_TRUE(again) << (again ? "" : again.error().message);
}

// ---- event streams ----------------------------------------------------------------------

class HubStreams : public HubServer {
 protected:
  HubStreams() : HubServer(patient(fast())) {}
  static hub::server::Limits fast() {
    hub::server::Limits l;
    l.ping = 500ms;
    l.stream_send = 500ms;
    l.body = 500ms;
    l.write = 500ms;
    return l;
  }
  HubConnection stream(const std::string& credential, std::string query = "", Headers extra = {}) {
    auto c = connect();
    extra.emplace_back("Authorization", "token " + credential);
    auto head = c.open_stream("/hub/x/tavelo_test/events" + query, extra);
    if (!head) throw std::runtime_error(head.error());
    EXPECT_EQ(head->status, 200u);
    EXPECT_EQ(head->header("content-type"), "text/event-stream");
    EXPECT_EQ(head->header("cache-control"), "no-cache, no-store");
    EXPECT_EQ(head->header("x-accel-buffering"), "no");
    return c;
  }
  // The next event that is not a ping.
  static tavelo_testing::SseEvent next(HubConnection& c, std::chrono::milliseconds within = 5s) {
    while (true) {
      auto e = c.next_event(within);
      if (!e) throw std::runtime_error("stream: " + e.error());
      if (e->event != ":" && !e->event.empty()) return *e;
    }
  }
};

TEST_F(HubStreams, GreetingPagesAndPings) {
  auto screen = hub_->screen("Grill");
  publish(hub_->app(), 250, {"station:Grill"});
  auto c = stream(screen.credential(), "", {{"Last-Event-ID", "0"}});
  auto retry = c.next_event(5s);
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->retry, "2000");
  auto hello = next(c);
  EXPECT_EQ(hello.event, "hub://hello");
  EXPECT_FALSE(hello.id);
  auto greeting = *json::parse(hello.data);
  EXPECT_FALSE(greeting.find("reset")->as_bool());
  const std::string stream_id = greeting.find("stream")->as_string();
  EXPECT_EQ(greeting.find("cursor")->as_string(), stream_id + ".0");
  for (int i = 1; i <= 250; ++i) {
    auto e = next(c);
    ASSERT_EQ(e.id, stream_id + "." + std::to_string(i));
    EXPECT_EQ(e.event, "orders://changed");
  }
  auto ping = c.next_event(5s);
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->event, ":");
  EXPECT_EQ(ping->data, "ping");
  const auto chunks = c.chunks();
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_TRUE(chunks[0].starts_with("retry: 2000\n\n"));
  auto frames = [](const std::string& s) {
    std::size_t n = 0;
    for (std::size_t at = s.find("\n\n"); at != std::string::npos; at = s.find("\n\n", at + 2)) ++n;
    return n;
  };
  EXPECT_EQ(frames(chunks[1]), 100u);
  EXPECT_EQ(frames(chunks[2]), 100u);
  EXPECT_EQ(frames(chunks[3]), 50u);
}

TEST_F(HubStreams, FiltersResumesAndResets) {
  auto grill = hub_->screen("Grill");
  auto bar = hub_->screen("Bar");
  auto g = stream(grill.credential());
  auto b = stream(bar.credential(), "?after=garbage");
  EXPECT_EQ(next(g).event, "hub://hello");
  auto reset = next(b);
  EXPECT_EQ(reset.event, "hub://reset");
  ASSERT_TRUE(reset.id);
  auto hello = next(b);
  EXPECT_EQ(hello.event, "hub://hello");
  EXPECT_EQ(hello.data, reset.data);
  publish(hub_->app(), 1, {"role:pos", "station:Bar"});
  publish(hub_->app(), 1, {"role:pos", "station:Grill"});
  EXPECT_EQ(next(g).id, reset.id->substr(0, 16) + ".2");
  EXPECT_EQ(next(b).id, reset.id->substr(0, 16) + ".1");
  // Topics asked for: only what the caller may follow is kept.
  auto till_only_grill = stream(till_.terminal_id + ":" + till_.secret, "?topics=station:Grill");
  EXPECT_EQ(next(till_only_grill).event, "hub://hello");
  publish(hub_->app(), 1, {"station:Bar"});
  publish(hub_->app(), 1, {"station:Grill"});
  EXPECT_EQ(next(till_only_grill).id, reset.id->substr(0, 16) + ".4");
  // A bad topic list is refused.
  auto c = connect();
  auto refused = c.open_stream("/hub/x/tavelo_test/events?topics=a,,b", {{"Authorization", "token " + grill.credential()}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 417u);
}

TEST_F(HubStreams, RevokedScreensAreToldAndClosed) {
  auto screen = hub_->screen("Grill");
  auto c = stream(screen.credential());
  EXPECT_EQ(next(c).event, "hub://hello");
  tavelo_testing::revoke_screen(hub_->conn(), screen.client_id);
  auto revoked = next(c, 5s);
  EXPECT_EQ(revoked.event, "hub://revoked");
  EXPECT_EQ(revoked.data, "{}");
  auto end = c.next_event(3s);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), "the stream ended");
}

TEST_F(HubStreams, AFifthStreamEndsTheOldest) {
  auto screen = hub_->screen("Grill");
  std::vector<HubConnection> streams;
  for (int i = 0; i < 5; ++i) {
    streams.push_back(stream(screen.credential()));
    EXPECT_EQ(next(streams.back()).event, "hub://hello");
  }
  EXPECT_TRUE(streams.front().closed_within(3s));
  publish(hub_->app(), 1, {"station:Grill"});
  for (std::size_t i = 1; i < streams.size(); ++i) EXPECT_EQ(next(streams[i]).event, "orders://changed");
}

TEST_F(HubStreams, AScreenThatStopsReadingIsLetGo) {
  auto screen = hub_->screen("Grill");
  auto c = stream(screen.credential());
  EXPECT_EQ(next(c).event, "hub://hello");
  // About 30 MB of events the screen never reads.
  json::Value data = json::Value::object();
  data.push_member("pad", std::string(60'000, 'p'));
  for (int i = 0; i < 500; ++i)
    ASSERT_TRUE(hub_->app().hub_publish(hub::push::PushEvent{"tavelo_test", "big", {"station:Grill"}, data}));
  std::this_thread::sleep_for(2s);
  // The hub gave up on it: reading now finds the end before all 500.
  int got = 0;
  while (true) {
    auto e = c.next_event(5s);
    if (!e) {
      EXPECT_NE(e.error(), "timed out");
      break;
    }
    if (e->event == "big") ++got;
  }
  EXPECT_LT(got, 500);
}

// Not only the head is timed: a body must follow its head, and an answer be
// taken, in time.
TEST_F(HubStreams, SlowBodiesAndUnreadAnswersEndTheConnection) {
  tavelo_testing::LogCapture log;
  auto c = connect();
  ASSERT_TRUE(c.send_raw("POST " + std::string(kTestMethod) + "echo HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                         till_.authorization() + "\r\nContent-Length: 10\r\n\r\n{\"a\""));
  EXPECT_TRUE(c.closed_within(3s));
  EXPECT_FALSE(log.matching("the request body did not arrive in time").empty());
  std::ofstream(kds_ / "big.bin", std::ios::binary) << std::string(32 << 20, 'b');
  auto reader = connect();
  ASSERT_TRUE(reader.send_raw("GET /kds/big.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The file is read and the answer started before its time runs, which on a
  // slow (sanitized) build on a busy machine takes a while (15 s and more were
  // seen): look for up to a minute.
  bool ended = false;
  for (int i = 0; i < 600 && !ended; ++i) {
    std::this_thread::sleep_for(100ms);
    ended = !log.matching("the answer could not be written in time").empty();
  }
  EXPECT_TRUE(ended);
}

TEST_F(HubStreams, LongPollsWakeWithoutHoldingThePool) {
  // More long polls than the pool has threads, all waiting at once.
  std::vector<std::thread> polls;
  std::atomic<int> answered{0};
  for (int i = 0; i < 12; ++i)
    polls.emplace_back([&] {
      auto c = connect();
      auto r = post(c, "/api/method/tavelo_pos_api.api.hub.events", R"({"ext":"tavelo_test","wait":15})", as_till());
      if (r.status == 200 && r.json().find("message")->find("events")->as_array().size() == 1) ++answered;
    });
  std::this_thread::sleep_for(1s);
  auto c = connect();
  EXPECT_EQ(post(c, std::string(kTestMethod) + "echo", "{}", as_till()).status, 200u);
  publish(hub_->app(), 1);
  for (auto& t : polls) t.join();
  EXPECT_EQ(answered.load(), 12);
}

// ---- who holds the slots ------------------------------------------------------------------

// How many of the connections the server still keeps open (a second after
// their last answers, after which the server has closed the others).
std::size_t still_open(std::vector<HubConnection>& cs) {
  std::this_thread::sleep_for(1s);
  std::size_t n = 0;
  for (auto& c : cs)
    if (!c.closed_within(20ms)) ++n;
  return n;
}

// One device's credential holds at most 8 connections, and one address's
// screens at most 32: each request past that is answered, and its
// connection then closed.
TEST_F(HubServer, ADeviceAndAnAddressHoldOnlyTheirShareOfConnections) {
  tavelo_testing::LogCapture log;
  auto screen = hub_->screen();
  const Headers as_screen{{"Authorization", "token " + screen.credential()}};
  std::vector<HubConnection> tills, screens;
  for (int i = 0; i < 20; ++i) {
    tills.push_back(connect("127.0.0.70"));
    EXPECT_EQ(post(tills.back(), std::string(kTestMethod) + "echo", "{}", as_till()).status, 200u) << i;
    screens.push_back(connect("127.0.0.71"));
    EXPECT_EQ(get(screens.back(), "/hub/session", as_screen).status, 200u) << i;
  }
  EXPECT_EQ(still_open(tills), 8u);
  EXPECT_EQ(still_open(screens), 8u);
  EXPECT_FALSE(log.matching("hub connection limit reached").empty());
  // The ones kept go on answering.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(post(tills[i], std::string(kTestMethod) + "echo", "{}", as_till()).status, 200u);
    EXPECT_EQ(get(screens[i], "/hub/session", as_screen).status, 200u);
  }
  // Five screens behind one address: 32 of their 40 connections stay.
  std::vector<HubConnection> shared;
  std::vector<Headers> shown;
  for (int s = 0; s < 5; ++s) shown.push_back({{"Authorization", "token " + hub_->screen().credential()}});
  for (int i = 0; i < 40; ++i) {
    shared.push_back(connect("127.0.0.72"));
    EXPECT_EQ(get(shared.back(), "/hub/session", shown[static_cast<std::size_t>(i % 5)]).status, 200u) << i;
  }
  EXPECT_EQ(still_open(shared), 32u);
}

// With the share of everyone but tills taken by screens (12 screens, 8
// connections each), a till's new connection, which shows its credential
// only with its first request, still gets in and stays; a screen's new one
// is answered there and closed.
TEST_F(HubServer, ATillsNewConnectionReachesTheSlotsKeptForTills) {
  std::vector<HubConnection> screens;
  for (int s = 0; s < 12; ++s) {
    const Headers as_screen{{"Authorization", "token " + hub_->screen().credential()}};
    for (int i = 0; i < 8; ++i) {
      screens.push_back(connect("127.0.0." + std::to_string(100 + s / 4)));
      ASSERT_EQ(get(screens.back(), "/hub/session", as_screen).status, 200u);
    }
  }
  auto till = connect("127.0.0.110");
  EXPECT_EQ(post(till, std::string(kTestMethod) + "echo", "{}", as_till()).status, 200u);
  EXPECT_FALSE(till.closed_within(300ms));
  EXPECT_EQ(post(till, std::string(kTestMethod) + "echo", "{}", as_till()).status, 200u);
  auto late = connect("127.0.0.111");
  EXPECT_EQ(get(late, "/hub/session", {{"Authorization", "token " + hub_->screen().credential()}}).status, 200u);
  EXPECT_TRUE(late.closed_within(3s));
  // The kept slots hold four tills' eight connections (this one's among
  // them), and the screens keep theirs.
  std::vector<HubConnection> tills;
  for (int t = 0; t < 4; ++t) {
    const Headers as = t == 0 ? as_till() : Headers{{"Authorization", hub_->till("Till " + std::to_string(t + 20)).authorization()}};
    for (int i = 0; i < (t == 0 ? 7 : 8); ++i) {
      tills.push_back(connect("127.0.0.112"));
      ASSERT_EQ(post(tills.back(), std::string(kTestMethod) + "echo", "{}", as).status, 200u);
    }
  }
  EXPECT_EQ(still_open(tills), tills.size());
  EXPECT_EQ(still_open(screens), screens.size());
}

// A connection's standing is what its requests proved: a credential
// refused (a wrong secret, a screen removed behind the server's back)
// leaves it none, and a connection that had one ends after that answer.
TEST_F(HubServer, ARefusedCredentialLeavesAConnectionNoStanding) {
  auto c = connect();
  EXPECT_EQ(post(c, std::string(kTestMethod) + "echo", "{}", as_till()).status, 200u);
  EXPECT_EQ(post(c, std::string(kTestMethod) + "echo", "{}",
                 {{"Authorization", "token " + till_.terminal_id + ":" + std::string(64, 'f')}})
                .status,
            401u);
  EXPECT_TRUE(c.closed_within(3s));
  auto screen = hub_->screen();
  auto s = connect();
  EXPECT_EQ(get(s, "/hub/session", {{"Authorization", "token " + screen.credential()}}).status, 200u);
  tavelo_testing::revoke_screen(hub_->conn(), screen.client_id);
  EXPECT_EQ(get(s, "/hub/session", {{"Authorization", "token " + screen.credential()}}).status, 403u);
  EXPECT_TRUE(s.closed_within(3s));
}

// When the application withdraws a device's pairing, its connections end at
// once (an answer under way first), its stream with "hub://revoked" long
// before the next ping, and its slots serve others.
TEST_F(HubServer, AWithdrawnDeviceLosesItsConnectionsAtOnce) {
  auto screen = hub_->screen("Grill");
  const Headers as_screen{{"Authorization", "token " + screen.credential()}};
  auto stream = connect("127.0.0.120");
  ASSERT_TRUE(stream.open_stream("/hub/x/tavelo_test/events", as_screen));
  std::vector<HubConnection> links;
  for (int i = 0; i < 7; ++i) {
    links.push_back(connect("127.0.0.120"));
    ASSERT_EQ(get(links.back(), "/hub/session", as_screen).status, 200u);
  }
  // The screen holds its 8: one more of its is not kept.
  auto ninth = connect("127.0.0.120");
  ASSERT_EQ(get(ninth, "/hub/session", as_screen).status, 200u);
  EXPECT_TRUE(ninth.closed_within(3s));
  const auto revoked_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(hub_->app().hub_revoke_screen(screen.client_id));
  bool told = false;
  while (auto e = stream.next_event(3s)) {
    if (e->event == "hub://revoked") told = true;
  }
  EXPECT_TRUE(told);
  for (auto& l : links) EXPECT_TRUE(l.closed_within(3s));
  EXPECT_LT(std::chrono::steady_clock::now() - revoked_at, 6s);

  std::vector<HubConnection> tills;
  for (int i = 0; i < 8; ++i) {
    tills.push_back(connect("127.0.0.121"));
    ASSERT_EQ(post(tills.back(), std::string(kTestMethod) + "echo", "{}", as_till()).status, 200u);
  }
  ASSERT_TRUE(hub_->app().hub_revoke_terminal(till_.terminal_id));
  for (auto& t : tills) EXPECT_TRUE(t.closed_within(3s));
  // Another till's eight are all kept: nothing of the removed ones counts.
  const Headers other{{"Authorization", hub_->till("Till 9").authorization()}};
  std::vector<HubConnection> others;
  for (int i = 0; i < 8; ++i) {
    others.push_back(connect("127.0.0.121"));
    ASSERT_EQ(post(others.back(), std::string(kTestMethod) + "echo", "{}", other).status, 200u);
  }
  EXPECT_EQ(still_open(others), 8u);
  // A till that unpairs itself is answered, then its connections end.
  auto own = connect("127.0.0.122");
  auto leaving = connect("127.0.0.122");
  ASSERT_EQ(post(own, std::string(kTestMethod) + "echo", "{}", other).status, 200u);
  EXPECT_EQ(post(leaving, "/api/method/tavelo_pos_api.api.hub.unpair", "{}", other).status, 200u);
  EXPECT_TRUE(leaving.closed_within(3s));
  EXPECT_TRUE(own.closed_within(3s));
  for (auto& o : others) EXPECT_TRUE(o.closed_within(3s));
}

// A till's pairing withdrawn while an answer that said keep-alive is being
// written: the till may send its next request on that connection at once,
// and it is answered (refused) rather than dropped unanswered.
TEST_F(HubServer, ARequestRightAfterAnAnswerUnderWayAtAWithdrawalIsRefusedNotDropped) {
  tavelo_testing::LogCapture log;
  auto c = connect();
  ASSERT_EQ(post(c, std::string(kTestMethod) + "echo", "{}", as_till()).status, 200u);
  // An answer larger than the socket buffers hold while this end reads
  // nothing: the hub is still writing it when the pairing is withdrawn.
  const std::string body = "{\"pad\":\"" + std::string(7u << 20, 'p') + "\"}";
  ASSERT_TRUE(c.send_raw("POST " + std::string(kTestMethod) + "echo HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                         till_.authorization() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body));
  ASSERT_TRUE(c.bytes_arrived_within(30s));
  ASSERT_TRUE(hub_->app().hub_revoke_terminal(till_.terminal_id));
  ASSERT_TRUE(tavelo_testing::eventually([&] { return !log.matching("the device's pairing was withdrawn").empty(); }, 6s));
  auto big = c.read_reply(30s);
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(big->status, 200u);
  EXPECT_NE(big->header("connection"), "close");
  auto next = c.request("POST", std::string(kTestMethod) + "echo", "{}",
                        {{"Authorization", till_.authorization()}, {"Content-Type", "application/json"}});
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->status, 403u);
  EXPECT_EQ(next->header("connection"), "close");
  EXPECT_TRUE(c.closed_within(3s));
}

// A hub that tells devices apart, with a short window to show a credential.
class AnyCallOnceConfirmed final : public extension::TerminalAccess {
 public:
  std::vector<std::string> device_types() const override { return {"pos"}; }
  bool may_call(std::string_view, std::string_view) const override { return true; }
  bool may_push(std::string_view, std::string_view, std::string_view) const override { return true; }
  std::optional<std::string> may_confirm(std::string_view, const json::Value&) const override { return std::nullopt; }
};

class HubServerConfirming : public HubServer {
 protected:
  HubServerConfirming() : HubServer(window()) { access_ = std::make_shared<AnyCallOnceConfirmed>(); }
  static hub::server::Limits window() {
    hub::server::Limits l;
    l.authenticate = 2s;
    return l;
  }
};

// A paired till that no manager confirmed yet is answered, but its
// connections hold no till's standing: they end when their time to show
// one does, and are not kept in the slots kept for tills.
TEST_F(HubServerConfirming, AnUnconfirmedTillsConnectionsAreLetGo) {
  auto confirmed = hub_->till("Till 3", "pos");
  const Headers as_confirmed{{"Authorization", confirmed.authorization()}};
  std::vector<HubConnection> waiting, kept;
  for (int i = 0; i < 10; ++i) {
    waiting.push_back(connect("127.0.0.130"));
    EXPECT_EQ(post(waiting.back(), std::string(kTestMethod) + "echo", "{}", as_till()).status, 200u);
  }
  kept.push_back(connect("127.0.0.131"));
  EXPECT_EQ(post(kept.back(), std::string(kTestMethod) + "echo", "{}", as_confirmed).status, 200u);
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(still_open(waiting), 0u);
  EXPECT_EQ(still_open(kept), 1u);
  EXPECT_EQ(post(kept.back(), std::string(kTestMethod) + "echo", "{}", as_confirmed).status, 200u);
}

// ---- real time-outs ------------------------------------------------------------------------

// A connection has its window to show a good credential (shortened here
// to 2 s, so that the test waits for it no longer).
class HubServerProof : public HubServer {
 protected:
  HubServerProof() : HubServer(short_window()) {}
  static hub::server::Limits short_window() {
    hub::server::Limits l;
    l.authenticate = 2s;
    return l;
  }
};

TEST_F(HubServerProof, ConnectionsWithoutACredentialAreLetGoWhenTheirWindowEnds) {
  tavelo_testing::LogCapture log;
  auto bare = TcpProbe::connect("127.0.0.1", port_);
  ASSERT_TRUE(bare);
  auto silent = connect();
  auto asked = connect();
  // A request that needs no credential is answered.
  EXPECT_EQ(post(asked, "/api/method/tavelo_pos_api.api.hub.info", "").status, 200u);
  auto till = connect();
  EXPECT_EQ(post(till, std::string(kTestMethod) + "echo", "{}", as_till()).status, 200u);
  auto screen_conn = connect();
  auto screen = hub_->screen();
  EXPECT_EQ(post(screen_conn, "/hub/x/tavelo_test/rpc/echo", "{}", {{"Authorization", "token " + screen.credential()}})
                .status,
            200u);
  // A wrong secret shows no credential.
  auto wrong = connect();
  EXPECT_EQ(post(wrong, std::string(kTestMethod) + "echo", "{}",
                 {{"Authorization", "token " + till_.terminal_id + ":" + std::string(64, 'f')}})
                .status,
            401u);
  EXPECT_TRUE(bare->closed_within(6s));
  EXPECT_TRUE(silent.closed_within(6s));
  EXPECT_TRUE(asked.closed_within(6s));
  EXPECT_TRUE(wrong.closed_within(6s));
  // Past the 2 s, the till's and the screen's connections still answer.
  EXPECT_EQ(post(till, std::string(kTestMethod) + "echo", "{}", as_till()).status, 200u);
  EXPECT_EQ(post(screen_conn, "/hub/x/tavelo_test/rpc/echo", "{}", {{"Authorization", "token " + screen.credential()}})
                .status,
            200u);
  EXPECT_FALSE(log.matching("hub connection ended: no credential shown within the time allowed").empty());
}

class HubServerSlow : public HubServer {};

// The hub's own limits, its tills reaching it over a link that holds every
// chunk of bytes 300 to 800 ms each way (a waiter's phone on a busy Wi-Fi):
// the TLS handshake and the first request arrive within the credential
// window, every time.
class HubSlowLinkSlow : public HubServer {
 protected:
  HubSlowLinkSlow() : HubServer(hub::server::Limits{}) {}
};

TEST_F(HubSlowLinkSlow, TillsOnASlowLinkShowTheirCredentialInTime) {
  tavelo_testing::LogCapture log;
  tavelo_testing::SlowLink air("127.0.0.1", port_, 300ms, 800ms, 83);
  constexpr int kTills = 12;
  std::atomic<int> answered{0};
  std::vector<std::string> failures(kTills);
  std::vector<double> took(kTills, 0);
  std::vector<std::thread> tills;
  for (int i = 0; i < kTills; ++i)
    tills.emplace_back([&, i] {
      const auto start = std::chrono::steady_clock::now();
      tavelo_testing::HubConnectOptions o;
      o.port = air.port();
      o.fingerprint = hub_->cert().fingerprint;
      o.timeout = 30s;
      auto c = HubConnection::open(o);
      if (!c) {
        failures[static_cast<std::size_t>(i)] = "handshake: " + c.error();
        return;
      }
      auto r = c->request("POST", std::string(kTestMethod) + "echo", "{}",
                          {{"Authorization", till_.authorization()}, {"Content-Type", "application/json"}}, 30s);
      took[static_cast<std::size_t>(i)] =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (r && r->status == 200) ++answered;
      else failures[static_cast<std::size_t>(i)] = r ? "status " + std::to_string(r->status) : r.error();
    });
  for (auto& t : tills) t.join();
  std::string why;
  for (const auto& f : failures)
    if (!f.empty()) why += f + "\n";
  EXPECT_EQ(answered.load(), kTills) << why;
  EXPECT_TRUE(log.matching("no credential shown within the time allowed").empty());
  // The link was as slow as it says: four legs of at least 300 ms before an answer.
  EXPECT_GE(*std::min_element(took.begin(), took.end()), 1200.0);
}

// After an answer every connection, a paired till's as much as a screen's
// or one without a credential, waits `head` for its next request, so that
// idle ones do not hold slots (shortened here to 1 s).
class HubServerIdle : public HubServer {
 protected:
  HubServerIdle() : HubServer(idle_limits()) {}
  static hub::server::Limits idle_limits() {
    hub::server::Limits l = patient();
    l.head = 1s;
    return l;
  }
};

TEST_F(HubServerIdle, EveryIdleConnectionClosesAfterItsTime) {
  auto till = connect();
  auto screen_conn = connect();
  auto asked = connect();
  auto screen = hub_->screen();
  const Headers as_screen{{"Authorization", "token " + screen.credential()}};
  EXPECT_EQ(post(till, std::string(kTestMethod) + "echo", "{}", as_till()).status, 200u);
  EXPECT_EQ(post(screen_conn, "/hub/x/tavelo_test/rpc/echo", "{}", as_screen).status, 200u);
  EXPECT_EQ(post(asked, "/api/method/tavelo_pos_api.api.hub.info", "").status, 200u);
  const auto answered = std::chrono::steady_clock::now();
  EXPECT_TRUE(till.closed_within(3s));
  const auto waited = std::chrono::steady_clock::now() - answered;
  EXPECT_GE(waited, 800ms);
  EXPECT_TRUE(screen_conn.closed_within(1s));
  EXPECT_TRUE(asked.closed_within(1s));
}

TEST_F(HubServerSlow, SilentPeersAndIdleConnectionsAreClosed) {
  tavelo_testing::LogCapture log;
  auto bare = TcpProbe::connect("127.0.0.1", port_);
  ASSERT_TRUE(bare);
  auto idle = connect();
  EXPECT_FALSE(bare->closed_within(9s));
  EXPECT_TRUE(bare->closed_within(3s));
  EXPECT_TRUE(idle.closed_within(6s));
  EXPECT_FALSE(log.matching("hub connection ended: ").empty());
  EXPECT_TRUE(log.matching("tls handshake failed").empty());
}

TEST_F(HubServerSlow, ARevokedStreamEndsWithin15Seconds) {
  auto screen = hub_->screen("Grill");
  auto c = connect();
  auto head = c.open_stream("/hub/x/tavelo_test/events", {{"Authorization", "token " + screen.credential()}});
  ASSERT_TRUE(head);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.next_event(5s));  // retry, hello, the first ping
  tavelo_testing::revoke_screen(hub_->conn(), screen.client_id);
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    auto e = c.next_event(16s);
    ASSERT_TRUE(e) << e.error();
    if (e->event == "hub://revoked") break;
  }
  EXPECT_LE(std::chrono::steady_clock::now() - start, 16s);
}

}  // namespace
}  // namespace pos_core::app
