// The process log captured in a real log file, for tests.
//
// `LogCapture` opens a FileWriter in its own temporary folder, installs it as
// the process's sink with the given level (trace unless told) and puts back
// what was installed before when it goes away. `lines()` waits for the
// writer and reads the file; `contains(text)` is true when some line holds
// the text. Lines of other threads of the test land in the same file.
//
// One capture at a time per process (the log is global); not shared between
// threads except for emitting.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/logging/file_writer.hpp"
#include "pos_core/logging/log.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_testing {

class LogCapture {
 public:
  explicit LogCapture(pos_core::logging::Level level = pos_core::logging::Level::Trace,
                      const pos_core::clock::Clock* clock = nullptr);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view text) const;
  // The lines that hold `text`.
  std::vector<std::string> matching(std::string_view text) const;
  // The lines whose words after the time stamp hold `text` (a stamp's
  // digits can read like a PIN that must not be logged).
  std::vector<std::string> saying(std::string_view text) const;
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::unique_ptr<pos_core::logging::FileWriter> writer_;
  pos_core::logging::Sink* previous_sink_ = nullptr;
  pos_core::logging::Level previous_level_ = pos_core::logging::Level::Off;
};

// The lines of every log file in `dir`, oldest file name first.
std::vector<std::string> read_log_lines(const std::filesystem::path& dir);

}  // namespace tavelo_testing
