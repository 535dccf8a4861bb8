/*
 * Checks the typed ERP calls from both sides: the method and parameters that go out, and the
 * record or ErpError that comes back. Two tests run over HTTPS against a fake server and look at
 * the request body; the others use a scripted transport that records the calls made. On that
 * transport one `answer` serves repeated calls to a method, while successive `script` entries are
 * used up in order, so the order of calls within a test matters.
 */
#include "pos_core/erp/calls.hpp"

#include <gtest/gtest.h>

#include "pos_core/erp/http.hpp"
#include "pos_core/erp/pinning.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace pos_core::erp {
namespace {

using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;
using tavelo_testing::ScriptedTransport;

// Text that does not parse marks the test failed but still yields a default value, so the test
// body runs on; look at this failure first when later ones puzzle.
json::Value parse(std::string_view text) {
  // The duplicate `user` case below relies on this mode handing both members on, so that the
  // record reader is what rejects them.
  auto v = json::parse(text, json::ParseMode::Raw);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Keeps the members' order and repeats, so comparing with a vector checks the order of the
// parameters as well as their presence.
std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.as_object()) out.push_back(m.key);
  return out;
}

TEST(ErpCallsTest, LoginOverHttpsSendsExactlyItsParametersAndReadsTheKeyPair) {
  FakeErpServer server;
  // The null `full_name` is expected back as nullopt, and the unknown `extra` must not make the
  // reading fail.
  server.answer(FakeErpServer::core("auth.login"),
                FakeReply::message(parse(R"({"user":"cashier@example.com","full_name":null,"api_key":"ak",
                                             "api_secret":"as","key_kind":"device","extra":1})")));
  // The client pins the fake server's own fingerprint, which lets the TLS handshake succeed.
  http::HttpTransportFactory factory(MethodPrefixes{}, http::Timeouts{},
                                     pinning::client_config(pinning::PinnedVerifier::pinned(server.fingerprint())));
  auto transport = factory.create(server.url(), ApiCredentials{"KEY", "SECRET"});
  ASSERT_TRUE(transport) << transport.error();

  auto r = login(**transport, "cashier@example.com", "pass word", "DEV-1");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (LoginResult{"cashier@example.com", std::nullopt, "ak", "as", "device", std::nullopt}));

  auto reqs = server.requests_for(FakeErpServer::core("auth.login"));
  ASSERT_EQ(reqs.size(), 1u);
  // The credentials given to the factory become this header: `token`, then key and secret joined
  // by a colon.
  EXPECT_EQ(reqs[0].header("Authorization"), "token KEY:SECRET");
  // Compared as whole text, so an added, renamed or reordered parameter fails here.
  EXPECT_EQ(reqs[0].body, R"({"usr":"cashier@example.com","pwd":"pass word","device_id":"DEV-1"})");
}

TEST(ErpCallsTest, OptionalDeviceTypeIsSentOnlyWhenGiven) {
  ScriptedTransport t;
  // One answer serves both logins, and the next one both registrations; only the parameters
  // differ.
  t.answer("auth.login", parse(R"({"user":"u","api_key":"k","api_secret":"s"})"));
  t.answer("device.register_device",
           parse(R"({"device_id":"D","device_short":"S","pos_profile":"P","offline_prefix":"X"})"));
  ASSERT_TRUE(login(t, "u", "p", "D"));
  ASSERT_TRUE(login(t, "u", "p", "D", "kds"));
  ASSERT_TRUE(register_device_as(t, "D", "Till 1", "Main", "0.10.0", "linux"));
  ASSERT_TRUE(register_device_as(t, "D", "Till 1", "Main", "0.10.0", "linux", "till"));
  auto calls = t.calls();
  ASSERT_EQ(calls.size(), 4u);
  using Keys = std::vector<std::string>;
  // Calls are recorded in the order made: 0 and 1 are the logins, 2 and 3 the registrations, in
  // each pair first without and then with a type.
  EXPECT_EQ(keys_of(calls[0].params), (Keys{"usr", "pwd", "device_id"}));
  EXPECT_EQ(keys_of(calls[1].params), (Keys{"usr", "pwd", "device_id", "device_type"}));
  EXPECT_EQ(calls[1].params.find("device_type")->as_string(), "kds");
  EXPECT_EQ(calls[2].method, "device.register_device");
  EXPECT_EQ(keys_of(calls[2].params), (Keys{"device_id", "device_name", "pos_profile", "app_version", "platform"}));
  EXPECT_EQ(keys_of(calls[3].params),
            (Keys{"device_id", "device_name", "pos_profile", "app_version", "platform", "device_type"}));
  EXPECT_EQ(json::to_string(calls[3].params),
            R"({"device_id":"D","device_name":"Till 1","pos_profile":"Main","app_version":"0.10.0",)"
            R"("platform":"linux","device_type":"till"})");
}

// Each answer is well-formed JSON, so the failure has to come from `decode` and not from parsing.
// The cases cover a missing field, a wrong type, a repeated key, null and an array that is too
// short.
TEST(ErpCallsTest, AnswersThatDoNotFitFailAsBadResponse) {
  struct Case {
    std::string name;
    std::string method;
    std::string answer;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"login without api_secret", "auth.login", R"({"user":"u","api_key":"k"})",
       "unexpected server response: missing field `api_secret`"},
      {"login with a numeric full_name", "auth.login", R"({"user":"u","full_name":5,"api_key":"k","api_secret":"s"})",
       "unexpected server response: invalid type: integer `5`, expected a string"},
      {"login with duplicate key", "auth.login", R"({"user":"u","user":"v","api_key":"k","api_secret":"s"})",
       "unexpected server response: duplicate field `user`"},
      {"login answer null", "auth.login", "null",
       "unexpected server response: invalid type: null, expected struct LoginResult"},
      {"register without offline_prefix", "device.register_device",
       R"({"device_id":"D","device_short":"S","pos_profile":"P"})",
       "unexpected server response: missing field `offline_prefix`"},
      {"register array of three", "device.register_device", R"(["D","S","P"])",
       "unexpected server response: invalid length 3, expected struct RegisterResult with 4 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport t;
    t.answer(c.method, parse(c.answer));
    // The two calls return different result types, so the branches meet at the ErpError they
    // share.
    ErpError e = c.method == "auth.login"
                     ? login(t, "u", "p", "D").error()
                     : register_device_as(t, "D", "n", "p", "v", "linux").error();
    EXPECT_EQ(e.kind, ErpError::BadResponse);
    // `display` puts its own prefix before the reader's text, which is why the expected strings
    // all begin alike.
    EXPECT_EQ(e.display(), c.display);
  }
}

TEST(ErpCallsTest, RegistrationReadsLenientlyAndFromArrays) {
  ScriptedTransport t;
  // The number 7 is read as the text `7` and the null prefix as an empty string, though leaving
  // `offline_prefix` out altogether fails in the cases above. Login is stricter: a numeric
  // `full_name` is refused there.
  t.script("device.register_device",
           parse(R"({"device_id":"D","device_short":7,"pos_profile":"P","offline_prefix":null})"));
  // An array fills the fields by position, so it must have all four; three elements fail above.
  t.script("device.register_device", parse(R"(["D","S","P","X"])"));
  auto a = register_device_as(t, "D", "n", "p", "v", "linux");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, (RegisterResult{"D", "7", "P", ""}));
  auto b = register_device_as(t, "D", "n", "p", "v", "linux");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(*b, (RegisterResult{"D", "S", "P", "X"}));
}

TEST(ErpCallsTest, TransportFailuresComeBackUnchanged) {
  ScriptedTransport t;
  // An error can be scripted in place of an answer. Equality covers every ErpError field, so a
  // changed status, text or flag would show.
  t.answer("auth.login", std::unexpected(ErpError::unauthorized(401, "Invalid login credentials")));
  auto r = login(t, "u", "p", "D");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErpError::unauthorized(401, "Invalid login credentials"));
}

// `device` must stay the first member, because a later test removes it by erasing whatever comes
// first.
const char* kBootstrap = R"({
  "device": {"device_id": "D-1", "device_short": "T1", "pos_profile": "Main"},
  "profile": {"name": "Main", "company": "Tavelo LLC", "currency": "SAR"},
  "company": {"name": "Tavelo LLC"},
  "taxes": [],
  "features": {"anything": true}
})";

TEST(ErpCallsTest, BootstrapOverHttpsAsksForTheDeviceAndReadsTheRecord) {
  FakeErpServer server;
  server.answer(FakeErpServer::core("device.get_bootstrap"), FakeReply::message(parse(kBootstrap)));
  // Given a ready-made token string instead of credentials. This result holds the transport
  // itself, hence one dereference below where the factory's result needs two.
  auto transport = http::HttpTransport::build_with(
      server.url(), "token K:S", pinning::client_config(pinning::PinnedVerifier::pinned(server.fingerprint())));
  ASSERT_TRUE(transport) << transport.error();
  auto b = get_bootstrap(*transport, "D-1");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->device.device_short, "T1");
  EXPECT_EQ(b->profile.currency, "SAR");
  EXPECT_EQ(server.requests().at(0).body, R"({"device_id":"D-1"})");
}

TEST(ErpCallsTest, BootstrapThatDoesNotFitIsABadResponse) {
  json::Value no_device = parse(kBootstrap);
  no_device.as_object().erase(no_device.as_object().begin());
  json::Value short_tax = parse(kBootstrap);
  // A tax row given as an array of two values is too short, and one bad row fails the whole
  // bootstrap.
  short_tax.set("taxes", parse(R"([["On Net Total","VAT - T"]])"));
  const std::vector<std::pair<std::string, json::Value>> cases = {
      {"unexpected server response: missing field `device`", no_device},
      {"unexpected server response: invalid length 2, expected struct BootstrapTax with ", short_tax},
  };
  for (const auto& [want, answer] : cases) {
    SCOPED_TRACE(want);
    ScriptedTransport t;
    t.answer("device.get_bootstrap", answer);
    auto r = get_bootstrap(t, "D-1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErpError::BadResponse);
    // Only the start is compared: the second text goes on with the record's field count, which can
    // then change without breaking this test.
    EXPECT_TRUE(r.error().display().starts_with(want)) << r.error().display();
    EXPECT_EQ(to_core(r.error()).kind, ErrorKind::Server);
  }
}

TEST(ErpCallsTest, DeviceCallsSendTheirParametersAndReadTheirRecords) {
  ScriptedTransport t;
  t.answer("sync.get_sync_capabilities", parse(R"({"user":"u","protocol_version":2})"));
  t.answer("device.list_pos_profiles", parse(R"([{"name":"Main","restaurant_mode":1},{"name":"Drive"}])"));
  // Two rekeys are scripted, the first complete and the second without its secret, so the second
  // call must fail.
  t.script("device.rekey_device", parse(R"({"user":"u","api_key":"k","api_secret":"s","key_kind":"device"})"));
  t.script("device.rekey_device", parse(R"({"user":"u","api_key":"k"})"));
  t.answer("device.get_bootstrap", parse(kBootstrap));

  auto caps = get_capabilities(t);
  ASSERT_TRUE(caps) << caps.error();
  EXPECT_EQ(caps->protocol_version, 2);
  auto profiles = list_pos_profiles(t);
  ASSERT_TRUE(profiles) << profiles.error();
  ASSERT_EQ(profiles->size(), 2u);
  // A member the server sent must still be found by name in the decoded row.
  EXPECT_NE((*profiles)[0].find("restaurant_mode"), nullptr);
  auto rekey = rekey_device(t, "D-1");
  ASSERT_TRUE(rekey) << rekey.error();
  EXPECT_EQ(rekey->key_kind, "device");
  EXPECT_EQ(rekey_device(t, "D-1").error(), ErpError::bad_response("missing field `api_secret`"));
  auto fetched = get_bootstrap_with_json(t, "D-1");
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->bootstrap.device.device_short, "T1");
  // The raw value must equal the whole answer, which shows that decoding did not consume the copy.
  EXPECT_EQ(fetched->raw, parse(kBootstrap));

  auto calls = t.calls();
  // Five calls, because the failed rekey is recorded too: index 3 is that one, and 4 is the
  // bootstrap.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(json::to_string(calls[0].params), "{}");
  EXPECT_EQ(json::to_string(calls[1].params), "{}");
  EXPECT_EQ(json::to_string(calls[2].params), R"({"device_id":"D-1"})");
  EXPECT_EQ(json::to_string(calls[4].params), R"({"device_id":"D-1"})");
}

TEST(ErpCallsTest, InvoiceForReturn) {
  ScriptedTransport t;
  // A default json::Value is null, which the call turns into NotFound.
  t.script("returns.get_invoice_for_return", json::Value());
  t.script("returns.get_invoice_for_return", parse(R"({"customer":"C"})"));
  t.script("returns.get_invoice_for_return", parse(R"({"name":"SINV-0001","customer":"C","items":[],"payments":[]})"));

  // The leading space must pass through untrimmed: it gives two spaces in the message and stays in
  // the sent parameter.
  auto missing = get_invoice_for_return(t, "D-1", " SINV-0001");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ErpError::not_found("Invoice  SINV-0001 not found on server"));
  EXPECT_EQ(to_core(missing.error()), error::not_found("Invoice  SINV-0001 not found on server"));

  // This answer is not null but lacks `name`, so it is BadResponse and not NotFound.
  auto unfit = get_invoice_for_return(t, "D-1", "SINV-0001");
  ASSERT_FALSE(unfit);
  EXPECT_EQ(unfit.error(), ErpError::bad_response("missing field `name`"));

  auto found = get_invoice_for_return(t, "D-1", "SINV-0001");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->name, "SINV-0001");
  // The answer has no `credit_settled`, and its absence reads as false.
  EXPECT_FALSE(found->credit_settled);

  auto calls = t.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(json::to_string(calls[0].params), R"({"device_id":"D-1","invoice":" SINV-0001"})");
}

}  // namespace
}  // namespace pos_core::erp
