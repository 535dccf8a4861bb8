/*
 * Follows terminal tokens from a fetched bootstrap into an in-memory keychain and checks both
 * ends: the entries kept there and the terminal list that reaches the database. Most cases go
 * through one helper that stashes and then saves, so a second call sees the first call's terminals
 * as the previous ones. The last test runs the real registration instead, with a keychain that
 * stops accepting writes halfway.
 */
#include "pos_core/device/terminal_secrets.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/profile.hpp"
#include "pos_core/device/device_setup.hpp"
#include "tavelo_testing/site_app_fixture.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace pos_core::device {
namespace {

using Op = tavelo_testing::MemorySecretStore::Op;
using Entries = std::map<std::string, std::string>;

class TerminalSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = f.start();
    ASSERT_TRUE(started) << started.error();
    app = *started;
  }

  // A fetched bootstrap with these terminals, its tokens stashed, then
  // stored as the profile; gives the stored raw terminal list.
  std::string stash_and_store(std::string_view terminals) {
    auto raw = json::parse(tavelo_testing::sample_bootstrap());
    EXPECT_TRUE(raw);
    // Replaced in the raw JSON before the typed bootstrap is read from it, so both forms list the
    // same terminals when the tokens are taken out.
    raw->set("payment_terminals", *json::parse(terminals));
    auto bootstrap = erp::wire::read_bootstrap(*raw);
    EXPECT_TRUE(bootstrap) << bootstrap.error();
    stash_terminal_secrets(*app, *bootstrap, *raw);
    auto saved = repo::profile::save(f.conn(), *bootstrap, *raw, f.clock().now());
    EXPECT_TRUE(saved) << saved.error();
    // Loaded back from the database rather than taken from `raw`, so the checks see what was
    // really saved.
    const auto stored = (*repo::profile::load(f.conn()))->raw();
    return json::to_string(*stored.find("payment_terminals"));
  }
  Entries secrets() { return f.secrets().entries(); }

  tavelo_testing::AppFixture f;
  std::shared_ptr<app::PosApp> app;
};

TEST_F(TerminalSecrets, CloudTokensGoToTheKeychainAndOutOfTheStoredBootstrap) {
  // Two spellings of the cloud provider both count, and the numeric name 7 becomes the account
  // name "7". A blank token, another provider's token and a token under a blank name are not kept,
  // yet they must still vanish from the stored list.
  const auto stored = stash_and_store(R"([
    {"name":"Card 1","provider":"Pine Labs Cloud","config":{"security_token":"tok-1","tid":"9"}},
    {"name":"Card 2","provider":"pinelabscloud","config":{"security_token":"   "}},
    {"name":"Geidea","provider":"geidea","config":{"security_token":"not kept"}},
    {"name":7,"provider":"pinelabscloud","config":{"security_token":"tok-7"}},
    {"name":" ","provider":"pinelabscloud","config":{"security_token":"blank"}}
  ])");
  EXPECT_EQ(secrets(), (Entries{{"payment-terminal:Card 1", "tok-1"}, {"payment-terminal:7", "tok-7"}}));
  EXPECT_EQ(stored.find("tok-"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("not kept"), std::string::npos) << stored;
  // Searched with its quotes, because the mark "security_token_stored" begins with the same word
  // and is expected in this list.
  EXPECT_EQ(stored.find("\"security_token\""), std::string::npos) << stored;
  // Each terminal's config as stored, in the bootstrap's order.
  const auto list = json::parse(stored);
  ASSERT_TRUE(list);
  std::vector<std::string> configs;
  for (const auto& t : list->as_array()) configs.push_back(json::to_string(*t.find("config")));
  // Only the first and fourth terminals carry the mark, matching the two keychain entries above;
  // "tid" shows that other settings survive.
  EXPECT_EQ(configs, (std::vector<std::string>{R"({"security_token_stored":true,"tid":"9"})", "{}", "{}",
                                               R"({"security_token_stored":true})", "{}"}));
}

TEST_F(TerminalSecrets, TheSameTokenAgainIsReadNotWritten) {
  const std::string terminals =
      R"([{"name":"Card 1","provider":"pinelabscloud","config":{"security_token":"tok-1"}}])";
  stash_and_store(terminals);
  // The counters run on from the first stash, so they are noted here and the second stash is
  // judged by the difference: no write, and one read that finds "tok-1" already held.
  const int sets = f.secrets().calls(Op::Set);
  const int gets = f.secrets().calls(Op::Get);
  const auto stored = stash_and_store(terminals);
  EXPECT_EQ(f.secrets().calls(Op::Set), sets);
  EXPECT_EQ(f.secrets().calls(Op::Get), gets + 1);
  EXPECT_NE(stored.find(R"("security_token_stored":true)"), std::string::npos) << stored;

  // A new token replaces the old one.
  stash_and_store(R"([{"name":"Card 1","provider":"pinelabscloud","config":{"security_token":"tok-2"}}])");
  EXPECT_EQ(secrets(), (Entries{{"payment-terminal:Card 1", "tok-2"}}));
}

TEST_F(TerminalSecrets, TerminalsThatLeaveOrLoseTheirTokenLoseTheirAccount) {
  stash_and_store(R"([{"name":"Card 1","provider":"pinelabscloud","config":{"security_token":"a"}},
                      {"name":"Card 2","provider":"pinelabscloud","config":{"security_token":"b"}},
                      {"name":"Card 3","provider":"pinelabscloud","config":{"security_token":"c"}}])");
  ASSERT_EQ(secrets().size(), 3u);
  // Card 1 goes, Card 2 comes without a token, Card 3 becomes another kind
  // (its account is left alone).
  const auto stored = stash_and_store(R"([{"name":"Card 2","provider":"pinelabscloud","config":{}},
                                          {"name":"Card 3","provider":"geidea","config":{}}])");
  // Two different paths delete here: Card 1 because its name is in the old profile but not in the
  // new list, Card 2 because it arrives without a token. Card 3 is still listed by name, so
  // neither applies.
  EXPECT_EQ(secrets(), (Entries{{"payment-terminal:Card 3", "c"}}));
  EXPECT_EQ(stored.find("security_token_stored"), std::string::npos) << stored;
}

TEST_F(TerminalSecrets, AStoreThatRefusesEveryWriteMarksNothing) {
  // Every write fails, not just the first. The two warnings expected below show that Card 2 is
  // still tried after Card 1 was refused.
  f.secrets().fail_always(Op::Set, "locked collection");
  tavelo_testing::LogCapture log(logging::Level::Warn);
  const auto stored = stash_and_store(
      R"([{"name":"Card 1","provider":"pinelabscloud","config":{"security_token":"tok-secret-1"}},
          {"name":"Card 2","provider":"pinelabscloud","config":{"security_token":"tok-secret-2"}}])");
  EXPECT_TRUE(secrets().empty());
  // Searched without quotes this time, so it rules out the mark as well as the token.
  EXPECT_EQ(stored.find("security_token"), std::string::npos) << stored;
  EXPECT_EQ(log.matching("payment terminal secret not stored: credential store: locked collection").size(), 2u);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("tok-secret"), std::string::npos) << line;
}

TEST_F(TerminalSecrets, AnUnreadableKeychainEntryIsWrittenAgain) {
  // The failed read must not count as "already held": the token is written although the store
  // cannot say what it has.
  f.secrets().fail_always(Op::Get, "no Secret Service");
  stash_and_store(R"([{"name":"Card 1","provider":"pinelabscloud","config":{"security_token":"t"}}])");
  EXPECT_EQ(secrets(), (Entries{{"payment-terminal:Card 1", "t"}}));
}

// The whole registration with a keychain that refuses every write.
TEST(TerminalSecretsAtRegistration, TheBootstrapIsStoredWithoutTokensOrMarks) {
  tavelo_testing::SiteAppFixture s;
  // The site sends the "stored" mark itself. It must not survive, since it would claim a token
  // that this till's keychain never accepted.
  s.site().configure([](tavelo_testing::SiteConfig& c) {
    c.payment_terminals = *json::parse(
        R"([{"name":"Card 1","provider":"pinelabscloud","mode_of_payment":"Mode 1",
             "config":{"security_token":"tok-1","security_token_stored":true}}])");
  });
  auto app = s.start();
  ASSERT_TRUE(app) << app.error();
  ASSERT_TRUE(setup_connect(**app, s.hooks(), s.server().url(), tavelo_testing::kSiteUser,
                            tavelo_testing::kSitePassword));
  // Writes start failing only after `setup_connect`, which has to store the key pair first. From
  // here on the token of Card 1 cannot be kept, and registration must succeed all the same.
  s.app_fixture().secrets().fail_always(Op::Set, "locked collection");
  auto r = setup_register(**app, s.hooks(), tavelo_testing::kSiteProfile, "Till 1");
  ASSERT_TRUE(r) << r.error();
  auto profile = repo::profile::load(s.app_fixture().conn());
  ASSERT_TRUE(profile && *profile);
  // The whole stored source text is searched, so a token or mark left anywhere in the bootstrap
  // would show, not just one in the terminal list.
  const std::string text = (*profile)->raw_source->json();
  EXPECT_EQ(text.find("security_token"), std::string::npos) << text;
  EXPECT_EQ(text.find("tok-1"), std::string::npos) << text;
  EXPECT_EQ(s.app_fixture().secrets().entries().size(), 1u);  // only the key pair
}

}  // namespace
}  // namespace pos_core::device
