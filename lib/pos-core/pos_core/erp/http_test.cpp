/*
 * Checks the ERP transport from the outside: the URL and header rules and the mapping of libcurl
 * codes as plain functions, then whole calls against servers on loopback. A test on `ErpHttpTest`
 * gets a fresh `FakeErpServer`, sets its replies by prefixed method name, calls, and compares both
 * the answer and what the server recorded. `SiteTransportTest` builds on that fixture, goes
 * through the factory and counts connections and resumed handshakes to see when a kept connection
 * is reused. The size caps are measured against `BigAnswerServer`, which runs in a forked process.
 * Replies must be set before the call that fetches them, and the server's counters run on within a
 * test, so they are compared as differences.
 */
#include "pos_core/erp/http.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "pos_core/erp/pinning.hpp"
#include "tavelo_testing/byte_relay.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace pos_core::erp::http {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;

TEST(ErpHttpUrlTest, NormalizeServerUrl) {
  struct Case {
    std::string in;
    std::expected<std::string, std::string> want;
  };
  // Both sides of the result are strings, so a refusal has to be wrapped in std::unexpected; a
  // bare string would be taken as an accepted URL.
  auto refused = [](std::string t) { return std::unexpected(std::move(t)); };
  const std::vector<Case> cases = {
      {"  HTTPS://Example.COM//  ", "https://example.com"},
      {"https://example.com/erp/", "https://example.com/erp"},
      {"https://example.com:443/", "https://example.com"},
      {"https://example.com:8443", "https://example.com:8443"},
      {"https://192.168.1.20:8456", "https://192.168.1.20:8456"},
      {"http://127.0.0.1:8000/", "http://127.0.0.1:8000"},
      {"http://127.9.9.9", "http://127.9.9.9"},
      {"http://LOCALHOST:8000", "http://localhost:8000"},
      {"http://[::1]:8000", "http://[::1]:8000"},
      {"ftp://example.com", refused("Server URL must start with https://")},
      {"http://example.com", refused("Server URL must start with https://")},
      {"http://192.168.1.5:8000", refused("Server URL must start with https://")},
      {"http://[::2]", refused("Server URL must start with https://")},
      {"https://user:pw@example.com", refused("Server URL must not contain credentials")},
      {"https://user@example.com", refused("Server URL must not contain credentials")},
      {"https://example.com/?a=1", refused("Server URL must not contain a query or fragment")},
      {"https://example.com/#top", refused("Server URL must not contain a query or fragment")},
      {"not a url", refused("Server URL is not a valid URL")},
      {"", refused("Server URL is not a valid URL")},
  };
  // Comparing the whole expected checks the outcome and its text at once, so a URL accepted by
  // mistake fails even where its text looks like the refusal.
  for (const auto& c : cases) EXPECT_EQ(normalize_server_url(c.in), c.want) << "'" << c.in << "'";
}

TEST(ErpHttpUrlTest, LoopbackHosts) {
  for (std::string h : {"127.0.0.1", "127.1.2.3", "localhost", "[::1]", "[::ffff:127.0.0.1]"})
    EXPECT_TRUE(is_loopback_host(h)) << h;
  // "localhost.example.com" guards against matching by prefix: it is an ordinary DNS name that may
  // resolve to another machine, and plain http to it would expose the API secret. An empty host is
  // not loopback either.
  for (std::string h : {"128.0.0.1", "10.0.0.1", "localhost.example.com", "[::2]", "example.com", ""})
    EXPECT_FALSE(is_loopback_host(h)) << h;
}

TEST(ErpHttpUrlTest, HeaderValues) {
  // Tab is the one control character a header value may hold.
  EXPECT_TRUE(valid_header_value("token abc:def\tx"));
  // CR LF ends a header line, so this value would add a second header to the request if it were
  // let through.
  EXPECT_FALSE(valid_header_value("token abc\r\nX-Evil: 1"));
  EXPECT_FALSE(valid_header_value("token abc\n"));
  // The length is given because a string built from the bare literal would end at the NUL and hold
  // just "a", which is valid.
  EXPECT_FALSE(valid_header_value(std::string("a\0b", 3)));
  // DEL (0x7f) lies above the printable characters and not below the blank, so a check for bytes
  // under 0x20 alone would miss it.
  EXPECT_FALSE(valid_header_value("a\x7f"));
}

// The numbers are libcurl's own result codes. What matters to callers beyond the kind is
// `never_sent`: it may be set only where the request cannot have reached the server, since a
// caller may rely on it when deciding whether to send again.
TEST(ErpHttpClassifyTest, FailuresOfTheHttpLayer) {
  EXPECT_EQ(classify({28, "Operation timed out after 200 milliseconds"}), ErpError::timeout());
  EXPECT_EQ(classify({61, "Unrecognized content encoding type"}),
            ErpError::bad_response("Unrecognized content encoding type"));
  // Code 63 is libcurl's "file size exceeded", the same refusal the answer caps lead to.
  EXPECT_EQ(classify({63, "response too large"}), ErpError::bad_response("response too large"));
  // No connection made: the request never left.
  for (int code : {5, 6, 7, 35}) {
    const ErpError e = classify({code, "Failed to connect"});
    // 5 and 6 are failed name lookups (proxy and host), 7 a failed connect and 35 a failed TLS
    // handshake; in each the HTTP request had not been written.
    EXPECT_EQ(e, ErpError::not_connected("Failed to connect")) << code;
    EXPECT_EQ(e.kind, ErpError::Unreachable) << code;
    EXPECT_TRUE(e.never_sent) << code;
  }
  // After the connection: the request may have arrived.
  for (int code : {52, 55, 56}) EXPECT_FALSE(classify({code, "Recv failure"}).never_sent) << code;
  // libcurl gives code 28 for the connect limit and the total limit alike, so a time-out proves
  // nothing about whether the request went out.
  EXPECT_FALSE(classify({28, "Operation timed out"}).never_sent);
  // Code 60 is a peer certificate that failed verification. It stays Unreachable in kind and is
  // told apart by its flag, so code that looks only at the kind treats it as an outage.
  const ErpError refused = classify({60, "SSL certificate problem"});
  EXPECT_EQ(refused, ErpError::untrusted("SSL certificate problem"));
  EXPECT_TRUE(refused.untrusted_certificate);
  // The display text puts the kind's wording in front of the curl text, which is passed on
  // unchanged.
  EXPECT_EQ(refused.display(), "server unreachable: SSL certificate problem");
  EXPECT_FALSE(classify({7, "Failed to connect"}).untrusted_certificate);
}

// Gives every test its own server with an empty request record. Transports made here trust that
// server's certificate by its fingerprint, as no system authority has signed it.
class ErpHttpTest : public ::testing::Test {
 protected:
  // All four limits are set, so a test that hangs ends after 5 s instead of the defaults, which
  // reach 30 minutes for a download. Tests about time-outs shorten single fields of this copy.
  static Timeouts quick() {
    Timeouts t;
    t.call = 5s;
    t.push = 5s;
    t.download = 5s;
    t.connect = 5s;
    return t;
  }

  pinning::TlsClientConfig pin() const {
    return pinning::client_config(pinning::PinnedVerifier::pinned(server_.fingerprint()));
  }

  // Passing std::nullopt for `authorization` builds a transport without credentials; the default
  // value is what the header checks below expect to see.
  HttpTransport transport(std::optional<std::string> authorization = "token KEY:SECRET",
                          const Timeouts& timeouts = quick()) const {
    auto t = HttpTransport::build_with(server_.url(), std::move(authorization), pin(), timeouts);
    EXPECT_TRUE(t) << t.error();
    // Moves the transport out of the local result, so the caller owns it and no reference to the
    // result remains.
    return std::move(*t);
  }

  FakeErpServer server_;
};

TEST_F(ErpHttpTest, CallPostsJsonWithCredentialsAndUnwrapsMessage) {
  // The extra member "x" beside "message" must not show up in the answer: the caller gets the
  // content of "message" alone.
  server_.answer(FakeErpServer::core("device.ping"), FakeReply::json(200, *json::parse(R"({"message":{"ok":true},"x":1})")));
  json::Value params = *json::parse(R"({"device_id":"D-1","n":"2"})");
  auto answer = transport().call("device.ping", params);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(json::to_string(*answer), R"({"ok":true})");

  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.verb, "POST");
  // The caller's "device.ping" is sent with the default prefix "tavelo_pos_api.api." in front of
  // it.
  EXPECT_EQ(r.target, "/api/method/tavelo_pos_api.api.device.ping");
  EXPECT_EQ(r.header("Authorization"), "token KEY:SECRET");
  EXPECT_EQ(r.header("Accept"), "application/json");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("User-Agent"), "TaveloPOS/0.10.0");
  // The parameters travel as the whole body, with no envelope, and "n" stays the string "2"
  // instead of turning into a number.
  EXPECT_EQ(r.body, json::to_string(params));
}

TEST_F(ErpHttpTest, AnswersBecomeTheirErrorKinds) {
  struct Case {
    std::string name;
    FakeReply reply;
    ErpError want;
  };
  // One body serves two statuses: with 403 its exception type asks for a new key, with 401 the
  // status wins and the same body is merely Unauthorized with its message.
  json::Value rekey = *json::parse(R"({"exc_type":"RekeyRequiredError","message":"exchange your key"})");
  // The rows pin down where status, body and headers each decide. Retry-After counts only as a
  // number of seconds: "+30" gives 30, while the date form gives no delay at all. Without a usable
  // body the status's standard phrase becomes the text (502 "Bad Gateway"). A 404 is NotFound only
  // for DoesNotExistError; with ValidationError it is a rejection like the 417. Tags in server
  // messages are stripped, so "Item <b>X</b>" reads "Item X".
  std::vector<Case> cases = {
      {"502 with empty body", FakeReply::text(502, "", ""), ErpError::server(502, "Bad Gateway")},
      {"403 re-key", FakeReply::json(403, rekey), ErpError::rekey_required()},
      {"401 same body", FakeReply::json(401, rekey), ErpError::unauthorized(401, "exchange your key")},
      {"429 Retry-After +30", FakeReply::text(429, "").with_header("Retry-After", "+30"),
       ErpError::rate_limited(30)},
      {"429 Retry-After date", FakeReply::text(429, "").with_header("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"),
       ErpError::rate_limited(std::nullopt)},
      {"503 Retry-After 120", FakeReply::text(503, "").with_header("Retry-After", "120"),
       ErpError::server(503, "Service Unavailable", 120)},
      {"HTML page", FakeReply::text(200, "<html><body>Welcome</body></html>"),
       ErpError::bad_response("response is not JSON")},
      {"empty 200", FakeReply::text(200, "", ""), ErpError::bad_response("response is not JSON")},
      {"framework validation error", FakeReply::frappe_error(417, "ValidationError", {"Item <b>X</b> is disabled"}),
       ErpError::rejected("Item X is disabled", "ValidationError", 417)},
      {"404 validation", FakeReply::frappe_error(404, "ValidationError", {"bad"}),
       ErpError::rejected("bad", "ValidationError", 404)},
      {"404 missing", FakeReply::frappe_error(404, "DoesNotExistError", {"Invoice gone"}),
       ErpError::not_found("Invoice gone")},
      {"redirect is not followed", FakeReply::text(302, "").with_header("Location", "https://example.com/"),
       ErpError::rejected("Found", std::nullopt, 302)},
  };
  // One transport serves all rows, so an error answer must not spoil the calls that follow it.
  HttpTransport t = transport();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Queues a single reply for the method; a repeated request would be seen in the count after
    // the loop.
    server_.script(FakeErpServer::core("x.y"), {c.reply});
    auto r = t.call("x.y", json::Value::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
  }
  EXPECT_EQ(server_.requests().size(), cases.size());  // no retries, no redirects followed
}

TEST_F(ErpHttpTest, DroppedConnectionIsUnreachable) {
  // The server accepts the request and then closes without an answer, which is the doubtful case:
  // the work may have been done.
  server_.script(FakeErpServer::core("x.y"), {FakeReply::dropped()});
  auto r = transport().call("x.y", json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErpError::Unreachable) << r.error();
  EXPECT_FALSE(r.error().never_sent) << "the request was written before the drop";
}

TEST_F(ErpHttpTest, ARefusedConnectionIsKnownNeverSent) {
  // A bound socket that does not listen refuses connections, and holding it
  // keeps the port from anyone else.
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(held, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in `addr` is zero, so the kernel picks a free one; getsockname then writes it back
  // for the URL.
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // Plain http is allowed here because the host is loopback, and it keeps TLS out of the test: the
  // failure can only come from the connect.
  auto t = HttpTransport::build_with(fmt::format("http://127.0.0.1:{}", ntohs(addr.sin_port)), std::nullopt,
                                     std::nullopt, quick());
  ASSERT_TRUE(t) << t.error();
  auto r = t->call("x.y", json::Value::object());
  ::close(held);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErpError::Unreachable) << r.error();
  EXPECT_TRUE(r.error().never_sent) << r.error();
}

TEST_F(ErpHttpTest, SlowAnswerTimesOutAtTheCallTimeout) {
  Timeouts t = quick();
  // The answer comes after 3000 ms, far past this limit, so a slow test machine cannot turn the
  // time-out into a success.
  t.call = 200ms;
  server_.answer(FakeErpServer::core("sync.pull_changes"), FakeReply::message(1).after(3000ms));
  auto r = transport("token KEY:SECRET", t).call("sync.pull_changes", json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErpError::timeout());
  // For the rest of the till a time-out counts as being offline, the same as having no connection.
  EXPECT_EQ(to_core(r.error()).kind, ErrorKind::Offline);
}

TEST_F(ErpHttpTest, StoppingTransfersEndsTheOnesUnderWayAndNotLaterOnes) {
  // The delay of 4000 ms stays under the 5 s call limit, so a call that was not stopped would
  // succeed and the test would notice.
  server_.script(FakeErpServer::core("sync.pull_changes"), {FakeReply::message(1).after(4000ms)});
  HttpTransport t = transport();
  // The call below blocks this thread, so the stop has to come from another. It waits for the
  // request to be recorded (400 rounds of 10 ms at most), because a stop affects only transfers
  // already running and one sent too early would do nothing.
  std::thread stopper([&] {
    // Stop once the slow request has reached the server.
    for (int i = 0; i < 400 && server_.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    stop_transfers();
  });
  auto stopped = t.call("sync.pull_changes", json::Value::object());
  stopper.join();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, ErpError::Unreachable) << stopped.error();
  // The request had already reached the server, so a stopped call must not claim that it was never
  // sent.
  EXPECT_FALSE(stopped.error().never_sent);
  server_.answer(FakeErpServer::core("device.ping"), FakeReply::message(1));
  // The same transport is used again: stopping ends transfers but leaves no lasting mark on it.
  auto later = t.call("device.ping", json::Value::object());
  ASSERT_TRUE(later) << later.error();
}

TEST_F(ErpHttpTest, PushBatchUsesItsOwnLongerTimeout) {
  Timeouts t = quick();
  // The answer after 600 ms lies between the two limits, 200 ms for ordinary calls and 10 s for
  // the push, so the call succeeds only if the push limit was chosen by method name.
  t.call = 200ms;
  t.push = 10s;
  server_.answer(FakeErpServer::core("sync.push_batch"), FakeReply::message("pushed").after(600ms));
  auto r = transport("token KEY:SECRET", t).call("sync.push_batch", json::Value::object());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->as_string(), "pushed");
}

TEST_F(ErpHttpTest, ExtraPrefixesAreSentUnchanged) {
  MethodPrefixes prefixes;
  // A method that already starts with an extra prefix is complete as given; putting the default
  // prefix in front would name a method the site does not have.
  prefixes.extra = {"tavelo_restaurant.api."};
  HttpTransportFactory factory(prefixes, quick(), pin());
  // The factory turns the pair into the header value "token K:S", checked at the end.
  auto t = factory.create(server_.url(), ApiCredentials{"K", "S"});
  ASSERT_TRUE(t) << t.error();
  server_.answer("tavelo_restaurant.api.orders.list", FakeReply::message(json::Value::array()));
  server_.answer(FakeErpServer::core("auth.ping"), FakeReply::message("pong"));
  ASSERT_TRUE((*t)->call("tavelo_restaurant.api.orders.list", json::Value::object()));
  ASSERT_TRUE((*t)->call("auth.ping", json::Value::object()));
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "tavelo_restaurant.api.orders.list");
  EXPECT_EQ(reqs[1].method, "tavelo_pos_api.api.auth.ping");
  EXPECT_EQ(reqs[0].header("Authorization"), "token K:S");
}

TEST_F(ErpHttpTest, GuestTransportSendsNoAuthorization) {
  HttpTransportFactory factory(MethodPrefixes{}, quick(), pin());
  auto t = factory.create_guest(server_.url());
  ASSERT_TRUE(t) << t.error();
  server_.answer(FakeErpServer::core("auth.ping"), FakeReply::message("pong"));
  ASSERT_TRUE((*t)->call("auth.ping", json::Value::object()));
  // The header has to be absent, not present and empty: nullopt and an empty string are different
  // results here.
  EXPECT_EQ(server_.requests().at(0).header("Authorization"), std::nullopt);
}

TEST_F(ErpHttpTest, RawFetchKeepsStatusHeadersAndBody) {
  // A 404 is a success for `get_raw`, in contrast to `call`: the status is handed on unjudged and
  // the caller has to look at it before using the body.
  server_.answer(FakeErpServer::core("update.download"),
                 FakeReply::text(404, "no such file", "application/octet-stream")
                     .with_header("Content-Disposition", "attachment; filename=\"pos.deb\""));
  auto r = transport().get_raw("update.download", {{"target", "linux x64"}, {"v", "1.2&3"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->content_type, "application/octet-stream");
  EXPECT_EQ(r->content_disposition, "attachment; filename=\"pos.deb\"");
  EXPECT_EQ(r->body, "no such file");
  const auto req = server_.requests().at(0);
  EXPECT_EQ(req.verb, "GET");
  // Form encoding turns the blank into "+" and the "&" inside a value into "%26"; left bare, it
  // would split "1.2&3" into two pairs.
  EXPECT_EQ(req.query, "target=linux+x64&v=1.2%263");
  EXPECT_EQ(req.header("Authorization"), "token KEY:SECRET");
  // libcurl adds an Accept header of its own unless told otherwise, so its absence has to be
  // arranged by the transport.
  EXPECT_EQ(req.header("Accept"), std::nullopt);
}

TEST_F(ErpHttpTest, RawFetchDropsHeadersWithInvisibleBytes) {
  // The two last bytes are a UTF-8 letter outside ASCII. Such a value is treated as if the header
  // had not been sent, while the other headers and the body are kept.
  server_.answer(FakeErpServer::core("update.download"),
                 FakeReply::text(200, "x", "text/plain").with_header("Content-Disposition", "file=\xc3\xa9"));
  auto r = transport().get_raw("update.download", {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->content_type, "text/plain");
  EXPECT_EQ(r->content_disposition, std::nullopt);
  // An empty list of pairs leaves the query empty.
  EXPECT_EQ(server_.requests().at(0).query, "");
}

// Each answered exchange is one debug line naming the method as the caller
// gave it and the status; the credentials never appear in the log.
TEST_F(ErpHttpTest, EachAnsweredExchangeIsOneDebugLineWithoutTheCredentials) {
  server_.answer(FakeErpServer::core("device.ping"), FakeReply::message("pong"));
  server_.answer(FakeErpServer::core("x.missing"), FakeReply::frappe_error(404, "DoesNotExistError", {"gone"}));
  server_.answer(FakeErpServer::core("update.download"), FakeReply::text(200, "bytes", "application/octet-stream"));
  HttpTransport t = transport("token KEY:SECRET");
  // Declared outside the block so that the lines outlive the first capture, which ends before the
  // second one with another level begins.
  std::vector<std::string> lines;
  {
    tavelo_testing::LogCapture log(logging::Level::Debug);
    ASSERT_TRUE(t.call("device.ping", json::Value::object()));
    // An error status is still an answered exchange and gets its line; the outcome of the call
    // makes no difference to the logging.
    ASSERT_FALSE(t.call("x.missing", json::Value::object()));
    ASSERT_TRUE(t.get_raw("update.download", {{"v", "1"}}));
    lines = log.lines();
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("DEBUG pos_core::erp::http: erp call method=\"device.ping\" status=200"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(": erp call method=\"x.missing\" status=404"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(": erp raw get method=\"update.download\" status=200"), std::string::npos) << lines[2];
  for (const auto& line : lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;

  // Nothing below debug.
  tavelo_testing::LogCapture info(logging::Level::Info);
  ASSERT_TRUE(t.call("device.ping", json::Value::object()));
  EXPECT_TRUE(info.lines().empty());
}

// An authority the till does not know and a pin that does not match both
// end the handshake before anything is sent, and say that the certificate
// was refused (not that the server is out of reach).
TEST_F(ErpHttpTest, ACertificateThatFailsTheCheckIsToldApart) {
  // Without a pin the system's authorities decide, and they do not know the fake server's
  // certificate.
  auto unpinned = HttpTransport::build_with(server_.url(), "token KEY:SECRET", std::nullopt, quick());
  ASSERT_TRUE(unpinned);
  // A pin that differs from the server's fingerprint. The verifier is held in a variable of its
  // own because its `mismatched` flag is read after the calls.
  auto verifier = pinning::PinnedVerifier::pinned(std::string(64, 'A'));
  auto wrong_pin = HttpTransport::build_with(server_.url(), "token KEY:SECRET", pinning::client_config(verifier), quick());
  ASSERT_TRUE(wrong_pin);
  for (const HttpTransport* t : {&*unpinned, &*wrong_pin}) {
    auto r = t->call("auth.ping", json::Value::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErpError::Unreachable) << r.error();
    EXPECT_TRUE(r.error().untrusted_certificate) << r.error();
  }
  EXPECT_TRUE(verifier->mismatched());
  // No request was recorded although both transports carry credentials: the refusal came inside
  // the handshake, before the Authorization header could leave.
  EXPECT_TRUE(server_.requests().empty());
  // From here on the pin is right but nobody listens, so the failure must not be blamed on the
  // certificate.
  server_.stop();
  auto gone = transport().call("auth.ping", json::Value::object());
  ASSERT_FALSE(gone);
  EXPECT_FALSE(gone.error().untrusted_certificate) << "nobody listening is an outage";
}

TEST_F(ErpHttpTest, OneTransportServesConcurrentCalls) {
  // The echo returns each request's own parameters, so an answer handed to the wrong thread would
  // show up as a wrong number.
  server_.on(FakeErpServer::core("echo"), [](const tavelo_testing::FakeRequest& req) {
    return FakeReply::message(req.json());
  });
  const HttpTransport t = transport();
  constexpr int kThreads = 6, kCalls = 3;
  // Sized before the threads start and never resized while they run: each thread appends only to
  // its own inner vector, so no lock is needed.
  std::vector<std::vector<std::string>> got(kThreads);
  {
    // Leaving the block joins the jthreads, which makes it valid to read `got` afterwards without
    // synchronisation.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&t, &got, i] {
        for (int k = 0; k < kCalls; ++k) {
          json::Value p = json::Value::object();
          // The numbers are unique while kCalls stays at 10 or less: thread 2, call 1 sends 21.
          p.push_member("n", std::to_string(i * 10 + k));
          auto r = t.call("echo", p);
          // A failed call stores its error text in place of the answer, so the comparison below
          // prints the reason.
          got[i].push_back(r ? json::to_string(*r) : r.error().display());
        }
      });
  }
  for (int i = 0; i < kThreads; ++i)
    for (int k = 0; k < kCalls; ++k) EXPECT_EQ(got[i][k], "{\"n\":\"" + std::to_string(i * 10 + k) + "\"}");
  EXPECT_EQ(server_.requests().size(), static_cast<std::size_t>(kThreads * kCalls));
}

TEST(ErpHttpFailureTest, FailureTextsCarryNoCredentialsOrAddress) {
  std::string url;
  {
    // The server lives just long enough to give a well-formed URL whose port no longer answers.
    FakeErpServer closed;
    url = closed.url();
  }  // the port is closed again: connections are refused
  HttpTransportFactory factory(MethodPrefixes{});
  auto t = factory.create(url, ApiCredentials{"KEY123", "SECRET456"});
  ASSERT_TRUE(t) << t.error();
  auto r = (*t)->call("auth.login", json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErpError::Unreachable) << r.error();
  const std::string text = r.error().display();
  // The list covers the credentials, the word that precedes them in the header, and each part of
  // the request URL: host, path and method.
  for (std::string secret : {"KEY123", "SECRET456", "token", "127.0.0.1", "/api/method", "auth.login"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text;
}

TEST(ErpHttpBuildTest, RefusesBadUrlsAndHeaderValues) {
  HttpTransportFactory factory(MethodPrefixes{});
  // The check runs when the transport is created, so bad credentials are reported before any
  // request exists.
  auto bad_secret = factory.create("https://erp.example.com", ApiCredentials{"key", "secret\r\nX-Evil: 1"});
  ASSERT_FALSE(bad_secret);
  EXPECT_EQ(bad_secret.error(), ErpError::bad_response("API key contains invalid characters"));

  // The hub link refuses with its own wording, "token" and not "API key", since the user entered
  // something else there. The verifier plays no part: the header value is refused without a
  // handshake.
  auto bad_token = HttpTransport::with_tls("https://192.168.1.20:8456", TerminalCredentials{"id", "se\ncret"},
                                           pinning::client_config(pinning::PinnedVerifier::accept_any()));
  ASSERT_FALSE(bad_token);
  EXPECT_EQ(bad_token.error(), ErpError::bad_response("token contains invalid characters"));

  auto plain = factory.create("http://erp.example.com", ApiCredentials{"key", "secret"});
  ASSERT_FALSE(plain);
  // The refusal of `normalize_server_url` reaches the caller unchanged as the text of the
  // BadResponse.
  EXPECT_EQ(plain.error(), ErpError::bad_response("Server URL must start with https://"));

  auto loopback = HttpTransport::build_with("http://127.0.0.1:8000/", std::nullopt, std::nullopt);
  ASSERT_TRUE(loopback);
  EXPECT_EQ(loopback->server_url(), "http://127.0.0.1:8000");
  EXPECT_EQ(loopback->prefixes(), MethodPrefixes{});
}

// A plain HTTP server on loopback in a child process of its own, so the bytes
// it sends never count in this process's memory. Every request is answered
// with `body_bytes` bytes, announced by Content-Length or sent chunked.
class BigAnswerServer {
 public:
  // Binds, listens and learns the port before forking, so the parent knows the URL at once and a
  // client that connects before the child reaches accept() simply waits in the backlog.
  BigAnswerServer(std::size_t body_bytes, bool chunked) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("loopback listener");
    port_ = ntohs(addr.sin_port);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    // Only the child gets 0 from fork, and `serve` never returns, so the child cannot fall through
    // into the rest of the test program.
    if (pid_ == 0) serve(fd, body_bytes, chunked);
    // The parent gives up its copy of the listening socket; the child's copy keeps the port open.
    close(fd);
  }
  // The child may be blocked in accept() or in the middle of a send, so it is killed outright;
  // waitpid then collects it and leaves no zombie.
  ~BigAnswerServer() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  BigAnswerServer(const BigAnswerServer&) = delete;
  BigAnswerServer& operator=(const BigAnswerServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // send() may take only part of the bytes, so the rest is sent in further rounds. A client that
  // hangs up at its cap is the expected case: MSG_NOSIGNAL turns that into a failed send, where
  // SIGPIPE would end the child before its next connection.
  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads the request head and its body, so closing never resets the link.
  static void read_request(int fd) {
    std::string in;
    char buf[4096];
    std::size_t end;
    // The condition also sets `end`, the position of the blank line; a blank line split over two
    // reads is found because the search covers all bytes so far.
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t body = 0;
    // The match counts only inside the head (`at < end`), as the body could contain the same
    // words. 16 is the length of "Content-Length: ", and stoul stops at the CR after the digits.
    if (auto at = in.find("Content-Length: "); at != std::string::npos && at < end)
      body = std::stoul(in.substr(at + 16));
    // Part of the body may have arrived with the head: with the blank line at 100 and 110 bytes
    // read, 110 - 100 - 4 = 6 body bytes are already here.
    for (std::size_t have = in.size() - end - 4; have < body;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      have += static_cast<std::size_t>(n);
    }
  }

  [[noreturn]] static void serve(int listener, std::size_t body_bytes, bool chunked) {
    // One block of 1 MiB is sent over and over, so the child does not need the whole body in
    // memory.
    const std::string piece(1 << 20, 'x');
    // Connections are served one at a time, and the child ends by itself after 16 of them.
    for (int round = 0; round < 16; ++round) {
      int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) break;
      read_request(fd);
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
      head += chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                      : "Content-Length: " + std::to_string(body_bytes) + "\r\n\r\n";
      bool ok = send_all(fd, head);
      for (std::size_t sent = 0; ok && sent < body_bytes;) {
        // The last piece is cut to what is left: a body of 256 MiB + 1 goes out as 256 full pieces
        // and one of a single byte.
        std::string_view part(piece.data(), std::min(piece.size(), body_bytes - sent));
        // A chunk starts with its size in hexadecimal, "100000" for a full piece, and ends with CR
        // LF after the data.
        if (chunked) ok = send_all(fd, fmt::format("{:x}\r\n", part.size()));
        ok = ok && send_all(fd, part) && (!chunked || send_all(fd, "\r\n"));
        sent += part.size();
      }
      // The chunk of size zero marks the end of the body; it is left out after a failed send
      // because the client is gone.
      if (ok && chunked) send_all(fd, "0\r\n\r\n");
      close(fd);
    }
    // _exit skips the exit handlers and stream flushes inherited from the parent, which would
    // otherwise run a second time in the child, printing buffered test output again.
    _exit(0);
  }

  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// This process's resident memory and its peak since the last reset, in bytes.
std::size_t memory_status(std::string_view field) {
  // `field` includes the colon, as in "VmRSS:". The kernel gives the value in kB, hence the
  // factor: "VmRSS:  5000 kB" becomes 5,120,000 bytes. A field that is not found gives 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stoul(line.substr(field.size())) * 1024;
  return 0;
}
// On Linux, writing 5 here sets the peak (VmHWM) back to the current resident size, so the next
// peak reading covers only what happened since.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kMemoryMargin = 32u << 20;  // shadow memory and the sanitizer's allocator
#else
constexpr std::size_t kMemoryMargin = 16u << 20;
#endif

// A 200 MiB answer is refused once the cap is passed, and never takes more
// memory than the cap.
TEST(ErpHttpAnswerCapTest, HugeAnswerIsRefusedWithinTheCap) {
  Timeouts slow;
  // Generous on purpose: the cap has to end the transfer, not the time limit, even on a slow
  // machine.
  slow.call = 120s;
  // The two forms reach the cap differently: an announced length can be refused from the head
  // alone, while a chunked body has to be counted as it arrives.
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
    BigAnswerServer server(200u << 20, chunked);
    auto t = HttpTransport::build_with(server.url(), std::nullopt, std::nullopt, slow);
    ASSERT_TRUE(t) << t.error();
    reset_peak_memory();
    // Read after the reset and just before the call, so the difference to the peak is the growth
    // caused by the call.
    const std::size_t before = memory_status("VmRSS:");
    auto r = t->call("sync.pull_changes", json::Value::object());
    const std::size_t peak = memory_status("VmHWM:");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErpError::bad_response("response too large"));
    // A zero would mean that the memory figures could not be read, and the comparison below would
    // prove nothing.
    ASSERT_GT(before, 0u);
    EXPECT_LT(peak - before, kMaxCallAnswerBytes + kMemoryMargin)
        << "grew by " << ((peak - before) >> 20) << " MiB";
  }
}

TEST(ErpHttpAnswerCapTest, RawFetchHasItsOwnCap) {
  // A single byte past the cap tests the limit exactly; the default time-outs apply, with 30
  // minutes for a raw fetch.
  BigAnswerServer over(kMaxRawAnswerBytes + 1, false);
  auto t = HttpTransport::build_with(over.url(), std::nullopt, std::nullopt);
  ASSERT_TRUE(t) << t.error();
  auto r = t->get_raw("update.download", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErpError::bad_response("response too large"));

  // Above the cap of a call, within the cap of a raw fetch.
  BigAnswerServer within(kMaxCallAnswerBytes + 1, true);
  t = HttpTransport::build_with(within.url(), std::nullopt, std::nullopt);
  ASSERT_TRUE(t) << t.error();
  auto raw = t->get_raw("update.download", {});
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->status, 200);
  // The body arrives in full, so the smaller cap of `call` neither refuses nor shortens it.
  EXPECT_EQ(raw->body.size(), kMaxCallAnswerBytes + 1);
}

// The factory's transports to the site, as the till builds them (pinned to
// the fake site's certificate, short limits).
class SiteTransportTest : public ErpHttpTest {
 protected:
  // The factory goes out of scope on return while the transport lives on in the shared pointer. A
  // failed creation gives nullptr, which callers check before use.
  std::shared_ptr<const ErpTransport> site(SiteConnections connections = SiteConnections::Kept,
                                           const Timeouts& timeouts = quick()) const {
    HttpTransportFactory factory(MethodPrefixes{}, timeouts, pin(), connections);
    auto t = factory.create(server_.url(), {"KEY", "SECRET"});
    EXPECT_TRUE(t) << t.error();
    return t ? *t : nullptr;
  }

  // Each method echoes its parameters, so a test can tell from the numbers that an answer belongs
  // to its own request.
  void SetUp() override {
    for (const char* method : {"device.ping", "sync.push_batch", "device.rekey_device"})
      server_.on(FakeErpServer::core(method), [](const tavelo_testing::FakeRequest& req) {
        return FakeReply::message(req.json());
      });
  }

  // Counts what the site received, including requests whose answer was lost; `clear_requests`
  // starts the count again.
  std::size_t requests_of(std::string_view method) const {
    return server_.requests_for(FakeErpServer::core(method)).size();
  }
};

json::Value numbered(int n) {
  json::Value p = json::Value::object();
  p.push_member("n", n);
  return p;
}

TEST_F(SiteTransportTest, ARunOfCallsRidesOneConnectionAndANewTransportStartsItsOwn) {
  struct Case {
    SiteConnections connections;
    std::size_t opened;    // by 20 calls one after another
    std::size_t resumed;   // of them, handshakes that resumed a session
  };
  // Neither row resumes a session: a single connection has nothing earlier to resume, and the
  // one-per-call transport makes a full handshake all 20 times.
  for (const Case& c : {Case{SiteConnections::Kept, 1, 0}, Case{SiteConnections::OnePerCall, 20, 0}}) {
    SCOPED_TRACE(c.connections == SiteConnections::Kept ? "kept" : "one per call");
    const auto before = server_.connections();
    const auto resumed_before = server_.resumed_handshakes();
    const auto t = site(c.connections);
    ASSERT_TRUE(t);
    for (int i = 0; i < 20; ++i) {
      // Alternating two methods shows that pushes and ordinary calls share the same kept
      // connection.
      auto r = t->call(i % 2 ? "device.ping" : "sync.push_batch", numbered(i));
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(json::to_string(*r), json::to_string(numbered(i)));
    }
    EXPECT_EQ(server_.connections() - before, c.opened);
    EXPECT_EQ(server_.resumed_handshakes() - resumed_before, c.resumed);
  }

  // A burst from several threads opens at most a connection per thread, and
  // the ones after the first resume its TLS session.
  const auto t = site();
  const auto before = server_.connections();
  const auto resumed_before = server_.resumed_handshakes();
  // This call comes before the threads so that a finished handshake has left a session to resume;
  // threads starting cold could each make a full one.
  ASSERT_TRUE(t->call("device.ping", numbered(0)));
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&t, i] {
        for (int k = 0; k < 5; ++k) EXPECT_TRUE(t->call("device.ping", numbered(i * 10 + k)));
      });
  }
  const auto opened = server_.connections() - before;
  EXPECT_GE(opened, 1u);
  // The first connection is idle again when the threads start, so four calls at once need at most
  // three more.
  EXPECT_LE(opened, 4u);
  // With three connections opened, for example, two must have been resumed.
  EXPECT_EQ(server_.resumed_handshakes() - resumed_before, opened - 1) << "one full handshake for the transport";
  // The counters of the transport itself have to agree with what the server saw. The cast to a
  // reference throws if the factory made some other kind of transport, so it cannot go unnoticed.
  const auto* kept = dynamic_cast<const HttpTransport&>(*t).kept();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->opened(), opened);
  EXPECT_EQ(kept->resumed(), opened - 1);

  // A transport built anew (new credentials, another URL) shares nothing:
  // its first connection makes a full handshake.
  const auto again = site();
  const auto resumed_now = server_.resumed_handshakes();
  ASSERT_TRUE(again->call("device.ping", numbered(1)));
  // The call did open a connection, yet the count of resumed handshakes stands still: sessions
  // belong to one transport and are not shared through the process.
  EXPECT_EQ(server_.resumed_handshakes(), resumed_now);
}

// The site is hostile to a connection the transport keeps: it closes it
// between calls, closes it after reading a request (having done the work)
// and before answering, or holds the answer past the call's limit. Only a
// call that a new connection would also have lost fails, and none is sent
// twice: the transport retries nothing.
TEST_F(SiteTransportTest, AKeptConnectionTheSiteClosedFailsOnlyWhatANewOneWouldHave) {
  enum class Hostile { BetweenCalls, MidCall, Stalled };
  struct Case {
    const char* name;
    Hostile hostile;
    const char* method;
    bool ok;                 // the call's outcome
    std::size_t arrived;     // the call's requests at the site
    std::optional<ErpError::Kind> failure;
  };
  const Case cases[] = {
      {"closed between calls, push", Hostile::BetweenCalls, "sync.push_batch", true, 1, {}},
      {"closed between calls, re-key", Hostile::BetweenCalls, "device.rekey_device", true, 1, {}},
      // The site closed the connection after it read the call: a new
      // connection would have lost its answer too. The call fails, once.
      {"closed mid-call, push", Hostile::MidCall, "sync.push_batch", false, 1, ErpError::Unreachable},
      {"closed mid-call, re-key", Hostile::MidCall, "device.rekey_device", false, 1, ErpError::Unreachable},
      {"stalled answer, push", Hostile::Stalled, "sync.push_batch", false, 1, ErpError::Timeout},
      {"stalled answer, re-key", Hostile::Stalled, "device.rekey_device", false, 1, ErpError::Timeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Timeouts limits = quick();
    // Both limits are shortened because the push uses its own and the re-key the ordinary one;
    // 1500 ms lies well below the 3000 ms stall.
    limits.call = 1500ms;
    limits.push = 1500ms;
    const auto t = site(SiteConnections::Kept, limits);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->call("device.ping", numbered(0))) << "a first call leaves a kept connection";
    // Taken after the first call, so the check at the end counts only connections made since then.
    const auto opened = server_.connections();
    switch (c.hostile) {
      case Hostile::BetweenCalls: {
        // The answered connection turns idle at the site a moment after the
        // answer arrived here.
        std::size_t closed = 0;
        for (auto until = std::chrono::steady_clock::now() + 5s; closed == 0 && std::chrono::steady_clock::now() < until;)
          if ((closed = server_.close_idle()) == 0) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(closed, 1u);
        break;
      }
      case Hostile::MidCall:
        // Spoils one request only, so the calls that follow get normal answers.
        server_.spoil(FakeErpServer::core(c.method), 1, FakeErpServer::Spoil::Drop);
        break;
      case Hostile::Stalled:
        server_.spoil(FakeErpServer::core(c.method), 1, FakeErpServer::Spoil::Stall, 3000ms);
        break;
    }
    // Removes the first ping from the record; otherwise the count of three pings at the end would
    // be four.
    server_.clear_requests();
    auto r = t->call(c.method, numbered(1));
    EXPECT_EQ(static_cast<bool>(r), c.ok) << (r ? json::to_string(*r) : r.error().display());
    if (r) {
      EXPECT_EQ(json::to_string(*r), json::to_string(numbered(1)));
    } else if (c.failure) {
      EXPECT_EQ(r.error().kind, *c.failure) << r.error();
    }
    // One arrival even where the call failed: a silent second attempt by the transport would make
    // it two, and a push or re-key would run twice.
    EXPECT_EQ(requests_of(c.method), c.arrived);
    // The next calls go on, on a connection of their own.
    for (int i = 2; i < 5; ++i) {
      auto next = t->call("device.ping", numbered(i));
      EXPECT_TRUE(next) << next.error();
    }
    EXPECT_EQ(requests_of("device.ping"), 3u);
    // One new connection is enough in each case: for the call itself when the old one was found
    // closed, or for the first ping after a failure. The pings after that reuse it.
    EXPECT_LE(server_.connections() - opened, 2u) << "later calls keep the new connection";
  }
}

// The site took a push on a kept connection and then went away for good:
// the push is never reported as not sent.
TEST_F(SiteTransportTest, APushTheSiteMayHaveIsNeverReportedNotSent) {
  // The relay stands between transport and server, so new connections can be cut off while the
  // server itself goes on running and recording.
  tavelo_testing::ByteRelay relay("127.0.0.1", server_.port());
  HttpTransportFactory factory(MethodPrefixes{}, quick(), pin());
  // The URL names the relay's port, and the pin still matches because the relay passes the TLS
  // bytes through to the real server.
  auto t = factory.create(fmt::format("https://127.0.0.1:{}", relay.port()), {"KEY", "SECRET"});
  ASSERT_TRUE(t) << t.error();
  ASSERT_TRUE((*t)->call("device.ping", numbered(0)));
  // Replaces the echo from `SetUp`. The handler runs once the push has been read, so connections
  // are refused from exactly the moment the site has it.
  server_.on(FakeErpServer::core("sync.push_batch"), [&relay](const tavelo_testing::FakeRequest& req) {
    relay.refuse(true);  // from now on no connection gets through
    return FakeReply::message(req.json());
  });
  server_.spoil(FakeErpServer::core("sync.push_batch"), 1, FakeErpServer::Spoil::Drop);
  auto r = (*t)->call("sync.push_batch", numbered(1));
  ASSERT_FALSE(r) << json::to_string(*r) << " requests " << requests_of("sync.push_batch") << " relayed "
                  << relay.accepted();
  EXPECT_EQ(r.error().kind, ErpError::Unreachable) << r.error();
  // A hidden retry would run into the refused relay and end with "no connection made", marked
  // never sent. The caller would then believe the site lacks a push that it has in fact received.
  EXPECT_FALSE(r.error().never_sent) << r.error();
  EXPECT_EQ(requests_of("sync.push_batch"), 1u);
}

}  // namespace
}  // namespace pos_core::erp::http
