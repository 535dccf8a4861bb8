/*
 * Drives pinned_transport_with end to end: most tests start a FakeErpServer, build a link from its
 * URL and a pin, make a call and then compare three views of the result. Those views are the
 * call's result, the link's verifier (seen and mismatched) and the requests the server recorded.
 * The refusal tests show where a bad input stops: a short pin or unusable credentials fail while
 * the link is built, a wrong certificate fails later, in the handshake of the first call.
 */
#include "pos_core/erp/pinned_link.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tavelo_testing/fake_erp_server.hpp"

namespace pos_core::erp {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;

// Sets the four limits to the same 5 seconds, so a call that gets no answer ends as a failed test
// instead of holding up the run.
http::Timeouts quick() {
  http::Timeouts t;
  t.call = t.push = t.download = t.connect = 5s;
  return t;
}

// The server counts a failed handshake only after the client has gone;
// wait for it a bounded number of times.
std::size_t failed_handshakes_after_client(const FakeErpServer& server) {
  // At most 200 waits of 10 ms, about 2 seconds. If the count is still zero after that, zero is
  // returned and the caller's expectation fails.
  for (int i = 0; i < 200 && server.failed_handshakes() == 0; ++i) std::this_thread::sleep_for(10ms);
  return server.failed_handshakes();
}

TEST(ErpPinnedLinkTest, CallsThePinnedPeerWithTerminalCredentials) {
  FakeErpServer server;
  MethodPrefixes prefixes;
  // The extra prefix covers the second method, which reaches the server under the very name passed
  // to call. The first is passed as a short name and answered under the name that
  // FakeErpServer::core builds.
  prefixes.extra = {"tavelo_restaurant.api."};
  server.answer(FakeErpServer::core("device.get_bootstrap"), FakeReply::message("ok"));
  server.answer("tavelo_restaurant.api.hub.ping", FakeReply::message("pong"));

  auto link = pinned_transport_with(server.url(), server.fingerprint(), TerminalCredentials{"T-1", "s3cret"},
                                    prefixes, quick());
  ASSERT_TRUE(link) << link.error();
  ASSERT_TRUE(link->transport->call("device.get_bootstrap", json::Value::object()));
  ASSERT_TRUE(link->transport->call("tavelo_restaurant.api.hub.ping", json::Value::object()));
  EXPECT_EQ(link->verifier->seen(), server.fingerprint());
  EXPECT_FALSE(link->verifier->mismatched());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Authorization"), "token T-1:s3cret");
  EXPECT_EQ(reqs[1].method, "tavelo_restaurant.api.hub.ping");
}

TEST(ErpPinnedLinkTest, LeadingPartOfThePinLearnsTheWholeFingerprint) {
  FakeErpServer server;
  server.answer(FakeErpServer::core("auth.ping"), FakeReply::message("pong"));
  // Sixteen characters is exactly kMinPinLength, the shortest pin that passes. The verifier still
  // hashes the full certificate, so seen gives all 64 characters although the pin held 16.
  auto link = pinned_transport_with(server.url(), server.fingerprint().substr(0, 16), std::nullopt, MethodPrefixes{},
                                    quick());
  ASSERT_TRUE(link) << link.error();
  ASSERT_TRUE(link->transport->call("auth.ping", json::Value::object()));
  EXPECT_EQ(link->verifier->seen(), server.fingerprint());
  // Without credentials the Authorization header is absent, not present with an empty token.
  EXPECT_EQ(server.requests().at(0).header("Authorization"), std::nullopt);
}

TEST(ErpPinnedLinkTest, ShortPinIsRefusedBeforeAnyConnection) {
  FakeErpServer server;
  server.answer(FakeErpServer::core("auth.ping"), FakeReply::message("pong"));
  // 15 is the longest length still refused, one below kMinPinLength; 1 is the shortest non-empty
  // pin.
  for (std::size_t length : {std::size_t{1}, std::size_t{15}}) {
    SCOPED_TRACE(length);
    auto link = pinned_transport_with(server.url(), server.fingerprint().substr(0, length),
                                      TerminalCredentials{"T-1", "s3cret"}, MethodPrefixes{}, quick());
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(), ErpError::bad_response(std::string(kShortPinText)));
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(ErpPinnedLinkTest, AnotherCertificateFailsBeforeAnyHeaderIsSent) {
  FakeErpServer server;
  server.answer(FakeErpServer::core("auth.ping"), FakeReply::message("pong"));
  const std::string other = tavelo_testing::make_test_cert().fingerprint;
  auto link = pinned_transport_with(server.url(), other, TerminalCredentials{"T-1", "s3cret"}, MethodPrefixes{},
                                    quick());
  // Building the link succeeds because the pin is well formed. The peer's certificate is judged
  // only once a call opens a connection.
  ASSERT_TRUE(link) << link.error();

  auto r = link->transport->call("auth.ping", json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErpError::Unreachable) << r.error();
  // The error text may be shown or logged, so it must not carry the terminal's secret.
  EXPECT_EQ(r.error().display().find("s3cret"), std::string::npos);
  EXPECT_TRUE(link->verifier->mismatched());
  EXPECT_EQ(link->verifier->seen(), std::nullopt);

  // The call's own error says just Unreachable. The verifier's mismatch flag is what lets
  // pinned_error turn it into FingerprintMismatch; compare the test below, where the flag is unset
  // and the result is Offline.
  CoreError core = pinned_error(r.error(), *link->verifier);
  EXPECT_EQ(core.kind, ErrorKind::FingerprintMismatch);
  EXPECT_EQ(core.message, kFingerprintMismatchText);

  EXPECT_GE(failed_handshakes_after_client(server), 1u);
  EXPECT_TRUE(server.requests().empty());
}

TEST(ErpPinnedLinkTest, UnreachablePeerIsNotAMismatch) {
  std::string url;
  std::string fp;
  {
    // The server lives only in this block. Its address and fingerprint are copied out first, so
    // the call below goes to a place where nothing answers any more.
    FakeErpServer gone;
    url = gone.url();
    fp = gone.fingerprint();
  }
  auto link = pinned_transport_with(url, fp, std::nullopt, MethodPrefixes{}, quick());
  ASSERT_TRUE(link);
  auto r = link->transport->call("auth.ping", json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_FALSE(link->verifier->mismatched());
  EXPECT_EQ(pinned_error(r.error(), *link->verifier).kind, ErrorKind::Offline);
}

TEST(ErpPinnedLinkTest, CredentialsThatCannotFormAHeaderAreRefused) {
  // The pin of 64 hexadecimal digits is well formed, so the credentials are the one reason for
  // refusal. A CR LF inside the secret would end the header line early. No server is needed, since
  // the failure comes before any connection.
  auto link = pinned_transport_with("https://192.168.1.20:8456", std::string(64, 'A'),
                                    TerminalCredentials{"T-1", "bad\r\nsecret"}, MethodPrefixes{});
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), ErpError::bad_response("token contains invalid characters"));
}

}  // namespace
}  // namespace pos_core::erp
