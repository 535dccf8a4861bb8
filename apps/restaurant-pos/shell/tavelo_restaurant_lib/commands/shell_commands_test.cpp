/*
 * Tests the log folder commands with a small script in place of the program that shows a folder.
 * The script writes the path it was given to a file, so a test can see what would have been shown.
 * It runs as a separate process and may finish after the reply, which is why `opened` polls for
 * the file. The set-up does not create the log folder, so a test starts with it missing.
 */
#include "tavelo_restaurant_lib/commands/shell_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The log folder commands, with a stand-in opener that notes the folder it
// was given (a real program found on PATH, started like the real one).
class LogFolderCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_.path());
    const fs::path opener = bin_ / "show-folder";
    // printf without a newline makes the file hold exactly the path. The stream is a temporary,
    // closed at the end of this statement; the script could not be run while still open for
    // writing.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (bin_ / "opened").string() << "\"\n";
    // Includes the right to execute, without which the script could not be started.
    fs::permissions(opener, fs::perms::owner_all);
    managed_->manage_log_dir(log_dir_);
    wire_shell_commands(dispatcher_, opener.string());
  }

  Reply call(std::string_view name) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto reply = promise->get_future();
    dispatcher_.invoke(name, pos_core::json::Value::object(), [promise](Reply r) { promise->set_value(std::move(r)); });
    EXPECT_EQ(reply.wait_for(10s), std::future_status::ready);
    return reply.get();
  }

  std::string opened() {
    // The opener runs on its own; wait for what it wrote, at most 10 s.
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(bin_ / "opened");
      std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The shell creates the file before printf fills it, so an empty file means not ready yet.
      // 1000 rounds of 10 ms make up the limit.
      if (!s.empty()) return s;
      std::this_thread::sleep_for(10ms);
    }
    return "";
  }

  tavelo_testing::TempDir dir_;
  tavelo_testing::TempDir bin_;
  // Its parents are missing too, so opening has to create the whole chain of folders.
  fs::path log_dir_ = dir_ / "state" / "com.tavelo.restaurant" / "logs";
  std::shared_ptr<pos_core::app::TaskPool> pool_ = std::make_shared<pos_core::app::TaskPool>(2);
  std::shared_ptr<Managed> managed_ = std::make_shared<Managed>(Mode::Pos, "0.11.2");
  Dispatcher dispatcher_{managed_, [this](std::string name, std::move_only_function<void()> task) {
                           return pool_->post(std::move(name), std::move(task));
                         }};
};

TEST_F(LogFolderCommands, TheFolderIsReportedAsItIsWithoutTouchingIt) {
  const Reply r = call("log_folder");
  EXPECT_EQ(r, (Reply{true, reply_string(log_dir_.string())}));
  // Asking for the path must not create the folder.
  EXPECT_FALSE(fs::exists(log_dir_));
}

TEST_F(LogFolderCommands, OpeningMakesAMissingFolderAndShowsIt) {
  EXPECT_EQ(call("open_log_folder"), (Reply{true, "null"}));
  EXPECT_TRUE(fs::is_directory(log_dir_));
  EXPECT_EQ(opened(), log_dir_.string());
  EXPECT_EQ(call("log_folder").json, reply_string(log_dir_.string()));
}

TEST_F(LogFolderCommands, AFolderThatCannotBeMadeIsAnInternalError) {
  tavelo_testing::LogCapture log;
  fs::create_directories(log_dir_.parent_path());
  // A plain file in the folder's place makes creation fail whatever rights the user running the
  // test has.
  std::ofstream(log_dir_) << "a file where the folder goes";
  const Reply r = call("open_log_folder");
  EXPECT_FALSE(r.ok);
  const std::string prefix = R"({"code":"internal","message":"Could not open the log folder: )";
  EXPECT_TRUE(r.json.starts_with(prefix)) << r.json;
  // The closing quote and brace take two characters, so more than three after the prefix means at
  // least two characters of system text.
  EXPECT_GT(r.json.size(), prefix.size() + 3);
  EXPECT_TRUE(log.contains("command failed: Could not open the log folder: "));
}

TEST_F(LogFolderCommands, AnOpenerThatCannotStartIsAnInternalError) {
  // The fixture's dispatcher is already bound to the working script, so a second one is needed for
  // another opener. It shares the managed state and therefore the log folder.
  Dispatcher other(managed_, [this](std::string name, std::move_only_function<void()> task) {
    return pool_->post(std::move(name), std::move(task));
  });
  wire_shell_commands(other, (bin_ / "no-such-program").string());
  auto promise = std::make_shared<std::promise<Reply>>();
  auto reply = promise->get_future();
  other.invoke("open_log_folder", pos_core::json::Value::object(), [promise](Reply r) { promise->set_value(r); });
  // The text is about the missing program: a failed start reaches the caller and is not lost in
  // the child process.
  EXPECT_EQ(reply.get(),
            (Reply{false, R"({"code":"internal","message":"Could not open the log folder: No such file or directory"})"}));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
