/*
 * Checks what `refresh_capabilities` and `keep_device_directory` write to the database, what they
 * log and when they ask again. Scripted answers stand in for the server, and the results are read
 * back with plain SQL. Store failures are produced with SQLite triggers that abort the write,
 * which lets a test break and mend the same database midway. The directory cases share a fixture
 * with the branch parts enabled, and the last test runs without them.
 */
#include "pos_core/sync/capabilities.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sync_fixture.hpp"

namespace pos_core::sync {
namespace {

using namespace std::chrono_literals;
using erp::ErpError;
using tavelo_testing::parsed;
using tavelo_testing::SyncFixture;

constexpr std::string_view kCaps =
    R"({"protocol_version":1,"user":"till@example.com","site_timezone":"Asia/Riyadh",
        "features":{"fawtara":true,"verify_page":true}})";

TEST(Capabilities, AreStoredOnceARun) {
  SyncFixture f;
  f.start();
  f.erp().answer("sync.get_sync_capabilities", parsed(kCaps));
  refresh_capabilities(f.ctx(), f.erp());
  EXPECT_TRUE(f.app().sync().caps_refreshed().load());
  EXPECT_EQ(json::to_string(f.erp().calls("sync.get_sync_capabilities")[0].params), "{}");
  // The sum reads both flags at once: 2 means both are set, 0 that both are clear.
  EXPECT_EQ(f.count("SELECT fawtara + verify_page FROM device_profile"), 2);
  EXPECT_EQ(f.conn().query_text("SELECT updated_at FROM device_profile")->value_or(""), clock::iso(f.clock().now()));
  refresh_capabilities(f.ctx(), f.erp());
  EXPECT_EQ(f.erp().count("sync.get_sync_capabilities"), 1u);
  // The reset clears the refreshed flag, so the next call reaches the server again.
  f.app().sync().reset();
  f.erp().answer("sync.get_sync_capabilities",
                 parsed(R"({"protocol_version":1,"user":"u","features":{"fawtara":false}})"));
  refresh_capabilities(f.ctx(), f.erp());
  // The second answer leaves out "verify_page"; the sum of 0 shows that a missing feature is
  // stored as off and does not keep its old value.
  EXPECT_EQ(f.count("SELECT fawtara + verify_page FROM device_profile"), 0) << "a reset asks again";
}

TEST(Capabilities, FailuresAreAskedAgainNextCycle) {
  SyncFixture f;
  f.start();
  tavelo_testing::LogCapture log(logging::Level::Info);
  f.erp().answer("sync.get_sync_capabilities", std::unexpected(ErpError::server(502, "bad gateway")));
  refresh_capabilities(f.ctx(), f.erp());
  // Well-formed JSON without the required "user": the call succeeds and the decoding fails, which
  // must leave the flag clear just as the 502 does.
  f.erp().answer("sync.get_sync_capabilities", parsed(R"({"protocol_version":1})"));
  refresh_capabilities(f.ctx(), f.erp());
  EXPECT_FALSE(f.app().sync().caps_refreshed().load());
  EXPECT_EQ(log.matching("capabilities not refreshed: server error (502): bad gateway").size(), 1u);
  EXPECT_EQ(log.matching("capabilities not refreshed: unexpected server response: missing field `user`").size(), 1u);

  // Makes the update of the device row abort, so a good answer meets a failing store.
  ASSERT_TRUE(f.conn().exec("CREATE TRIGGER no_store BEFORE UPDATE ON device_profile "
                            "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
  f.erp().answer("sync.get_sync_capabilities", parsed(kCaps));
  const auto before = log.lines().size();
  refresh_capabilities(f.ctx(), f.erp());
  EXPECT_FALSE(f.app().sync().caps_refreshed().load());
  EXPECT_EQ(log.lines().size(), before) << "a failed store is silent";
  ASSERT_TRUE(f.conn().exec("DROP TRIGGER no_store"));
  // The scripted answer is unchanged; with the trigger gone the same call now stores it and sets
  // the flag.
  refresh_capabilities(f.ctx(), f.erp());
  EXPECT_TRUE(f.app().sync().caps_refreshed().load());
}

class DeviceDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // `keep_device_directory` returns at once unless the registry has the branch parts enabled, so
    // these cases bring a branch extension.
    f_.base().extensions().branch_interval = 60s;
    f_.set_role("terminal");
    f_.start();
  }

  void keep(std::string_view answer) { keep_device_directory(f_.ctx(), parsed(answer), f_.clock().now()); }

  // Writes the directory as one string, ordered by id, with a star after a master's name, as in
  // "HUB-1=Hub*;".
  std::string rows() {
    auto st = f_.conn().prepare("SELECT device_id, name, is_master FROM branch_device ORDER BY device_id");
    std::string out;
    while (*st->step()) out += st->text(0) + "=" + st->text(1) + (st->int64(2) ? "*" : "") + ";";
    return out;
  }

  SyncFixture f_;
};

TEST_F(DeviceDirectory, IsReplacedByEveryReadableList) {
  // The name is 60 characters over the limit and gets cut to 140; the id is one byte over its
  // limit of 64 and drops the whole entry.
  const std::string long_name(200, 'n');
  const std::string long_id(65, 'd');
  keep(R"({"devices":[{"device_id":" HUB-1 ","name":" Hub ","is_master":true},
                      {"device_id":")" + long_id + R"(","name":"too long an id"},
                      {"device_id":"T-2","name":"   "},
                      {"device_id":"t-3","name":"First"},
                      {"device_id":"T-3","name":"Second","is_master":1},
                      {"device_id":"T-4","name":")" + long_name + R"("}]})");
  // Ids compare without letter case: the later entry's name and flag win.
  EXPECT_EQ(rows(), "HUB-1=Hub*;t-3=Second*;T-4=" + std::string(140, 'n') + ";");
  keep(R"({"other":1})");
  EXPECT_NE(rows(), "") << "an answer without devices leaves the directory";
  // Unlike a missing list, an empty one is a valid statement that the branch has no devices, so
  // the old rows go.
  keep(R"({"devices":[]})");
  EXPECT_EQ(rows(), "") << "an empty list empties it";
}

TEST_F(DeviceDirectory, AnUnreadableListOrAFailedStoreKeepsTheOldOne) {
  keep(R"({"devices":[{"device_id":"T-1","name":"Till"}]})");
  tavelo_testing::LogCapture log(logging::Level::Info);
  // One entry that is no object makes the whole list unreadable, and the decoding fails before any
  // row is deleted.
  keep(R"({"devices":[7]})");
  EXPECT_EQ(log.matching("the master's device list was not understood").size(), 1u);
  // The trigger fires on the insert, when the old rows are already deleted inside the transaction.
  // That T-1 is still there afterwards shows the rollback.
  ASSERT_TRUE(f_.conn().exec("CREATE TRIGGER no_store BEFORE INSERT ON branch_device "
                             "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
  keep(R"({"devices":[{"device_id":"T-2","name":"Other"}]})");
  EXPECT_EQ(log.matching("branch device names not kept: database error: disk is full").size(), 1u);
  EXPECT_EQ(rows(), "T-1=Till;");
}

TEST(DeviceDirectoryWithoutBranch, IsNotKept) {
  SyncFixture f;
  f.start();
  tavelo_testing::LogCapture log(logging::Level::Info);
  // The list is unreadable on purpose: had it been decoded, a line would be logged, so the empty
  // log proves the early return.
  keep_device_directory(f.ctx(), parsed(R"({"devices":[7]})"), f.clock().now());
  EXPECT_TRUE(log.lines().empty()) << "without the branch parts there is nothing to keep";
}

}  // namespace
}  // namespace pos_core::sync
