#include "pos_core/app/wal_checkpoints.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tavelo_testing/fake_app.hpp"

namespace pos_core::app {
namespace {

using namespace std::chrono_literals;

// Commits `count` transactions of about `pages` new pages each (4 KiB rows).
void write(PosApp& app, int count, int pages) {
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(app.with_db([&](db::Connection& conn) -> Result<void> {
      TRY(conn.exec("CREATE TABLE IF NOT EXISTS wal_fill (body BLOB)"));
      TRY(conn.exec("BEGIN IMMEDIATE"));
      for (int p = 0; p < pages; ++p) TRY(conn.exec("INSERT INTO wal_fill VALUES (zeroblob(4000))"));
      TRY(conn.exec("COMMIT"));
      return {};
    }));
  }
}

std::uintmax_t wal_bytes(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(dir / "tavelo-pos.db-wal", ec);
  return ec ? 0 : size;
}

class WalCheckpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto app = fixture_.start();
    ASSERT_TRUE(app) << app.error().message;
    app_ = *app;
  }
  std::filesystem::path db_dir() const { return fixture_.dir(); }
  tavelo_testing::AppFixture fixture_;
  std::shared_ptr<PosApp> app_;
};

TEST_F(WalCheckpointsTest, TheThreadCheckpointsAndTheWritersDoNot) {
  auto checkpoints = WalCheckpoints::start(app_, {.wake_pages = 50, .inline_pages = 100'000, .idle = 10s});
  ASSERT_TRUE(checkpoints);
  for (int round = 0; round < 200 && (*checkpoints)->runs() < 3; ++round) {
    write(*app_, 2, 40);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE((*checkpoints)->runs(), 3u);
  EXPECT_EQ((*checkpoints)->inline_runs(), 0u);
  const auto rows = app_->with_db([](db::Connection& c) { return c.query_int64("SELECT COUNT(*) FROM wal_fill"); });
  ASSERT_TRUE(rows && *rows);
  EXPECT_GT(**rows, 0);
}

TEST_F(WalCheckpointsTest, TheCommittingConnectionCheckpointsWhenTheLogGrowsTooLong) {
  // A wake-up threshold never reached: only the inline checkpoint is left.
  auto checkpoints = WalCheckpoints::start(app_, {.wake_pages = 1'000'000, .inline_pages = 120, .idle = 3600s});
  ASSERT_TRUE(checkpoints);
  write(*app_, 30, 20);
  EXPECT_GT((*checkpoints)->inline_runs(), 0u);
  EXPECT_EQ((*checkpoints)->runs(), 0u);
  // The log is reused from its start after each checkpoint: it stays near
  // the inline bound (120 pages plus one transaction), never 600 pages.
  EXPECT_LT(wal_bytes(db_dir()), 200u * 4200u);
}

TEST_F(WalCheckpointsTest, AfterTheObjectSQLitesOwnCheckpointIsBack) {
  {
    auto checkpoints = WalCheckpoints::start(app_, {.wake_pages = 1'000'000, .inline_pages = 1'000'000, .idle = 3600s});
    ASSERT_TRUE(checkpoints);
    write(*app_, 1, 5);
  }
  // The hook no longer points at the freed state (the sanitizer build would
  // see it), and 1,000 pages bring SQLite's automatic checkpoint.
  write(*app_, 30, 50);
  EXPECT_LT(wal_bytes(db_dir()), 1200u * 4200u);
  const auto rows = app_->with_db([](db::Connection& c) { return c.query_int64("SELECT COUNT(*) FROM wal_fill"); });
  ASSERT_TRUE(rows && *rows);
  EXPECT_EQ(**rows, 1505);
}

}  // namespace
}  // namespace pos_core::app
