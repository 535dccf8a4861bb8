// A paired till's calls about itself on the outlet hub: heartbeat and the
// device directory, leaving, registration, the hub's capabilities and the
// till's bootstrap (the hub's own, or its own kept and served offline).
#include <gtest/gtest.h>

#include <chrono>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/branch.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace pos_core::app {
namespace {

using hub::service::HubReply;
using hub::service::HubRequest;
using std::chrono::seconds;
using tavelo_testing::HubApp;
using tavelo_testing::ScriptedTransport;

class TillRules final : public extension::TerminalAccess {
 public:
  std::vector<std::string> device_types() const override { return {"till", "waiter"}; }
  bool may_call(std::string_view type, std::string_view) const override { return type == "till"; }
  bool may_push(std::string_view, std::string_view, std::string_view) const override { return true; }
  std::optional<std::string> may_confirm(std::string_view, const json::Value&) const override { return std::nullopt; }
};

HubReply call(HubApp& hub, std::string method, const tavelo_testing::SeededTill& till, std::string params = "{}") {
  HubRequest r;
  r.method = std::move(method);
  r.authorization = till.authorization();
  r.params = *json::parse(params);
  r.peer = hub::IpAddress::parse("10.0.0.5");
  return hub.app().hub_dispatch(r);
}

std::string error_of(const HubReply& r) { return r.error() ? std::to_string(r.error()->status) + " " + r.error()->message : "ok"; }

void directory_on(extension::Extensions& e) { e.device_directory = true; }

TEST(HubHeartbeat, PendingIsKeptOnlyFromAWholeNumber) {
  HubApp hub;
  auto till = hub.till("Bar till");
  struct Case {
    const char* params;
    std::optional<std::int64_t> stored;
  } cases[] = {{R"({"pending":5})", 5},   {R"({"pending":-3})", 0},  {R"({"pending":2.5})", 0},
               {R"({"pending":"7"})", 0}, {R"({"pending":12})", 12}, {R"({})", 12},
               {R"({"pending":2.5})", 12}, {R"({"pending":-3})", 0}};
  for (const Case& c : cases) {
    hub.clock().advance(seconds(1));
    auto r = call(hub, "hub.heartbeat", till, c.params);
    ASSERT_TRUE(r.json()) << c.params << " " << error_of(r);
    EXPECT_EQ(r.json()->find("server_time")->as_string(), clock::iso(hub.clock().now())) << c.params;
    EXPECT_EQ(json::to_string(*r.json()->find("relay_seq")), "0") << c.params;
    EXPECT_EQ(r.json()->find("devices"), nullptr) << c.params;
    EXPECT_EQ(hub.conn().query_int64("SELECT pending FROM hub_terminal WHERE terminal_id = ?1", till.terminal_id).value(),
              c.stored)
        << c.params;
    EXPECT_EQ(*hub.conn().query_text("SELECT last_seen_at FROM hub_terminal WHERE terminal_id = ?1", till.terminal_id),
              clock::iso(hub.clock().now()));
  }
}

TEST(HubHeartbeat, TheDirectoryListsEachDeviceOnceUnderItsLatestName) {
  HubApp hub(true, nullptr, {}, nullptr, directory_on);
  ASSERT_TRUE(hub.conn().execute("UPDATE device_profile SET device_id = 'HUB-1', device_name = 'Counter hub'"));
  auto first = tavelo_testing::add_till(hub.conn(), "Old bar", "dev-bar", hub.clock().now());
  tavelo_testing::revoke_till(hub.conn(), first.terminal_id);
  hub.clock().advance(seconds(10));
  auto again = tavelo_testing::add_till(hub.conn(), "Bar till", " DEV-BAR ", hub.clock().now());
  hub.clock().advance(seconds(10));
  tavelo_testing::add_till(hub.conn(), "Hub itself?", "hub-1", hub.clock().now());
  ASSERT_TRUE(hub.conn().execute("INSERT INTO hub_relay_log (entity, name, record_json, created_at) VALUES "
                                 "('Item', 'I-1', '{}', '2026-01-01T00:00:00.000Z'), "
                                 "('Item', 'I-2', '{}', '2026-01-01T00:00:00.000Z')"));
  auto r = call(hub, "hub.heartbeat", again);
  ASSERT_TRUE(r.json()) << error_of(r);
  EXPECT_EQ(json::to_string(*r.json()->find("devices")),
            R"([{"device_id":"HUB-1","name":"Counter hub","is_master":true},)"
            R"({"device_id":"dev-bar","name":"Bar till","is_master":false}])");
  EXPECT_EQ(json::to_string(*r.json()->find("relay_seq")), "2");
}

TEST(HubHeartbeat, ATillThatStopsCountsAsOfflinePast120SecondsAndEachChangeIsPublishedOnce) {
  HubApp hub;
  std::vector<tavelo_testing::SeededTill> tills = {hub.till("Till 1"), hub.till("Till 2"), hub.till("Till 3")};
  auto beat = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(call(hub, "hub.heartbeat", tills[i]).json());
  };
  auto published = [&] { return hub.fixture().observer().branches(); };
  beat(3);
  ASSERT_FALSE(published().empty());
  EXPECT_EQ(published().back().service->devices_online, 3u);
  const std::size_t heard = published().size();
  // The third stops; 120 s after its last beat it still counts as online.
  hub.clock().advance(seconds(60));
  beat(2);
  hub.clock().advance(seconds(60));
  beat(2);
  EXPECT_EQ(published().size(), heard);
  hub.clock().advance(seconds(1));
  beat(2);
  ASSERT_EQ(published().size(), heard + 1);
  EXPECT_EQ(published().back().service->devices_online, 2u);
  EXPECT_EQ(published().back().service->devices, 3u);
  beat(2);
  EXPECT_EQ(published().size(), heard + 1);
}

TEST(HubHeartbeat, UnconfirmedTillsGetNoDirectoryWhereDevicesAreToldApart) {
  HubApp hub(true, std::make_shared<TillRules>(), {}, nullptr, directory_on);
  auto unconfirmed = hub.till("New till");
  auto confirmed = hub.till("Counter", "till");
  EXPECT_EQ(call(hub, "hub.heartbeat", unconfirmed).json()->find("devices"), nullptr);
  EXPECT_NE(call(hub, "hub.heartbeat", confirmed).json()->find("devices"), nullptr);
}

TEST(HubTerminal, LeavingRevokesTheRowOnce) {
  HubApp hub;
  auto till = hub.till("Bar till");
  auto r = call(hub, "hub.unpair", till);
  ASSERT_TRUE(r.json()) << error_of(r);
  EXPECT_EQ(json::to_string(*r.json()), R"({"ok":true})");
  EXPECT_EQ(*hub.conn().query_int64("SELECT revoked FROM hub_terminal WHERE terminal_id = ?1", till.terminal_id), 1);
  EXPECT_EQ(*hub.conn().query_int64("SELECT COUNT(*) FROM audit_event WHERE event_type = 'terminal_unpaired'"), 1);
  EXPECT_EQ(error_of(call(hub, "hub.unpair", till)), "403 This till was removed from the branch master; pair it again");
}

TEST(HubTerminal, ATillRegistersOnlyItsOwnDeviceAndTheServerIsNotAsked) {
  HubApp hub;
  auto erp = std::make_shared<ScriptedTransport>();
  hub.app().set_transport(erp);
  auto till = hub.till("Bar till");
  EXPECT_EQ(error_of(call(hub, "device.register_device", till, R"({"device_id":"someone-else"})")),
            "403 A till can only register its own device");
  EXPECT_EQ(error_of(call(hub, "device.register_device", till, R"({})")), "403 A till can only register its own device");
  auto r = call(hub, "device.register_device", till,
                R"({"device_id":")" + till.device_id + R"(","device_name":" Terrace till "})");
  ASSERT_TRUE(r.json()) << error_of(r);
  EXPECT_EQ(r.json()->find("device_id")->as_string(), till.device_id);
  EXPECT_EQ(*hub.conn().query_text("SELECT name FROM hub_terminal WHERE terminal_id = ?1", till.terminal_id),
            "Terrace till");
  EXPECT_TRUE(erp->calls().empty());
}

TEST(HubTerminal, CapabilitiesSpeakForTheHub) {
  HubApp hub;
  hub.fixture().register_device("https://erp.example.com");
  auto till = hub.till("Bar till");
  auto r = call(hub, "sync.get_sync_capabilities", till);
  ASSERT_TRUE(r.json()) << error_of(r);
  const json::Value& c = *r.json();
  EXPECT_EQ(json::to_string(*c.find("protocol_version")), "1");
  EXPECT_EQ(c.find("app_version")->as_string(), "0.11.2");
  EXPECT_EQ(c.find("server_time")->as_string(), clock::iso(hub.clock().now()));
  EXPECT_EQ(c.find("user")->as_string(), "cashier@example.com");
  EXPECT_TRUE(c.find("features")->find("branch_hub")->as_bool());
  EXPECT_EQ(c.find("hub")->find("erp_url")->as_string(), "https://erp.example.com");
}

// A till's own bootstrap as the server answers it, with a card terminal
// whose token must never rest on the hub.
std::string bootstrap_of(std::string_view device_id) {
  json::Value b = *json::parse(tavelo_testing::small_bootstrap());
  b.find("device")->set("device_id", std::string(device_id));
  json::Value terminal = *json::parse(
      R"({"name":"Cloud 1","provider":"Pine Labs Cloud","mode_of_payment":"Card","config":{"security_token":"tok-1"}})");
  b.find("payment_terminals")->push(std::move(terminal));
  return json::to_string(b);
}

class TillBootstrap : public ::testing::Test {
 protected:
  TillBootstrap()
      : hub_(true, nullptr, {}, nullptr, [](extension::Extensions& e) {
          e.enable_branch();
          e.terminal_bootstrap_ttl = seconds(60);
        }) {
    hub_.fixture().register_device("https://erp.example.com");
    till_ = hub_.till("Bar till");
    erp_->respond("device.get_bootstrap", [this](const json::Value&) -> ScriptedTransport::Answer {
      if (down_) return std::unexpected(erp::ErpError::unreachable("connection refused"));
      return *json::parse(bootstrap_of(till_.device_id));
    });
    hub_.app().set_transport(erp_);
  }
  std::size_t fetches() const { return erp_->calls("device.get_bootstrap").size(); }

  HubApp hub_;
  tavelo_testing::SeededTill till_;
  std::shared_ptr<ScriptedTransport> erp_ = std::make_shared<ScriptedTransport>();
  bool down_ = false;
};

TEST_F(TillBootstrap, AFreshCopyIsServedWithoutAskingTheServer) {
  auto first = call(hub_, "device.get_bootstrap", till_);
  ASSERT_TRUE(first.json()) << error_of(first);
  EXPECT_EQ(fetches(), 1u);
  EXPECT_EQ(first.json()->find("device")->find("device_id")->as_string(), till_.device_id);
  const std::string kept = hub_.conn().query_text("SELECT bootstrap_json FROM branch_terminal_bootstrap").value().value_or("");
  EXPECT_EQ(kept.find("security_token\""), std::string::npos);
  EXPECT_NE(kept.find("\"security_token_stored\":true"), std::string::npos);

  hub_.clock().advance(seconds(59));
  ASSERT_TRUE(call(hub_, "device.get_bootstrap", till_).json());
  EXPECT_EQ(fetches(), 1u);
  hub_.clock().advance(seconds(1));
  ASSERT_TRUE(call(hub_, "device.get_bootstrap", till_).json());
  EXPECT_EQ(fetches(), 2u);
}

TEST_F(TillBootstrap, WithTheServerDownAnOldCopyServesAndWithoutOneTheTillIsTold) {
  down_ = true;
  EXPECT_EQ(error_of(call(hub_, "device.get_bootstrap", till_)),
            "503 The branch master cannot reach tavelo erp for this till's POS Profile yet");
  down_ = false;
  ASSERT_TRUE(call(hub_, "device.get_bootstrap", till_).json());
  down_ = true;
  hub_.clock().advance(std::chrono::hours(48));
  auto r = call(hub_, "device.get_bootstrap", till_);
  ASSERT_TRUE(r.json()) << error_of(r);
  EXPECT_EQ(r.json()->find("server_time")->as_string(), clock::iso(hub_.clock().now()));
}

TEST_F(TillBootstrap, ACopyOfAnotherDeviceIsNotKeptAndAnotherTillsIsRefused) {
  erp_->respond("device.get_bootstrap", [](const json::Value&) -> ScriptedTransport::Answer {
    return *json::parse(bootstrap_of("dev-other"));
  });
  auto r = call(hub_, "device.get_bootstrap", till_);
  ASSERT_TRUE(r.error());
  EXPECT_EQ(*hub_.conn().query_int64("SELECT COUNT(*) FROM branch_terminal_bootstrap"), 0);
  EXPECT_EQ(error_of(call(hub_, "device.get_bootstrap", till_, R"({"device_id":"dev-other"})")),
            "403 Bootstrap of another device");
}

TEST(HubOwnBootstrap, EveryTillGetsTheHubsWithItsOwnDevice) {
  HubApp hub;
  auto till = hub.till("Bar till");
  EXPECT_EQ(error_of(call(hub, "device.get_bootstrap", till)),
            "503 The branch master has not downloaded the POS Profile yet");
  tavelo_testing::cache_profile(hub.conn(), hub.clock().now());
  auto r = call(hub, "device.get_bootstrap", till, R"({"device_id":")" + till.device_id + "\"}");
  ASSERT_TRUE(r.json()) << error_of(r);
  EXPECT_EQ(r.json()->find("device")->find("device_id")->as_string(), till.device_id);
  EXPECT_NE(r.json()->find("payment_terminals"), nullptr);
}

}  // namespace
}  // namespace pos_core::app
