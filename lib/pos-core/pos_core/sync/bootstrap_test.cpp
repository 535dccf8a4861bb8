/*
 * Runs `bootstrap_refresh` against scripted transports and checks the transport it hands back, the
 * sync status it leaves and the profile row it stores. The till's own transport and a second one
 * reached through the exchanged key both answer the bootstrap call, so the call counts tell which
 * key served a fetch. The exchange itself is a hook that notes the transport it was given and then
 * fails with a preset error or hands over the second transport. A case changes the scripted
 * answer, the preset error, the device row or the clock and then refreshes, often several times on
 * the same state.
 */
#include "pos_core/sync/bootstrap.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/sync_fixture.hpp"

namespace pos_core::sync {
namespace {

using namespace std::chrono_literals;
using erp::ErpError;
using tavelo_testing::at;
using tavelo_testing::ScriptedTransport;
using tavelo_testing::SyncFixture;

json::Value bootstrap_answer() { return tavelo_testing::parsed(tavelo_testing::small_bootstrap()); }

class BootstrapRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.start();
    own_ = f_.base().transports().transport();
    f_.erp().answer("device.get_bootstrap", bootstrap_answer());
    device_key_->answer("device.get_bootstrap", bootstrap_answer());
    // The hook reads `rekey_failure_` when it is called, so a test may set or change the error
    // after SetUp and the next refresh meets it. The transport is noted before the failure check;
    // failed exchanges therefore count in `exchanges_` too.
    f_.hooks.rekey_credentials = [this](std::shared_ptr<const erp::ErpTransport> current)
        -> Result<std::shared_ptr<const erp::ErpTransport>> {
      exchanges_.push_back(current);
      if (rekey_failure_) return std::unexpected(*rekey_failure_);
      return std::shared_ptr<const erp::ErpTransport>(device_key_);
    };
  }

  std::optional<TransportHandle> refresh() { return bootstrap_refresh(f_.ctx(), own_, "DEV-1"); }

  // Changes nothing but the key kind of an otherwise valid answer. The answer stays in place for
  // later fetches, which the cases that refresh repeatedly rely on.
  void ask_for_device_key() {
    auto answer = bootstrap_answer();
    answer.set("key_kind", "user");
    f_.erp().answer("device.get_bootstrap", answer);
  }

  SyncFixture f_;
  std::shared_ptr<ScriptedTransport> own_;
  std::shared_ptr<ScriptedTransport> device_key_ = std::make_shared<ScriptedTransport>();
  std::vector<std::shared_ptr<const erp::ErpTransport>> exchanges_;
  // Empty means the exchange succeeds and hands over `device_key_`.
  std::optional<CoreError> rekey_failure_;
};

TEST_F(BootstrapRefresh, StoresTheProfileAndMarksTheServerReached) {
  auto t = refresh();
  ASSERT_TRUE(t);
  // Compares pointers: without an exchange the caller gets back the very transport it passed in.
  EXPECT_EQ(*t, own_);
  const auto calls = f_.erp().calls("device.get_bootstrap");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(json::to_string(calls[0].params), R"({"device_id":"DEV-1"})");
  EXPECT_TRUE(exchanges_.empty());
  EXPECT_EQ(f_.app().sync().online_known(), true);
  EXPECT_EQ(f_.app().sync().last_contact(), clock::iso(f_.clock().now()));
  EXPECT_EQ(f_.conn().query_text("SELECT pos_profile FROM profile_cache WHERE id = 1")->value_or(""), "Riyadh Main");
  // A successful refresh must not publish Idle, because the push and the pull of the same cycle
  // are still to come.
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::PullingReference);
}

TEST_F(BootstrapRefresh, OnlyTheExactUserKeyKindAsksForAnExchange) {
  // The third entry carries the quote characters inside the string itself. The exchanges are
  // counted once after the numeric kind below, so that one check covers all five answers.
  for (const char* kind : {"device", "User", "\"user\"", ""}) {
    auto answer = bootstrap_answer();
    answer.set("key_kind", kind);
    f_.erp().answer("device.get_bootstrap", answer);
    ASSERT_TRUE(refresh()) << kind;
  }
  // A key kind that is not a string must neither fail the refresh nor pass for a request.
  auto numeric = bootstrap_answer();
  numeric.set("key_kind", 1);
  f_.erp().answer("device.get_bootstrap", numeric);
  ASSERT_TRUE(refresh());
  EXPECT_TRUE(exchanges_.empty());
  ask_for_device_key();
  auto t = refresh();
  ASSERT_TRUE(t);
  // Exactly one exchange also confirms that the five answers before it added none.
  EXPECT_EQ(exchanges_.size(), 1u);
  EXPECT_EQ(*t, device_key_) << "the rest of the cycle uses the device key";
}

TEST_F(BootstrapRefresh, APairedTillNeverExchangesItsKey) {
  // The role is changed in the database after the start, so the case holds only if the refresh
  // goes by the stored row.
  ASSERT_TRUE(f_.conn().execute("UPDATE device_profile SET role = 'terminal'"));
  ask_for_device_key();
  // Captures from Trace up, so a skipped exchange may not leave even a low-level line that
  // mentions the key.
  tavelo_testing::LogCapture log(logging::Level::Trace);
  auto t = refresh();
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, own_);
  EXPECT_TRUE(exchanges_.empty());
  EXPECT_TRUE(log.matching("key").empty());
}

TEST_F(BootstrapRefresh, AnAskedExchangeThatFailsIsTriedAgainAfterAnHour) {
  ask_for_device_key();
  rekey_failure_ = error::server("server error (500): no");
  tavelo_testing::LogCapture log(logging::Level::Info);
  struct Step {
    const char* at;
    std::size_t exchanges;
  };
  // The failure at 10:00:00.000 starts the spacing of 3600 seconds. At 10:59:59.999 one
  // millisecond is missing and the count stays 1; at 11:00:00.000 the full hour has passed and the
  // second exchange runs, so the limit itself already allows a retry. The skipped cycles must not
  // move the recorded attempt, or the retry at 11:00 would not happen.
  for (const Step& s : {Step{"2026-01-05T10:00:00.000Z", 1}, Step{"2026-01-05T10:20:00.000Z", 1},
                        Step{"2026-01-05T10:59:59.999Z", 1}, Step{"2026-01-05T11:00:00.000Z", 2}}) {
    f_.clock().set(at(s.at));
    auto t = refresh();
    ASSERT_TRUE(t) << s.at << ": the cycle goes on with the old key";
    EXPECT_EQ(*t, own_) << s.at;
    EXPECT_EQ(exchanges_.size(), s.exchanges) << s.at;
  }
  EXPECT_EQ(f_.app().sync().last_rekey_attempt(), at("2026-01-05T11:00:00.000Z"));
  // Four refreshes but two lines: the message belongs to an exchange that was tried, not to a
  // cycle that skipped it.
  EXPECT_EQ(log.matching("this till keeps the key it has: server error (500): no").size(), 2u);
}

TEST_F(BootstrapRefresh, AnAskedExchangeWithoutAConnectionIsTriedOnTheNextCycle) {
  ask_for_device_key();
  rekey_failure_ = error::offline("server unreachable: no route");
  // The clock is not moved between the two refreshes, so the second exchange can only happen if
  // the lost connection left no attempt time behind.
  ASSERT_TRUE(refresh());
  ASSERT_TRUE(refresh());
  EXPECT_EQ(exchanges_.size(), 2u);
  EXPECT_EQ(f_.app().sync().last_rekey_attempt(), std::nullopt);
}

TEST_F(BootstrapRefresh, ADemandedExchangeFetchesTheBootstrapAgainWithTheNewKey) {
  f_.erp().script("device.get_bootstrap", std::unexpected(ErpError::rekey_required()));
  auto t = refresh();
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, device_key_);
  EXPECT_EQ(f_.erp().count("device.get_bootstrap"), 1u);
  EXPECT_EQ(device_key_->count("device.get_bootstrap"), 1u) << "the second fetch uses the new key";
  ASSERT_EQ(exchanges_.size(), 1u);
  // The exchange is given the transport whose call met the demand, since that one still holds the
  // old key.
  EXPECT_EQ(exchanges_[0], own_);
}

TEST_F(BootstrapRefresh, ADemandAfterTheExchangeIsRecordedAsAFailedCall) {
  f_.erp().script("device.get_bootstrap", std::unexpected(ErpError::rekey_required()));
  // The new key meets the same demand. Were it handled like the first one, the refresh would
  // exchange again and again while the server insists; instead the second demand ends in Backoff
  // with its own text.
  device_key_->script("device.get_bootstrap", std::unexpected(ErpError::rekey_required()));
  EXPECT_FALSE(refresh());
  EXPECT_EQ(exchanges_.size(), 1u) << "no second exchange";
  const auto st = f_.app().sync().snapshot();
  EXPECT_EQ(st.phase, types::SyncPhase::Backoff);
  EXPECT_EQ(st.last_error, "this device must exchange its key for a device key");
}

TEST_F(BootstrapRefresh, AFailedDemandedExchange) {
  // The demand stands for both refreshes below; only the reason the exchange fails changes between
  // them.
  f_.erp().answer("device.get_bootstrap", std::unexpected(ErpError::rekey_required()));
  tavelo_testing::LogCapture log(logging::Level::Warn);
  rekey_failure_ = error::offline("server unreachable: no route");
  EXPECT_FALSE(refresh());
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::Offline);
  // A lost connection is reported with its own text alone, without the advice to update or sign in
  // again that the other failure gets below.
  EXPECT_EQ(f_.app().sync().snapshot().last_error, "server unreachable: no route");
  EXPECT_FALSE(f_.app().sync().snapshot().online);
  rekey_failure_ = error::validation("This till signs in through its branch master, which holds the key");
  EXPECT_FALSE(refresh());
  const auto st = f_.app().sync().snapshot();
  EXPECT_EQ(st.phase, types::SyncPhase::NeedsAttention);
  // The server did answer, with a demand and then a refusal, so the till counts as online although
  // it cannot go on.
  EXPECT_TRUE(st.online);
  EXPECT_EQ(st.last_error,
            "this device must exchange its key for a device key: This till signs in through its branch master, "
            "which holds the key; update this till or sign in again");
  EXPECT_EQ(log.matching("re-key failed: ").size(), 2u);
}

TEST_F(BootstrapRefresh, AFailedFetchEndsTheCycle) {
  f_.erp().answer("device.get_bootstrap", std::unexpected(ErpError::timeout()));
  EXPECT_FALSE(refresh());
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::Offline);
  EXPECT_TRUE(exchanges_.empty());
  // This answer arrives but cannot be decoded, so it ends in Backoff, whereas the timeout above
  // counts as a lost connection and ends in Offline.
  f_.erp().answer("device.get_bootstrap", tavelo_testing::parsed(R"({"profile":"not an object"})"));
  EXPECT_FALSE(refresh());
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::Backoff);
}

TEST_F(BootstrapRefresh, ABootstrapTheTillCannotRunOnNeedsAttention) {
  auto answer = bootstrap_answer();
  // Changes each tax row, so the result does not depend on which row the validation looks at
  // first.
  for (auto& row : answer.find("taxes")->as_array()) row.set("charge_type", "Actual");
  f_.erp().answer("device.get_bootstrap", answer);
  EXPECT_FALSE(refresh());
  const auto st = f_.app().sync().snapshot();
  EXPECT_EQ(st.phase, types::SyncPhase::NeedsAttention);
  ASSERT_TRUE(st.last_error);
  EXPECT_NE(st.last_error->find("On Net Total"), std::string::npos) << *st.last_error;
  // Validation comes before the store, so a refused bootstrap never becomes the cached profile.
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM profile_cache"), 0) << "nothing stored";
}

TEST_F(BootstrapRefresh, TerminalTokensNeverReachTheStoredProfile) {
  auto answer = bootstrap_answer();
  auto& terminal = answer.find("payment_terminals")->as_array()[0];
  terminal.find("config")->set("security_token", "s3cr3t-token");
  f_.erp().answer("device.get_bootstrap", answer);
  ASSERT_TRUE(refresh()) << "without a secret store hook the token is dropped";
  auto stored = f_.conn().query_text("SELECT bootstrap_json FROM profile_cache WHERE id = 1");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(stored->value().find("s3cr3t"), std::string::npos);
  EXPECT_NE(stored->value().find("\"host\""), std::string::npos) << "the rest of the configuration stays";

  std::vector<std::string> stashed;
  // What the hook leaves in `raw` is what gets stored: the marker it sets turns up in the cached
  // profile below. A hook that keeps the tokens must therefore also take them out of `raw` itself.
  f_.hooks.stash_terminal_secrets = [&](erp::wire::Bootstrap&, json::Value& raw) {
    auto& config = *raw.find("payment_terminals")->as_array()[0].find("config");
    stashed.push_back(config.find("security_token")->as_string());
    config.set("security_token_stored", true);
    // Comes after the token was read; dropped first, there would be nothing left to stash.
    drop_terminal_tokens(raw);
  };
  ASSERT_TRUE(refresh());
  EXPECT_EQ(stashed, (std::vector<std::string>{"s3cr3t-token"}));
  stored = f_.conn().query_text("SELECT bootstrap_json FROM profile_cache WHERE id = 1");
  EXPECT_EQ(stored->value().find("s3cr3t"), std::string::npos);
  EXPECT_NE(stored->value().find("security_token_stored"), std::string::npos);
}

}  // namespace
}  // namespace pos_core::sync
