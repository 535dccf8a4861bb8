// Signing in again and exchanging the key against the fake ERP site over
// real HTTPS on loopback.
#include "pos_core/device/rekey.hpp"

#include <gtest/gtest.h>

#include "pos_core/erp/calls.hpp"
#include "pos_core/repo/device.hpp"
#include "tavelo_testing/site_app_fixture.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace pos_core::device {
namespace {

using tavelo_testing::FakeErpServer;
using tavelo_testing::kSitePassword;
using tavelo_testing::kSiteUser;
using tavelo_testing::SiteAppFixture;
using tavelo_testing::SiteConfig;

// Each test starts from a till that SetUp has registered against the fake site, then compares what
// the re-key left behind with the keychain entries and transport saved at that point. `s` is
// declared first, so it is destroyed last and the fake server outlives this fixture's references
// to the app and the transport.
class Rekey : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = s.start();
    ASSERT_TRUE(started) << started.error();
    app = *started;
    auto set_up = s.connect_and_register(*app);
    ASSERT_TRUE(set_up) << set_up.error();
    // Both baselines are taken after registration, so they describe a till that already holds a
    // working key pair. Taken earlier, they would lack that pair and `expect_unchanged` would fail
    // on a till nobody had touched.
    stored = s.app_fixture().secrets().entries();
    transport = app->transport();
  }

  std::string url() { return s.server().url(); }
  db::Connection& conn() { return s.app_fixture().conn(); }
  // The event types of the audit log, oldest first.
  std::vector<std::string> audit_events() {
    std::vector<std::string> out;
    // Ordering by id is what lets the tests read `audit_events().back()` as the newest event.
    auto st = conn().prepare("SELECT event_type FROM audit_event ORDER BY id");
    while (st && *st->step()) out.push_back(st->text(0));
    return out;
  }
  // The whole keychain map is compared, so an extra account counts as a change just as a replaced
  // value does. The transports are compared as shared pointers, so a new transport object fails
  // even if it carries the same key.
  void expect_unchanged() {
    EXPECT_EQ(s.app_fixture().secrets().entries(), stored);
    EXPECT_EQ(app->transport(), transport);
  }

  SiteAppFixture s;
  std::shared_ptr<app::PosApp> app;
  std::map<std::string, std::string> stored;
  std::shared_ptr<const erp::ErpTransport> transport;
};

TEST_F(Rekey, SigningInAgainReplacesARevokedKey) {
  s.site().revoke_keys();
  // Checks the starting point: the old key must really be refused, or the successful call over the
  // new transport further down would prove nothing.
  ASSERT_FALSE(erp::get_capabilities(*app->transport()));
  // The refused-key state is set by hand, so the cleared flag and error below can be put down to
  // `sign_in_again`.
  app->sync().update([](sync::SyncStatus& st) {
    st.auth_required = true;
    st.last_error = "not authorised (401): Invalid API key or secret";
  });

  // Captured at Trace before the call, so the search for the password and the secret at the end
  // also covers the most detailed lines.
  tavelo_testing::LogCapture log(logging::Level::Trace);
  auto r = sign_in_again(*app, s.hooks(), kSitePassword);
  ASSERT_TRUE(r) << r.error();
  const auto pair = s.site().issued().back();
  // `issued().back()` is the newest pair the site gave out. Comparing the full map shows that it
  // took the place of the revoked pair under the same server address, with no second entry beside
  // it.
  EXPECT_EQ(s.app_fixture().secrets().entries(),
            (std::map<std::string, std::string>{{url(), pair.key + ":" + pair.secret}}));
  ASSERT_NE(app->transport(), transport);
  EXPECT_TRUE(erp::get_capabilities(*app->transport()));
  const auto status = app->sync().snapshot();
  EXPECT_FALSE(status.auth_required);
  EXPECT_EQ(status.last_error, std::nullopt);
  EXPECT_EQ(audit_events().back(), "signed_in_again");
  // One login comes from the set-up in SetUp, the second from this call.
  EXPECT_EQ(s.hooks().logins().size(), 2u);
  // The stored user was the one logged in.
  const auto login = s.server().requests_for(FakeErpServer::core("auth.login")).back();
  EXPECT_EQ(login.json().find("usr")->as_string(), kSiteUser);
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(kSitePassword), std::string::npos) << line;
    EXPECT_EQ(line.find(pair.secret), std::string::npos) << line;
  }
}

TEST_F(Rekey, SigningInAsAnotherUserIsRefusedAndKeepsTheOldKey) {
  // The site still accepts the password but reports another user in its answer. The login itself
  // therefore succeeds, and the refusal has to come from comparing the reported user with the one
  // in the device row.
  s.site().configure([](SiteConfig& c) { c.users[std::string(kSiteUser)].reported = "manager@example.com"; });
  auto r = sign_in_again(*app, s.hooks(), kSitePassword);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), error::validation("This till belongs to cashier@example.com; sign in as that user or "
                                         "reset the device"));
  expect_unchanged();
  // The old pair must be more than still stored: the server has to go on accepting it after the
  // refused attempt.
  EXPECT_TRUE(erp::get_capabilities(*app->transport()));
  EXPECT_NE(audit_events().back(), "signed_in_again");
}

TEST_F(Rekey, SigningInAgainRefusals) {
  EXPECT_EQ(sign_in_again(*app, s.hooks(), "wrong").error(), error::auth("Invalid username or password"));
  EXPECT_EQ(sign_in_again(*app, s.hooks(), "").error(), error::validation("Password is required"));
  // One byte over `kMaxPasswordBytes` (512), the shortest password refused for its length.
  EXPECT_EQ(sign_in_again(*app, s.hooks(), std::string(513, 'p')).error(), error::validation("Password is too long"));
  expect_unchanged();

  // Counted after the wrong-password attempt, which reaches the server. The equal count at the end
  // then shows that neither the paired till nor the one without set-up sends a login.
  const auto logins = s.server().requests_for(FakeErpServer::core("auth.login")).size();
  ASSERT_TRUE(conn().exec("UPDATE device_profile SET role = 'terminal'"));
  EXPECT_EQ(sign_in_again(*app, s.hooks(), kSitePassword).error(),
            error::validation("This till signs in through its branch master; unpair it and pair it again"));
  // The role goes back to standalone so the pairing refusal no longer applies, and the missing
  // offline prefix alone makes the till count as not set up.
  ASSERT_TRUE(conn().exec("UPDATE device_profile SET role = 'standalone', offline_prefix = NULL"));
  EXPECT_EQ(sign_in_again(*app, s.hooks(), kSitePassword).error(), error::not_configured("This till is not set up yet"));
  EXPECT_EQ(s.server().requests_for(FakeErpServer::core("auth.login")).size(), logins);
}

TEST_F(Rekey, TheExchangeGivesTheTillItsOwnDeviceKey) {
  s.site().configure([](SiteConfig& c) { c.rekey_pin_seal_key = "pin-key-from-server"; });
  tavelo_testing::LogCapture log(logging::Level::Info);
  auto r = rekey_credentials(*app, s.hooks(), transport);
  ASSERT_TRUE(r) << r.error();
  const auto pair = s.site().issued().back();
  // The returned transport must be the very object the app now uses, so a sync cycle that
  // continues with the result and later callers of `app->transport()` share one key.
  EXPECT_EQ(*r, app->transport());
  EXPECT_NE(*r, transport);
  EXPECT_EQ(s.app_fixture().secrets().entries(),
            (std::map<std::string, std::string>{{url(), pair.key + ":" + pair.secret}}));
  EXPECT_EQ(s.hooks().pin_keys(), std::vector<std::string>{"pin-key-from-server"});
  EXPECT_EQ(audit_events().back(), "device_rekeyed");
  EXPECT_TRUE(log.contains("this till now signs in with its own device key"));
  // The new pair was proved before it was kept.
  const auto proof = s.server().requests_for(FakeErpServer::core("sync.get_sync_capabilities")).back();
  // The Authorization header carries the new pair, so the proof went out with the new key and not
  // over the transport passed in.
  EXPECT_EQ(proof.header("Authorization"), "token " + pair.key + ":" + pair.secret);
  const auto asked = s.server().requests_for(FakeErpServer::core("device.rekey_device"));
  ASSERT_EQ(asked.size(), 1u);
  // The body is compared as exact text, so the request may carry the device id and nothing else.
  EXPECT_EQ(asked[0].body, R"({"device_id":")" + (*repo::device::load(conn()))->device_id + R"("})");
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(pair.secret), std::string::npos) << line;
}

TEST_F(Rekey, AnAnswerThatIsNotADeviceKeyIsRefused) {
  // An absent kind, another kind, a different case and a leading space: the comparison with
  // "device" neither trims nor folds case. Each pass must leave the till unchanged, which is why
  // the same transport serves all four.
  for (const std::optional<std::string>& kind :
       std::vector<std::optional<std::string>>{std::nullopt, "user", "Device", " device"}) {
    s.site().configure([&](SiteConfig& c) { c.rekey_kind = kind; });
    auto r = rekey_credentials(*app, s.hooks(), transport);
    ASSERT_FALSE(r) << kind.value_or("(absent)");
    EXPECT_EQ(r.error(), error::server("The server did not give this till a device key"));
    expect_unchanged();
  }
  // The single capabilities request dates from the set-up. Four refused answers added none, so a
  // key of the wrong kind is turned down before it is tried.
  EXPECT_TRUE(s.server().requests_for(FakeErpServer::core("sync.get_sync_capabilities")).size() == 1u);
  EXPECT_NE(audit_events().back(), "device_rekeyed");
}

TEST_F(Rekey, ANewKeyThatFailsItsProofLeavesTheOldOneInUse) {
  // The answer has the right kind but its key does not work, so the proof is the step that fails.
  // The PIN key sent along shows whether it is handed to the hooks before the proof has passed.
  s.site().configure([](SiteConfig& c) {
    c.rekey_key_works = false;
    c.rekey_pin_seal_key = "never-kept";
  });
  auto r = rekey_credentials(*app, s.hooks(), transport);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Auth);
  EXPECT_EQ(r.error().message.find(s.site().issued().back().secret), std::string::npos);
  expect_unchanged();
  EXPECT_TRUE(s.hooks().pin_keys().empty());
}

TEST_F(Rekey, AnAnswerWithoutAPinKeyLeavesThePinKeysAlone) {
  ASSERT_TRUE(rekey_credentials(*app, s.hooks(), transport));
  // Without a PIN key in the answer the hook must not be called at all, rather than called with an
  // empty key.
  EXPECT_TRUE(s.hooks().pin_keys().empty());
}

TEST_F(Rekey, APinKeyThatCannotBeKeptIsOnlyAWarning) {
  s.site().configure([](SiteConfig& c) { c.rekey_pin_seal_key = "bad"; });
  // The hook's failure must not turn the re-key into an error: the call still succeeds and
  // "device_rekeyed" is still written.
  s.hooks().fail_pin_key("PIN key is not a key");
  tavelo_testing::LogCapture log(logging::Level::Warn);
  ASSERT_TRUE(rekey_credentials(*app, s.hooks(), transport));
  EXPECT_TRUE(log.contains("could not keep the PIN key from the re-key: PIN key is not a key"));
  EXPECT_EQ(audit_events().back(), "device_rekeyed");
}

TEST_F(Rekey, AStoreThatRefusesTheNewPairKeepsTheOldTransport) {
  // Only the next write fails, and that is the write of the new pair, after its proof has passed.
  // The transport must not switch before this step, or the till would run on a key it loses at the
  // next start.
  s.app_fixture().secrets().fail_next(tavelo_testing::MemorySecretStore::Op::Set, "locked collection");
  auto r = rekey_credentials(*app, s.hooks(), transport);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), error::internal("credential store: locked collection"));
  expect_unchanged();
}

TEST_F(Rekey, APairedTillIsRefusedBeforeAnyServerCall) {
  ASSERT_TRUE(conn().exec("UPDATE device_profile SET role = 'terminal'"));
  // Drops the requests made during set-up, so the empty list below shows that the refusal is
  // decided from the device row alone.
  s.server().clear_requests();
  EXPECT_EQ(rekey_credentials(*app, s.hooks(), transport).error(),
            error::validation("This till signs in through its branch master, which holds the key"));
  EXPECT_TRUE(s.server().requests().empty());
  expect_unchanged();
}

}  // namespace
}  // namespace pos_core::device
