// Connecting and registering a till against the fake ERP site over real
// HTTPS on loopback.
#include "pos_core/device/device_setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pos_core/app/app_device_hooks.hpp"
#include "pos_core/erp/wire/pull.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/sync/pull.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/site_app_fixture.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/refused_locked.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace pos_core::device {
namespace {

using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;
using tavelo_testing::kSitePassword;
using tavelo_testing::kSiteProfile;
using tavelo_testing::kSiteUser;
using tavelo_testing::SiteAppFixture;
using tavelo_testing::SiteConfig;
using tavelo_testing::SiteUser;

// Each test starts with a running application that has not been connected, beside its own fake
// site, so a test decides for itself how far the set-up goes.
class DeviceSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = s.start();
    ASSERT_TRUE(started) << started.error();
    app = *started;
  }

  Result<ConnectResult> connect(std::string_view address, std::string_view user = kSiteUser,
                                std::string_view password = kSitePassword) {
    return setup_connect(*app, s.hooks(), address, user, password);
  }
  Result<void> register_as(std::string_view profile, std::string_view name = "Till 1") {
    return setup_register(*app, s.hooks(), profile, name);
  }
  // Needs an existing row. Connecting creates it before it signs in, so this also works after a
  // refused sign-in, but not on a till that has never tried.
  repo::device::DeviceRow device() { return **repo::device::load(s.app_fixture().conn()); }
  std::string url() { return s.server().url(); }
  db::Connection& conn() { return s.app_fixture().conn(); }

  SiteAppFixture s;
  std::shared_ptr<app::PosApp> app;
};

TEST_F(DeviceSetup, ConnectingSignsInKeepsThePairAndListsTheProfiles) {
  // Must be installed before connecting, and at the lowest level, so that a leak in any log line
  // would be seen.
  tavelo_testing::LogCapture log(logging::Level::Trace);
  // The extra slash checks the normalising: the keychain account and the stored address below are
  // expected without it.
  auto r = connect(url() + "/");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->profiles.size(), 2u);
  EXPECT_EQ(r->profiles[0].name, "Riyadh Main");
  EXPECT_EQ(r->profiles[1].name, "Riyadh Drive-Thru");
  EXPECT_EQ(r->profiles[0].warehouse, "Riyadh Stores - AF");
  // The flag has no field of its own in the summary, so finding it shows that the server's extra
  // members are passed on.
  EXPECT_EQ(types::pos_profile_summary::flag(r->profiles[0].extra), true);
  EXPECT_FALSE(r->fawtara);

  const auto issued = s.site().issued();
  ASSERT_EQ(issued.size(), 1u);
  // One entry, filed under the address, with key and secret joined by a colon.
  EXPECT_EQ(s.app_fixture().secrets().entries(),
            (std::map<std::string, std::string>{{url(), issued[0].key + ":" + issued[0].secret}}));
  const auto d = device();
  EXPECT_EQ(d.server_url, url());
  EXPECT_EQ(d.erp_user, std::string(kSiteUser));
  EXPECT_EQ(d.server_version, "frappe 15.2.0 / erpnext 15.3.1");
  EXPECT_FALSE(d.view());  // connected, not registered
  ASSERT_NE(app->transport(), nullptr);
  EXPECT_TRUE(app->is_online());
  ASSERT_EQ(s.hooks().logins().size(), 1u);
  // The login answer must be handed to the PIN key hook, which the fixture records.
  EXPECT_EQ(s.hooks().logins()[0].api_key, issued[0].key);

  // The login carried the device id and the password, nothing else.
  const auto logins = s.server().requests_for(FakeErpServer::core("auth.login"));
  ASSERT_EQ(logins.size(), 1u);
  // The id in the request equals the stored one, so the row was created before the sign-in and not
  // replaced after it.
  EXPECT_EQ(logins[0].json().find("device_id")->as_string(), d.device_id);
  EXPECT_EQ(logins[0].header("Authorization"), std::nullopt);
  // The audit row names the server and the user.
  auto audit = conn().prepare("SELECT entity_type, entity_id, detail_json, actor FROM audit_event "
                              "WHERE event_type = 'device_connected'");
  ASSERT_TRUE(audit && *audit->step());
  EXPECT_EQ(audit->text(0), "Device");
  EXPECT_EQ(audit->text(1), url());
  EXPECT_EQ(audit->text(2), R"({"user":"cashier@example.com"})");
  EXPECT_EQ(audit->text(3), kSiteUser);

  // Neither the password nor the secret reached the log; the password is
  // kept nowhere: not in the keychain, not in any file of the data folder.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(kSitePassword), std::string::npos) << line;
    EXPECT_EQ(line.find(issued[0].secret), std::string::npos) << line;
  }
  for (const auto& [account, value] : s.app_fixture().secrets().entries())
    EXPECT_EQ(value.find(kSitePassword), std::string::npos);
  // The data folder is walked whole, so the database and any file kept beside it are searched too.
  for (const auto& file : std::filesystem::recursive_directory_iterator(s.app_fixture().dir())) {
    if (!file.is_regular_file()) continue;
    std::ifstream in(file.path(), std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(kSitePassword), std::string::npos) << file.path();
    // The secret belongs in the keychain, which the fixture keeps in memory, so finding it in a
    // file would mean that it was also written elsewhere.
    EXPECT_EQ(bytes.find(issued[0].secret), std::string::npos) << file.path();
  }
}

TEST_F(DeviceSetup, TheStoredUserIsTheOneTheServerNames) {
  // The sign-in name and the ERP user differ on purpose, so the test can tell which of them ends
  // up on the device row.
  s.site().configure([](SiteConfig& c) { c.users["Front"] = SiteUser{"pw", "front@example.com"}; });
  // The blanks around the name are trimmed, otherwise the site would know no such user.
  ASSERT_TRUE(connect(url(), " Front ", "pw"));
  EXPECT_EQ(device().erp_user, "front@example.com");
}

TEST_F(DeviceSetup, ARegisteredTillConnectsAgainOnlyToItsOwnServer) {
  ASSERT_TRUE(s.connect_and_register(*app));
  const auto registered = device();
  ASSERT_TRUE(registered.view());

  // The same server, written differently, normalises to the stored address.
  const std::string port = url().substr(url().rfind(':'));
  // Upper-case scheme, outer blanks and a final slash all have to disappear for this to match the
  // stored address.
  auto again = connect("  HTTPS://127.0.0.1" + port + "/ ");
  ASSERT_TRUE(again) << again.error();
  const auto after = device();
  // Connecting again renews the key pair but must leave the registration as it was.
  EXPECT_EQ(after.view(), registered.view());
  EXPECT_EQ(after.pos_profile, registered.pos_profile);
  EXPECT_EQ(after.offline_prefix, registered.offline_prefix);

  const auto secrets_before = s.app_fixture().secrets().entries();
  const auto logins_before = s.server().requests_for(FakeErpServer::core("auth.login")).size();
  // Another host, the same host with a path, and another site: a path is part of the address, so
  // the second counts as a different server.
  for (const std::string& other : std::vector<std::string>{"https://127.0.0.2" + port, url() + "/erp", "https://erp.example.com"}) {
    auto r = connect(other);
    ASSERT_FALSE(r) << other;
    EXPECT_EQ(r.error(), error::validation("This till is registered to " + url() +
                                           ". Reset the device before connecting to another server."));
  }
  // The address is compared before the sign-in, so the password is not sent to a server the till
  // will refuse.
  EXPECT_EQ(s.server().requests_for(FakeErpServer::core("auth.login")).size(), logins_before);
  EXPECT_EQ(s.app_fixture().secrets().entries(), secrets_before);
  EXPECT_EQ(device(), after);
}

TEST_F(DeviceSetup, UserNameAndPasswordLimits) {
  // Both lengths are the largest accepted ones; the refused cases below add a single character,
  // giving 141 and 513.
  const std::string name140(140, 'u');
  const std::string pass512(512, 'p');
  s.site().configure([&](SiteConfig& c) {
    c.users[name140] = SiteUser{"pw", std::nullopt};
    c.users["plain"] = SiteUser{pass512, std::nullopt};
    // Three blanks are a valid password: passwords are not trimmed, whereas a user name of blanks
    // counts as missing.
    c.users["spaces"] = SiteUser{"   ", std::nullopt};
  });
  // Several users can connect in a row because the till is not registered, and the address stays
  // the same anyway.
  EXPECT_TRUE(connect(url(), name140, "pw"));
  EXPECT_TRUE(connect(url(), "plain", pass512));
  EXPECT_TRUE(connect(url(), "spaces", "   "));

  struct Case {
    std::string user;
    std::string password;
    std::string want;
  };
  // A tab and a control character outside ASCII are both refused inside a name. An empty password
  // is reported as missing and an overlong one as too long.
  const std::vector<Case> refused = {
      {std::string(141, 'u'), "pw", "Username contains invalid characters"},
      {"cash\tier", "pw", "Username contains invalid characters"},
      {"cash\xc2\x9bier", "pw", "Username contains invalid characters"},
      {" \t ", "pw", "Username is required"},
      {"plain", "", "Password is required"},
      {"plain", pass512 + "p", "Password is too long"},
  };
  // Counted after the three accepted sign-ins, so an unchanged number at the end shows that the
  // refused input never reached the server.
  const auto logins = s.server().requests_for(FakeErpServer::core("auth.login")).size();
  for (const auto& c : refused) {
    auto r = connect(url(), c.user, c.password);
    ASSERT_FALSE(r) << c.user;
    EXPECT_EQ(r.error(), error::validation(c.want)) << c.user;
  }
  EXPECT_EQ(s.server().requests_for(FakeErpServer::core("auth.login")).size(), logins);
}

TEST_F(DeviceSetup, AWrongPasswordIsAnAuthErrorAndChangesNothing) {
  auto r = connect(url(), kSiteUser, "not it");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), error::auth("Invalid username or password"));
  EXPECT_TRUE(s.app_fixture().secrets().entries().empty());
  // The device row itself exists by now, created for its id, but it must not name a server that
  // was not signed in to.
  EXPECT_EQ(device().server_url, std::nullopt);
  EXPECT_EQ(app->transport(), nullptr);
}

TEST_F(DeviceSetup, KeyPairsTheTillCannotUseAreRefusedBeforeAnythingIsStored) {
  struct Case {
    std::string key;
    std::string secret;
    std::string want;
  };
  // The colon is refused because it separates key and secret in the keychain entry. Blanks and
  // characters outside ASCII are refused too, a key of 257 characters is too long, and a blank
  // part is reported as missing.
  const std::vector<Case> cases = {
      {"ak:1", "as", "API key contains invalid characters"},
      {"ak 1", "as", "API key contains invalid characters"},
      {std::string(257, 'k'), "as", "API key contains invalid characters"},
      {"ak\xc3\xa9", "as", "API key contains invalid characters"},
      {"  ", "as", "API key is required"},
      {"ak", "se cret", "API secret contains invalid characters"},
      {"ak", "", "API secret is required"},
  };
  for (const auto& c : cases) {
    json::Value answer = json::Value::object();
    answer.push_member("user", kSiteUser);
    answer.push_member("api_key", c.key);
    answer.push_member("api_secret", c.secret);
    // Scripts the answer to one sign-in, so each round of the loop sees its own key pair.
    s.server().script(FakeErpServer::core("auth.login"), {FakeReply::message(answer)});
    auto r = connect(url());
    ASSERT_FALSE(r) << c.key;
    EXPECT_EQ(r.error(), error::validation(c.want)) << c.key;
  }
  // The pair is checked before it is first used, so no capabilities request may have been made
  // with a bad one.
  EXPECT_TRUE(s.server().requests_for(FakeErpServer::core("sync.get_sync_capabilities")).empty());
  EXPECT_TRUE(s.app_fixture().secrets().entries().empty());
  EXPECT_EQ(device().server_url, std::nullopt);
}

TEST_F(DeviceSetup, AServerBelowTheSyncProtocolIsRefused) {
  struct Case {
    // An empty optional makes the site leave the member out of its answer, which is not the same
    // as sending 0.
    std::optional<json::Value> version;
    std::string want;
  };
  // A missing version and the text "x" both count as 0, while -3 is read as it is and appears in
  // the message.
  const std::vector<Case> cases = {
      {std::nullopt, "Server speaks sync protocol 0, this till needs 1"},
      {json::Value(0), "Server speaks sync protocol 0, this till needs 1"},
      {json::Value(-3), "Server speaks sync protocol -3, this till needs 1"},
      {json::Value("x"), "Server speaks sync protocol 0, this till needs 1"},
  };
  for (const auto& c : cases) {
    s.site().configure([&](SiteConfig& cfg) { cfg.protocol_version = c.version; });
    auto r = connect(url());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error::server(c.want));
  }
  EXPECT_TRUE(s.app_fixture().secrets().entries().empty());
  EXPECT_EQ(app->transport(), nullptr);
  // A number sent as text is still read, and 2 lies above the required 1, so a newer server is
  // accepted.
  s.site().configure([](SiteConfig& cfg) { cfg.protocol_version = json::Value("2"); });
  EXPECT_TRUE(connect(url()));
}

TEST_F(DeviceSetup, MissingVersionsAreQuestionMarks) {
  s.site().configure([](SiteConfig& c) {
    c.frappe_version.reset();
    c.erpnext_version.reset();
    c.fawtara = true;
  });
  auto r = connect(url());
  ASSERT_TRUE(r) << r.error();
  // The feature has to arrive in two places, the returned result and the stored device row.
  EXPECT_TRUE(r->fawtara);
  EXPECT_EQ(device().server_version, "frappe ? / erpnext ?");
  EXPECT_TRUE(device().fawtara);
}

TEST_F(DeviceSetup, APairedTillAndALockedTillAreRefused) {
  // No connection has been made, so the row that is to carry the role must be created by hand.
  ASSERT_TRUE(repo::device::ensure(conn(), s.app_fixture().clock().now()));
  ASSERT_TRUE(conn().execute("UPDATE device_profile SET role = 'terminal'"));
  EXPECT_EQ(connect(url()).error(),
            error::validation("This till is paired with a branch master; unpair it before connecting to tavelo erp"));
  // Registering asks for a transport before it looks at the role, so this till gets "not
  // configured" rather than the message about its branch master.
  EXPECT_EQ(register_as(kSiteProfile).error().kind, ErrorKind::NotConfigured);
  // Once locked, the same calls report the lock instead, which shows that the session gate comes
  // before the role check.
  s.hooks().lock(true);
  EXPECT_EQ(connect(url()).error(), error::locked("The till is locked. Enter your PIN to continue."));
  EXPECT_EQ(register_as(kSiteProfile).error(), error::locked("The till is locked. Enter your PIN to continue."));
  EXPECT_TRUE(s.server().requests().empty());
}

TEST_F(DeviceSetup, RegisteringStoresTheAnswerAndTheBootstrap) {
  ASSERT_TRUE(connect(url()));
  // Trimming leaves nothing, so the name counts as missing.
  EXPECT_EQ(register_as(" ").error(), error::validation("POS Profile is required"));
  EXPECT_EQ(register_as(kSiteProfile, std::string(65, 'n')).error(),
            error::validation("Device name is limited to 64 characters"));
  // The outer blanks are dropped before the names are sent, stored or compared, as the row and the
  // request body below show.
  auto r = register_as("  Riyadh Main ", " Till 1 ");
  ASSERT_TRUE(r) << r.error();
  const auto d = device();
  ASSERT_TRUE(d.view());
  EXPECT_EQ(d.pos_profile, "Riyadh Main");
  EXPECT_EQ(d.device_name, "Till 1");
  EXPECT_EQ(d.device_short, "T01");
  EXPECT_EQ(d.offline_prefix, "T01-A");
  auto profile = repo::profile::load(conn());
  ASSERT_TRUE(profile && *profile) << (profile ? "none" : profile.error().message);
  EXPECT_EQ((*profile)->bootstrap.profile.name, "Riyadh Main");
  EXPECT_EQ((*profile)->bootstrap.device.device_id, d.device_id);
  // The raw answer is kept with the members the record does not name.
  EXPECT_TRUE((*profile)->feature("kitchen"));

  const auto reg = s.server().requests_for(FakeErpServer::core("device.register_device"));
  // The two refused attempts above sent nothing, so there is a single request.
  ASSERT_EQ(reg.size(), 1u);
  // The body is compared as text, so the order of its members matters as well as their values.
  EXPECT_EQ(reg[0].body, R"({"device_id":")" + d.device_id +
                             R"(","device_name":"Till 1","pos_profile":"Riyadh Main","app_version":"0.11.2",)"
                             R"("platform":"linux"})");
  auto audit = conn().prepare("SELECT entity_id, detail_json, actor FROM audit_event "
                              "WHERE event_type = 'device_registered'");
  ASSERT_TRUE(audit && *audit->step());
  EXPECT_EQ(audit->text(0), d.device_id);
  EXPECT_EQ(audit->text(1), R"({"device_short":"T01","pos_profile":"Riyadh Main"})");
  // The actor is the ERP user that connecting left on the device row.
  EXPECT_EQ(audit->text(2), kSiteUser);
  // Connecting does not refresh the session; the one refresh belongs to the registration.
  EXPECT_EQ(s.hooks().refreshes(), 1);
  EXPECT_TRUE(app->is_online());
}

// Registered, the till is locked until its cashiers come from the server:
// the account that set it up works it only when the outlet gives none of
// its cashiers a PIN (the PIN lock off), before that not even after a
// restart; a staff action before then is refused and stores nothing.
TEST_F(DeviceSetup, RegisteringEndsLockedUntilTheCashiersCome) {
  // Nobody working, lock enabled, till locked: the state that is expected three times below.
  const types::SessionView locked{std::nullopt, true, true};
  ASSERT_TRUE(connect(url()));
  // The application's real hooks are used here instead of the fixture's recording ones, because
  // the test depends on the session really being worked out again.
  const app::AppDeviceHooks hooks(*app);
  ASSERT_TRUE(setup_register(*app, hooks, kSiteProfile, "Counter 1"));
  auto status = app->app_status();
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->configured);
  EXPECT_EQ(status->session, locked);
  EXPECT_TRUE(tavelo_testing::refused_locked(app->open_shift("0")));
  EXPECT_EQ(conn().query_int64("SELECT COUNT(*) FROM shift").value(), 0);

  // A second start builds a new application, so the lock must follow from what is stored and not
  // from memory.
  auto restarted = s.start();
  ASSERT_TRUE(restarted) << restarted.error();
  app = *restarted;
  EXPECT_EQ(*app->session_view(), locked);
  EXPECT_TRUE(tavelo_testing::refused_locked(app->open_shift("0")));

  // A page of cashiers applied as the pull applies it, then the refresh the
  // sync cycle runs after its pull.
  auto pulled = [&](std::vector<json::Value> records) {
    erp::wire::PullPage page;
    page.records = std::move(records);
    // The mark is read before the page is applied and handed in with it. A page that is not taken
    // comes back as false and is reported as "dropped".
    auto mark = app->with_db([](db::Connection& c) { return repo::outbox::pull_mark(c, "cashier"); });
    ASSERT_TRUE(mark);
    auto applied = app->with_db([&](db::Connection& c) {
      extension::PullCtx base;
      base.now = s.app_fixture().clock().now();
      return sync::apply_page(c, app->registry(), "cashier", page, base, "run", nullptr, *mark);
    });
    ASSERT_TRUE(applied && *applied) << (applied ? "dropped" : applied.error().message);
    // Applying the page just stores the cashiers; the session changes when it is refreshed.
    app->refresh_session();
  };
  auto record = [](std::string_view user, std::optional<std::string> pin) {
    json::Value r = json::Value::object();
    r.push_member("name", std::string(user));
    r.push_member("full_name", "Amal Rahman");
    r.push_member("enabled", true);
    // Without a PIN the member is sent as an explicit null and not left out.
    r.push_member("pin_hash", pin ? json::Value(tavelo_testing::server_pin_hash(*pin)) : json::Value());
    return r;
  };
  // The outlet gives nobody a PIN: the lock is off, the till's user works it.
  ASSERT_NO_FATAL_FAILURE(pulled({record("amal@olaya-bistro.test", std::nullopt)}));
  const auto open = *app->session_view();
  EXPECT_FALSE(open.lock_enabled);
  EXPECT_FALSE(open.locked);
  ASSERT_TRUE(open.staff);
  // The user who set the till up works it, not the cashier who has just arrived.
  EXPECT_EQ(open.staff->user, kSiteUser);
  // A PIN given: locked again, nobody working.
  ASSERT_NO_FATAL_FAILURE(pulled({record("amal@olaya-bistro.test", "1234")}));
  EXPECT_EQ(*app->session_view(), locked);
  EXPECT_TRUE(tavelo_testing::refused_locked(app->open_shift("0")));
  EXPECT_EQ(conn().query_int64("SELECT COUNT(*) FROM shift").value(), 0);
}

TEST_F(DeviceSetup, RegisteringNeedsAConnection) {
  // No transport has been set, so the call ends before the device row is read, and there need not
  // be one.
  EXPECT_EQ(register_as(kSiteProfile).error(), error::not_configured("Connect this till to the tavelo erp server first"));
  EXPECT_TRUE(s.server().requests().empty());
}

TEST_F(DeviceSetup, UnusableRegistrationAnswersAreRefused) {
  ASSERT_TRUE(connect(url()));
  struct Case {
    std::function<void(SiteConfig&)> change;
    std::string want;
  };
  // The prefixes fail for a dot, for being empty, for having 25 characters and for a blank inside.
  // The last two cases have a good prefix but a blank short name or a foreign device id.
  const std::vector<Case> cases = {
      {[](SiteConfig& c) { c.offline_prefix = "T01.A"; }, "Server returned an invalid device registration"},
      {[](SiteConfig& c) { c.offline_prefix = ""; }, "Server returned an invalid device registration"},
      {[](SiteConfig& c) { c.offline_prefix = std::string(25, 'A'); }, "Server returned an invalid device registration"},
      {[](SiteConfig& c) { c.offline_prefix = "T 1"; }, "Server returned an invalid device registration"},
      {[](SiteConfig& c) { c.device_short = "  "; }, "Server returned an invalid device registration"},
      {[](SiteConfig& c) { c.registered_device_id = "someone-else"; }, "Server registered a different device id"},
  };
  for (const auto& c : cases) {
    s.site().configure([&](SiteConfig& cfg) {
      // Starting from a fresh configuration keeps the fault of one case from leaking into the
      // next.
      cfg = SiteConfig{};
      c.change(cfg);
    });
    auto r = register_as(kSiteProfile);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error::server(c.want));
  }
  EXPECT_FALSE(device().view());
  // The registration answer is checked before the bootstrap is requested, so that request must not
  // have been made.
  EXPECT_TRUE(s.server().requests_for(FakeErpServer::core("device.get_bootstrap")).empty());
  EXPECT_FALSE(*repo::profile::load(conn()));

  s.site().configure([](SiteConfig& c) {
    c = SiteConfig{};
    // 6 + 18 = 24 characters, the longest prefix accepted, mixing upper and lower case letters,
    // digits, underscore and hyphen.
    c.offline_prefix = std::string("Az09_-") + std::string(18, 'x');
  });
  ASSERT_TRUE(register_as(kSiteProfile));
  EXPECT_EQ(device().offline_prefix, "Az09_-" + std::string(18, 'x'));
}

TEST_F(DeviceSetup, ABootstrapTheTillCannotRunOnIsRefusedAndNothingIsStored) {
  ASSERT_TRUE(connect(url()));
  auto bootstrap = json::parse(tavelo_testing::sample_bootstrap());
  ASSERT_TRUE(bootstrap);
  // One member of an otherwise usable bootstrap is emptied, so the refusal can be put down to it.
  bootstrap->set("payment_methods", json::Value::array());
  s.server().script(FakeErpServer::core("device.get_bootstrap"), {FakeReply::message(*bootstrap)});
  EXPECT_EQ(register_as(kSiteProfile).error(), error::validation("POS Profile has no payment methods"));
  // The server has accepted the registration by now, yet the till must not store it: registration
  // and bootstrap are saved together after both are checked.
  EXPECT_FALSE(device().view());
  EXPECT_FALSE(*repo::profile::load(conn()));
}

TEST_F(DeviceSetup, SwitchingProfileIsRefusedWhileAShiftIsOpenOrDocumentsWait) {
  ASSERT_TRUE(s.connect_and_register(*app));
  // Both reasons to refuse are present from the start, so the first message shows which one is
  // checked first.
  tavelo_testing::open_shift(conn(), "SH-0007");
  tavelo_testing::add_outbox_event(conn(), "pending");

  // The same profile again: no switching checks.
  ASSERT_TRUE(register_as(kSiteProfile));
  // Another profile: the shift first, then the unsent documents.
  EXPECT_EQ(register_as("Riyadh Drive-Thru").error(),
            error::validation("Close shift SH-0007 before switching POS Profile"));
  ASSERT_TRUE(conn().exec("UPDATE shift SET status = 'closed'"));
  tavelo_testing::add_outbox_event(conn(), "retry");
  tavelo_testing::add_outbox_event(conn(), "leased");
  tavelo_testing::add_outbox_event(conn(), "blocked");
  // Pending, retry and leased make 3; the blocked event is left out.
  EXPECT_EQ(register_as("Riyadh Drive-Thru").error(),
            error::validation("3 documents have not synced yet; sync before switching POS Profile"));
  EXPECT_EQ(device().pos_profile, "Riyadh Main");
  // One request from the fixture's set-up and one from registering the same profile again. The two
  // refused switches sent none.
  EXPECT_EQ(s.server().requests_for(FakeErpServer::core("device.register_device")).size(), 2u);

  // Blocked events alone do not stop the switch.
  ASSERT_TRUE(conn().exec("UPDATE sync_outbox SET state = 'done' WHERE state <> 'blocked'"));
  ASSERT_TRUE(register_as("Riyadh Drive-Thru"));
  EXPECT_EQ(device().pos_profile, "Riyadh Drive-Thru");
}

TEST_F(DeviceSetup, SwitchingProfileClearsWhatTheOldProfileBrought) {
  ASSERT_TRUE(s.connect_and_register(*app));
  tavelo_testing::seed_server_data(conn());
  // Every count is above zero, so a table that the switch forgot to clear would show up below.
  const tavelo_testing::ServerData seeded{1, 1, 1, 1, 1, 2};
  ASSERT_EQ(tavelo_testing::server_data(conn()), seeded);

  ASSERT_TRUE(register_as(kSiteProfile));  // the same profile keeps it all
  EXPECT_EQ(tavelo_testing::server_data(conn()), seeded);
  // Read after the repeated registration, which refreshes the session too, so the difference of
  // one belongs to the switch.
  const int refreshes = s.hooks().refreshes();

  ASSERT_TRUE(register_as("Riyadh Drive-Thru"));
  // A default value stands for empty tables; the catalogue, rules, cashiers and cursors must all
  // be gone.
  EXPECT_EQ(tavelo_testing::server_data(conn()), tavelo_testing::ServerData{});
  EXPECT_EQ((*repo::profile::load(conn()))->bootstrap.profile.name, "Riyadh Drive-Thru");
  EXPECT_EQ(s.hooks().refreshes(), refreshes + 1);
}

TEST_F(DeviceSetup, TheOutletHubMayRegisterAgainButNotSwitch) {
  ASSERT_TRUE(s.connect_and_register(*app));
  tavelo_testing::seed_server_data(conn());
  ASSERT_TRUE(conn().exec("UPDATE device_profile SET role = 'hub'"));
  // Connecting turns away paired terminals but not the hub, so it can renew its key pair.
  ASSERT_TRUE(connect(url()));
  ASSERT_TRUE(register_as(kSiteProfile));
  // With no open shift and no waiting documents, the role alone causes this refusal.
  EXPECT_EQ(register_as("Riyadh Drive-Thru").error(),
            error::validation("Turn off the branch master before switching POS Profile"));
  // The refused switch must not have cleared the catalogue.
  EXPECT_EQ(tavelo_testing::server_data(conn()).items, 1);
}

}  // namespace
}  // namespace pos_core::device
