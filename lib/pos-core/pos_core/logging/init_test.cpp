/*
 * Exercises log start-up end to end: how TAVELO_LOG text maps to a level, what init_with leaves on
 * disk and in the process-wide sink and level, and what a crash writes. Tests that expect lines
 * from their own guard drop it before reading, because that writes the queue out. Since sink and
 * level are global, the LogInit fixture resets them after a test.
 */
#include "pos_core/logging/init.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tavelo_testing/file_modes.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace pos_core::logging {
namespace {

using tavelo_testing::read_log_lines;

TEST(LogLevel, TaveloLogValues) {
  // Unset gives Info, but empty or blank gives Error. \xc2\xa0 is a no-break space, trimmed like
  // other Unicode white space, and \xff is not valid UTF-8, so it counts as unset. The long run of
  // nines overflows 64 bits and falls back to Info.
  struct Case {
    std::optional<std::string_view> value;
    Level level;
  } cases[] = {
      {" 4 ", Level::Debug},  {"+5", Level::Trace},     {"6", Level::Info},      {"", Level::Error},
      {"   ", Level::Error},  {"Warn", Level::Warn},    {"-", Level::Info},      {std::nullopt, Level::Info},
      {"0", Level::Off},      {"OFF", Level::Off},      {"verbose", Level::Info}, {"+", Level::Info},
      {"1", Level::Error},    {"+3", Level::Info},      {"++3", Level::Info},    {"-1", Level::Info},
      {"00002", Level::Warn}, {"99999999999999999999999", Level::Info},          {"\xc2\xa0trace\t", Level::Trace},
      {"\xff", Level::Info},  {"DeBuG", Level::Debug},  {"error ", Level::Error},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_level(c.value), c.level) << (c.value ? std::string(*c.value) : std::string("<unset>"));
}

class LogInit : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, dir_ before guard_, so the guard is dropped here while
  // the folder still exists.
  ~LogInit() override {
    guard_ = LogGuard();
    set_level(Level::Off);
  }
  LogGuard guard_;
  tavelo_testing::TempDir dir_;
};

TEST_F(LogInit, StartLineFirstWithVersionAndFolder) {
  const auto folder = dir_ / "logs" / "com.tavelo.restaurant";
  guard_ = init_with(folder, "0.11.2", std::nullopt);
  ASSERT_TRUE(guard_.active());
  Target{"pos_core::test"}.info("second");
  Target{"pos_core::test"}.debug("not at info");
  guard_ = LogGuard();
  const auto lines = read_log_lines(folder);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" INFO tavelo_restaurant_lib::logging: tavelo restaurant started version=\"0.11.2\" dir=" +
                          folder.string()),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("pos_core::test: second"), std::string::npos);
}

TEST_F(LogInit, TheFolderAndItsFilesAreTheUsersAlone) {
  const auto folder = dir_ / "logs";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  std::ofstream(folder / "tavelo-restaurant.2020-01-01.log") << "old\n";
  std::filesystem::permissions(folder / "tavelo-restaurant.2020-01-01.log", std::filesystem::perms(0644));
  {
    // With the umask at 0 nothing masks the requested modes, so the 0700 and 0600 below come from
    // the code itself.
    tavelo_testing::ScopedUmask open_umask(0);
    guard_ = init_with(folder, "0.11.2", std::nullopt);
  }
  ASSERT_TRUE(guard_.active());
  EXPECT_EQ(tavelo_testing::mode_of(folder), 0700);
  EXPECT_EQ(tavelo_testing::mode_of(folder / "tavelo-restaurant.2020-01-01.log"), 0600);
  guard_ = LogGuard();
  const auto files = std::vector<std::filesystem::directory_entry>(std::filesystem::directory_iterator(folder), {});
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) EXPECT_EQ(tavelo_testing::mode_of(f.path()), 0600) << f.path();
}

TEST_F(LogInit, OffWritesNoLinesAtAll) {
  // The level is set before the start line is logged, so that line is held back as well.
  guard_ = init_with(dir_.path(), "0.11.2", "0");
  Target{"t"}.error("x");
  panic("boom");
  guard_ = LogGuard();
  EXPECT_TRUE(read_log_lines(dir_.path()).empty());
}

TEST_F(LogInit, AFolderThatCannotBeMadeLeavesLoggingOff) {
  // A regular file stands where a parent folder is needed, so the folder cannot be created.
  std::ofstream(dir_ / "file") << "x";
  guard_ = init_with(dir_ / "file" / "logs", "0.11.2", "5");
  EXPECT_FALSE(guard_.active());
  EXPECT_EQ(level(), Level::Off);
}

TEST_F(LogInit, ARunningLogIsKept) {
  tavelo_testing::LogCapture running(Level::Info);
  guard_ = init_with(dir_.path(), "0.11.2", "5");
  EXPECT_FALSE(guard_.active());
  EXPECT_EQ(level(), Level::Info);
  Target{"pos_core::test"}.info("kept");
  EXPECT_TRUE(running.contains("pos_core::test: kept"));
  EXPECT_TRUE(read_log_lines(dir_.path()).empty());
}

TEST(LogPanicHandler, AnEscapedExceptionLeavesAPanicLineThenTheUsualReport) {
  GTEST_FLAG_SET(death_test_style, "fast");
  tavelo_testing::TempDir dir;
  EXPECT_DEATH(
      {
        static LogGuard guard = init_with(dir.path(), "0.11.2", "info");
        try {
          throw std::runtime_error("boom in a noexcept call");
        } catch (...) {
          // The process ends in abort, which runs no destructors, so the guard cannot drain the
          // queue. The panic line depends on the handler's flush, and the report matched below
          // comes from the handler that was there before.
          std::terminate();
        }
      },
      "boom in a noexcept call");
  bool found = false;
  for (const auto& line : read_log_lines(dir.path()))
    if (line.find("ERROR tavelo_restaurant_lib::logging: panic: uncaught exception: boom in a noexcept call") != std::string::npos)
      found = true;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace pos_core::logging
