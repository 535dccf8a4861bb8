// The whole set-up of a till against a real Secret Service (scripts/
// with-keyring) and the fake ERP site over HTTPS on loopback: connect,
// register, start the application again from the same data folder and find
// the transport rebuilt from the keychain; a reset takes the entries away.
#include <gtest/gtest.h>

#include "pos_core/device/device_reset.hpp"
#include "pos_core/device/device_setup.hpp"
#include "pos_core/credentials/keyring_store.hpp"
#include "pos_core/erp/calls.hpp"
#include "tavelo_testing/site_app_fixture.hpp"

namespace pos_core::device::credentials {
namespace {

using tavelo_testing::FakeErpServer;

TEST(DeviceSetupKeyring, ARestartedTillFindsItsKeyPairInTheKeychain) {
  auto store = std::make_shared<KeyringStore>("com.tavelo.test.setup");
  tavelo_testing::SiteAppFixture s;
  s.use_secrets(store);
  s.site().configure([](tavelo_testing::SiteConfig& c) {
    c.payment_terminals = *json::parse(
        R"([{"name":"Card 1","provider":"pinelabscloud","mode_of_payment":"Mode 1",
             "config":{"security_token":"tok-card-1"}}])");
  });
  const std::string server = s.server().url();
  ASSERT_TRUE(store->remove(server));

  {
    auto first = s.start();
    ASSERT_TRUE(first) << first.error();
    auto set_up = s.connect_and_register(**first);
    ASSERT_TRUE(set_up) << set_up.error();
  }
  const auto pair = s.site().issued().back();
  auto stored = store->get(server);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, pair.key + ":" + pair.secret);
  EXPECT_EQ(*store->get("payment-terminal:Card 1"), "tok-card-1");

  auto again = s.start();
  ASSERT_TRUE(again) << again.error();
  auto app = *again;
  ASSERT_NE(app->transport(), nullptr);
  EXPECT_EQ(app->sync().snapshot().phase, types::SyncPhase::Idle);
  s.server().clear_requests();
  auto caps = erp::get_capabilities(*app->transport());
  ASSERT_TRUE(caps) << caps.error();
  EXPECT_EQ(caps->user, tavelo_testing::kSiteUser);
  const auto asked = s.server().requests_for(FakeErpServer::core("sync.get_sync_capabilities"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("Authorization"), "token " + pair.key + ":" + pair.secret);

  auto reset = device::reset_with(*app, s.hooks(), false);
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_EQ(*store->get(server), std::nullopt);
  EXPECT_EQ(*store->get("payment-terminal:Card 1"), std::nullopt);
}

}  // namespace
}  // namespace pos_core::device::credentials
