// A till pairing with a real outlet hub in the same process, over HTTPS on
// loopback: what a pairing stores, the locked session it ends in, the
// refusals before any traffic, a wrong fingerprint, re-admission after a
// removal, unpairing with the hub gone, and probing an address; the
// credential and error rules as tables.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pos_core/app/app_sync_hooks.hpp"
#include "pos_core/app/branch_figures.hpp"
#include "pos_core/app/hub_calls.hpp"
#include "pos_core/app/hub_link.hpp"
#include "pos_core/erp/pinned_link.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/hub/terminal.hpp"
#include "pos_core/hub/tls.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/hub_registry.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/worker.hpp"
#include "tavelo_testing/byte_relay.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/refused_locked.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/scripted_transport.hpp"
#include "tavelo_testing/test_hub_extension.hpp"

namespace pos_core::app {
namespace {

using std::chrono::seconds;
using tavelo_testing::HubApp;
using tavelo_testing::ScriptedTransport;

// The refusal is compared word for word with this text, so a change of wording in the pairing code
// has to be made here too.
constexpr std::string_view kMismatch =
    "The branch master's certificate does not match the fingerprint entered. Compare it with the one shown on the "
    "master.";

// Port 0 (the zeroed `sin_port`) makes the kernel pick a free port, which is read back and given
// up again. The socket never listens, so a connection to the returned port is refused at once
// instead of running into a time-out. The port could be taken by another process after the close,
// so it is asked for right before use.
std::uint16_t closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // `getsockname` reads this length as the room it may fill and writes back the size used, so it
  // has to be set before the call.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  // The kernel gives the port in network byte order; callers print it into an address and need
  // host order.
  return ntohs(a.sin_port);
}

// The hubs a till finds on the LAN, as the test lists them; browses counted.
class ListedHubs final : public hub::HubDiscovery {
 public:
  // Success with a null advertisement: nothing is announced on the LAN, and whoever receives the
  // result holds an empty pointer.
  Result<std::unique_ptr<hub::Advertisement>> advertise(const hub::Announcement&) const override {
    return std::unique_ptr<hub::Advertisement>{};
  }
  // The browse time is ignored and the list comes back at once, so a test that looks for a moved
  // hub does not wait. The count goes up under the same lock as the list is read, which keeps both
  // consistent when the till browses from another thread.
  Result<std::vector<types::HubInfo>> browse(std::chrono::milliseconds) const override {
    std::lock_guard lock(mu_);
    ++browses_;
    return listed_;
  }
  // Replaces the whole list; a later browse sees just the hubs of the last call, and none when
  // nothing was ever listed.
  void list(std::vector<types::HubInfo> hubs) {
    std::lock_guard lock(mu_);
    listed_ = std::move(hubs);
  }
  int browses() const {
    std::lock_guard lock(mu_);
    return browses_;
  }

 private:
  // Mutable, as is the counter, because `browse` is const in the interface and still has to lock
  // and count.
  mutable std::mutex mu_;
  mutable int browses_ = 0;
  std::vector<types::HubInfo> listed_;
};

// Runs two applications side by side: an outlet hub with its own database, clock and scripted ERP,
// and a till that reaches it over loopback HTTPS. A test compares what `till_fx_` stored with what
// `hub_` stored, so the two connections must not be mixed up. The till starts out unpaired; a test
// pairs it through `pair()` or, for another address or code, through `terminal_pair`.
class HubLinkPairing : public ::testing::Test {
 protected:
  // The order matters: the hub is registered, given its profile and its ERP transport before it
  // serves, and the till gets its discovery and its test extension before it starts. `limits` is
  // passed on to the hub's server; a derived fixture uses it to widen a time window.
  explicit HubLinkPairing(hub::server::Limits limits = {}) {
    till_fx_.set_discovery(hubs_);
    till_fx_.extensions().hub_extensions.push_back(std::make_shared<tavelo_testing::TestHubExtension>());
    till_fx_.extensions().identifiers.method_prefixes.extra.push_back(std::string(tavelo_testing::kTestPrefix));
    hub_.fixture().register_device("https://erp.example.com");
    tavelo_testing::cache_profile(hub_.conn(), hub_.clock().now());
    tavelo_testing::answer_registrations(*erp_);
    hub_.app().set_transport(erp_);
    port_ = hub_.serve(limits);
    // Read after `serve()`, from the hub's own stored configuration: this is the full fingerprint
    // that the tests type in, whole or shortened.
    fingerprint_ = (*repo::branch::load_config(hub_.conn()))->fingerprint;
    auto started = till_fx_.start();
    // GoogleTest's ASSERT macros return from the function and so cannot be used in a constructor;
    // a throw stops the test before it touches a null `till_`.
    if (!started) throw std::runtime_error(started.error().message);
    till_ = *started;
  }

  // Built from `port_` on each call, so once a test serves the hub again and assigns the port,
  // this and `base_url()` name the new place. A test that needs the old address has to copy it
  // first.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string base_url() const { return "https://" + address(); }
  // Plants a code straight into the hub's database, by its hash, valid for 600 s on the hub's
  // clock. With `for_terminal` the code belongs to one terminal the hub already knows, as a repair
  // needs. The digits are returned so that the call can stand inside the argument list of a
  // pairing or a repair.
  std::string code(std::string_view digits, std::optional<std::string_view> for_terminal = std::nullopt) {
    const clock::Instant now = hub_.clock().now();
    EXPECT_TRUE(repo::branch::insert_code(hub_.conn(), hub::pairing_code_hash(digits), for_terminal,
                                          now + seconds(600), now));
    return std::string(digits);
  }
  // Each call plants a new code first. The name is padded on purpose: the stored names are
  // expected as "Bar till", which shows that the till trims it before it is kept and sent.
  Result<types::AppStatus> pair(std::string_view digits, std::string_view fingerprint) {
    return terminal_pair(*till_, address(), code(digits), fingerprint, " Bar till ");
  }
  // Reads the row afresh at each call, so a check sees what is stored now and not what the
  // application holds in memory. It requires that the row exists.
  repo::device::DeviceRow till_row() { return **repo::device::load(till_fx_.conn()); }
  // A manager of the outlet signed in on the paired till with their PIN, their
  // row as the hub relays it.
  void sign_in() {
    tavelo_testing::add_cashier(till_fx_.conn(), {"omar", "Omar", "1357", {"Restaurant Manager"}});
    till_->refresh_session();
    auto in = till_->unlock("omar", "1357");
    ASSERT_TRUE(in) << in.error().message;
  }
  // Meant for counts: a query that yields NULL or no row gives -1, which no count can equal, so
  // the comparison fails visibly.
  std::int64_t till_count(std::string_view sql) { return till_fx_.conn().query_int64(sql).value().value_or(-1); }

  HubApp hub_;
  // Stands for the ERP behind the hub. The till never holds it; what the till registers goes
  // through the hub to this transport.
  std::shared_ptr<ScriptedTransport> erp_ = std::make_shared<ScriptedTransport>();
  std::uint16_t port_ = 0;
  std::string fingerprint_;
  std::shared_ptr<ListedHubs> hubs_ = std::make_shared<ListedHubs>();
  tavelo_testing::AppFixture till_fx_;
  // Declared last and therefore destroyed first: the fixture lets go of the application before the
  // database, the keychain and the hub it works with go away.
  std::shared_ptr<PosApp> till_;
};

// Follows one pairing from the typed digits to the first call over the new link, and checks both
// sides: the till's device row, keychain, caches and audit, and the hub's terminal row.
TEST_F(HubLinkPairing, SixteenTypedDigitsPinTheHubAndThePairingStoresTheWholeLink) {
  // Lower case with colons, only the first 16 digits.
  std::string typed;
  // Two digits at a time with a colon before each pair but the first: "AB12CD..." becomes
  // "AB:12:CD...", 16 digits and 7 colons, 23 characters in all.
  for (std::size_t i = 0; i < 16; i += 2) typed += (i ? ":" : "") + fingerprint_.substr(i, 2);
  // The cast to `unsigned char` is needed because `std::tolower` is undefined for negative values,
  // which a plain `char` can have.
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto status = pair("123456", typed);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(status->configured);
  EXPECT_EQ(status->role, types::TillRole::Terminal);

  const auto row = till_row();
  EXPECT_EQ(row.role, types::TillRole::Terminal);
  EXPECT_EQ(row.server_url, base_url());
  EXPECT_EQ(row.hub_address, address());
  // Sixteen digits were typed, yet the full fingerprint is stored: it is the one seen in the
  // handshake, so later connections are held to the whole certificate digest.
  EXPECT_EQ(row.hub_fingerprint, fingerprint_);
  EXPECT_EQ(row.hub_name, "Till 1");
  EXPECT_EQ(row.server_version, "branch master Till 1");
  // The account is the one the hub works under, passed on with its capabilities. It is recorded on
  // the till but signs nobody in there.
  EXPECT_EQ(row.erp_user, "cashier@example.com");
  EXPECT_EQ(row.erp_url, "https://erp.example.com");
  EXPECT_EQ(row.device_short, "T7");
  EXPECT_EQ(row.offline_prefix, "T7-");
  EXPECT_EQ(row.device_name, "Bar till");
  // The keychain holds the issued id and secret, the hub its digest.
  const auto entries = till_fx_.secrets().entries();
  ASSERT_EQ(entries.count(base_url()), 1u);
  const std::string stored = entries.at(base_url());
  // The entry is "ID:SECRET" and is split at the first colon. That is unambiguous because an
  // issued id with a colon in it is refused.
  const std::string id = stored.substr(0, stored.find(':'));
  auto terminal = **repo::branch::get_terminal(hub_.conn(), id);
  // The hub keeps a salt and a hash, so the two sides cannot be compared as texts; the till's
  // secret has to verify against the hub's row.
  EXPECT_TRUE(hub::verify_secret(terminal.secret_salt, stored.substr(stored.find(':') + 1), terminal.secret_hash));
  EXPECT_EQ(terminal.name, "Bar till");
  EXPECT_EQ(till_count("SELECT COUNT(*) FROM sync_cursor"), 0);
  EXPECT_EQ(till_count("SELECT COUNT(*) FROM profile_cache"), 1);
  auto detail = till_fx_.conn().query_text(
      "SELECT detail_json FROM audit_event WHERE event_type = 'terminal_paired' AND entity_type = 'Device'");
  ASSERT_TRUE(detail && *detail);
  // Compared as text, so the order of the members counts as well: `device_short` first, then
  // `hub`, which carries the address without the scheme.
  EXPECT_EQ(**detail, R"({"device_short":"T7","hub":")" + address() + R"("})");
  // Its calls now go to the hub with the credentials.
  ASSERT_TRUE(till_->transport());
  EXPECT_TRUE(till_->transport()->call("sync.get_sync_capabilities", json::Value::object()));
  // The value is an optional: a till that has not yet learnt whether the hub is reachable would
  // fail here just as an offline one would.
  EXPECT_EQ(till_->sync().online_known(), true);
}

TEST_F(HubLinkPairing, OneWrongDigitIsAMismatchAndNothingIsStored) {
  std::string wrong = fingerprint_.substr(0, 16);
  // Changes the last of the 16 digits into one that is certain to differ: an A becomes B, and any
  // other digit, say 7, becomes A. The first 15 still match, so a comparison that stopped early
  // would let this pass.
  wrong[15] = wrong[15] == 'A' ? 'B' : 'A';
  auto status = pair("123456", wrong);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ErrorKind::FingerprintMismatch);
  EXPECT_EQ(status.error().message, kMismatch);
  EXPECT_TRUE(till_fx_.secrets().entries().empty());
  // The role and the server URL are both looked at, since a pairing writes them together; either
  // one left behind would make the till look half paired.
  EXPECT_EQ(till_row().role, types::TillRole::Standalone);
  EXPECT_EQ(till_row().server_url, std::nullopt);
  EXPECT_EQ(hub_.conn().query_int64("SELECT COUNT(*) FROM hub_terminal").value(), 0);
  // The code was never sent: it still pairs.
  EXPECT_TRUE(terminal_pair(*till_, address(), "123456", fingerprint_, "Bar"));
}

// Each row spoils one part and leaves the others valid, so the message tells which check answered.
TEST_F(HubLinkPairing, TypedPartsAreRefusedInOrderBeforeAnyTraffic) {
  struct Case {
    std::string address, code, fingerprint, name, message;
  };
  const std::string fp = fingerprint_;
  // The fingerprint rows sit at the edge of the rule: 15 digits are one short of the least 16, and
  // 15 digits plus a "G" have the length but not the right characters. The name of two blanks
  // counts as empty once trimmed.
  const std::vector<Case> cases = {
      {"", "123456", fp, "Bar", "Enter the branch master's address, e.g. 192.168.1.20:8456"},
      {address(), "12345", fp, "Bar", "The pairing code has 6 digits"},
      {address(), "12a456", fp, "Bar", "The pairing code has 6 digits"},
      {address(), "123456", fp.substr(0, 15), "Bar", "Enter the certificate fingerprint shown on the branch master"},
      {address(), "123456", fp.substr(0, 15) + "G", "Bar", "Enter the certificate fingerprint shown on the branch master"},
      {address(), "123456", fp, "  ", "Device name is required"},
  };
  for (const auto& c : cases) {
    auto r = terminal_pair(*till_, c.address, c.code, c.fingerprint, c.name);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind, ErrorKind::Validation) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
  // The hub audits nothing that has to do with pairing: the refusals came from the till itself.
  EXPECT_EQ(hub_.conn().query_int64("SELECT COUNT(*) FROM audit_event WHERE event_type LIKE '%pair%'").value(), 0);
  // A till that is set up is refused the same way.
  till_fx_.register_device("https://erp.example.com");
  auto set_up = terminal_pair(*till_, address(), "123 456", fp, "Bar");
  // The code was typed as "123 456" and the answer is still about the till being set up. The typed
  // parts are checked before the device row, so a code with a blank in the middle passes the code
  // check.
  ASSERT_FALSE(set_up);
  EXPECT_EQ(set_up.error().message, kAlreadySetUp);
}

// Paired, the till is locked until a member of the outlet's staff types
// their PIN: the account the hub was set up with never works it, before the
// hub's cashiers came, after cashiers without a PIN came, or after a
// restart; a staff action before the PIN is refused and stores nothing.
TEST_F(HubLinkPairing, APairedTillIsWorkedOnlyByAStaffPin) {
  // No staff member, and the last flag says locked. Signing in, further down, fills in the member
  // and turns that flag off, while the middle one stays true; an unpaired till has the default
  // view instead.
  const types::SessionView locked{std::nullopt, true, true};
  auto status = pair("123456", fingerprint_);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(status->configured);
  EXPECT_EQ(till_row().erp_user, "cashier@example.com");
  EXPECT_EQ(status->session, locked);
  // The view returned by the pairing is not enough: the screens follow the published session, so
  // the last one published must be the locked one as well.
  EXPECT_EQ(till_fx_.observer().sessions().back(), locked);
  EXPECT_TRUE(tavelo_testing::refused_locked(till_->open_shift("0")));
  // A refusal must come before anything is written: neither a shift nor an event waiting to be
  // sent may exist afterwards.
  EXPECT_EQ(till_count("SELECT COUNT(*) FROM shift"), 0);
  EXPECT_EQ(till_count("SELECT COUNT(*) FROM sync_outbox"), 0);

  // The hub's cashiers came, none with a PIN: a paired till stays locked.
  tavelo_testing::add_cashier(till_fx_.conn(), {"sara", "Sara", std::nullopt, {"Cashier"}});
  tavelo_testing::cashiers_pulled(till_fx_.conn());
  till_->refresh_session();
  // Sara has no PIN, so there is nobody who could unlock the till. It must not fall back to an
  // open session for want of a PIN.
  EXPECT_EQ(*till_->session_view(), locked);
  EXPECT_TRUE(tavelo_testing::refused_locked(till_->session_gate(true)));

  // Started again, it is locked from its first answer.
  till_.reset();
  // A second application starts over the same database and keychain after the fixture let go of
  // the first, so the lock has to follow from what was stored.
  auto again = till_fx_.start();
  ASSERT_TRUE(again) << again.error().message;
  till_ = *again;
  EXPECT_EQ(till_->app_status()->session, locked);
  EXPECT_TRUE(tavelo_testing::refused_locked(till_->open_shift("0")));
  EXPECT_EQ(till_count("SELECT COUNT(*) FROM shift"), 0);

  // A PIN signs the staff member in, and the day is theirs.
  sign_in();
  EXPECT_EQ(till_->app_status()->session, (types::SessionView{types::SessionStaff{"omar", "Omar", true}, true, false}));
  auto opened = till_->open_shift("0");
  ASSERT_TRUE(opened) << opened.error().message;
  // The shift belongs to the staff member who typed the PIN, not to the account in `erp_user`.
  EXPECT_EQ(opened->cashier, "omar");
}

// Walks the till through a removal: refused while the hub still accepts it, cut off by the hub,
// let back in with a repair code, and finally without the credentials that a repair has to
// present.
TEST_F(HubLinkPairing, ARemovedTillComesBackWithItsRepairCodeAndRetriesAreDue) {
  ASSERT_TRUE(pair("123456", fingerprint_));
  // Still accepted by the hub: refused without a call.
  auto early = terminal_repair(*till_, "654321");
  // The digits were not planted at the hub, and the answer is still "not removed": the till
  // decides from its own flag and sends nothing.
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, kNotRemoved);

  const std::string stored = till_fx_.secrets().entries().at(base_url());
  const std::string id = stored.substr(0, stored.find(':'));
  ASSERT_TRUE(hub_.app().hub_revoke_terminal(id));
  auto refused = till_->transport()->call("sync.get_sync_capabilities", json::Value::object());
  ASSERT_FALSE(refused);
  // The removal is seen as a 403, the one status that allows a repair. The till learns of it from
  // the refused call and not from a message by the hub.
  EXPECT_EQ(refused.error().http_status(), 403);
  // The call above went straight through the transport, past the application. Its error has to be
  // handed over here so that the till notes that its credentials were refused; without that note
  // the repair would be turned down as before.
  till_->on_transport_error(refused.error());

  auto back = terminal_repair(*till_, code("654321", id));
  ASSERT_TRUE(back) << back.error().message;
  const std::string renewed = till_fx_.secrets().entries().at(base_url());
  // The terminal keeps its id, so the hub goes on with the same row; the entry as a whole differs,
  // which means that the secret is new.
  EXPECT_EQ(renewed.substr(0, renewed.find(':')), id);
  EXPECT_NE(renewed, stored);
  // The flag must be cleared, or the till would go on treating itself as removed in spite of its
  // new credentials.
  EXPECT_FALSE(till_->sync().refused_credentials().load());
  EXPECT_TRUE(till_->transport()->call("sync.get_sync_capabilities", json::Value::object()));
  EXPECT_EQ(till_count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'terminal_repaired'"), 1);

  // Without its token it cannot come back.
  till_->sync().refused_credentials().store(true);
  // The flag was raised by hand just before so that the repair gets past the "not removed" check;
  // with the entry gone, the missing credentials are what is left to refuse.
  ASSERT_TRUE(till_fx_.secrets().remove(base_url()));
  auto lost = terminal_repair(*till_, "111111");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message, kNoBranchToken);
}

TEST_F(HubLinkPairing, UnpairingTellsTheHubOrGoesOnWithoutItAndLeavesTheTillOnItsOwn) {
  // The round with the hub running has to come first: the second round stops the hub's services
  // and the loop does not start them again, while both rounds need a hub to pair with.
  for (bool hub_up : {true, false}) {
    SCOPED_TRACE(hub_up);
    tavelo_testing::LogCapture log;
    // Each round has digits of its own. The till pairs again after it was reset by the round
    // before, which also shows that an unpaired till can be paired anew.
    ASSERT_TRUE(pair(hub_up ? "123456" : "223344", fingerprint_));
    const std::string stored = till_fx_.secrets().entries().at(base_url());
    // The id is taken before the unpairing, because the entry it is read from is deleted by it.
    const std::string id = stored.substr(0, stored.find(':'));
    if (!hub_up) hub_.app().stop_branch_services();
    sign_in();
    ASSERT_TRUE(terminal_unpair(*till_));
    const auto row = till_row();
    EXPECT_EQ(row.role, types::TillRole::Standalone);
    EXPECT_EQ(row.server_url, std::nullopt);
    EXPECT_EQ(row.hub_address, std::nullopt);
    EXPECT_FALSE(till_->transport());
    EXPECT_EQ(till_fx_.secrets().entries().count(base_url()), 0u);
    const auto terminal = **repo::branch::get_terminal(hub_.conn(), id);
    // When the hub could not be told, its row stays unrevoked although the till has left; the
    // removal is then still to be done on the hub.
    EXPECT_EQ(terminal.revoked, hub_up);
    // The outcome on the hub's side is visible in the log alone, since `terminal_unpair` succeeds
    // in both rounds.
    EXPECT_TRUE(log.contains(hub_up ? "the branch master removed this till"
                                    : "the branch master was not told of the unpairing: "));
    // Unpaired, the till is not set up and nobody works it.
    EXPECT_EQ(*till_->session_view(), types::SessionView{});
    auto again = terminal_unpair(*till_);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "This till is not paired with a branch master");
  }
}

TEST_F(HubLinkPairing, ProbingNamesTheHubOrSaysNothingAnswered) {
  auto info = probe_hub(address());
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->name, "Till 1");
  EXPECT_EQ(info->address, address());
  // The probe answers in the form that a person compares by eye, while the stored fingerprint is
  // bare digits; one has to be converted before they can be compared.
  EXPECT_EQ(info->fingerprint, hub::tls::display_fingerprint(fingerprint_));

  const std::string closed = "127.0.0.1:" + std::to_string(closed_loopback_port());
  auto none = probe_hub(closed);
  ASSERT_FALSE(none);
  // A refused connection is an offline error and not a validation error: the address is well
  // formed, just nobody answers there.
  EXPECT_EQ(none.error().kind, ErrorKind::Offline);
  EXPECT_EQ(none.error().message, "No Tavelo POS branch master answered at " + closed +
                                      ". Check the address and that both PCs are on the same network.");
}

TEST_F(HubLinkPairing, ExtensionCallsAreCheckedBeforeAnyTrafficAndGoToThePairedHub) {
  struct Case {
    std::string ext, method, message;
  };
  const std::string ext(tavelo_testing::kTestExtension);
  // The extension name is matched with its case. The command is trimmed before it is checked and
  // quoted, so " a-b " is reported as "a-b" and two blanks as an empty command. A command of 141
  // characters is one too long.
  const std::vector<Case> refused = {
      {"Tavelo_test", "echo", "Unknown hub extension \"Tavelo_test\""},
      {ext, " a-b ", "Invalid command \"a-b\""},
      {ext, "a/b", "Invalid command \"a/b\""},
      {ext, "  ", "Invalid command \"\""},
      {ext, std::string(141, 'e'), "Invalid command \"" + std::string(141, 'e') + "\""},
  };
  for (const auto& c : refused) {
    auto r = terminal_hub_call(*till_, c.ext, c.method, json::Value::object());
    ASSERT_FALSE(r) << c.method;
    EXPECT_EQ(r.error().kind, ErrorKind::Validation);
    EXPECT_EQ(r.error().message, c.message);
  }
  // On its own, nothing is sent.
  auto alone = terminal_hub_call(*till_, ext, "echo", json::Value::object());
  ASSERT_FALSE(alone);
  // The kind differs from the rows above: the name and the command were fine, and the missing
  // pairing is what stops the call.
  EXPECT_EQ(alone.error().kind, ErrorKind::NotConfigured);
  EXPECT_EQ(alone.error().message, "This till is not paired with a branch master");

  ASSERT_TRUE(pair("123456", fingerprint_));
  const json::Value args = *json::parse(R"({"x":[1,"two"]})");
  auto echoed = terminal_hub_call(*till_, ext, " echo ", args);
  ASSERT_TRUE(echoed) << echoed.error().message;
  EXPECT_EQ(*echoed, args);
  // 140 characters are the longest command the till lets through. It reaches the hub, which does
  // not know it, so the error is the hub's answer and must not count as the hub being away.
  auto unknown = terminal_hub_call(*till_, ext, std::string(140, 'e'), args);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().kind, ErrorKind::Offline);
  EXPECT_EQ(till_->sync().online_known(), true);

  hub_.app().stop_branch_services();
  auto gone = terminal_hub_call(*till_, ext, "echo", args);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, ErrorKind::Offline);
  EXPECT_EQ(gone.error().message, "The branch master is not reachable");
  // The failed call itself updates what the till knows of the hub; the guarded call below depends
  // on that.
  EXPECT_EQ(till_->sync().online_known(), false);
  // Known offline, the guarded call does not even try.
  auto quiet = master_call(*till_, "sync.get_sync_capabilities", json::Value::object());
  ASSERT_TRUE(quiet);
  // A successful result holding no value means "not asked or not reachable". Callers of
  // `master_call` must tell it from an error as well as from an answer.
  EXPECT_FALSE(*quiet);
  // None of these calls looked for the hub on the LAN, neither the extension call that failed nor
  // the guarded call that was skipped.
  EXPECT_EQ(hubs_->browses(), 0);
}

TEST_F(HubLinkPairing, AHubThatMovedIsFoundByItsFingerprintOnceIn120Seconds) {
  ASSERT_TRUE(pair("123456", fingerprint_));
  const std::string old_address = address();
  const std::string old_url = base_url();
  hub_.app().stop_branch_services();
  port_ = hub_.serve();
  // If the system handed out the same port again, the hub would not have moved and the rest of the
  // test would prove nothing.
  ASSERT_NE(address(), old_address);
  // Another hub at the old address is never taken; ours at its new one is.
  hubs_->list({{"Impostor", old_address, hub::tls::display_fingerprint(std::string(64, 'F'))},
               {"Till 1", address(), hub::tls::display_fingerprint(fingerprint_)}});
  // The till still has the old address. One call covers the whole way: it fails there, browses,
  // picks the listed hub whose fingerprint is the pinned one, stores its address and asks again,
  // so the caller gets the answer and sees nothing of the move.
  auto answer = master_call(*till_, "sync.get_sync_capabilities", json::Value::object());
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_TRUE(*answer);
  EXPECT_EQ(hubs_->browses(), 1);
  const auto row = till_row();
  EXPECT_EQ(row.hub_address, address());
  EXPECT_EQ(row.server_url, base_url());
  const auto entries = till_fx_.secrets().entries();
  // The keychain entry is filed under the base URL, so a move has to take it along. Left under the
  // old URL, the credentials would not be found at the new one.
  EXPECT_EQ(entries.count(old_url), 0u);
  EXPECT_EQ(entries.count(base_url()), 1u);
  auto detail = till_fx_.conn().query_text("SELECT detail_json FROM audit_event WHERE event_type = 'hub_address_changed'");
  ASSERT_TRUE(detail && *detail);
  EXPECT_EQ(**detail, R"({"from":")" + old_address + R"(","to":")" + address() + R"("})");

  // Moved again within 120 s: no second browse, no answer.
  hub_.app().stop_branch_services();
  port_ = hub_.serve();
  hubs_->list({{"Till 1", address(), hub::tls::display_fingerprint(fingerprint_)}});
  // Set by hand because a till that is known to be offline skips the call, and then it would not
  // be the 120 s limit that keeps it from browsing.
  till_->sync().set_online(true);
  auto throttled = master_call(*till_, "sync.get_sync_capabilities", json::Value::object());
  ASSERT_TRUE(throttled);
  EXPECT_FALSE(*throttled);
  EXPECT_EQ(hubs_->browses(), 1);
  // Later it is found again.
  till_fx_.clock().advance(std::chrono::seconds(121));
  // The clock stands 121 s further on, one past the limit. The till has to count as online again,
  // or the call would be skipped before it could fail and look for the hub.
  till_->sync().set_online(true);
  auto later = master_call(*till_, "sync.get_sync_capabilities", json::Value::object());
  ASSERT_TRUE(later);
  EXPECT_TRUE(*later);
  EXPECT_EQ(hubs_->browses(), 2);
}

TEST_F(HubLinkPairing, QueuedDocumentsAreSentAtOnceAndWhatIsLeftIsTold) {
  using Kind = QueuedFirst::Kind;
  auto alone = terminal_send_queued(*till_, "Customer", "C-1");
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().kind, ErrorKind::NotConfigured);
  ASSERT_TRUE(pair("123456", fingerprint_));
  auto odd = terminal_send_queued(*till_, "Sales Invoice ", "S-1");
  ASSERT_FALSE(odd);
  // The type is taken as it came: the blank at the end is neither trimmed nor forgiven, and the
  // message quotes it.
  EXPECT_EQ(odd.error().message, "Unknown document type \"Sales Invoice \"");
  // With nothing queued for the document the default value comes back, which tells the caller that
  // there is nothing to wait for.
  EXPECT_EQ(terminal_send_queued(*till_, "Sales Invoice", "S-1").value(), QueuedFirst{});

  // Puts one event for a customer into the till's outbox without sending it and returns its event
  // id, or an empty text after a failed insert, which is also reported.
  auto queue = [&](std::string_view local_id) {
    repo::outbox::NewEvent e{"customer", std::nullopt, "Customer", "create", std::string(local_id),
                             *json::parse(R"({"customer_name":"Ali"})")};
    auto id = repo::outbox::insert(till_fx_.conn(), e, till_fx_.clock().now());
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or("");
  };
  queue("C-1");
  queue("C-1");
  hub_.app().stop_branch_services();
  // C-1 has two events queued by now, but for an unreachable hub the count stays 0; the number is
  // filled in for the waiting kind below.
  EXPECT_EQ(terminal_send_queued(*till_, "Customer", "C-1").value(), (QueuedFirst{Kind::Unreachable, "", "", 0}));
  // During a pause the server asked for, nothing is pushed.
  till_->sync().set_not_before(till_fx_.clock().now() + std::chrono::seconds(60));
  // The hub is still stopped, yet the answer is "waiting" with both events of C-1 counted: the
  // pause is looked at before any connection is tried.
  EXPECT_EQ(terminal_send_queued(*till_, "Customer", "C-1").value(), (QueuedFirst{Kind::Waiting, "", "", 2}));
  const std::string blocked = queue("C-2");
  ASSERT_TRUE(repo::outbox::mark_blocked(till_fx_.conn(), blocked, {"validation", "Name taken", 417},
                                         till_fx_.clock().now()));
  // The pause is still running here, but a blocked event comes first, since waiting would not help
  // it. The answer carries its event id and the stored reason, so the user can be told what to
  // correct.
  EXPECT_EQ(terminal_send_queued(*till_, "Customer", "C-2").value(), (QueuedFirst{Kind::Refused, blocked, "Name taken", 0}));
}

TEST_F(HubLinkPairing, AChangeCarryingItsEventIsStoredDoneOnlyOnceTheHubAnswered) {
  ASSERT_TRUE(pair("123456", fingerprint_));
  const std::string ext(tavelo_testing::kTestExtension);
  // Gives the event its id and envelope without writing it to the outbox. The caller sends it
  // inside an extension call, and it is stored once that call was answered.
  auto prepared = till_->prepare_event(repo::outbox::NewEvent{
      "customer", std::nullopt, "Customer", "submit", "C-9", *json::parse(R"({"customer_name":"Ali"})")});
  ASSERT_TRUE(prepared) << prepared.error().message;
  // Counts rows in the state "done" for this event, so one that was stored but left waiting would
  // not be counted.
  auto stored = [&] {
    return till_count("SELECT COUNT(*) FROM sync_outbox WHERE event_id = '" + prepared->event_id + "' AND state = 'done'");
  };
  // A copy that differs in the document type alone; it is used again at the end for a refusal that
  // comes before any sending.
  auto odd = *prepared;
  odd.aggregate_type = "Nothing";
  auto refused = terminal_hub_call_event(*till_, ext, "echo", odd);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Unknown document type \"Nothing\"");

  // This hub does not record carried changes yet: its refusal stores nothing.
  auto not_recorded = terminal_hub_call_event(*till_, ext, "echo", *prepared);
  ASSERT_FALSE(not_recorded);
  EXPECT_EQ(not_recorded.error().kind, ErrorKind::Server);
  EXPECT_EQ(stored(), 0);
  // The hub refused the change but did answer, so the till stays online.
  EXPECT_EQ(till_->sync().online_known(), true);
  // A hub that takes it: the event is kept done, once.
  auto taking = std::make_shared<ScriptedTransport>();
  taking->respond(std::string(tavelo_testing::kTestPrefix) + "echo",
                  [](const json::Value& params) -> ScriptedTransport::Answer { return params; });
  // Kept so that the real link can be put back below; the offline case needs a connection that is
  // really refused, not a scripted one.
  const auto pinned = till_->transport();
  till_->set_transport(taking);
  auto answer = terminal_hub_call_event(*till_, ext, "echo", *prepared);
  ASSERT_TRUE(answer) << answer.error().message;
  // The event travels as its full envelope in the member "event" of the parameters, where the hub
  // finds it.
  EXPECT_EQ(json::to_string(*answer->find("event")), json::to_string(prepared->envelope()));
  EXPECT_EQ(stored(), 1);
  // Sending the same event again is allowed: the call succeeds and the event, known by its id, is
  // not stored a second time.
  ASSERT_TRUE(terminal_hub_call_event(*till_, ext, "echo", *prepared));
  EXPECT_EQ(stored(), 1);

  auto later = till_->prepare_event(repo::outbox::NewEvent{
      "customer", std::nullopt, "Customer", "submit", "C-10", *json::parse(R"({"customer_name":"Ali B"})")});
  ASSERT_TRUE(later);
  till_->set_transport(pinned);
  hub_.app().stop_branch_services();
  // A hub that stopped listening refuses the connection: the change never left.
  auto offline = terminal_hub_send_event(*till_, ext, "echo", *later);
  ASSERT_FALSE(offline.answer);
  EXPECT_EQ(offline.answer.error().kind, ErrorKind::Offline);
  EXPECT_FALSE(offline.may_have_arrived);
  // No row in any state: after a failed send the till must not hold the change as done, nor queue
  // it behind the caller's back.
  EXPECT_EQ(till_count("SELECT COUNT(*) FROM sync_outbox WHERE event_id = '" + later->event_id + "'"), 0);
  // A link lost after the request was written, or a time-out: it may have.
  for (const erp::ErpError& lost : {erp::ErpError::unreachable("Recv failure"), erp::ErpError::timeout()}) {
    auto dropping = std::make_shared<ScriptedTransport>();
    dropping->answer(std::string(tavelo_testing::kTestPrefix) + "echo", std::unexpected(lost));
    till_->set_transport(dropping);
    auto maybe = terminal_hub_send_event(*till_, ext, "echo", *later);
    ASSERT_FALSE(maybe.answer);
    // To the user this is the same offline error as a refused connection. The difference lies in
    // `may_have_arrived`, and a caller has to look at it before doing the change over in some
    // other way, or it could happen twice.
    EXPECT_EQ(maybe.answer.error().kind, ErrorKind::Offline);
    EXPECT_TRUE(maybe.may_have_arrived) << lost.display();
  }
  // Refused before anything was sent.
  EXPECT_FALSE(terminal_hub_send_event(*till_, ext, "echo", odd).may_have_arrived);
}

TEST_F(HubLinkPairing, TheSyncWorkersHubLinkBeatsAndAsksOverThePairedLink) {
  // Built before the till is paired and used after it, so the link has to look up the till's
  // transport at each call instead of keeping the one it started with.
  const AppHubLink link(till_);
  auto none = link.heartbeat(1);
  ASSERT_FALSE(none);
  // Without a pairing the link reports an unreachable hub, an error the sync worker already has to
  // deal with, and not a kind of its own.
  EXPECT_EQ(none.error().kind, erp::ErpError::Unreachable);
  ASSERT_TRUE(pair("123456", fingerprint_));
  auto beat = link.heartbeat(3);
  ASSERT_TRUE(beat) << beat.error().display();
  EXPECT_TRUE(beat->find("server_time"));
  // The argument of the heartbeat is the number of documents the till still has to send; the hub
  // keeps the latest one on the terminal's row.
  EXPECT_EQ(hub_.conn().query_int64("SELECT pending FROM hub_terminal").value(), 3);
  // A document the hub never received from this till has no status.
  auto statuses = link.invoice_status({"INV-1"});
  ASSERT_TRUE(statuses) << statuses.error().display();
  EXPECT_EQ(json::to_string(*statuses), "[]");
  // The list of hubs is empty, so the search finds nothing and the till stays where it is. The
  // count of one shows that it did browse.
  EXPECT_FALSE(link.relocate());
  EXPECT_EQ(hubs_->browses(), 1);
}

TEST_F(HubLinkPairing, TheOwnerOfADocumentIsThisTillAnotherDeviceOrNone) {
  using Kind = DocOwner::Kind;
  std::string own = till_row().device_id;
  // The device id is turned to upper case so that the checks below show the comparison to ignore
  // case.
  for (char& c : own) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(document_owner(*till_, std::nullopt).value(), DocOwner{});
  EXPECT_EQ(document_owner(*till_, std::string_view("  ")).value(), DocOwner{});
  // Blanks around the id are dropped before the comparison. For this till neither an id nor a name
  // is given back, the kind says enough.
  EXPECT_EQ(document_owner(*till_, " " + own + " ").value(), (DocOwner{Kind::ThisTill, "", std::nullopt}));
  // The till does not know the names of other devices, so the trimmed id comes back without one.
  EXPECT_EQ(document_owner(*till_, std::string_view(" dev-x ")).value(), (DocOwner{Kind::Device, "dev-x", std::nullopt}));
  // On the hub, a paired till is named.
  const auto other = hub_.till("Till 2");
  EXPECT_EQ(document_owner(hub_.app(), std::string_view(other.device_id)).value(),
            (DocOwner{Kind::Device, other.device_id, std::string("Till 2")}));
}

// What the other tills sold on a customer's account and the site has not
// counted yet, asked of the real hub and kept on the paired till; a till on
// its own asks nothing, and a hub that went away leaves the last figure.
TEST_F(HubLinkPairing, APairedTillKeepsWhatTheHubSaysOtherTillsSoldOnAccount) {
  // One customer with an ERP name and one that has only its local id so far; the two forms decide
  // under which key a figure is kept.
  ASSERT_TRUE(till_fx_.conn().exec(
      "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, updated_at) "
      "VALUES ('c-1', 'CUST-1', 'Ali', 'ali', 'synced', 'x', 'x'), "
      "('c-2', NULL, 'Mariam Al-Hashimi', 'mariam al-hashimi', 'queued', 'x', 'x')"));
  // Puts the whole table into one text, sorted by key, so a single comparison also catches a row
  // too many. `group_concat` over no rows is NULL, which becomes "none".
  const std::string kept = "SELECT COALESCE(group_concat(customer_key || ' ' || unsynced_minor || ' ' || fetched_at, "
                           "'; '), 'none') FROM (SELECT * FROM branch_credit ORDER BY customer_key)";
  auto branch_rows = [&] { return till_fx_.conn().query_text(kept).value().value_or("?"); };
  // On its own the till reports success and stores nothing, so callers need not ask first whether
  // it is paired.
  ASSERT_TRUE(refresh_branch_credit(*till_, "c-1"));
  EXPECT_EQ(branch_rows(), "none");

  ASSERT_TRUE(pair("123456", fingerprint_));
  // Two bills of another till on account at the hub, one of them already
  // counted by the site, and a bill of the asking till itself.
  const std::string own = till_row().device_id;
  // Writes a bill straight into the hub's table. An empty customer or local id is stored as NULL
  // and not as an empty text, and the id serves as the offline number too.
  auto bill = [&](std::string_view id, std::string_view device, std::string_view customer, std::string_view local,
                  std::string_view state, std::string_view on_account) {
    ASSERT_TRUE(hub_.conn().execute(
        "INSERT INTO branch_invoice (local_id, device_id, offline_number, customer, customer_local_id, currency, "
        "grand_total, rounded_total, posting_date, posting_time, sync_state, payload_json, created_at, updated_at) "
        "VALUES (?1, ?2, ?1, ?3, ?4, 'SAR', '20.00', '20.00', '2026-01-05', '10:00:00', ?5, ?6, 'x', 'x')",
        id, device, customer.empty() ? std::nullopt : std::optional<std::string_view>(customer),
        local.empty() ? std::nullopt : std::optional<std::string_view>(local), state,
        R"({"on_account":")" + std::string(on_account) + R"("})"));
  };
  bill("B-1", "bar-till", "CUST-1", "", "at_hub", "12.5");
  bill("B-2", "bar-till", "CUST-1", "", "synced", "40");
  bill("B-3", own, "CUST-1", "", "at_hub", "7");
  bill("B-4", "bar-till", "", "c-2", "queued", "3");
  // The clock of the fixture moves only when told to, so the time read here is the one the two
  // refreshes below store.
  const std::string asked_at = clock::iso(till_fx_.clock().now());
  ASSERT_TRUE(refresh_branch_credit(*till_, "c-1"));
  ASSERT_TRUE(refresh_branch_credit(*till_, " c-2 "));
  // For CUST-1, 12.5 counts and gives 1250 at two decimals; the 40 is left out as already synced
  // and the 7 as the asking till's own. The customer without an ERP name is kept under the local
  // id, with 3 as 300.
  EXPECT_EQ(branch_rows(), "CUST-1 1250 " + asked_at + "; c-2 300 " + asked_at);
  auto unknown = refresh_branch_credit(*till_, "c-9");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(unknown.error().message, "Customer not found");

  // The hub gone: nothing is answered and the last figure stays.
  hub_.app().stop_branch_services();
  // Moves the time on so that a row written again would show another `fetched_at` even with the
  // same figure.
  till_fx_.clock().advance(seconds(30));
  ASSERT_TRUE(refresh_branch_credit(*till_, "c-1"));
  EXPECT_EQ(till_->sync().online_known(), false);
  EXPECT_EQ(branch_rows(), "CUST-1 1250 " + asked_at + "; c-2 300 " + asked_at);
}

// A hub played by the fake server, for answers a real hub never gives.
class HubLinkScripted : public ::testing::Test {
 protected:
  // The handlers read `hub_name_`, `caps_` and `other_device_` when a request comes in, so a test
  // can change them between two pairings without registering anything again.
  HubLinkScripted() {
    server_.on(FakeErpServer::core("hub.pair"), [this](const tavelo_testing::FakeRequest&) {
      json::Value a = json::Value::object();
      a.push_member("terminal_id", "t-1");
      a.push_member("terminal_secret", "s-1");
      // The member is left out altogether when no name is set, which is how the fallback to the
      // address is reached.
      if (hub_name_) a.push_member("hub_name", *hub_name_);
      return tavelo_testing::FakeReply::message(std::move(a));
    });
    server_.on(FakeErpServer::core("sync.get_sync_capabilities"), [this](const tavelo_testing::FakeRequest&) {
      return tavelo_testing::FakeReply::message(*json::parse(caps_));
    });
    server_.on(FakeErpServer::core("device.register_device"), [this](const tavelo_testing::FakeRequest& r) {
      json::Value v = json::Value::object();
      // Echoes the id the till registered with, which it insists on; with `other_device_` the
      // answer belongs to somebody else and must be refused.
      v.push_member("device_id", other_device_ ? std::string("someone-else") : r.json().find("device_id")->as_string());
      v.push_member("device_short", "T9");
      v.push_member("pos_profile", "Main POS");
      v.push_member("offline_prefix", "T9-");
      return tavelo_testing::FakeReply::message(std::move(v));
    });
    server_.on(FakeErpServer::core("device.get_bootstrap"), [](const tavelo_testing::FakeRequest& r) {
      json::Value b = *json::parse(tavelo_testing::small_bootstrap());
      // The sample bootstrap carries a fixed device id; it is replaced by the asking till's.
      b.find("device")->set("device_id", r.json().find("device_id")->as_string());
      return tavelo_testing::FakeReply::message(std::move(b));
    });
    auto started = fx_.start();
    if (!started) throw std::runtime_error(started.error().message);
    till_ = *started;
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  Result<types::AppStatus> pair() {
    // Twenty typed digits, between the least 16 and the full 64, pin the connection just as well.
    return terminal_pair(*till_, address(), "123456", server_.fingerprint().substr(0, 20), "Bar");
  }

  using FakeErpServer = tavelo_testing::FakeErpServer;
  FakeErpServer server_;
  std::optional<std::string> hub_name_;
  std::string caps_ = R"({"protocol_version":1,"user":"hub@example.com","site_timezone":"Asia/Riyadh",
                         "features":{"fawtara":true},"hub":{"erp_url":"https://erp.example.com"}})";
  bool other_device_ = false;
  tavelo_testing::AppFixture fx_;
  std::shared_ptr<PosApp> till_;
};

// The hub's answer read as a money text at the till's precision; anything
// else is refused and keeps the stored figure. The till sends the age of
// its cached server figures, so the hub counts what the site synced since.
TEST_F(HubLinkScripted, TheHubsUnsyncedFigureIsAMoneyTextAtTheTillsPrecision) {
  std::vector<json::Value> asked;
  std::string answer;
  server_.on(FakeErpServer::core("hub.credit_unsynced"), [&](const tavelo_testing::FakeRequest& r) {
    asked.push_back(r.json());
    return tavelo_testing::FakeReply::message(*json::parse(answer));
  });
  ASSERT_TRUE(pair());
  // Sets the till to three decimals, so "12.5" has to become 12500 and not 1250. The precision
  // comes from the till's profile and is not part of the hub's answer.
  tavelo_testing::cache_profile(fx_.conn(), fx_.clock().now(), 3);
  ASSERT_TRUE(fx_.conn().exec(
      "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, updated_at) "
      "VALUES ('c-1', 'CUST-1', 'Ali', 'ali', 'synced', 'x', 'x')"));
  auto stored = [&] {
    return fx_.conn().query_text("SELECT unsynced_minor FROM branch_credit WHERE customer_key = 'CUST-1'")
        .value()
        .value_or("none");
  };
  answer = R"({"unsynced":"12.5"})";
  ASSERT_TRUE(refresh_branch_credit(*till_, "c-1"));
  EXPECT_EQ(stored(), "12500");
  // Gives the till a cached server figure that is 45 s old by its own clock. The first request
  // went out without one and sent null for the age; the next has to send 45.
  ASSERT_TRUE(fx_.conn().execute(
      "INSERT INTO customer_credit (customer_key, outstanding_minor, fetched_at, local_fetched_at) "
      "VALUES ('CUST-1', 0, '2026-01-05T08:00:00Z', ?1)",
      clock::iso(fx_.clock().now() - std::chrono::seconds(45))));
  // A negative figure is valid, as when returns outweigh sales: "-2" is kept as -2000.
  answer = R"({"unsynced":"-2"})";
  ASSERT_TRUE(refresh_branch_credit(*till_, "c-1"));
  EXPECT_EQ(stored(), "-2000");
  // A JSON number is refused even though it reads as an amount, as are a missing member and a text
  // that is no number. The figure stored before stays in each case.
  for (const char* bad : {R"({"unsynced":12.5})", R"({})", R"({"unsynced":"lots"})"}) {
    SCOPED_TRACE(bad);
    answer = bad;
    auto refused = refresh_branch_credit(*till_, "c-1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Server);
    EXPECT_EQ(refused.error().message, "unexpected master response");
    EXPECT_EQ(stored(), "-2000");
  }
  // Two answers taken and three refused make five requests: a refused answer is not asked for
  // again on its own.
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_EQ(json::to_string(asked[0]), R"({"customer_local_id":"c-1","erp_name":"CUST-1","since_secs_ago":null})");
  EXPECT_EQ(json::to_string(asked[1]), R"({"customer_local_id":"c-1","erp_name":"CUST-1","since_secs_ago":45})");
}

TEST_F(HubLinkScripted, AFinishThatFailsLeavesNoCredentialsAndNoChangedRow) {
  struct Case {
    std::string caps;
    bool other_device;
    std::string message;
  };
  const std::string good = caps_;
  // A missing version counts as 0 and gets the same message as a 0 that was sent. A version with
  // nothing else passes the protocol check and then fails to read. In the last row the
  // capabilities are good and the registration is for another device.
  const std::vector<Case> cases = {
      {R"({"protocol_version":0,"user":"u"})", false, "The branch master speaks sync protocol 0, this till needs 1"},
      {R"({"user":"u"})", false, "The branch master speaks sync protocol 0, this till needs 1"},
      {R"({"protocol_version":1})", false, "unexpected master response: "},
      {good, true, "The branch master returned an invalid device registration"},
  };
  // Makes the row before the first attempt, so that the comparison in the loop is about its
  // contents and not about whether it exists.
  const auto before = *repo::device::ensure(fx_.conn(), fx_.clock().now());
  for (const auto& c : cases) {
    caps_ = c.caps;
    other_device_ = c.other_device;
    auto r = pair();
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind, ErrorKind::Server);
    // Compared by its start, because the message for an unreadable answer ends with details of the
    // reading.
    EXPECT_TRUE(r.error().message.starts_with(c.message)) << r.error().message;
    // The credentials were already in the keychain when the finish began, so an empty keychain
    // shows that they were taken out again.
    EXPECT_TRUE(fx_.secrets().entries().empty()) << c.message;
    // The whole row is compared. It also lets the next round start from an unpaired till, which
    // the loop relies on.
    EXPECT_EQ(**repo::device::load(fx_.conn()), before) << c.message;
  }
}

TEST_F(HubLinkScripted, WithoutAHubNameTheAddressNamesTheHub) {
  auto r = pair();
  ASSERT_TRUE(r) << r.error().message;
  const auto row = **repo::device::load(fx_.conn());
  EXPECT_EQ(row.hub_name, address());
  EXPECT_EQ(row.server_version, "branch master " + address());
  EXPECT_EQ(row.erp_url, "https://erp.example.com");
  EXPECT_EQ(row.hub_fingerprint, server_.fingerprint());
  EXPECT_EQ(row.fawtara, true);
  // The key carries the scheme, unlike the name and the address in the device row.
  EXPECT_EQ(fx_.secrets().entries().at("https://" + address()), "t-1:s-1");
}

TEST_F(HubLinkPairing, OneBlockedDocumentKeepsTheTillPaired) {
  ASSERT_TRUE(pair("123456", fingerprint_));
  repo::outbox::NewEvent e{"customer", std::nullopt, "Customer", "submit", "C-1", *json::parse("{}")};
  const auto id = repo::outbox::insert(till_fx_.conn(), e, till_fx_.clock().now());
  ASSERT_TRUE(id);
  // A blocked event will not be sent by itself, but it still counts as a document that has not
  // reached the hub; unpairing would lose it.
  ASSERT_TRUE(repo::outbox::mark_blocked(till_fx_.conn(), *id, {"validation", "No", 417}, till_fx_.clock().now()));
  // With a manager signed in the session gate is passed, so the refusal can come from the blocked
  // document.
  sign_in();
  auto refused = terminal_unpair(*till_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "1 documents have not reached the branch master yet; sync before unpairing this till");
  EXPECT_EQ(till_row().role, types::TillRole::Terminal);
  // The hub must not have been told: the blockers are checked before it is called, or the till
  // would be cut off while it still believes itself paired.
  EXPECT_EQ(hub_.conn().query_int64("SELECT COUNT(*) FROM hub_terminal WHERE revoked = 0").value(), 1);
}

// The till paired through a relay that stands for the LAN cable; a stalled
// relay (the cable pulled) is given up on within the link's LAN limits.
class HubLinkRelaySlow : public HubLinkPairing {
 protected:
  // Behind a pulled cable the hub sees nothing of a till's connection, where
  // the stalled relay still opens one to it: the hub's window for a credential
  // would end that one, which a pulled cable never lets it see.
  HubLinkRelaySlow() : HubLinkPairing(pulled_cable()) {}
  // Static because its result is an argument of the base constructor, which runs before this
  // object exists.
  static hub::server::Limits pulled_cable() {
    hub::server::Limits l;
    l.authenticate = std::chrono::minutes(5);
    return l;
  }
};

TEST_F(HubLinkRelaySlow, APulledCableIsOfflineForEveryKindOfCall) {
  tavelo_testing::ByteRelay cable("127.0.0.1", port_);
  const std::string via = "127.0.0.1:" + std::to_string(cable.port());
  // Goes around `pair()`, which uses the hub's own address. Paired at the relay's port, the till
  // sends its later traffic through the relay too.
  ASSERT_TRUE(terminal_pair(*till_, via, code("123456"), fingerprint_, "Bar"));
  const std::string ext(tavelo_testing::kTestExtension);
  ASSERT_TRUE(terminal_hub_call(*till_, ext, "echo", json::Value::object()));
  repo::outbox::NewEvent e{"customer", std::nullopt, "Customer", "submit", "C-1", *json::parse("{}")};
  // One document is queued while the cable is in, so that the attempt to send it below has
  // something to send.
  ASSERT_TRUE(repo::outbox::insert(till_fx_.conn(), e, till_fx_.clock().now()));

  cable.stall(true);
  auto call = terminal_hub_call(*till_, ext, "echo", json::Value::object());
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error().kind, ErrorKind::Offline);
  EXPECT_EQ(call.error().message, "The branch master is not reachable");
  EXPECT_EQ(till_->sync().online_known(), false);
  // Tells a link that went quiet from one that was refused: here the connection was accepted and
  // nothing ever came back.
  EXPECT_TRUE(till_->sync().silent()) << "the call ran out its limit";
  // Known offline: the guarded call sends nothing and answers none.
  auto quiet = master_call(*till_, "sync.get_sync_capabilities", json::Value::object());
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(*quiet);
  EXPECT_EQ(terminal_send_queued(*till_, "Customer", "C-1").value(),
            (QueuedFirst{QueuedFirst::Kind::Unreachable, "", "", 0}));
  cable.stall(false);
  // An extension call tries the hub even when the till is known to be offline, unlike
  // `master_call`. That is why it can find the hub again without the sync worker.
  auto back = terminal_hub_call(*till_, ext, "echo", json::Value::object());
  EXPECT_TRUE(back) << back.error().message;
  EXPECT_EQ(till_->sync().online_known(), true);
  EXPECT_FALSE(till_->sync().silent());
}

TEST_F(HubLinkRelaySlow, UnpairingWithTheCablePulledGivesUpOnTheHubAndResetsTheTill) {
  tavelo_testing::ByteRelay cable("127.0.0.1", port_);
  const std::string via = "127.0.0.1:" + std::to_string(cable.port());
  ASSERT_TRUE(terminal_pair(*till_, via, code("123456"), fingerprint_, "Bar"));
  sign_in();
  tavelo_testing::LogCapture log;
  cable.stall(true);
  ASSERT_TRUE(terminal_unpair(*till_));
  // The log has its own words for a hub that did not answer in time, other than those for one that
  // could not be told at all.
  EXPECT_TRUE(log.contains("the branch master did not answer the unpairing in time"));
  EXPECT_EQ(till_row().role, types::TillRole::Standalone);
  // The entry is filed under the address that was paired with, the relay's, so the hub's own
  // `base_url()` would be the wrong key to look for.
  EXPECT_EQ(till_fx_.secrets().entries().count("https://" + via), 0u);
  cable.stall(false);
}

// The sync worker's cycle over a link that refuses every connection: the hub
// is unreachable in the till's status as soon as a cycle's call fails, and
// reachable again after the next cycle the hub answers, whose heartbeat
// reaches the hub. The status's last contact is the time of the last cycle
// the hub answered, kept while it does not.
TEST_F(HubLinkPairing, ACycleOverARefusingLinkMarksTheHubUnreachableAndTheNextAnswerReachable) {
  tavelo_testing::ByteRelay cable("127.0.0.1", port_);
  const std::string via = "127.0.0.1:" + std::to_string(cable.port());
  ASSERT_TRUE(terminal_pair(*till_, via, code("123456"), fingerprint_, "Bar"));
  const sync::SyncHooks hooks = sync_hooks_for(till_);
  const sync::SyncCtx ctx{*till_, hooks};
  // Asks the branch status as the screens do, not the sync state behind it. A status without a hub
  // is a failure of its own and counts as not reachable.
  auto reachable = [&] {
    auto b = till_->branch_status();
    EXPECT_TRUE(b && b->hub);
    return b && b->hub && b->hub->online;
  };
  auto last_contact = [&] {
    auto b = till_->branch_status();
    return b && b->hub ? b->hub->last_contact_at : std::optional<std::string>();
  };
  // The pending count the hub last heard in a heartbeat (99: none since).
  auto beat_pending = [&] { return hub_.conn().query_int64("SELECT pending FROM hub_terminal").value().value_or(-1); };
  // Overwrites the hub's count with 99, a number that no heartbeat in this test sends, so any
  // other value proves that a new one arrived.
  auto forget_beat = [&] { ASSERT_TRUE(hub_.conn().execute("UPDATE hub_terminal SET pending = 99")); };

  forget_beat();
  // Moves the clock away from the moment of pairing, which counts as a contact too; otherwise the
  // time checked below could stem from the pairing.
  till_fx_.clock().advance(std::chrono::seconds(5));
  (void)sync::sync_cycle(ctx);
  EXPECT_TRUE(reachable());
  EXPECT_EQ(beat_pending(), 0);
  const std::string answered_at = clock::iso(till_fx_.clock().now());
  EXPECT_EQ(last_contact(), answered_at);

  cable.refuse(true);
  forget_beat();
  // Two cycles, because the second starts with the till already offline: it must neither turn the
  // hub reachable nor touch the last contact.
  for (int i = 0; i < 2; ++i) {
    till_fx_.clock().advance(std::chrono::seconds(5));
    (void)sync::sync_cycle(ctx);
    EXPECT_FALSE(reachable()) << i;
    EXPECT_EQ(till_->sync().snapshot().phase, types::SyncPhase::Offline) << i;
    EXPECT_EQ(last_contact(), answered_at) << i;
  }
  // No heartbeat got through while the connections were refused.
  EXPECT_EQ(beat_pending(), 99);

  cable.refuse(false);
  till_fx_.clock().advance(std::chrono::seconds(5));
  (void)sync::sync_cycle(ctx);
  // One answered cycle is enough to come back, with no restart, no new pairing and nobody setting
  // the till online by hand.
  EXPECT_TRUE(reachable());
  EXPECT_EQ(till_->sync().snapshot().phase, types::SyncPhase::Idle);
  EXPECT_EQ(beat_pending(), 0);
  EXPECT_EQ(last_contact(), clock::iso(till_fx_.clock().now()));
}

TEST(HubLinkCredentials, TheIssuedIdAndSecretAreCheckedAsTheyCame) {
  struct Case {
    json::Value id, secret;
    std::string message;  // empty: taken
  };
  const std::string none(hub::terminal::kNoCredentials), bad(hub::terminal::kBadCredentials);
  // The longest id taken has 64 characters and the longest secret 128; one more of either is
  // refused. A blank or missing id, a number or an empty secret counts as no credentials at all. A
  // colon in the id would break the keychain entry: "t:1" with "s" gives "t:1:s", which reads back
  // as id "t" and secret "1:s".
  const std::vector<Case> cases = {
      {json::Value("t-1"), json::Value("s"), ""},
      {json::Value(std::string(64, 'i')), json::Value(std::string(128, 's')), ""},
      {json::Value("   "), json::Value("s"), none},
      {json::Value(), json::Value("s"), none},
      {json::Value(7LL), json::Value("s"), none},
      {json::Value("t-1"), json::Value(""), none},
      {json::Value("t:1"), json::Value("s"), bad},
      {json::Value(std::string(65, 'i')), json::Value("s"), bad},
      {json::Value("t-1"), json::Value(std::string(129, 's')), bad},
  };
  for (const auto& c : cases) {
    json::Value answer = json::Value::object();
    answer.push_member("terminal_id", c.id);
    answer.push_member("terminal_secret", c.secret);
    auto got = hub::terminal::issued_credentials(answer);
    if (c.message.empty()) {
      ASSERT_TRUE(got) << json::to_string(answer);
      EXPECT_EQ(got->id, c.id.as_string());
    } else {
      ASSERT_FALSE(got) << json::to_string(answer);
      EXPECT_EQ(got.error().kind, ErrorKind::Server);
      EXPECT_EQ(got.error().message, c.message);
    }
  }
  // Present texts are used untrimmed.
  json::Value spaced = json::Value::object();
  // Blanks alone count as missing, but an id that has some around it is kept as it is, since the
  // hub will look for exactly the text it issued.
  spaced.push_member("terminal_id", " t-1 ");
  spaced.push_member("terminal_secret", "s");
  EXPECT_EQ(hub::terminal::issued_credentials(spaced)->id, " t-1 ");
}

TEST(HubLinkErrors, AFailedCallDuringPairingReadsAsTheUserSeesIt) {
  using erp::ErpError;
  struct Case {
    ErpError error;
    ErrorKind kind;
    std::string message;
  };
  // An unreachable hub and a time-out lose their technical text and name the address instead. The
  // hub's own words are kept for a refusal and for a 503, which still counts as offline. With a
  // 417 the exception name decides: `PairingCodeError` has its own kind, and another name or none
  // gives a validation error.
  const std::vector<Case> cases = {
      {ErpError::unreachable("refused"), ErrorKind::Offline, "Could not reach the branch master at 10.0.0.5:8456"},
      {ErpError::timeout(), ErrorKind::Offline, "Could not reach the branch master at 10.0.0.5:8456"},
      {ErpError::unauthorized(401, "bad token"), ErrorKind::Auth, "bad token"},
      {ErpError::server(503, "The branch master is not connected to tavelo erp"), ErrorKind::Offline,
       "The branch master is not connected to tavelo erp"},
      {ErpError::rejected("The pairing code is wrong", std::string("PairingCodeError"), 417), ErrorKind::PairingCode,
       "The pairing code is wrong"},
      {ErpError::rejected("Device name is required", std::string("ValidationError"), 417), ErrorKind::Validation,
       "Device name is required"},
      {ErpError::rejected("No", std::nullopt, 417), ErrorKind::Validation, "No"},
  };
  // This verifier has taken part in no handshake and so has no mismatch to report; the result
  // depends on the error alone.
  auto verifier = erp::pinning::PinnedVerifier::pinned(std::string(64, 'A'));
  for (const auto& c : cases) {
    const CoreError e = hub::terminal::master_error(c.error, *verifier, "10.0.0.5:8456");
    EXPECT_EQ(e.kind, c.kind) << c.message;
    EXPECT_EQ(e.message, c.message);
  }
  // An error with no wording of its own for pairing goes through the general conversion unchanged.
  const CoreError other = hub::terminal::master_error(ErpError::bad_response("x"), *verifier, "a");
  EXPECT_EQ(other, erp::to_core(ErpError::bad_response("x")));
}

TEST(HubLinkLimits, EachCallTakesTheLimitOfItsKind) {
  using erp::LanCall;
  struct Case {
    std::string method, params;
    LanCall kind;
  };
  // The last part of the method name decides, with or without the path before it, and it has to
  // match whole: `reorder_fire` ends like `order_fire` but stays ordinary. For `order_event` the
  // operation in the parameters decides too, so a void gets the printing limit and an update does
  // not.
  const std::vector<Case> cases = {
      {"sync.get_sync_capabilities", "{}", LanCall::Ordinary},
      {"sync.push_batch", "{}", LanCall::Ordinary},
      {"hub.events", R"({"wait":15})", LanCall::LongPoll},
      {"tavelo_restaurant.api.order_fire", "{}", LanCall::Printing},
      {"order_fire", "{}", LanCall::Printing},
      {"tavelo_restaurant.api.order_event", R"({"operation":"void"})", LanCall::Printing},
      {"tavelo_restaurant.api.order_event", R"({"operation":"update"})", LanCall::Ordinary},
      {"tavelo_restaurant.api.reorder_fire", "{}", LanCall::Ordinary},
  };
  for (const auto& c : cases) EXPECT_EQ(erp::lan_call_of(c.method, *json::parse(c.params)), c.kind) << c.method;
}

}  // namespace
}  // namespace pos_core::app
