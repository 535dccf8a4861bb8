/*
 * Checks naming, pruning, rollover and overflow of the daily log writer against real files in a
 * temporary folder, and the order and refusal rules of its queue. Lines reach the disk on the
 * writer's own thread, so a test flushes or destroys the writer before it reads a file back. The
 * two load tests install the writer as the process-wide sink and require that lines written plus
 * lines dropped equal lines emitted.
 */
#include "pos_core/logging/file_writer.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <fstream>
#include <set>
#include <thread>

#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace pos_core::logging {
namespace {

namespace fs = std::filesystem;
using tavelo_testing::at;

void touch(const fs::path& p) { std::ofstream(p) << "x\n"; }

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(LogFileName, UtcDateAndTheNameRule) {
  EXPECT_EQ(file_name_for(at("2025-03-09T23:59:59.999Z")), "tavelo-restaurant.2025-03-09.log");
  EXPECT_EQ(file_name_for(at("2025-03-10T00:00:00.000Z")), "tavelo-restaurant.2025-03-10.log");
  // The date has to exist in the calendar: 29 February passes for 2024, a leap year, and fails for
  // 2025. Month and day need two digits, so 2025-3-09 fails, and so does anything after the
  // suffix.
  struct Case {
    std::string_view name;
    bool ok;
  } cases[] = {
      {"tavelo-restaurant.2025-03-09.log", true},   {"tavelo-restaurant.2024-02-29.log", true},
      {"tavelo-restaurant.2025-02-29.log", false},  {"tavelo-restaurant.2025-13-01.log", false},
      {"tavelo-restaurant.notes.log", false},       {"tavelo-restaurant.2025-03-09.txt", false},
      {"tavelo-pos.2025-03-09.log", false},         {"tavelo-restaurant.2025-3-09.log", false},
      {"tavelo-restaurant.2025-03-09.log.1", false}, {"tavelo-restaurant-2025-03-09-log", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_log_file_name(c.name), c.ok) << c.name;
}

TEST(LogPrune, OldestByCreationTimeThenName) {
  std::vector<FoundFile> files;
  // Creation times run from 100 for f0 down to 93 for f7, so age order is the reverse of name
  // order and sorting by name alone would fail.
  for (int i = 0; i < 8; ++i) files.push_back({fs::path(fmt::format("d/f{}", i)), 100 - i});  // f7 is oldest
  auto gone = files_to_prune(files);
  // Eight files reach the limit of 7, so the oldest 8 - 6 = 2 go, which leaves room for the file
  // about to be opened.
  ASSERT_EQ(gone.size(), 2u);
  EXPECT_EQ(gone[0], fs::path("d/f7"));
  EXPECT_EQ(gone[1], fs::path("d/f6"));
  files.resize(6);
  EXPECT_TRUE(files_to_prune(files).empty());
  std::vector<FoundFile> ties{{"d/b", 5}, {"d/a", 5}, {"d/c", 5}, {"d/e", 5}, {"d/d", 5}, {"d/g", 5}, {"d/f", 5}};
  EXPECT_EQ(files_to_prune(ties), std::vector<fs::path>{fs::path("d/a")});
}

TEST(LogPrune, NineFilesAtStartLeaveSixAndTodaysAndTouchNothingElse) {
  tavelo_testing::TempDir dir;
  // Made in date order, so creation time and name agree on the oldest even when the file system
  // gives several files the same time.
  for (int d = 1; d <= 9; ++d) touch(dir / fmt::format("tavelo-restaurant.2026-01-0{}.log", d));
  touch(dir / "tavelo-restaurant.notes.log");
  touch(dir / "other.log");
  // This folder and the link below carry valid log names with the earliest dates, so pruning by
  // name alone would pick them first.
  fs::create_directory(dir / "tavelo-restaurant.2020-01-01.log");
  fs::create_symlink(dir / "other.log", dir / "tavelo-restaurant.2019-01-01.log");

  tavelo_testing::FakeClock clock(at("2026-01-10T12:00:00.000Z"));
  auto w = FileWriter::open(dir.path(), clock);
  ASSERT_TRUE(w);
  const auto names = names_in(dir.path());
  for (int d = 1; d <= 3; ++d) EXPECT_FALSE(names.count(fmt::format("tavelo-restaurant.2026-01-0{}.log", d))) << d;
  for (int d = 4; d <= 9; ++d) EXPECT_TRUE(names.count(fmt::format("tavelo-restaurant.2026-01-0{}.log", d))) << d;
  EXPECT_TRUE(names.count("tavelo-restaurant.2026-01-10.log"));
  EXPECT_TRUE(names.count("tavelo-restaurant.notes.log"));
  EXPECT_TRUE(names.count("other.log"));
  EXPECT_TRUE(fs::is_directory(dir / "tavelo-restaurant.2020-01-01.log"));
  EXPECT_TRUE(fs::is_symlink(dir / "tavelo-restaurant.2019-01-01.log"));
  // Six kept logs, today's file, the notes file, other.log, the folder and the link make 11.
  EXPECT_EQ(names.size(), 11u);
}

TEST(LogFileWriter, CrossingUtcMidnightOpensTheNextDaysFile) {
  tavelo_testing::TempDir dir;
  tavelo_testing::FakeClock clock(at("2026-03-08T23:59:59.500Z"));
  clock.set_offset(std::chrono::hours(-5));  // local time is still the evening before
  auto w = FileWriter::open(dir.path(), clock);
  ASSERT_TRUE(w);
  w->write("before midnight");
  // The first line has to be on disk before the clock moves, or the writer thread could take it up
  // only after midnight.
  w->flush(std::chrono::seconds(5));
  // 23:59:59.500 plus one second is 00:00:00.500 on 9 March in UTC, while at offset -5 the local
  // date is still 8 March.
  clock.advance(std::chrono::seconds(1));
  w->write("after midnight");
  w->flush(std::chrono::seconds(5));
  EXPECT_EQ(w->current_file().filename(), "tavelo-restaurant.2026-03-09.log");
  w.reset();
  std::ifstream a(dir / "tavelo-restaurant.2026-03-08.log"), b(dir / "tavelo-restaurant.2026-03-09.log");
  std::string la, lb;
  std::getline(a, la);
  std::getline(b, lb);
  EXPECT_EQ(la, "before midnight");
  EXPECT_EQ(lb, "after midnight");
}

TEST(LogFileWriter, AppendsToTodaysFileAndWritesTheQueueOnDestruction) {
  tavelo_testing::TempDir dir;
  tavelo_testing::FakeClock clock(at("2026-03-08T10:00:00.000Z"));
  touch(dir / "tavelo-restaurant.2026-03-08.log");
  {
    auto w = FileWriter::open(dir.path(), clock);
    ASSERT_TRUE(w);
    // There is no flush, so the destructor has to write what is still queued. 1000 lines fit the
    // default queue of 128,000, so none is dropped.
    for (int i = 0; i < 1000; ++i) w->write(fmt::format("line {}", i));
  }
  const auto lines = tavelo_testing::read_log_lines(dir.path());
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines[0], "x");
  EXPECT_EQ(lines[1000], "line 999");
}

TEST(LogFileWriter, NoFileWhenTheFolderIsNotThere) {
  tavelo_testing::TempDir dir;
  tavelo_testing::FakeClock clock;
  EXPECT_EQ(FileWriter::open(dir / "missing", clock), nullptr);
}

// 25,000 info lines from each of 8 threads at once, as fast as they can.
void emit_from_eight_threads() {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      constexpr Target kLog{"pos_core::logging::test"};
      for (int i = 0; i < 25'000; ++i) kLog.info("line", {num("thread", t), num("i", i)});
    });
  for (auto& th : threads) th.join();
}

// 200,000 lines from 8 threads as fast as they can: no writer ever waits on
// the file; what the queue cannot take is dropped and counted.
TEST(LogFileWriter, ManyThreadsNeverBlockAndNothingIsLostUncounted) {
  for (std::size_t queue : {kQueueLines, std::size_t{512}}) {
    tavelo_testing::TempDir dir;
    const clock::SystemClock clock;
    std::uint64_t dropped = 0;
    {
      auto w = FileWriter::open(dir.path(), clock, queue);
      ASSERT_TRUE(w);
      Sink* before = set_sink(w.get());
      const Level level_before = level();
      set_level(Level::Info);
      emit_from_eight_threads();
      // set_sink returns only once no event is still using the writer, so the flush and the
      // dropped count below see the final state.
      set_sink(before);
      set_level(level_before);
      w->flush(std::chrono::seconds(30));
      dropped = w->dropped();
    }
    const auto lines = tavelo_testing::read_log_lines(dir.path());
    EXPECT_EQ(lines.size() + dropped, 200'000u) << "queue " << queue;
    if (queue == kQueueLines) {
      EXPECT_GT(lines.size(), 0u);
    }
  }
}

// The same load while the file takes nothing at all: today's file is a pipe
// nobody reads, so the writer thread is stuck in write() as on a hung disk.
// Every emitting thread still returns; what the queue cannot hold is dropped
// and counted, and what it held reaches the file once the pipe is read.
TEST(LogFileWriter, AStalledFileNeverBlocksTheCallers) {
  tavelo_testing::TempDir dir;
  tavelo_testing::FakeClock clock(at("2026-03-08T10:00:00.000Z"));
  const fs::path fifo = dir / file_name_for(clock.now());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The read end opens first, because opening a pipe for writing normally waits for a reader.
  // O_NONBLOCK lets this open return though no writer exists yet.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  constexpr std::size_t kQueue = 512;
  auto w = FileWriter::open(dir.path(), clock, kQueue);
  ASSERT_TRUE(w);
  Sink* before = set_sink(w.get());
  const Level level_before = level();
  set_level(Level::Info);
  // Runs apart from the test thread, so a blocked emitter shows up as a timeout instead of hanging
  // the test here.
  auto emitters = std::async(std::launch::async, emit_from_eight_threads);
  const bool returned = emitters.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "an emitting thread waited on the stalled file";
  const std::uint64_t dropped = w->dropped();

  // Read the pipe until the writer, destroyed, has written its queue and
  // closed it (this also frees emitters that did wait, so a failure ends).
  ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
  // With O_NONBLOCK cleared, read waits for data and gives 0 only when the write end is closed, so
  // this task runs until the writer is destroyed.
  auto drained = std::async(std::launch::async, [reader] {
    std::uint64_t lines = 0;
    char buf[1 << 16];
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      lines += static_cast<std::uint64_t>(std::count(buf, buf + n, '\n'));
    }
    return lines;
  });
  emitters.wait();
  set_sink(before);
  set_level(level_before);
  // Has to come before drained.get(): destroying the writer closes the pipe, and without that the
  // reader would never see its end and get() would not return.
  w.reset();
  const std::uint64_t written = drained.get();
  ::close(reader);
  EXPECT_EQ(written + dropped, 200'000u);
  // The pipe and the writer's batch hold a few thousand lines at most.
  EXPECT_GT(dropped, 190'000u);
}

TEST(LineQueue, FullQueueRefusesAndFreedSlotsAreReused) {
  LineQueue q(3);
  std::string a = "a", b = "b", c = "c", d = "d";
  EXPECT_TRUE(q.try_push(a));
  EXPECT_TRUE(q.try_push(b));
  EXPECT_TRUE(q.try_push(c));
  EXPECT_FALSE(q.try_push(d));
  EXPECT_EQ(d, "d");  // left to the caller
  EXPECT_EQ(q.try_pop(), "a");
  // The pop freed slot 0, and this push at position 3 wraps round to it, 3 % 3 = 0. Lines still
  // come out in the order they were pushed.
  EXPECT_TRUE(q.try_push(d));
  EXPECT_EQ(q.try_pop(), "b");
  EXPECT_EQ(q.try_pop(), "c");
  EXPECT_EQ(q.try_pop(), "d");
  EXPECT_EQ(q.try_pop(), std::nullopt);
  EXPECT_TRUE(q.empty());
}

}  // namespace
}  // namespace pos_core::logging
