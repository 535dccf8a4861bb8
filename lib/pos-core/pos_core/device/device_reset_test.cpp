// Resetting a till that was set up against the fake ERP site.
#include "pos_core/device/device_reset.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "pos_core/repo/device.hpp"
#include "pos_core/repo/profile.hpp"
#include "tavelo_testing/site_app_fixture.hpp"

namespace pos_core::device {
namespace {

namespace fs = std::filesystem;
using tavelo_testing::SiteAppFixture;
using tavelo_testing::SiteConfig;
using Op = tavelo_testing::MemorySecretStore::Op;

// The two entries spell their provider differently and each carries its own token, so registering
// leaves one keychain entry per terminal beside the server's key pair, three in total.
constexpr std::string_view kTerminals = R"([
  {"name":"Card 1","provider":"Pine Labs Cloud","mode_of_payment":"Mode 1","config":{"security_token":"tok-1"}},
  {"name":"Card 2","provider":"pinelabs-cloud","mode_of_payment":"Mode 1","config":{"security_token":"tok-2"}}
])";

// Each test begins with a till that is connected, registered and filled with server data, so
// whatever is missing afterwards was removed by the reset.
class DeviceReset : public ::testing::Test {
 protected:
  void SetUp() override {
    // The terminals must be configured before the till registers, because their tokens reach the
    // keychain from the bootstrap fetched during registration.
    s.site().configure([](SiteConfig& c) { c.payment_terminals = *json::parse(kTerminals); });
    auto started = s.start();
    ASSERT_TRUE(started) << started.error();
    app = *started;
    auto set_up = s.connect_and_register(*app);
    ASSERT_TRUE(set_up) << set_up.error();
    tavelo_testing::seed_server_data(conn());
    device_id = device().device_id;
  }

  Result<void> reset(bool unpairing = false) { return reset_with(*app, s.hooks(), unpairing); }
  db::Connection& conn() { return s.app_fixture().conn(); }
  // The first dereference unwraps the Result, the second the optional row. Both rely on SetUp
  // having registered the till; the reset keeps the row, so this also works afterwards.
  repo::device::DeviceRow device() { return **repo::device::load(conn()); }
  std::vector<fs::path> backups() {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code a missing backups folder gives an empty range instead of an exception,
    // which lets the refusal tests read "no folder" as "no backups".
    for (const auto& e : fs::directory_iterator(s.app_fixture().dir() / "backups", ec)) out.push_back(e.path());
    return out;
  }
  std::map<std::string, std::string> secrets() { return s.app_fixture().secrets().entries(); }

  SiteAppFixture s;
  std::shared_ptr<app::PosApp> app;
  std::string device_id;
};

TEST_F(DeviceReset, ForgetsTheServerAndKeepsTheTillsOwnRecords) {
  ASSERT_EQ(secrets().size(), 3u);  // the key pair and two terminal tokens
  // Neither a done nor a blocked event stops a plain reset. Both rows must survive it, and the
  // blocked one must show up as a count of 1 in the published status.
  tavelo_testing::add_outbox_event(conn(), "done");
  tavelo_testing::add_outbox_event(conn(), "blocked");
  ASSERT_TRUE(conn().execute("INSERT INTO settings (key, value, updated_at) VALUES ('setup_workspace', 'w', 'x'), "
                             "('autoLockMinutes', '5', 'x')"));
  // The status is moved away from its starting values first; otherwise the checks for Idle and no
  // error would pass even if the reset left it alone.
  app->sync().update([](sync::SyncStatus& st) {
    st.last_error = "request to server timed out";
    st.phase = types::SyncPhase::Offline;
  });

  auto r = reset();
  ASSERT_TRUE(r) << r.error();
  const auto d = device();
  EXPECT_EQ(d.device_id, device_id);
  EXPECT_EQ(d.server_url, std::nullopt);
  EXPECT_EQ(d.erp_user, std::nullopt);
  EXPECT_EQ(d.pos_profile, std::nullopt);
  EXPECT_EQ(d.role, types::TillRole::Standalone);
  // The dereference unwraps the Result, so this expects a successful load that finds no profile,
  // not a load that fails.
  EXPECT_FALSE(*repo::profile::load(conn()));
  EXPECT_EQ(tavelo_testing::server_data(conn()), tavelo_testing::ServerData{});
  EXPECT_TRUE(secrets().empty());
  EXPECT_EQ(app->transport(), nullptr);
  EXPECT_EQ(backups().size(), 1u);

  auto last = conn().prepare("SELECT event_type, entity_type, entity_id, detail_json, actor FROM audit_event "
                             "ORDER BY id DESC LIMIT 1");
  ASSERT_TRUE(last && *last->step());
  EXPECT_EQ(last->text(0), "device_reset");
  EXPECT_EQ(last->text(1), "Device");
  EXPECT_EQ(last->text(2), "1");
  EXPECT_EQ(last->text(3), "{}");
  EXPECT_EQ(last->opt_text(4), std::nullopt);
  // The outbox and the other settings stay.
  EXPECT_EQ(*conn().query_int64("SELECT COUNT(*) FROM sync_outbox"), 2);
  EXPECT_EQ(*conn().query_int64("SELECT COUNT(*) FROM settings WHERE key = 'setup_workspace'"), 0);
  EXPECT_EQ(*conn().query_int64("SELECT COUNT(*) FROM settings WHERE key = 'autoLockMinutes'"), 1);

  const auto status = app->sync().snapshot();
  EXPECT_EQ(status.phase, types::SyncPhase::Idle);
  EXPECT_EQ(status.last_error, std::nullopt);
  EXPECT_FALSE(status.online);
  // An empty value means that it is not known whether the server can be reached, which is
  // different from a known offline state.
  EXPECT_EQ(app->sync().online_known(), std::nullopt);
  EXPECT_EQ(status.blocked, 1);
  EXPECT_EQ(s.hooks().refreshes(), 2);  // registration, reset
  EXPECT_EQ(s.hooks().branch_publications(), 1);
}

TEST_F(DeviceReset, TwiceWritesTwoBackupsAndTheSecondFindsNothingToDelete) {
  ASSERT_TRUE(reset());
  // Taken after the first reset, so the comparison below counts the second one alone. By then the
  // row names no server and no profile is stored, which leaves no account to delete.
  const int removals = s.app_fixture().secrets().calls(Op::Remove);
  // The resets are one millisecond apart on the fixture's clock, and the second backup must still
  // be a file of its own.
  s.app_fixture().clock().advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(reset());
  EXPECT_EQ(backups().size(), 2u);
  EXPECT_EQ(s.app_fixture().secrets().calls(Op::Remove), removals);
  EXPECT_EQ(*conn().query_int64("SELECT COUNT(*) FROM audit_event WHERE event_type = 'device_reset'"), 2);
}

TEST_F(DeviceReset, AFailedBackupTouchesNothing) {
  // A file where the backups folder should be.
  { std::ofstream(s.app_fixture().dir() / "backups") << "not a folder"; }
  const auto before = device();
  const auto stored = secrets();
  auto r = reset();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Internal);
  EXPECT_TRUE(r.error().message.starts_with("io error: ")) << r.error().message;
  // The backup comes before the clearing transaction, the keychain deletions and the loss of the
  // transport, so its failure must leave the row, profile, catalogue, secrets and connection as
  // they were.
  EXPECT_EQ(device(), before);
  EXPECT_TRUE(*repo::profile::load(conn()));
  EXPECT_EQ(tavelo_testing::server_data(conn()).items, 1);
  EXPECT_EQ(secrets(), stored);
  EXPECT_NE(app->transport(), nullptr);
}

TEST_F(DeviceReset, RefusalsChangeNothing) {
  const auto before = device();
  tavelo_testing::open_shift(conn(), "SH-0001");
  EXPECT_EQ(reset().error(), error::validation("Close shift SH-0001 before resetting this till"));
  // The open shift is looked at before the documents, and its wording is the same when unpairing.
  EXPECT_EQ(reset(true).error(), error::validation("Close shift SH-0001 before resetting this till"));
  ASSERT_TRUE(conn().exec("UPDATE shift SET status = 'closed'"));

  tavelo_testing::add_outbox_event(conn(), "blocked");
  tavelo_testing::add_outbox_event(conn(), "blocked");
  // Unpairing adds queued and blocked events: 0 + 2 gives the 2 in the message.
  EXPECT_EQ(reset(true).error(), error::validation("2 documents have not reached the branch master yet; sync "
                                                   "before unpairing this till"));
  tavelo_testing::add_outbox_event(conn(), "pending");
  // A plain reset counts queued events alone, so the two blocked ones are left out and the message
  // says 1.
  EXPECT_EQ(reset().error(), error::validation("1 documents have not synced yet; sync before resetting this till"));
  EXPECT_EQ(device(), before);
  // The blockers are checked before the backup is written, so a refusal leaves no file behind.
  EXPECT_TRUE(backups().empty());
  EXPECT_EQ(secrets().size(), 3u);

  // Blocked events alone do not stop a reset that is not an unpairing.
  ASSERT_TRUE(conn().exec("UPDATE sync_outbox SET state = 'done' WHERE state = 'pending'"));
  EXPECT_TRUE(reset());
}

TEST_F(DeviceReset, WaitsForARunningSyncCycle) {
  // The test plays the running cycle by holding its lock, so the reset has to run on another
  // thread. The async policy forces that; a deferred call would not start until get().
  std::unique_lock cycle(app->sync().cycle_lock());
  auto done = std::async(std::launch::async, [&] { return reset(); });
  // While the cycle holds its lock the reset cannot begin.
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_TRUE(device().view());
  // The unlock must come before get(), or both threads would wait for each other.
  cycle.unlock();
  auto r = done.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(device().view());
}

TEST_F(DeviceReset, ALockedTillIsRefused) {
  s.hooks().lock(true);
  // The session gate is the first step, so a locked till gets neither a backup nor a cleared row.
  EXPECT_EQ(reset().error().kind, ErrorKind::Locked);
  EXPECT_TRUE(backups().empty());
  EXPECT_TRUE(device().view());
}

TEST_F(DeviceReset, KeychainFailuresDoNotStopTheReset) {
  s.app_fixture().secrets().fail_always(Op::Remove, "no Secret Service");
  ASSERT_TRUE(reset());
  EXPECT_EQ(device().server_url, std::nullopt);
  EXPECT_EQ(secrets().size(), 3u);  // the entries stay in the keychain
  // The terminal accounts were tried first, then the server's.
  EXPECT_EQ(s.app_fixture().secrets().calls(Op::Remove), 3);
}

TEST_F(DeviceReset, AStoredProfileThatNoLongerReadsStillResetsAndNamesItsTerminals) {
  // The names are taken loosely from the JSON: " Card 1 " is trimmed, the number 7 becomes "7" and
  // the empty name is skipped. Card 2 is no longer listed, so its token is the one entry left at
  // the end.
  ASSERT_TRUE(conn().exec(R"(UPDATE profile_cache SET bootstrap_json =
      '{"payment_terminals":[{"name":" Card 1 "},{"name":7},{"name":""}]}')"));
  // Guards the premise: the load must return an error here, not an empty profile.
  ASSERT_FALSE(repo::profile::load(conn()));
  ASSERT_TRUE(s.app_fixture().secrets().set("payment-terminal:7", "x"));
  auto r = reset();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(secrets(), (std::map<std::string, std::string>{{"payment-terminal:Card 2", "tok-2"}}));
  EXPECT_FALSE(*repo::profile::load(conn()));
}

}  // namespace
}  // namespace pos_core::device
