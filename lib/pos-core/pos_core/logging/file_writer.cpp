/*
 * Writes log lines to one file per UTC day from a background thread, so callers do not wait on the
 * disk. A line goes through a queue to the thread, which joins lines into a batch, changes file
 * when the day moves on and writes the batch out. Opening a day's file first prunes old ones. Once
 * started, the thread alone changes the descriptor and the day, until the destructor has joined
 * it.
 */
#include "pos_core/logging/file_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <date/date.h>
#include <fmt/format.h>

namespace pos_core::logging {

namespace {

constexpr std::int64_t kDayNs = 86'400LL * 1'000'000'000LL;

// Rounds down, so times before 1970 fall in the right day: -1 ns gives -((1 + kDayNs - 1) /
// kDayNs) = -1, where plain division would give 0.
std::int64_t utc_day(clock::Instant at) {
  const std::int64_t ns = at.time_since_epoch().count();
  return ns >= 0 ? ns / kDayNs : -((-ns + kDayNs - 1) / kDayNs);
}

std::string name_of_day(std::int64_t day) {
  const date::year_month_day ymd{date::sys_days{date::days{day}}};
  return fmt::format("{}.{:04}-{:02}-{:02}.{}", kFilePrefix, static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), kFileSuffix);
}

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Creation time where the file system reports one, otherwise the last modification. A link is
// examined itself, not its target.
std::optional<std::int64_t> created_ns(const std::filesystem::path& p) {
  struct statx stx {};
  if (::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &stx) != 0) return std::nullopt;
  const struct statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

void report(std::string_view text) { std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data()); }

}  // namespace

std::string file_name_for(clock::Instant at) { return name_of_day(utc_day(at)); }

// Decides what prune may delete: prefix, dot, a real calendar date, dot, suffix and nothing more.
// The length is checked first, so the fixed positions read below exist.
bool is_log_file_name(std::string_view name) {
  const std::size_t head = kFilePrefix.size() + 1, tail = kFileSuffix.size() + 1;
  if (name.size() != head + 10 + tail) return false;
  if (!name.starts_with(kFilePrefix) || name[kFilePrefix.size()] != '.') return false;
  if (!name.ends_with(kFileSuffix) || name[name.size() - tail] != '.') return false;
  const std::string_view d = name.substr(head, 10);
  if (d[4] != '-' || d[7] != '-' || !digits(d.substr(0, 4)) || !digits(d.substr(5, 2)) || !digits(d.substr(8, 2)))
    return false;
  const auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (char c : d.substr(at, n)) v = v * 10 + (c - '0');
    return v;
  };
  const date::year_month_day ymd{date::year{num(0, 4)}, date::month{static_cast<unsigned>(num(5, 2))},
                                 date::day{static_cast<unsigned>(num(8, 2))}};
  return ymd.ok();
}

std::vector<std::filesystem::path> files_to_prune(std::vector<FoundFile> files) {
  std::vector<std::filesystem::path> out;
  if (files.size() < kFilesKept) return out;
  std::sort(files.begin(), files.end(), [](const FoundFile& a, const FoundFile& b) {
    if (a.created_ns != b.created_ns) return a.created_ns < b.created_ns;
    return a.path.filename() < b.path.filename();
  });
  // Leaves a place for the file about to be opened: with 5 files and a limit of 3, 5 - (3 - 1) = 3
  // go and 2 stay.
  const std::size_t remove = files.size() - (kFilesKept - 1);
  for (std::size_t i = 0; i < remove; ++i) out.push_back(files[i].path);
  return out;
}

void prune(const std::filesystem::path& dir) {
  std::vector<FoundFile> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  if (ec) {
    report("Error reading the log directory/files: " + ec.message());
    return;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      report("Error reading the log directory/files: " + ec.message());
      return;
    }
    std::error_code sec;
    // symlink_status does not follow links, so a link with a log file's name is skipped, not
    // removed.
    const auto st = it->symlink_status(sec);
    if (sec || !std::filesystem::is_regular_file(st)) continue;
    if (!is_log_file_name(it->path().filename().native())) continue;
    auto created = created_ns(it->path());
    if (!created) {
      report("Error reading the log directory/files: " + std::string(std::strerror(errno)));
      continue;
    }
    found.push_back({it->path(), *created});
  }
  for (const auto& p : files_to_prune(std::move(found))) {
    std::error_code rec;
    if (!std::filesystem::remove(p, rec) && rec)
      report("Failed to remove old log file " + p.native() + ": " + rec.message());
  }
}

FileWriter::FileWriter(std::filesystem::path dir, const clock::Clock& clock, std::size_t queue_lines)
    : dir_(std::move(dir)), clock_(clock), queue_(queue_lines) {}

std::unique_ptr<FileWriter> FileWriter::open(const std::filesystem::path& dir, const clock::Clock& clock,
                                             std::size_t queue_lines) {
  std::unique_ptr<FileWriter> w(new FileWriter(dir, clock, queue_lines));
  // Must come before the thread starts, since the thread uses fd_ and day_ without a lock; on
  // failure there is no thread to join.
  if (!w->open_for(clock.now())) return nullptr;
  w->thread_ = std::thread([raw = w.get()] { raw->run(); });
  return w;
}

bool FileWriter::open_for(clock::Instant now) {
  prune(dir_);
  const std::int64_t day = utc_day(now);
  const std::filesystem::path p = dir_ / name_of_day(day);
  // Opened before the old descriptor is closed, so a failure leaves the current file usable.
  // O_APPEND lets a restart on the same day continue its file.
  const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  day_ = day;
  std::lock_guard lock(path_mu_);
  path_ = p;
  return true;
}

std::filesystem::path FileWriter::current_file() const {
  std::lock_guard lock(path_mu_);
  return path_;
}

FileWriter::~FileWriter() {
  // stop_ is set before the wake so that the woken thread sees it. The thread drains the queue
  // before it returns, and the descriptor is closed after the join.
  stop_.store(true, std::memory_order_seq_cst);
  wake();
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

void FileWriter::wake() noexcept {
  signal_.fetch_add(1, std::memory_order_seq_cst);
  if (sleeping_.load(std::memory_order_seq_cst)) signal_.notify_one();
}

void FileWriter::write(std::string line) noexcept {
  if (!queue_.try_push(line)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  pushed_.fetch_add(1, std::memory_order_seq_cst);
  wake();
}

// Waits, for at most the budget, until the writer has passed the number of lines counted at entry;
// later lines do not raise the target.
void FileWriter::flush(std::chrono::milliseconds budget) noexcept {
  const std::uint64_t target = pushed_.load(std::memory_order_seq_cst);
  if (written_.load(std::memory_order_acquire) >= target) return;
  flush_waiters_.fetch_add(1, std::memory_order_seq_cst);
  wake();
  {
    std::unique_lock lock(flush_mu_);
    flushed_.wait_for(lock, budget, [&] { return written_.load(std::memory_order_acquire) >= target; });
  }
  flush_waiters_.fetch_sub(1, std::memory_order_seq_cst);
}

void FileWriter::write_out(std::string& batch) {
  std::size_t off = 0;
  while (off < batch.size()) {
    const ssize_t n = ::write(fd_, batch.data() + off, batch.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // a full disk loses the batch; the writer goes on
    }
    off += static_cast<std::size_t>(n);
  }
  batch.clear();
}

void FileWriter::run() {
  std::string batch;
  std::uint64_t lines = 0;
  for (;;) {
    // Read before the queue is drained: a push signalled after this point changes the value, so
    // the wait below returns at once and the line is not left lying.
    const std::uint32_t seen = signal_.load(std::memory_order_seq_cst);
    while (auto line = queue_.try_pop()) {
      const clock::Instant now = clock_.now();
      // The day comes from the clock when the line is popped. Lines already batched go to the old
      // file first, and a clock set back does not reopen an earlier day.
      if (utc_day(now) > day_) {
        write_out(batch);
        if (!open_for(now)) {
          report("Failed to open the log file " + (dir_ / name_of_day(utc_day(now))).native() + ": " +
                 std::strerror(errno));
          day_ = utc_day(now);  // keep writing to the file we have; try again next midnight
        }
      }
      batch.append(*line);
      batch.push_back('\n');
      ++lines;
      if (batch.size() >= 64 * 1024) {
        write_out(batch);
        written_.store(lines, std::memory_order_release);
      }
    }
    write_out(batch);
    written_.store(lines, std::memory_order_release);
    if (flush_waiters_.load(std::memory_order_seq_cst) > 0) {
      // Taking the mutex keeps the notification from falling between a waiter's check and its
      // sleep.
      std::lock_guard lock(flush_mu_);
      flushed_.notify_all();
    }
    if (stop_.load(std::memory_order_seq_cst) && queue_.empty()) return;
    sleeping_.store(true, std::memory_order_seq_cst);
    // Tested again after sleeping_ is raised: a producer either sees the flag and notifies, or has
    // already changed the signal that the wait compares with seen.
    if (queue_.empty() && !stop_.load(std::memory_order_seq_cst) &&
        flush_waiters_.load(std::memory_order_seq_cst) == 0)
      signal_.wait(seen, std::memory_order_seq_cst);
    sleeping_.store(false, std::memory_order_seq_cst);
  }
}

}  // namespace pos_core::logging
