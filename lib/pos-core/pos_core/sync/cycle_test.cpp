/*
 * Runs whole cycles through `cycle_body` with a scripted server, a fake hub and a counting session
 * hook. The fixture first makes each call succeed, and a case then breaks one step and checks
 * which later steps still ran. The evidence is the call counts per method, the hub's heartbeats,
 * the session counter and the published statuses. A false result means the cycle went through, a
 * true one that it ended early.
 */
#include "pos_core/sync/cycle.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/invoice.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/sync_fixture.hpp"

namespace pos_core::sync {
namespace {

using namespace std::chrono_literals;
using erp::ErpError;
using tavelo_testing::SyncFixture;
using types::SyncPhase;

class Cycle : public ::testing::Test {
 protected:
  void start(std::string_view role = "standalone") {
    // The role is set before the application starts, so the whole run sees the till in that role.
    f_.set_role(role);
    f_.start();
    f_.answer_everything();
    // Follows the general answers so that this one, with e-invoicing on, is the answer in force.
    f_.erp().answer("sync.get_sync_capabilities",
                    *json::parse(R"({"protocol_version":1,"user":"u","features":{"fawtara":true}})"));
    f_.hooks.refresh_session = [this] { ++sessions_; };
    f_.hooks.hub = hub_;
    // One synced invoice the e-invoice phase asks about.
    ASSERT_TRUE(f_.conn().execute("UPDATE device_profile SET fawtara = 1"));
    ASSERT_TRUE(repo::invoice::insert(f_.conn(), tavelo_testing::sample_sale("S-1", "T01-1"), f_.clock().now()));
    ASSERT_TRUE(f_.conn().execute("UPDATE sales_invoice SET sync_state = 'synced'"));
  }

  bool run() { return cycle_body(f_.ctx(), f_.base().transports().transport(), "DEV-1"); }

  std::size_t calls(std::string_view method) { return f_.erp().count(method); }

  // Lists the published phases with repeats in a row folded into one, since a status is also
  // published when something other than the phase changes. Pushing, Pushing, Idle becomes Pushing,
  // Idle.
  std::vector<SyncPhase> phases() {
    std::vector<SyncPhase> out;
    for (const auto& s : f_.base().observer().statuses())
      if (out.empty() || out.back() != s.phase) out.push_back(s.phase);
    return out;
  }

  SyncFixture f_;
  std::shared_ptr<tavelo_testing::FakeHubLink> hub_ = std::make_shared<tavelo_testing::FakeHubLink>();
  int sessions_ = 0;
};

TEST_F(Cycle, ACompleteCycle) {
  start();
  f_.queue(3);
  // Leaves an old error and phase behind, and the update below adds both flags, so the checks show
  // what the completion mark clears and what it leaves alone.
  f_.app().stop(SyncPhase::Backoff, "an old failure");
  f_.app().sync().update([](SyncStatus& s) {
    s.stalled = true;
    s.auth_required = true;
  });
  // Marks where this run's publications begin; those made by the setup are not judged.
  const auto published_before = f_.base().observer().statuses().size();
  EXPECT_FALSE(run());
  EXPECT_EQ(calls("device.get_bootstrap"), 1u);
  EXPECT_EQ(calls("sync.get_sync_capabilities"), 1u);
  EXPECT_EQ(calls("sync.push_batch"), 1u);
  EXPECT_EQ(calls("sync.pull_changes"), 12u);
  EXPECT_EQ(calls("fawtara.get_status"), 1u);
  EXPECT_EQ(sessions_, 1);
  EXPECT_TRUE(hub_->heartbeats().empty()) << "a stand-alone till makes no follow-up";
  const auto statuses = f_.base().observer().statuses();
  const SyncStatus& last = statuses.back();
  EXPECT_EQ(last.phase, SyncPhase::Idle);
  EXPECT_EQ(last.last_synced_at, clock::iso(f_.clock().now()));
  EXPECT_EQ(last.last_error, std::nullopt);
  EXPECT_FALSE(last.stalled);
  EXPECT_TRUE(last.auth_required) << "the completion mark leaves the credential flag";
  // The bound leaves out the last status, the one that must be Idle. An earlier Idle would mean
  // the phase was published apart from the sync time and the cleared error.
  for (std::size_t i = published_before; i + 1 < statuses.size(); ++i)
    EXPECT_NE(statuses[i].phase, SyncPhase::Idle) << "Idle comes with the completion mark, in one publication";
  EXPECT_EQ(f_.app().sync().times().last_success, f_.clock().now());
  const auto seen = phases();
  // Looks at the last four entries because the setup has already published phases of its own.
  EXPECT_EQ(std::vector<SyncPhase>(seen.end() - 4, seen.end()),
            (std::vector<SyncPhase>{SyncPhase::PullingReference, SyncPhase::Pushing, SyncPhase::PullingChanges,
                                    SyncPhase::Idle}));

  EXPECT_FALSE(run());
  EXPECT_EQ(calls("sync.get_sync_capabilities"), 1u) << "stored once, not asked again";
  EXPECT_EQ(calls("device.get_bootstrap"), 2u) << "the bootstrap is fetched every cycle";
}

TEST_F(Cycle, AStoppedPushEndsIt) {
  start("terminal");
  f_.queue(1);
  // Clears the responder the fixture installed before the fixed answer is set, so that the push
  // meets the failure.
  f_.erp().respond("sync.push_batch", nullptr);
  f_.erp().answer("sync.push_batch", std::unexpected(ErpError::server(500, "down")));
  EXPECT_TRUE(run());
  EXPECT_TRUE(hub_->heartbeats().empty());
  EXPECT_EQ(calls("sync.pull_changes"), 0u);
  // The push ends the cycle before the pull, and the session hook sits behind the pull.
  EXPECT_EQ(sessions_, 0);
  EXPECT_EQ(f_.app().sync().snapshot().phase, SyncPhase::Backoff);
  EXPECT_EQ(f_.app().sync().snapshot().last_synced_at, std::nullopt);
}

TEST_F(Cycle, AStoppedPullStillRechecksTheSession) {
  start();
  f_.erp().respond("sync.pull_changes", nullptr);
  f_.erp().answer("sync.pull_changes", std::unexpected(ErpError::timeout()));
  EXPECT_TRUE(run());
  // The hook runs between the pull and the check of its result, so it is called although the cycle
  // then ends.
  EXPECT_EQ(sessions_, 1);
  EXPECT_EQ(calls("fawtara.get_status"), 0u);
  EXPECT_EQ(f_.app().sync().snapshot().phase, SyncPhase::Offline);
  EXPECT_EQ(f_.app().sync().times().last_success, std::nullopt);
}

TEST_F(Cycle, APairedTillFollowsUpWithItsHub) {
  start("terminal");
  EXPECT_FALSE(run());
  EXPECT_EQ(hub_->heartbeats().size(), 1u);
  hub_->set_heartbeat(std::unexpected(ErpError::unauthorized(403, "unpaired")));
  EXPECT_TRUE(run());
  // The 12 calls are those of the first run; the second one added none.
  EXPECT_EQ(calls("sync.pull_changes"), 12u) << "no pull after a follow-up that ended the cycle";
  EXPECT_TRUE(f_.app().sync().refused_credentials().load());
}

TEST_F(Cycle, WithoutEInvoicingTheCycleStillCompletes) {
  start();
  // Set by hand, as though the server had already proved to lack the service; the cycle skips the
  // phase and still counts as complete.
  f_.app().sync().fawtara_unsupported().store(true);
  EXPECT_FALSE(run());
  EXPECT_EQ(calls("fawtara.get_status"), 0u);
  EXPECT_EQ(f_.app().sync().snapshot().phase, SyncPhase::Idle);
}

// The setup stored the feature as on. The capabilities step of this same cycle writes it as off
// before the e-invoice phase runs, so the synced invoice is not asked about.
TEST_F(Cycle, AServerWithoutEInvoicingTurnsThePhaseOff) {
  start();
  f_.erp().answer("sync.get_sync_capabilities",
                  *json::parse(R"({"protocol_version":1,"user":"u","features":{"fawtara":false}})"));
  EXPECT_FALSE(run());
  EXPECT_EQ(calls("fawtara.get_status"), 0u) << "the device's flag was cleared before the phase";
}

// Neither of these two steps can end a cycle. The capabilities flag stays clear after the failure,
// which is why the second run asks once more and the count reaches 2.
TEST_F(Cycle, OptionalStepsOnlyLog) {
  start();
  f_.erp().answer("sync.get_sync_capabilities", std::unexpected(ErpError::timeout()));
  f_.erp().answer("fawtara.get_status", std::unexpected(ErpError::server(500, "no")));
  EXPECT_FALSE(run());
  EXPECT_EQ(f_.app().sync().snapshot().phase, SyncPhase::Idle);
  EXPECT_FALSE(f_.app().sync().caps_refreshed().load());
  EXPECT_FALSE(run());
  EXPECT_EQ(calls("sync.get_sync_capabilities"), 2u) << "asked again after a failure";
}

TEST_F(Cycle, ABootstrapFailureMeansNoPush) {
  start();
  f_.queue(2);
  f_.erp().answer("device.get_bootstrap", std::unexpected(ErpError::unreachable("refused")));
  EXPECT_TRUE(run());
  EXPECT_EQ(calls("sync.push_batch"), 0u);
  EXPECT_EQ(calls("sync.get_sync_capabilities"), 0u);
  EXPECT_EQ(f_.app().sync().snapshot().phase, SyncPhase::Offline);
  // Both queued changes are still pending, so the early end neither lost them nor marked them as
  // sent.
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'pending'"), 2) << "queued changes wait";
}

// A pulled entity whose page is refused: the rest of the cycle goes through
// (the last sync time moves, the e-invoice status is asked), and the status
// names the refused entity until a page of it applies.
TEST_F(Cycle, ARefusedPulledPageStaysNamedUntilAPageOfItApplies) {
  start();
  bool mended = false;
  // The responder holds `mended` by reference, so flipping it later changes the answers without a
  // new script. While it is false, "item" gets a record without a code and the other entities get
  // empty pages.
  f_.erp().respond("sync.pull_changes", [&](const json::Value& params) -> tavelo_testing::ScriptedTransport::Answer {
    const bool broken = !mended && params.find("entity")->as_string() == "item";
    return *json::parse(broken ? R"({"records":[{"item_name":"no code"}],"has_more":false})"
                               : R"({"records":[],"has_more":false})");
  });
  EXPECT_FALSE(run());
  EXPECT_EQ(calls("fawtara.get_status"), 1u);
  auto status = f_.app().sync().snapshot();
  // The refusal does not stop the pull, so the cycle completes and only the error text tells of
  // it.
  EXPECT_EQ(status.phase, SyncPhase::Idle);
  EXPECT_EQ(status.last_synced_at, clock::iso(f_.clock().now()));
  ASSERT_TRUE(status.last_error);
  EXPECT_TRUE(status.last_error->starts_with("Could not apply item changes: ")) << *status.last_error;
  f_.clock().advance(30s);
  EXPECT_FALSE(run());
  EXPECT_TRUE(f_.app().sync().snapshot().last_error) << "still named in the next cycle";
  // From here "item" gets an empty page too. That counts as a page applied, so the refusal is
  // cleared and the completion mark writes no error.
  mended = true;
  EXPECT_FALSE(run());
  EXPECT_EQ(f_.app().sync().snapshot().last_error, std::nullopt);
}

}  // namespace
}  // namespace pos_core::sync
