// What opening and migrating the database writes to the process log.
#include <gtest/gtest.h>

#include "pos_core/db/migrations/core.hpp"
#include "pos_core/db/open.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace pos_core::db {
namespace {

using tavelo_testing::LogCapture;
using tavelo_testing::TempDir;

TEST(DbOpenLog, EveryAppliedMigrationIsOneInfoLine) {
  TempDir tmp;
  tavelo_testing::FakeClock clock;
  // Captures from Info up, since the migration lines are written at INFO and the absent WAL
  // warning would show here as well.
  LogCapture log(logging::Level::Info);
  auto conn = open_with(tmp.path(), "tavelo-pos.db", {migrations::branch_set()}, clock);
  ASSERT_TRUE(conn) << conn.error().message;
  const auto lines = log.matching("applied migration");
  const std::size_t expected = migrations::core().size() + migrations::branch_set().migrations.size();
  ASSERT_EQ(lines.size(), expected);
  EXPECT_NE(lines.front().find(" INFO pos_core::db: applied migration migration=\"0001_initial\""),
            std::string::npos)
      << lines.front();
  EXPECT_NE(lines.back().find("migration=\"0002_branch_device_directory\""), std::string::npos) << lines.back();
  EXPECT_FALSE(log.contains("WAL journal mode not available"));

  // A second opening applies nothing and says nothing about migrations.
  conn = Connection();
  // A separate capture is needed because `log` already holds the lines of the first opening.
  LogCapture again(logging::Level::Info);
  ASSERT_TRUE(open_with(tmp.path(), "tavelo-pos.db", {migrations::branch_set()}, clock));
  EXPECT_FALSE(again.contains("applied migration"));
}

TEST(DbOpenLog, JournalModeOtherThanWalIsAWarningWithTheMode) {
  TempDir tmp;
  LogCapture log(logging::Level::Warn);
  auto conn = Connection::open("file:" + (tmp / "x.db").string() + "?vfs=unix-dotfile");
  ASSERT_TRUE(conn) << conn.error().message;
  ASSERT_TRUE(apply_pragmas(*conn));
  const auto lines = log.matching("WAL journal mode not available");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" WARN pos_core::db: WAL journal mode not available mode=\"delete\""), std::string::npos)
      << lines[0];

  // An in-memory database reports the mode "memory", which is accepted without a warning, so the
  // count stays at the one line from the file above.
  auto mem = Connection::open_memory();
  ASSERT_TRUE(mem && apply_pragmas(*mem));
  EXPECT_EQ(log.matching("WAL journal mode").size(), 1u);
}

}  // namespace
}  // namespace pos_core::db
