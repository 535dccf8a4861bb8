/*
 * Follows the till's PIN key from the keychain to the stored hashes: how a key is chosen, made,
 * replaced or found unusable, and what each case does to cashier rows and relayed records.
 * Starting the app already looks for a key and seals, so the tests prepare secrets and rows before
 * start_app and then inspect the result. Hashes added after the start stay plain until a later
 * sealing, a pull or a right PIN. Call counts on the secret store and captured log lines show what
 * the return values do not.
 */
#include <gtest/gtest.h>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/staff/pin_typing.hpp"
#include "pos_core/repo/branch.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/staff_fixture.hpp"

namespace pos_core::app {
namespace {

using tavelo_testing::LogCapture;
using tavelo_testing::StaffFixture;
using Op = tavelo_testing::MemorySecretStore::Op;

// 64 hex digits, the text form of a 32-byte key.
const std::string kSharedKey = std::string(64, 'a');

// Empty for a failed query, for a missing hash and for text that is neither a plain nor a sealed
// hash.
std::optional<staff::pin::StoredPin> stored_of(StaffFixture& f, std::string_view user) {
  auto t = f.conn().query_text("SELECT pin_hash FROM cashier WHERE user = ?1", user);
  if (!t || !*t) return std::nullopt;
  return staff::pin::StoredPin::parse(**t);
}

TEST(PinKeys, ThePlainModeNeverTouchesTheKeychain) {
  StaffFixture f(staff::pin::PinHashing::plain());
  f.cashier({"sara", "Sara", "2468", {}});
  auto app = f.start_app();
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->pin_key());
  // Succeeds although nothing is kept, so a caller need not know which hashing mode the till runs
  // in.
  ASSERT_TRUE(app->keep_pin_seal_key(kSharedKey));
  app->seal_stored_pins();
  // Zero reads covers the start, pin_key, the offered key and the sealing alike.
  EXPECT_EQ(f.secrets().calls(Op::Get), 0);
  EXPECT_EQ(f.secrets().calls(Op::Set), 0);
  EXPECT_FALSE(stored_of(f, "sara")->sealed());
  EXPECT_TRUE(app->check_pin("sara", "2468", kUnlockFailed));
}

TEST(PinKeys, AFirstStartMakesTheTillsOwnKeyAndSealsStoredHashes) {
  StaffFixture f;
  f.cashier({"sara", "Sara", "2468", {}});
  // Has to be the same text that the fixture stored for this PIN; otherwise the source tag below
  // would not match.
  const std::string server = tavelo_testing::server_pin_hash("2468");
  // Created before the start, because the key is made and used during it.
  LogCapture log;
  auto app = f.start_app();
  ASSERT_TRUE(app);
  const auto entries = f.secrets().entries();
  ASSERT_TRUE(entries.contains(std::string(kPinHashKeyAccount)));
  const auto key = app->pin_key();
  ASSERT_TRUE(key);
  // The key in use is the one the store holds, so the next start will find it again.
  EXPECT_EQ(key->key, *staff::pin_typing::parse_key(entries.at(std::string(kPinHashKeyAccount))));
  const auto sealed = stored_of(f, "sara");
  ASSERT_TRUE(sealed && sealed->sealed());
  EXPECT_EQ(*sealed->key_id, key->id);
  EXPECT_EQ(f.text("SELECT pin_source FROM cashier"), key->source_tag(server));
  // The key is cached: no further keychain reads.
  const int gets = f.secrets().calls(Op::Get);
  EXPECT_EQ(app->pin_key(), key);
  EXPECT_EQ(f.secrets().calls(Op::Get), gets);
  EXPECT_TRUE(app->check_pin("sara", "2468", kUnlockFailed));
  // Neither the key nor the tail of the server's hash may appear in any log line, at any level
  // captured here.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(entries.at(std::string(kPinHashKeyAccount))), std::string::npos) << line;
    EXPECT_EQ(line.find(server.substr(25)), std::string::npos) << line;
  }
}

TEST(PinKeys, KeychainProblemsLeaveHashesUnsealedWithAWarning) {
  // What the keychain holds or refuses, the warnings this must cause, and whether the till ends up
  // with a key.
  struct Case {
    std::optional<std::string> shared;
    std::optional<std::string> own;
    std::optional<Op> failing;
    std::vector<std::string> warnings;
    bool keyed;
  };
  // The first two shared keys fail for different reasons: one is too short, the other has the
  // right length but is not hex. Both fall back to a key the till makes itself. An unusable own
  // key is not replaced, so that case ends without a key, as do the two with a failing store.
  const Case cases[] = {
      {std::string(31, 'a'), std::nullopt, std::nullopt,
       {"the PIN key the server gave is not one: using the device's own"}, true},
      {"zz" + std::string(62, 'a'), std::nullopt, std::nullopt,
       {"the PIN key the server gave is not one: using the device's own"}, true},
      {std::nullopt, "nothex", std::nullopt, {"the PIN key in the secret store is not one: PIN hashes stay unsealed"},
       false},
      {std::nullopt, std::nullopt, Op::Set, {"no secret store for the PIN key: credential store: locked"}, false},
      {std::nullopt, std::nullopt, Op::Get,
       {"secret store unavailable for the PIN key: credential store: locked"}, false},
  };
  for (const auto& c : cases) {
    StaffFixture f;
    f.cashier({"sara", "Sara", "2468", {}});
    if (c.shared) {
      ASSERT_TRUE(f.secrets().set(kPinSealKeyAccount, *c.shared));
    }
    if (c.own) {
      ASSERT_TRUE(f.secrets().set(kPinHashKeyAccount, *c.own));
    }
    // Switched on after the entries above are written, since those go through the same store.
    if (c.failing) f.secrets().fail_always(*c.failing, "locked");
    LogCapture log(logging::Level::Warn);
    auto app = f.start_app();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->pin_key().has_value(), c.keyed) << c.warnings[0];
    for (const auto& w : c.warnings) EXPECT_TRUE(log.contains(w)) << w;
    // Sealed exactly when there is a key; a hash is never sealed halfway or lost.
    EXPECT_EQ(stored_of(f, "sara")->sealed(), c.keyed);
    // Every case must still let the cashier in, sealed or not.
    EXPECT_TRUE(app->check_pin("sara", "2468", kUnlockFailed));
  }
}

TEST(PinKeys, KeepingTheSameSharedKeyWritesNothing) {
  StaffFixture f;
  ASSERT_TRUE(f.secrets().set(kPinSealKeyAccount, kSharedKey));
  auto app = f.start_app();
  ASSERT_TRUE(app);
  // Counted after the start, so only writes caused by keep_pin_seal_key can change it.
  const int sets = f.secrets().calls(Op::Set);
  // The blanks and the line break are trimmed before the comparison; without that the text would
  // differ from the stored key and be written again.
  ASSERT_TRUE(app->keep_pin_seal_key("  " + kSharedKey + "\n"));
  EXPECT_EQ(f.secrets().calls(Op::Set), sets);
  EXPECT_EQ(app->keep_pin_seal_key("not a key").error(), error::internal("the server's PIN key is not a key"));
  EXPECT_EQ(app->keep_pin_seal_key("   ").error(), error::internal("the server's PIN key is not a key"));
  LogCapture log(logging::Level::Warn);
  erp::LoginResult answer;
  answer.pin_seal_key = "short";
  // Returns nothing, so the log is the only place where the refused key shows.
  app->keep_login_pin_key(answer);
  EXPECT_TRUE(log.contains("could not keep the PIN key from sign-in: the server's PIN key is not a key"));
}

TEST(PinKeys, ANewSharedKeyResealsAndAsksOnceForTheStaleOnes) {
  StaffFixture f;
  f.cashier({"sara", "Sara", "2468", {}});
  f.cashier({"omar", "Omar", "1357", {}});
  // Has no PIN at the start, so the row exists but there is nothing to seal until a hash is
  // written into it below.
  f.cashier({"wide", "Wide", std::nullopt, {}});
  auto app = f.start_app();
  ASSERT_TRUE(app);
  const auto own = app->pin_key();
  ASSERT_TRUE(own);
  ASSERT_EQ(*stored_of(f, "sara")->key_id, own->id);
  // One plain hash arrives after the start, and one that cannot be sealed.
  f.cashier({"hana", "Hana", "8080", {}});
  // Made with other parameters than the fixture's hashes: seal_server turns it down, while
  // check_pin can still test a PIN against it.
  const std::string wide = tavelo_testing::server_pin_hash("5555", 1000, "saltsaltsaltsalt", 64);
  ASSERT_TRUE(f.conn().execute("UPDATE cashier SET pin_hash = ?1 WHERE user = 'wide'", wide));
  // Stands for a finished pull; the request for a new one deletes it.
  ASSERT_TRUE(f.conn().execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('cashier', 'c9')"));
  LogCapture log(logging::Level::Warn);
  ASSERT_TRUE(app->keep_pin_seal_key(kSharedKey));
  const auto shared = app->pin_key();
  ASSERT_TRUE(shared);
  EXPECT_NE(shared->id, own->id);
  // Hana's hash was still the server's text, so it could be sealed directly under the new key.
  EXPECT_EQ(*stored_of(f, "hana")->key_id, shared->id);
  EXPECT_EQ(*stored_of(f, "sara")->key_id, own->id);  // stays until the cashiers are pulled again
  EXPECT_EQ(f.text("SELECT pin_hash FROM cashier WHERE user = 'wide'"), wide);
  const auto stale = log.matching("PIN hashes sealed under another key: pulling the cashiers again");
  ASSERT_EQ(stale.size(), 1u);
  // Sara and omar, both sealed under the till's own key at the start. Hana has just been sealed
  // and wide is plain, so neither counts.
  EXPECT_NE(stale[0].find("stale=2"), std::string::npos) << stale[0];
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM sync_cursor WHERE doctype = 'cashier'"), 0);
  // A hash sealed under the till's old key cannot be checked any more.
  EXPECT_EQ(app->check_pin("sara", "2468", kUnlockFailed).error(), error::auth(std::string(kPinKeyMissing)));
  EXPECT_TRUE(app->check_pin("hana", "8080", kUnlockFailed));
  // Still plain, so it needs no key and the change of key does not affect it.
  EXPECT_TRUE(app->check_pin("wide", "5555", kUnlockFailed));
}

TEST(PinKeys, APulledCashierIsStoredSealedUnderTheTillsKeyAndSignsIn) {
  StaffFixture f;
  auto app = f.start_app();
  ASSERT_TRUE(app);
  const std::string server = tavelo_testing::server_pin_hash("482913");
  // The page is built by hand and given to the registry's entity, which takes the same path as a
  // pull without needing a server.
  erp::wire::PullPage page;
  page.entity = "cashier";
  json::Value record = json::Value::object();
  record.push_member("name", json::Value("sara"));
  record.push_member("full_name", json::Value("Sara"));
  record.push_member("pin_hash", json::Value(server));
  page.records.push_back(std::move(record));
  extension::PullCtx ctx;
  ctx.entity = "cashier";
  ctx.registry = &app->registry();
  // The key travels in the context; apply seals with it before the row is written, so the server's
  // text is never what ends up stored.
  ctx.pin_key = app->pin_key();
  ctx.now = f.clock().now();
  ASSERT_TRUE(ctx.pin_key);
  ASSERT_TRUE(app->with_db([&](db::Connection& conn) { return app->registry().entity("cashier")->apply(conn, page, ctx); }));
  const std::string stored = *f.text("SELECT pin_hash FROM cashier");
  EXPECT_NE(stored, server);
  EXPECT_EQ(*staff::pin::StoredPin::parse(stored)->key_id, ctx.pin_key->id);
  // The app started without cashiers and so without a lock. The session has to be read again
  // before it knows that there is now a PIN to ask for.
  app->refresh_session();
  EXPECT_TRUE(app->session_view()->lock_enabled);
  ASSERT_TRUE(app->unlock("sara", "482913"));
  EXPECT_EQ(app->session_view()->staff->full_name, "Sara");
}

TEST(PinKeys, TheHubNeverRelaysAServerHash) {
  StaffFixture f;
  // Started only so that the till makes its key. It is let go before the records are written, and
  // the second start then has to seal them.
  auto app0 = f.start_app();
  ASSERT_TRUE(app0);
  const auto key = app0->pin_key();
  app0.reset();
  const std::string server = tavelo_testing::server_pin_hash("2468");
  // Sealing the same text under the same key gives the same result, so the records can be compared
  // as whole strings.
  const std::string sealed = *staff::pin::seal_server(server, *key);
  // One record for each case: a plain hash, a sealed one with blanks around it, a text that is no
  // hash, no pin_hash at all, and text that is not JSON.
  const std::string records[] = {
      R"({"name":"sara","pin_hash":")" + server + R"(","full_name":"Sara"})",
      R"({"name":"omar","pin_hash":" )" + sealed + R"( "})",
      R"({"name":"ali","pin_hash":"1234"})",
      R"({"name":"nopin"})",
      "not json",
  };
  for (const auto& r : records)
    ASSERT_TRUE(f.conn().execute(
        "INSERT INTO hub_relay_log (entity, name, record_json, tombstone, created_at) VALUES ('cashier', 'x', ?1, 0, 't')",
        r));
  LogCapture log(logging::Level::Info);
  auto app = f.start_app();
  ASSERT_TRUE(app);
  auto relayed = [&](int seq) { return *f.text("SELECT record_json FROM hub_relay_log WHERE seq = " + std::to_string(seq)); };
  // Only the hash changes; the other members keep their values and their order.
  EXPECT_EQ(relayed(1), R"({"name":"sara","pin_hash":")" + sealed + R"(","full_name":"Sara"})");
  // Already sealed, so it is only trimmed and not sealed a second time.
  EXPECT_EQ(relayed(2), R"({"name":"omar","pin_hash":")" + sealed + R"("})");
  // What cannot be recognised as a hash is blanked and not passed on.
  EXPECT_EQ(relayed(3), R"({"name":"ali","pin_hash":null})");
  // A missing pin_hash becomes an explicit null.
  EXPECT_EQ(relayed(4), R"({"name":"nopin","pin_hash":null})");
  EXPECT_EQ(relayed(5), "not json");
  const auto info = log.matching("sealed the PIN hashes the branch master relays");
  ASSERT_EQ(info.size(), 1u);
  // Four of the five rows changed. Omar's counts because of the blanks, and the row that is not
  // JSON is skipped.
  EXPECT_NE(info[0].find("sealed=4"), std::string::npos) << info[0];
  EXPECT_EQ(repo::branch::relayed_cashier(json::Value("x"), key), json::Value("x"));
  // Puts the server's hash back into the first record. Without a key it cannot be sealed, so it
  // has to come out as null and not as plain text.
  json::Value without_key = *json::parse(relayed(1).replace(relayed(1).find(sealed), sealed.size(), server));
  EXPECT_TRUE(repo::branch::relayed_cashier(without_key, std::nullopt).find("pin_hash")->is_null());
}

}  // namespace
}  // namespace pos_core::app
