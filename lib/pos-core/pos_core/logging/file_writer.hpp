// The daily log file and the one thread that writes it.
//
// Files are "tavelo-restaurant.YYYY-MM-DD.log" in the log folder (created
// 0600, readable by the till's user alone), the date
// being the UTC date; the file changes at UTC midnight. Before a file is
// opened (at start and at every rollover) old files are pruned: when 7 or
// more plain files carry such a name with a real calendar date, the oldest by
// creation time (the modification time where the file system keeps no
// creation time; then the name) are deleted until 6 remain. Directories,
// links and other names are never touched. Pruning problems go to standard
// error, never to the log.
//
// `FileWriter` is a `Sink`: `write` puts the line in a queue of 128,000 lines
// and returns at once; when the queue is full the line is dropped and
// counted. Only the writer thread touches the file. Destroying the writer
// writes what is queued and stops the thread.
//
// Thread safety: `write` and `flush` from any thread; construction and
// destruction from one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/logging/line_queue.hpp"
#include "pos_core/logging/log.hpp"

namespace pos_core::logging {

inline constexpr std::string_view kFilePrefix = "tavelo-restaurant";
inline constexpr std::string_view kFileSuffix = "log";
inline constexpr std::size_t kQueueLines = 128'000;
// Files kept once the new one is open.
inline constexpr std::size_t kFilesKept = 7;

// "tavelo-restaurant.YYYY-MM-DD.log" of the UTC date of `at`.
std::string file_name_for(clock::Instant at);
// Whether `name` is prefix, dot, a real YYYY-MM-DD date, dot, suffix.
bool is_log_file_name(std::string_view name);

// A log file found in the folder, with the time used to order it.
struct FoundFile {
  std::filesystem::path path;
  std::int64_t created_ns = 0;
};

// Which of `files` pruning deletes: none below kFilesKept files, else the
// oldest (by creation time, then by name) until kFilesKept - 1 remain.
std::vector<std::filesystem::path> files_to_prune(std::vector<FoundFile> files);
// Lists the folder and deletes what `files_to_prune` names.
void prune(const std::filesystem::path& dir);

class FileWriter final : public Sink {
 public:
  // Prunes, opens today's file (append, create) and starts the writer; none
  // when the file cannot be opened. `clock` must outlive the writer.
  static std::unique_ptr<FileWriter> open(const std::filesystem::path& dir, const clock::Clock& clock,
                                          std::size_t queue_lines = kQueueLines);
  ~FileWriter() override;

  void write(std::string line) noexcept override;
  void flush(std::chrono::milliseconds budget) noexcept override;

  // Lines dropped because the queue was full.
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // The file being written now.
  std::filesystem::path current_file() const;

 private:
  FileWriter(std::filesystem::path dir, const clock::Clock& clock, std::size_t queue_lines);
  bool open_for(clock::Instant now);
  void run();
  void wake() noexcept;
  void write_out(std::string& batch);

  std::filesystem::path dir_;
  const clock::Clock& clock_;
  LineQueue queue_;
  int fd_ = -1;
  std::int64_t day_ = 0;  // UTC days since 1970 of the open file
  mutable std::mutex path_mu_;
  std::filesystem::path path_;

  std::atomic<std::uint64_t> pushed_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint32_t> signal_{0};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> stop_{false};

  std::mutex flush_mu_;
  std::condition_variable flushed_;
  std::atomic<int> flush_waiters_{0};

  std::thread thread_;
};

}  // namespace pos_core::logging
