/*
 * Checks the hooks that sync_hooks_for hands to the sync code, and the AppBranchStore behind
 * relayed documents, by what they change. The hook cases start an application from a staff
 * fixture, take its hooks, and look at the hook set itself, the key in force, the stored secrets
 * or the signed-in session. The last case needs no application: it runs AppBranchStore on a bare
 * test database and reads the event and invoice rows back.
 */
#include "pos_core/app/app_sync_hooks.hpp"

#include <gtest/gtest.h>

#include "pos_core/erp/wire/bootstrap.hpp"
#include "pos_core/repo/branch.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/staff_fixture.hpp"
#include "tavelo_testing/test_db.hpp"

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

// Pins is an optional hook: with default hashing settings it stays empty, so a caller has to test
// it before using it.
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
  // Copied out because the next put_key overwrites ctx.pin_key; compared in place, the new id
  // would only meet itself.
  const std::string own_id = ctx.pin_key->id;

  const std::string server_key(64, 'a');
  EXPECT_TRUE(pins->is_key(server_key));
  EXPECT_FALSE(pins->is_key("not a key"));
  // Once kept, the server's key replaces the till's own, and the same context filled again must
  // carry it. Comparing with app->pin_key() shows that hook and application read one key.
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
  // The raw document is changed in place: the token moves to the secrets under "payment-terminal:"
  // plus the terminal's name, and its text must be gone from the JSON afterwards.
  sync_hooks_for(app).stash_terminal_secrets(*bootstrap, *raw);
  EXPECT_EQ(f.secrets().entries().at("payment-terminal:Card 1"), "tok-1");
  EXPECT_EQ(json::to_string(*raw).find("tok-1"), std::string::npos);
}

TEST(AppSyncHooks, TheSessionRefreshSignsOutACashierWhoIsGone) {
  StaffFixture f;
  f.cashier({"sara", "Sara", "2468", {"Cashier"}});
  auto app = f.start_app();
  ASSERT_TRUE(app);
  // The sign-in has to succeed first, or the empty session expected at the end would prove
  // nothing.
  ASSERT_TRUE(app->unlock("sara", "2468"));
  ASSERT_TRUE(f.conn().exec("UPDATE cashier SET enabled = 0"));
  sync_hooks_for(app).refresh_session();
  EXPECT_EQ(app->session_snapshot().second, std::nullopt);
}

TEST(AppSyncHooks, TheBranchStoreFollowsTheDocumentsRelayedForPairedTills) {
  tavelo_testing::TestDb db(true);
  auto& conn = db.conn();
  const auto now = db.clock().now();
  ASSERT_TRUE(repo::branch::insert_event(conn, {"EV-1", "DEV-2", "TERM-2", "Sales Invoice", "I-1", 1, "h"}, now));
  repo::branch::BranchInvoiceInput in;
  in.device_id = "DEV-2";
  in.payload = R"({"local_id":"I-1","offline_number":"T02-1"})";
  ASSERT_TRUE(repo::branch::record_invoice(conn, in, now));
  const AppBranchStore store;
  // Gives event status, event name, invoice state, invoice error and invoice name in one text.
  // COALESCE is needed because in SQL a NULL joined with || makes the whole text NULL.
  auto row = [&] {
    return conn
        .query_text("SELECT e.status || '|' || COALESCE(e.erp_name, '-') || '|' || i.sync_state || '|' || "
                    "COALESCE(i.sync_error, '-') || '|' || COALESCE(i.erp_name, '-') FROM branch_event e "
                    "JOIN branch_invoice i ON i.local_id = e.local_id")
        .value()
        .value_or("<none>");
  };
  ASSERT_TRUE(store.set_relayed_state(conn, "EV-1", "I-1", types::DocSyncState::Error, "Server busy", now));
  EXPECT_EQ(row(), "error|-|error|Server busy|-");
  // The forwarded event names its document through its branch event.
  ASSERT_TRUE(store.mark_forwarded(conn, "EV-1", "SINV-1", std::nullopt, std::nullopt, std::nullopt, nullptr, now));
  // Success also clears the earlier error: "Server busy" is back to "-", and both rows carry the
  // server's name.
  EXPECT_EQ(row(), "synced|SINV-1|synced|-|SINV-1");
  // An event that is not stored counts as success and leaves the existing rows as they were.
  EXPECT_TRUE(store.mark_forwarded(conn, "EV-UNKNOWN", "SINV-2", std::nullopt, std::nullopt, std::nullopt, nullptr, now));
  EXPECT_EQ(row(), "synced|SINV-1|synced|-|SINV-1");
}

}  // namespace
}  // namespace pos_core::app
