// Starting the process log: the level from TAVELO_LOG, the daily file, the
// handler that logs a crash, and the start line.
//
// `init(dir, version)` is the first work of the start-up. It reads TAVELO_LOG
// once (`parse_level`), creates the log folder (0700, the files already in it
// tightened to 0600: the log names customers and orders), opens the daily
// file behind
// its writer thread (file_writer.hpp), installs it as the one sink with that
// level, installs the termination handler and logs
//   INFO tavelo_restaurant_lib::logging: tavelo restaurant started version="0.11.2" dir=/path
// It never fails: a folder or file that cannot be made leaves logging off for
// the run, silently. When a sink is already installed the new file is
// discarded and nothing changes. No console copy is ever written.
//
// The termination handler (std::terminate: an exception that escaped
// everything, or a noexcept violation) logs "panic: " + the description at
// error, waits briefly for the writer, then runs the handler that was there
// before, so the usual report still reaches standard error. Task boundaries
// log their caught exceptions the same way with `panic_of`.
//
// `LogGuard` keeps the writer for the life of the process; destroying it
// uninstalls the sink, writes what is queued and stops the thread.
//
// Thread safety: call `init` once, before any other thread logs.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/logging/file_writer.hpp"
#include "pos_core/logging/log.hpp"

namespace pos_core::logging {

// The level of a TAVELO_LOG value (none: unset or not valid UTF-8 text): trimmed of
// Unicode white space; empty is Error; 0-5 (one leading "+" allowed) are off,
// error, warn, info, debug, trace; the names (any ASCII case) likewise;
// anything else is Info.
Level parse_level(std::optional<std::string_view> value);

class LogGuard {
 public:
  LogGuard() = default;
  explicit LogGuard(std::unique_ptr<FileWriter> writer) : writer_(std::move(writer)) {}
  LogGuard(LogGuard&&) noexcept = default;
  LogGuard& operator=(LogGuard&&) noexcept;
  ~LogGuard();

  bool active() const { return writer_ != nullptr; }
  FileWriter* writer() const { return writer_.get(); }

 private:
  void release();
  std::unique_ptr<FileWriter> writer_;
};

// `level_text` stands for TAVELO_LOG; `clock` (none: the system clock) gives
// the lines' times and the file's date and must outlive the guard.
LogGuard init_with(const std::filesystem::path& dir, std::string_view version,
                   std::optional<std::string_view> level_text, const clock::Clock* clock = nullptr);
LogGuard init(const std::filesystem::path& dir, std::string_view version);

// Installs the termination handler (once; later calls do nothing).
void install_panic_handler();

// What an exception says: its what() text, or "unknown exception".
std::string describe(const std::exception_ptr& e);
// Logs "panic: " + where + ": " + describe(e), for a boundary that caught e.
void panic_of(std::string_view where, const std::exception_ptr& e);

}  // namespace pos_core::logging
