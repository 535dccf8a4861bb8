/*
 * Diverts the process-wide logger to a file in the capture's own directory for the object's
 * lifetime, then answers queries by reading that directory back. Sink and level are global, so
 * captures that overlap must end in reverse order of their creation for the earlier ones to be
 * restored correctly.
 */
#include "tavelo_testing/log_capture.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tavelo_testing {

namespace {

// Static, so a reference to it stays valid for as long as a writer may use it.
const pos_core::clock::Clock& system_clock() {
  static const pos_core::clock::SystemClock c;
  return c;
}

}  // namespace

LogCapture::LogCapture(pos_core::logging::Level level, const pos_core::clock::Clock* clock) {
  writer_ = pos_core::logging::FileWriter::open(dir_.path(), clock ? *clock : system_clock());
  if (!writer_) {
    std::fprintf(stderr, "tavelo_testing::LogCapture: cannot open a log file\n");
    std::abort();
  }
  pos_core::logging::set_clock(clock);
  previous_level_ = pos_core::logging::level();
  previous_sink_ = pos_core::logging::set_sink(writer_.get());
  pos_core::logging::set_level(level);
}

LogCapture::~LogCapture() {
  // The logger must let go of the writer before `reset` destroys it, or later log calls would use
  // a dangling pointer.
  pos_core::logging::set_sink(previous_sink_);
  pos_core::logging::set_level(previous_level_);
  pos_core::logging::set_clock(nullptr);
  writer_.reset();
}

std::vector<std::string> LogCapture::lines() const {
  // Queries read the files, so pending lines get up to 5 s to reach them first.
  writer_->flush(std::chrono::milliseconds(5000));
  return read_log_lines(dir_.path());
}

std::vector<std::string> LogCapture::matching(std::string_view text) const {
  std::vector<std::string> out;
  for (auto& l : lines())
    if (l.find(text) != std::string::npos) out.push_back(l);
  return out;
}

// Searches from the first space on, so digits in the time stamp cannot match: in `12:05 total 7`,
// "05" is not found but "7" is. A line without a space is searched whole.
std::vector<std::string> LogCapture::saying(std::string_view text) const {
  std::vector<std::string> out;
  for (auto& l : lines()) {
    const std::size_t after_stamp = l.find(' ');
    if (l.find(text, after_stamp == std::string::npos ? 0 : after_stamp) != std::string::npos) out.push_back(l);
  }
  return out;
}

bool LogCapture::contains(std::string_view text) const { return !matching(text).empty(); }

std::vector<std::string> read_log_lines(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  // Directory order is unspecified; sorting makes the lines come out in file name order.
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& f : files) {
    std::ifstream in(f);
    for (std::string line; std::getline(in, line);) out.push_back(line);
  }
  return out;
}

}  // namespace tavelo_testing
