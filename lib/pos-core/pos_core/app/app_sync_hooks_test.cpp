#include "pos_core/app/app_sync_hooks.hpp"

#include <gtest/gtest.h>

#include "pos_core/erp/wire/bootstrap.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/staff_fixture.hpp"

namespace pos_core::app {
namespace {

using tavelo_testing::StaffFixture;

TEST(AppSyncHooks, EveryHookTheApplicationServesIsFilled) {
  StaffFixture f;
  auto app = f.start_app();
  ASSERT_TRUE(app);
  const sync::SyncHooks hooks = sync_hooks_for(app);
  EXPECT_TRUE(hooks.rekey_credentials);
  EXPECT_TRUE(hooks.stash_terminal_secrets);
  EXPECT_TRUE(hooks.refresh_session);
  EXPECT_TRUE(hooks.publish_branch);
  EXPECT_TRUE(hooks.pins);
  EXPECT_TRUE(hooks.hub);
  EXPECT_TRUE(hooks.branch);
}

TEST(AppSyncHooks, ATillThatDoesNotSealPinsHasNoSealKeys) {
  StaffFixture f(staff::pin::PinHashing{});
  auto app = f.start_app();
  ASSERT_TRUE(app);
  EXPECT_FALSE(sync_hooks_for(app).pins);
}

TEST(AppSyncHooks, TheSealKeyInForceGoesIntoAPagesContext) {
  StaffFixture f;
  auto app = f.start_app();
  ASSERT_TRUE(app);
  auto pins = sync_hooks_for(app).pins;
  ASSERT_TRUE(pins);
  EXPECT_TRUE(pins->holds_key());  // the till's own key, made on first need
  extension::PullCtx ctx;
  pins->put_key(ctx);
  ASSERT_TRUE(ctx.pin_key);
  EXPECT_EQ(ctx.pin_key->id, app->pin_key()->id);
  const std::string own_id = ctx.pin_key->id;

  const std::string server_key(64, 'a');
  EXPECT_TRUE(pins->is_key(server_key));
  EXPECT_FALSE(pins->is_key("not a key"));
  ASSERT_TRUE(pins->keep(server_key));
  pins->put_key(ctx);
  ASSERT_TRUE(ctx.pin_key);
  EXPECT_NE(ctx.pin_key->id, own_id) << "the server's key is now the one in force";
  EXPECT_EQ(ctx.pin_key->id, app->pin_key()->id);
  EXPECT_FALSE(pins->keep("not a key"));
}

TEST(AppSyncHooks, TerminalTokensOfARefreshedBootstrapGoToTheKeychain) {
  StaffFixture f;
  auto app = f.start_app();
  ASSERT_TRUE(app);
  auto raw = json::parse(tavelo_testing::small_bootstrap());
  ASSERT_TRUE(raw);
  raw->set("payment_terminals",
           *json::parse(R"([{"name":"Card 1","provider":"pinelabscloud","config":{"security_token":"tok-1"}}])"));
  auto bootstrap = erp::wire::read_bootstrap(*raw);
  ASSERT_TRUE(bootstrap) << bootstrap.error();
  sync_hooks_for(app).stash_terminal_secrets(*bootstrap, *raw);
  EXPECT_EQ(f.secrets().entries().at("payment-terminal:Card 1"), "tok-1");
  EXPECT_EQ(json::to_string(*raw).find("tok-1"), std::string::npos);
}

TEST(AppSyncHooks, TheSessionRefreshSignsOutACashierWhoIsGone) {
  StaffFixture f;
  f.cashier({"sara", "Sara", "2468", {"Cashier"}});
  auto app = f.start_app();
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->unlock("sara", "2468"));
  ASSERT_TRUE(f.conn().exec("UPDATE cashier SET enabled = 0"));
  sync_hooks_for(app).refresh_session();
  EXPECT_EQ(app->session_snapshot().second, std::nullopt);
}

}  // namespace
}  // namespace pos_core::app
