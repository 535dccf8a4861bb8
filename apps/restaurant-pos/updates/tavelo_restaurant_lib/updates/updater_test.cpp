/*
 * Drives build, check, download and verify against a local HTTPS server, with a signing key made
 * for each test. The fixture supplies a configuration that works and a handle whose package is
 * served and correctly signed; tests then change one reply or field and look at the failure kind,
 * its text or the requests the server recorded. Replies have to be registered before the call that
 * fetches them. The last test covers origin_of alone.
 */
#include "tavelo_restaurant_lib/updates/updater.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "pos_core/json/value.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/update_signing.hpp"

namespace tavelo_restaurant_lib::updates {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;
using tavelo_testing::FakeRequest;
using tavelo_testing::SigningKey;
namespace json = pos_core::json;
namespace pinning = pos_core::erp::pinning;

constexpr std::string_view kMethod = "tavelo_restaurant.api.update.check";
// One path serves whichever version is announced; the number in it is not compared with anything.
constexpr std::string_view kPackagePath = "/files/tavelo-restaurant-0.12.0.tar.gz";

FakeReply json_reply(unsigned status, std::string_view text) {
  return FakeReply::text(status, std::string(text), "application/json");
}

// GoogleTest builds a new fixture for each test, so recorded requests, registered replies and the
// key do not carry over.
class UpdaterTest : public ::testing::Test {
 protected:
  // Two placeholders share one parameter, and device_id is already percent-encoded, which shows
  // that the text around the placeholders is left as it is.
  std::string endpoint() const {
    return server.url() + "/api/method/" + std::string(kMethod) +
           "?target={{target}}-{{arch}}&current_version={{current_version}}&device_id=till%201";
  }

  // The working configuration from which tests depart. Its version, 0.11.2, is what the announced
  // versions are measured against.
  UpdaterConfig config() const {
    UpdaterConfig c;
    c.endpoint = endpoint();
    c.headers = {{"Authorization", "token key:secret"}};
    c.timeout = 5s;
    // Pinned to the fake server's own certificate, which the system's authorities need not know.
    c.tls = pinning::client_config(pinning::PinnedVerifier::pinned(server.fingerprint()));
    c.current_version = "0.11.2";
    c.public_key = trusted_key(key.public_key_base64());
    return c;
  }

  std::string package_url() const { return server.url() + std::string(kPackagePath); }

  // An answer announcing `version` with the package on the fake server.
  std::string answer(std::string_view version, std::string_view signature = "c2ln") const {
    // The default signature is just text: check copies it without decoding, so tests that never
    // download need no real one.
    json::Value a = json::Value::object();
    a.push_member("version", version);
    a.push_member("notes", "Faster bills");
    a.push_member("pub_date", "2026-01-05T07:00:00Z");
    a.push_member("url", package_url());
    a.push_member("signature", signature);
    return json::to_string(a);
  }

  // Registers the reply before asking. A refusal by build comes back through the same type as a
  // failed check.
  std::expected<std::optional<Update>, UpdateFailure> check_with(FakeReply reply, UpdaterConfig c) {
    server.answer(std::string(kMethod), std::move(reply));
    auto updater = Updater::build(std::move(c));
    if (!updater) return std::unexpected(updater.error());
    return updater->check();
  }
  std::expected<std::optional<Update>, UpdateFailure> check_with(FakeReply reply) {
    return check_with(std::move(reply), config());
  }

  // A handle for a package served at kPackagePath.
  Update announced(const std::string& package, std::string_view version = "0.12.0") {
    // Signs exactly these bytes and names the version in the trusted comment, so verify accepts
    // the handle until a test changes something.
    auto u = check_with(json_reply(200, answer(version, key.signature_base64(package, "version:" + std::string(version)))));
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
    // returns void.
    EXPECT_TRUE(u && *u);
    // The handler keeps its own copy of the package, as it is called after this function has
    // returned.
    server.on_path(std::string(kPackagePath), [package](const FakeRequest&) { return FakeReply::bytes(package); });
    return **u;
  }

  FakeErpServer server;
  SigningKey key = SigningKey::generate();
};

TEST_F(UpdaterTest, CheckFillsInThePlaceholdersAndSendsTheHeaders) {
  auto got = check_with(FakeReply::text(204, "", ""));
  ASSERT_TRUE(got) << got.error();
  // A 204 is a success that holds no update, hence the two separate checks.
  EXPECT_FALSE(*got);
  auto reqs = server.requests_for(kMethod);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].verb, "GET");
  EXPECT_EQ(reqs[0].query, "target=linux-" + std::string(host_arch()) + "&current_version=0.11.2&device_id=till%201");
  EXPECT_EQ(reqs[0].header("Authorization"), "token key:secret");
  EXPECT_EQ(reqs[0].header("Accept"), "application/json");

  auto c = config();  // build metadata in the running version is encoded
  c.current_version = "0.11.2+b.1";
  // Forgets the first check, so that index 0 below is the request with the build metadata.
  server.clear_requests();
  ASSERT_TRUE(check_with(FakeReply::text(204, "", ""), c));
  EXPECT_NE(server.requests_for(kMethod).at(0).query.find("&current_version=0.11.2%2Bb.1&"), std::string::npos);
}

TEST_F(UpdaterTest, AnswersOfTheServer) {
  const std::string arch(host_arch());
  auto platforms = [&](std::string_view key, std::string_view entry) {
    return R"({"version":"0.12.0","platforms":{")" + std::string(key) + R"(":)" + std::string(entry) + "}}";
  };
  // Nothing has to listen at this address, because check reads it but does not contact it.
  const std::string entry = R"({"url":"https://127.0.0.1:1/p.tgz","signature":"c2ln"})";
  struct Case {
    std::string name;
    FakeReply reply;
    std::optional<FailureKind> fails;  // none: succeeds
    std::optional<std::string> version;  // of the announced update
  };
  // The first four cases succeed without an update. A pre-release sorts below its release, so
  // 0.11.2-rc.1 is not newer than 0.11.2. 0.11.10 is newer because parts compare as numbers,
  // although it sorts lower as text. "v0.12" fails for its prefix and its missing patch number.
  // Both forms of platform key must lead to the same result.
  const std::vector<Case> cases = {
      {"nothing newer (204)", FakeReply::text(204, "", ""), {}, {}},
      {"same version", json_reply(200, answer("0.11.2")), {}, {}},
      {"older version", json_reply(200, answer("0.10.9")), {}, {}},
      {"pre-release of the running version", json_reply(200, answer("0.11.2-rc.1")), {}, {}},
      {"newer version", json_reply(200, answer("0.12.0")), {}, "0.12.0"},
      {"newer patch", json_reply(200, answer("0.11.10")), {}, "0.11.10"},
      {"server error", json_reply(500, "{}"), FailureKind::NoRelease, {}},
      {"not found", json_reply(404, "{}"), FailureKind::NoRelease, {}},
      {"not JSON", FakeReply::text(200, "<html>"), FailureKind::InvalidResponse, {}},
      {"JSON but not an object", json_reply(200, "[1]"), FailureKind::InvalidResponse, {}},
      {"no version", json_reply(200, R"({"url":"https://h/p","signature":"x"})"), FailureKind::InvalidResponse, {}},
      {"version not semver", json_reply(200, answer("v0.12")), FailureKind::InvalidResponse, {}},
      {"no package address", json_reply(200, R"({"version":"0.12.0","signature":"x"})"),
       FailureKind::InvalidResponse, {}},
      {"unreadable package address", json_reply(200, R"({"version":"0.12.0","url":"no url","signature":"x"})"),
       FailureKind::InvalidResponse, {}},
      {"no signature", json_reply(200, R"({"version":"0.12.0","url":"https://h/p"})"), FailureKind::BadSignature, {}},
      {"platform entry", json_reply(200, platforms("linux-" + arch, entry)), {}, "0.12.0"},
      {"package-kind entry", json_reply(200, platforms("linux-" + arch + "-tar.gz", entry)), {}, "0.12.0"},
      {"other platform only", json_reply(200, platforms("darwin-aarch64", entry)), FailureKind::NoPlatform, {}},
      {"platforms not an object", json_reply(200, R"({"version":"0.12.0","platforms":[]})"),
       FailureKind::InvalidResponse, {}},
      {"answer too large", json_reply(200, std::string(kMaxAnswerBytes + 1, ' ')), FailureKind::InvalidResponse, {}},
  };
  for (const auto& c : cases) {
    auto got = check_with(c.reply);
    if (c.fails) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, *c.fails) << c.name << ": " << got.error();
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      // Catches both mistakes: an update announced where none is due, and one left out.
      EXPECT_EQ(got->has_value(), c.version.has_value()) << c.name;
      if (*got) {
        EXPECT_EQ((*got)->version, *c.version) << c.name;
      }
    }
  }
}

TEST_F(UpdaterTest, TheHandleCarriesTheAnswer) {
  auto got = check_with(json_reply(200, answer("0.12.0", "U0lH")));
  ASSERT_TRUE(got && *got);
  const Update& u = **got;
  EXPECT_EQ(u.notes, "Faster bills");
  EXPECT_EQ(u.download_url, package_url());
  EXPECT_EQ(u.signature, "U0lH");
  EXPECT_EQ(u.current_version, "0.11.2");
  // pub_date has no field of its own in Update; it is reached through the kept answer.
  EXPECT_EQ(u.answer.find("pub_date")->as_string(), "2026-01-05T07:00:00Z");
  // The port is part of the origin, so another server on this machine does not count as the
  // endpoint.
  EXPECT_EQ(u.endpoint_origin, "https://127.0.0.1:" + std::to_string(server.port()));
}

TEST_F(UpdaterTest, TransportFailuresAreTold) {
  {
    auto c = config();
    // Well below the 3 s delay of the reply, so the time-out is certain to strike first.
    c.timeout = 300ms;
    auto got = check_with(FakeReply::text(204, "", "").after(3s), c);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, FailureKind::Timeout) << got.error();
  }
  {
    auto got = check_with(FakeReply::dropped());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, FailureKind::Unreachable) << got.error();
  }
  {
    server.clear_requests();
    auto c = config();  // a pin that the server's certificate does not match
    c.tls = pinning::client_config(pinning::PinnedVerifier::pinned(std::string(64, 'A')));
    auto got = check_with(FakeReply::text(204, "", ""), c);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, FailureKind::Unreachable) << got.error();
    EXPECT_TRUE(server.requests().empty());  // refused in the handshake, before any header
  }
  {
    std::string closed;
    {
      // Started only to obtain an address, then destroyed, so that nothing listens on that port
      // when check connects.
      FakeErpServer gone;
      closed = gone.url();
    }
    auto c = config();
    c.endpoint = closed + "/api/method/x";
    // build does not connect, so it accepts the dead address and the failure comes from check.
    auto got = Updater::build(c)->check();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, FailureKind::Unreachable) << got.error();
  }
}

TEST_F(UpdaterTest, BuildRefusesWhatCannotBeAsked) {
  auto c = config();
  // The endpoint must be https even on a loopback host; the http exception in download applies to
  // package addresses only.
  c.endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/method/x";
  EXPECT_EQ(Updater::build(c).error().kind, FailureKind::InsecureEndpoint);
  // A scheme other than http also counts as insecure, not as an unreadable URL.
  c.endpoint = "ftp://example.com/x";
  EXPECT_EQ(Updater::build(c).error().kind, FailureKind::InsecureEndpoint);
  // Starts again from the working configuration, so that each refusal has a single cause.
  c = config();
  c.headers = {{"Authorization", "token a\r\nX-Evil: 1"}};
  EXPECT_EQ(Updater::build(c).error().kind, FailureKind::Other);
  c = config();
  // Lacks the patch number that a semantic version needs.
  c.current_version = "0.11";
  EXPECT_EQ(Updater::build(c).error().kind, FailureKind::Other);
  c = config();
  c.arch = "";
  // short_error shows a failure of kind Other as its bare text, whereas DownloadFailed gets the
  // prefix "Download failed: ".
  EXPECT_EQ(short_error(Updater::build(c).error()), "unsupported processor architecture");
}

TEST_F(UpdaterTest, DownloadReportsChunksAndVerifies) {
  std::string package(300'000, '\0');
  // A pattern that runs through all 256 byte values, zero included: lost or swapped pieces would
  // show, and so would handling the body as zero-terminated text.
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7);
  Update u = announced(package);
  std::vector<std::size_t> pieces;
  std::optional<std::uint64_t> total;
  auto got = download(u, [&](std::size_t n, std::optional<std::uint64_t> t) {
    pieces.push_back(n);
    total = t;
  });
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(**got, package);
  // The package has to arrive in several pieces, or the sum below would prove little.
  EXPECT_GT(pieces.size(), 1u);
  // Holds only if the callback gets the length of each piece and not a running total.
  EXPECT_EQ(std::accumulate(pieces.begin(), pieces.end(), std::size_t{0}), package.size());
  EXPECT_EQ(total, package.size());
  auto reqs = server.requests_for("");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, kPackagePath);
  // The configured headers have no Accept, so download adds its own, different from the one check
  // sends.
  EXPECT_EQ(reqs[0].header("Accept"), "application/octet-stream");
  EXPECT_EQ(reqs[0].header("Authorization"), "token key:secret");  // the endpoint's own origin
}

TEST_F(UpdaterTest, CredentialsGoOnlyToTheEndpointsOrigin) {
  FakeErpServer::Options o;
  o.cert = server.cert();  // one pin serves both
  FakeErpServer elsewhere(o);
  const std::string package = "bytes";
  Update u = announced(package);
  // The signature covers the bytes and the version but not the address, so the moved package still
  // verifies.
  u.download_url = elsewhere.url() + "/p.tgz";
  elsewhere.on_path("/p.tgz", [&](const FakeRequest&) { return FakeReply::bytes(package); });
  auto got = download(u);
  ASSERT_TRUE(got) << got.error();
  auto reqs = elsewhere.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(reqs[0].header("Accept"), "application/octet-stream");

  u.download_url = "http://erp.example.com/p.tgz";  // never in the clear to another machine
  // The scheme is tested before any request is made, so the host need not exist.
  auto insecure = download(u);
  ASSERT_FALSE(insecure);
  EXPECT_EQ(short_error(insecure.error()), "Download failed: the package address must begin with https://");
}

// Each case serves one faulty reply for the same signed handle and expects a kind and, where
// given, the exact text.
TEST_F(UpdaterTest, DownloadFailures) {
  const std::string package(50'000, 'p');
  Update u = announced(package);
  struct Case {
    std::string name;
    FakeReply reply;
    std::uint64_t cap;
    FailureKind kind;
    std::string text;
  };
  // The cap of 40000 lies below the 50000 bytes served and must hold with and without an announced
  // length. In the last case the transfer succeeds with one byte too many, so verify is what
  // refuses it.
  const std::vector<Case> cases = {
      {"not found", FakeReply::text(404, "gone"), kMaxPackageBytes, FailureKind::DownloadFailed,
       "the server answered HTTP 404"},
      {"redirect not followed", FakeReply::text(302, "").with_header("Location", package_url() + "?again"),
       kMaxPackageBytes, FailureKind::DownloadFailed, "the server answered HTTP 302"},
      {"larger than the cap", FakeReply::bytes(package), 40'000, FailureKind::DownloadFailed,
       "the package is larger than 40000 bytes"},
      {"larger than the cap, no length", FakeReply::bytes(package).as_chunked(), 40'000,
       FailureKind::DownloadFailed, "the package is larger than 40000 bytes"},
      {"body cut off", FakeReply::bytes(package).cut_off_after(20'000), kMaxPackageBytes, FailureKind::Interrupted,
       ""},
      {"signature of other bytes", FakeReply::bytes(package + "x"), kMaxPackageBytes, FailureKind::BadSignature,
       "the signature does not match the data"},
  };
  for (const auto& c : cases) {
    server.clear_requests();
    server.on_path(std::string(kPackagePath), [&c](const FakeRequest&) { return c.reply; });
    // A fresh copy for each case, so a lowered cap does not reach the next one.
    Update h = u;
    h.max_package_bytes = c.cap;
    auto got = download(h);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name << ": " << got.error();
    // An empty text means that the wording is not checked, only the kind.
    if (!c.text.empty()) {
      EXPECT_EQ(got.error().text, c.text) << c.name;
    }
    EXPECT_EQ(server.requests().size(), 1u) << c.name;  // one request, no redirect followed
  }
  // Checks the wording on a failure built by hand, since reaching the default cap would take a
  // body of over 512 MiB.
  EXPECT_EQ(short_error(failure(FailureKind::DownloadFailed, "the package is larger than 512 MiB")),
            "Download failed: the package is larger than 512 MiB");
}

TEST_F(UpdaterTest, ChunkedPackagesHaveNoTotal) {
  const std::string package(70'000, 'q');
  Update u = announced(package);
  // Has to follow announced, which registers a handler of its own for the same path.
  server.on_path(std::string(kPackagePath), [&](const FakeRequest&) { return FakeReply::bytes(package).as_chunked(); });
  bool any_total = false;
  // Tests whether a total is present, not its value: an optional holding 0 would count as well.
  auto got = download(u, [&](std::size_t, std::optional<std::uint64_t> t) { any_total = any_total || t; });
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(**got, package);
  EXPECT_FALSE(any_total);
}

TEST_F(UpdaterTest, TheSignatureMustNameTheAnnouncedVersion) {
  const std::string package = "pkg";
  Update u = announced(package);
  EXPECT_TRUE(verify(u, package));
  // Properly signed by the right key over the right bytes; only the version token is wrong.
  u.signature = key.signature_base64(package, "timestamp:1 version:0.11.9");
  auto v = verify(u, package);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind, FailureKind::BadSignature);
  EXPECT_EQ(v.error().text, "the signature does not name version 0.12.0");
  // The wanted token is a prefix of this one, so a substring search would wrongly accept it.
  u.signature = key.signature_base64(package, "version:0.12.0x");
  EXPECT_FALSE(verify(u, package));
  // The token may stand anywhere among the others in the trusted comment.
  u.signature = key.signature_base64(package, "file:x version:0.12.0");
  EXPECT_TRUE(verify(u, package));
  u.signature = "not base64";
  EXPECT_EQ(verify(u, package).error().kind, FailureKind::BadSignature);
  // Puts a valid signature back, so that the refusal below can only come from the key.
  u.signature = key.signature_base64(package, "version:0.12.0");
  u.public_key = trusted_key("");
  // The reason kept in the TrustedKey is passed on inside verify's own message.
  EXPECT_EQ(verify(u, package).error().text, "no usable update public key: no public key is set in this build");
}

TEST(UpdateOrigin, SchemeHostAndPort) {
  // The host is lower-cased and the default port filled in, so different spellings of one origin
  // compare equal.
  EXPECT_EQ(origin_of("https://ERP.example.com/a?b"), "https://erp.example.com:443");
  EXPECT_EQ(origin_of("https://erp.example.com:443/x"), "https://erp.example.com:443");
  EXPECT_EQ(origin_of("https://erp.example.com:8443/x"), "https://erp.example.com:8443");
  EXPECT_EQ(origin_of("http://127.0.0.1/x"), "http://127.0.0.1:80");
  EXPECT_EQ(origin_of("https://[::1]:9/x"), "https://[::1]:9");
  // The second host is a prefix of the first, so origins have to be compared whole; download
  // decides by this comparison where credentials go.
  EXPECT_NE(origin_of("https://erp.example.com.evil.test/x"), origin_of("https://erp.example.com/x"));
  EXPECT_EQ(origin_of("not a url"), std::nullopt);
  // build parses the endpoint before filling in the placeholders, so the raw braces must not make
  // the URL unreadable.
  EXPECT_TRUE(origin_of("https://h/api/method/m?target={{target}}-{{arch}}&current_version={{current_version}}"));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::updates
