// PosApp::hub_enable_with / hub_disable: a till becomes the outlet hub with a
// certificate made once and kept, moves port without dropping its service
// on a failure, and goes back only when no till is paired.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/hub_doubles.hpp"
#include "tavelo_testing/hub_seed.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/refused_locked.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace pos_core::app {
namespace {

using std::chrono::seconds;
using tavelo_testing::HeldPort;
using tavelo_testing::loopback_port_open;
using tavelo_testing::RecordingDiscovery;

// Both addresses are dereferenced without a check, which holds because the literals parse. The
// choice of address matters to port validation: port 0, meaning any free port, is accepted on
// loopback and refused on 0.0.0.0.
const hub::IpAddress kSwitchLoopback = *hub::IpAddress::parse("127.0.0.1");
const hub::IpAddress kSwitchAll = *hub::IpAddress::parse("0.0.0.0");

// Gives each test a registered, stand-alone till with a recording discovery and a scripted
// transport, so hub_enable_with gets past its set-up checks. Members are destroyed in reverse
// order, so app_ is let go before fx_, which supplies the database connection.
class HubSwitch : public ::testing::Test {
 protected:
  // Discovery, service name and device are in place before start() makes the application. The
  // transport goes on afterwards; without one hub_enable_with refuses with a "Connect this till"
  // error.
  explicit HubSwitch(bool failing_mdns = false) : discovery_(std::make_shared<RecordingDiscovery>(failing_mdns)) {
    fx_.set_discovery(discovery_);
    fx_.extensions().identifiers.mdns_service = "_tavelo-restaurant._tcp.local.";
    fx_.register_device("https://erp.example.com");
    app_ = fx_.start().value();
    app_->set_transport(std::make_shared<tavelo_testing::ScriptedTransport>());
  }

  db::Connection& conn() { return fx_.conn(); }
  std::string text(std::string_view sql) { return conn().query_text(sql).value().value_or("<none>"); }
  // -1 marks an absent value, which keeps it apart from a real count of 0.
  std::int64_t count(std::string_view sql) { return conn().query_int64(sql).value().value_or(-1); }
  types::TillRole role() { return repo::device::role(conn()).value(); }

  // Serving on a free loopback port.
  std::uint16_t enable_here() {
    // With port 0 the system picks the port, and hub_enable_with stores the bound port rather than
    // the 0 it was asked for. The helper returns 0 when nothing serves.
    auto status = app_->hub_enable_with(std::uint16_t{0}, kSwitchLoopback, true);
    EXPECT_TRUE(status) << status.error().message;
    return app_->hub_port().value_or(0);
  }

  tavelo_testing::AppFixture fx_;
  std::shared_ptr<RecordingDiscovery> discovery_;
  std::shared_ptr<PosApp> app_;
};

TEST_F(HubSwitch, AFreshTillServesOnTheDefaultPortWithANewCertificate) {
  // With no port given and no settings row stored, the default port is used, so 8456 must be free
  // on the machine running this test.
  auto status = app_->hub_enable_with(std::nullopt, kSwitchLoopback, true);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->role, types::TillRole::Hub);
  ASSERT_TRUE(status->service);
  EXPECT_EQ(status->service->port, 8456);
  EXPECT_EQ(app_->hub_port(), std::uint16_t{8456});
  EXPECT_TRUE(loopback_port_open(8456));
  EXPECT_EQ(role(), types::TillRole::Hub);

  const std::string fingerprint = text("SELECT fingerprint FROM hub_config WHERE id = 1");
  EXPECT_EQ(fingerprint.size(), 64u);
  // The comparison is made in SQL and read as text, so true comes back as "1". Equal times mean
  // the row was written once.
  EXPECT_EQ(text("SELECT created_at = updated_at FROM hub_config"), "1");
  // hub_enable_with pushes port before fingerprint, yet the stored text has fingerprint first: the
  // order of the pushes does not decide the order of the keys.
  EXPECT_EQ(text("SELECT detail_json FROM audit_event WHERE event_type = 'hub_enabled' AND entity_type = "
                 "'Branch Hub' AND entity_id = '1'"),
            "{\"fingerprint\":\"" + fingerprint + "\",\"port\":8456}");
  // No one signed in: the device's server user acts.
  EXPECT_EQ(text("SELECT actor FROM audit_event WHERE event_type = 'hub_enabled'"), "cashier@example.com");

  const auto seen = discovery_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].service_type, "_tavelo-restaurant._tcp.local.");
  EXPECT_EQ(seen[0].name, "Till 1");
  EXPECT_EQ(seen[0].port, 8456);
  EXPECT_EQ(seen[0].fingerprint, fingerprint);
  // hub_enable_with publishes the branch state as its last step, and the observer must have
  // received it.
  EXPECT_FALSE(fx_.observer().branches().empty());
}

TEST_F(HubSwitch, AnUnusablePortChangesNothingAndAServingHubKeepsServing) {
  const std::uint16_t port = enable_here();
  // Port and update time are joined into one text, so a change to either shows.
  const std::string before = text("SELECT port || updated_at FROM hub_config");
  struct Case {
    std::uint16_t port;
    hub::IpAddress bind;
  } cases[] = {{80, kSwitchAll}, {0, kSwitchAll}, {1023, kSwitchLoopback}};
  for (const Case& c : cases) {
    // Time moves on so that a stray write of the settings row would change updated_at.
    fx_.clock().advance(seconds(5));
    auto status = app_->hub_enable_with(c.port, c.bind, true);
    ASSERT_FALSE(status) << c.port;
    EXPECT_EQ(status.error().message, "Choose a port between 1024 and 65535");
    EXPECT_EQ(app_->hub_port(), port);
    EXPECT_TRUE(loopback_port_open(port));
    EXPECT_EQ(text("SELECT port || updated_at FROM hub_config"), before);
  }
}

TEST_F(HubSwitch, APortThatCannotBeOpenedLeavesTheHubServingWhereItWas) {
  const std::uint16_t port = enable_here();
  // The port is valid but occupied, so the failure comes from starting the new server. That
  // happens before the transaction and before the old server is let go, so both the stored port
  // and the service stay.
  HeldPort taken;
  auto status = app_->hub_enable_with(taken.port, kSwitchLoopback, true);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message,
            "Port " + std::to_string(taken.port) + " is already in use on this PC; choose another port");
  EXPECT_EQ(app_->hub_port(), port);
  EXPECT_TRUE(loopback_port_open(port));
  EXPECT_EQ(count("SELECT port FROM hub_config"), port);
}

TEST_F(HubSwitch, MovingPortKeepsTheCertificateAndWhatTheHubAlreadyHolds) {
  const std::uint16_t first = enable_here();
  const std::string fingerprint = text("SELECT fingerprint FROM hub_config");
  // A marker row: the relay log is cleared only when a till was not a hub before, so the row must
  // survive the move below.
  ASSERT_TRUE(conn().execute("INSERT INTO hub_relay_log (entity, name, record_json, created_at) "
                             "VALUES ('Item', 'I-1', '{}', '2026-01-01T00:00:00.000Z')"));
  fx_.clock().advance(seconds(30));

  // The same port (or none) changes nothing.
  ASSERT_TRUE(app_->hub_enable_with(std::nullopt, kSwitchLoopback, true));
  EXPECT_EQ(text("SELECT created_at = updated_at FROM hub_config"), "1");

  // The probed port was free a moment ago; another test process may take it
  // before the hub binds, so one found in use gives way to the next.
  std::uint16_t next = 0;
  auto move_to_a_free_port = [&] {
    {
      // The inner block ends the hold on the port before hub_enable_with binds it; still held,
      // every move would fail as in use.
      HeldPort probe;
      next = probe.port;
    }
    return app_->hub_enable_with(next, kSwitchLoopback, true);
  };
  auto moved = move_to_a_free_port();
  // At most five tries in all, and only for a port in use; any other error leaves the loop and
  // fails the assertion with its message.
  for (int attempt = 1; attempt < 5 && !moved && moved.error().message.find("is already in use") != std::string::npos;
       ++attempt) {
    moved = move_to_a_free_port();
  }
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(app_->hub_port(), next);
  // The replaced server is stopped before hub_enable_with returns, so its port is closed at once,
  // with no waiting.
  EXPECT_FALSE(loopback_port_open(first));
  EXPECT_TRUE(loopback_port_open(next));
  EXPECT_EQ(text("SELECT fingerprint FROM hub_config"), fingerprint);
  EXPECT_EQ(count("SELECT port FROM hub_config"), next);
  EXPECT_EQ(text("SELECT created_at < updated_at FROM hub_config"), "1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_relay_log"), 1);  // not cleared again
  // One event for the first enable and one for the move. The call that changed nothing returned
  // before the transaction, and a try that found its port in use never reached it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'hub_enabled'"), 2);
}

// Becoming the outlet hub and leaving it change nobody's session: a locked
// till switches and stays locked, a staff member signed in stays signed in,
// and the till's own account never works it.
TEST_F(HubSwitch, TheSessionStaysAsItWasAcrossTheSwitch) {
  // The cashier is written straight to the database, so the session is refreshed before its view
  // is compared.
  tavelo_testing::add_cashier(conn(), {"amal@olaya-bistro.test", "Amal Rahman", "1234", {"Restaurant Manager"}});
  app_->refresh_session();
  const types::SessionView locked{std::nullopt, true, true};
  ASSERT_EQ(*app_->session_view(), locked);
  enable_here();
  EXPECT_EQ(role(), types::TillRole::Hub);
  EXPECT_EQ(*app_->session_view(), locked);
  // hub_enable_with ignores the gate's refusal and goes on without an actor, which is why the
  // locked till could switch.
  EXPECT_TRUE(tavelo_testing::refused_locked(app_->session_gate(true)));
  // Unlocking must come first here: unlike enabling, hub_disable passes the gate's refusal on to
  // the caller.
  ASSERT_TRUE(app_->unlock("amal@olaya-bistro.test", "1234"));
  auto off = app_->hub_disable();
  ASSERT_TRUE(off) << off.error().message;
  // A refusal would turn into an empty user and fail the comparison, so this also shows that the
  // till is still unlocked.
  EXPECT_EQ(app_->session_gate(true).value_or(std::nullopt), std::optional<std::string>("amal@olaya-bistro.test"));
  EXPECT_EQ(text("SELECT actor FROM audit_event WHERE event_type = 'hub_disabled'"), "amal@olaya-bistro.test");
}

TEST_F(HubSwitch, OffOnlyWithNoPairedTillAndAFormerHubKeepsItsCertificate) {
  const std::uint16_t port = enable_here();
  const std::string created = text("SELECT fingerprint || created_at FROM hub_config");
  auto till = tavelo_testing::add_till(conn(), "Bar till", "dev-bar", fx_.clock().now());

  // The count of paired terminals is checked before the transaction and before the services stop,
  // so a refusal leaves the hub serving.
  auto refused = app_->hub_disable();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "1 terminals are paired with this branch master; revoke them first (Settings \u2192 Branch terminals)");
  EXPECT_TRUE(loopback_port_open(port));

  // The result is dereferenced to test the bool inside it, not merely that the call succeeded.
  ASSERT_TRUE(*repo::branch::revoke_terminal(conn(), till.terminal_id, fx_.clock().now()));
  auto off = app_->hub_disable();
  ASSERT_TRUE(off) << off.error().message;
  EXPECT_EQ(off->role, types::TillRole::Standalone);
  EXPECT_EQ(role(), types::TillRole::Standalone);
  EXPECT_FALSE(app_->hub_port());
  EXPECT_FALSE(loopback_port_open(port));
  // Disabling changes the role and leaves the settings row, which is where the certificate lives.
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_config"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'hub_disabled' AND detail_json = '{}'"), 1);

  auto again = app_->hub_disable();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "This till is not the branch master");

  // Without this step created_at and updated_at could be equal, and the last check would fail.
  fx_.clock().advance(seconds(60));
  ASSERT_TRUE(app_->hub_enable_with(std::uint16_t{0}, kSwitchLoopback, true));
  // The stored row supplies the certificate, so none is generated, and saving over the row keeps
  // its created_at.
  EXPECT_EQ(text("SELECT fingerprint || created_at FROM hub_config"), created);
  EXPECT_EQ(text("SELECT created_at < updated_at FROM hub_config"), "1");
}

TEST_F(HubSwitch, RefusalsBeforeAnythingChanges) {
  struct Case {
    const char* name;
    const char* sql;
    bool drop_transport;
    std::string message;
  } cases[] = {
      {"paired till", "UPDATE device_profile SET role = 'terminal'", false,
       "This till is paired with a branch master; unpair it first"},
      {"no server connection", "SELECT 1", true,
       "Connect this till to tavelo erp before making it the branch master"},
      {"no device", "DELETE FROM device_profile", false,
       "Set this till up with tavelo erp before making it the branch master"},
  };
  // The cases share one till, so each pass ends by restoring the transport and the role. The case
  // that deletes the device comes last because that UPDATE cannot bring a deleted row back.
  for (const Case& c : cases) {
    ASSERT_TRUE(conn().execute(c.sql)) << c.name;
    if (c.drop_transport) app_->set_transport(nullptr);
    auto status = app_->hub_enable_with(std::uint16_t{0}, kSwitchLoopback, true);
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().message, c.message) << c.name;
    EXPECT_FALSE(app_->hub_port()) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM hub_config"), 0) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'hub_enabled'"), 0) << c.name;
    app_->set_transport(std::make_shared<tavelo_testing::ScriptedTransport>());
    ASSERT_TRUE(conn().execute("UPDATE device_profile SET role = 'standalone'"));
  }
}

TEST_F(HubSwitch, AFreshHubStartsItsPullsAndRelayLogAgain) {
  ASSERT_TRUE(conn().execute("INSERT INTO hub_relay_log (entity, name, record_json, created_at) "
                             "VALUES ('Item', 'I-1', '{}', '2026-01-01T00:00:00.000Z')"));
  // A leftover pull position; becoming a hub from another role clears the cursors and the relay
  // log in the same transaction as the role.
  ASSERT_TRUE(conn().execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('Item', 'c-1')"));
  enable_here();
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_relay_log"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_cursor"), 0);
}

TEST_F(HubSwitch, AFreshHubCopiesItsEarlierSalesIntoTheBranchStoreOnce) {
  auto inv = tavelo_testing::sample_sale("S-1", "T1-000001");
  inv.customer_name = "Sara";
  ASSERT_TRUE(repo::invoice::insert(conn(), inv, fx_.clock().now()));
  // The outbox event carries the same local id and offline number as the invoice, so the two
  // describe one sale.
  repo::outbox::NewEvent ev;
  ev.aggregate_type = "Sales Invoice";
  ev.operation = "submit";
  ev.aggregate_local_id = "S-1";
  ev.label = "T1-000001";
  ev.payload = *json::parse(R"({"local_id":"S-1","offline_number":"T1-000001","items":[{"item_code":"A","qty":"1"}]})");
  ASSERT_TRUE(repo::outbox::insert(conn(), ev, fx_.clock().now()));
  enable_here();
  // One joined row is compared as a whole; the closing "1" is the SQL comparison showing that the
  // sale carries this till's own device id.
  EXPECT_EQ(text("SELECT b.offline_number || '|' || b.customer_name || '|' || b.sync_state || '|' || "
                 "(b.device_id = d.device_id) FROM branch_invoice b JOIN device_profile d ON d.id = 1"),
            "T1-000001|Sara|queued|1");
  // The payload lists one item, yet copying the sale writes no stock line for it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_stock_line"), 0);
  // Moving the port copies nothing again.
  ASSERT_TRUE(conn().exec("DELETE FROM branch_invoice"));
  auto moved = app_->hub_enable_with(std::uint16_t{0}, kSwitchLoopback, true);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 0);
}

class HubSwitchWithoutMdns : public HubSwitch {
 protected:
  HubSwitchWithoutMdns() : HubSwitch(true) {}
};

TEST_F(HubSwitchWithoutMdns, AFailedAnnouncementIsLoggedAndTheHubServes) {
  // The capture is in place before the hub is enabled, since the warning is logged during that
  // call.
  tavelo_testing::LogCapture log;
  const std::uint16_t port = enable_here();
  EXPECT_TRUE(loopback_port_open(port));
  EXPECT_EQ(log.matching("branch master not advertised on the LAN: mDNS: Daemon not running").size(), 1u);
  // The addresses come from the bind address and bound port, not from the announcement, so they
  // are there without one.
  auto addresses = app_->hub_addresses();
  ASSERT_TRUE(addresses);
  EXPECT_EQ(*addresses, std::vector<std::string>{"127.0.0.1:" + std::to_string(port)});
}

}  // namespace
}  // namespace pos_core::app
