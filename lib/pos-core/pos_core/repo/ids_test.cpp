/*
 * Drives the id generator from two sides. new_id() runs on the real clock and the process-wide
 * state, where only shape, order and nearness to now can be checked. detail::next_id runs on a
 * local IdState with chosen clock readings and random words, so exact counters and texts can be
 * checked too. Ids are compared as plain strings, which works because they are fixed-width
 * lowercase hex with the time first.
 */
#include "pos_core/repo/ids.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>

namespace pos_core::repo {
namespace {

void expect_v7_shape(const std::string& id) {
  ASSERT_EQ(id.size(), 36u) << id;
  for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-') << id;
  EXPECT_EQ(id[14], '7') << id;
  // The digit at 19 opens with the variant bits 10, so it is one of 8, 9, a and b.
  EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
  for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
}

TEST(LocalIds, ShapeAndTimePrefix) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  std::string id = new_id();
  expect_v7_shape(id);
  // The time is the first 12 hex digits: 8 before the hyphen at index 8 and 4 after it.
  std::string hex = id.substr(0, 8) + id.substr(9, 4);
  auto ms = static_cast<std::int64_t>(std::stoull(hex, nullptr, 16));
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, before + 60'000);
}

TEST(LocalIds, ATightLoopRisesStrictly) {
  std::string prev = new_id();
  std::set<std::string> seen{prev};
  for (int i = 0; i < 1000; ++i) {
    std::string id = new_id();
    EXPECT_LT(prev, id);
    EXPECT_TRUE(seen.insert(id).second);
    prev = id;
  }
}

TEST(LocalIds, SameMillisecondAndClockSetBackStillRise) {
  detail::IdState st;
  const std::int64_t t = 1'767'600'000'000;
  // The largest tail comes first and the smallest second, so a < b can only come from the counter
  // going from 0 to 1.
  std::string a = detail::next_id(st, t, 0, 0xffffffff);
  std::string b = detail::next_id(st, t, 0, 0);           // same millisecond, smaller random tail
  std::string c = detail::next_id(st, t - 60'000, 0, 0);  // clock a minute back
  std::string d = detail::next_id(st, t + 1, 0, 0);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  EXPECT_EQ(a.substr(0, 13), c.substr(0, 13));  // still the last millisecond used
  expect_v7_shape(c);
}

TEST(LocalIds, SeedKeepsTheTopCounterBitClear) {
  detail::IdState st;
  std::string a = detail::next_id(st, 1'767'600'000'000, ~std::uint64_t{0}, 0);
  EXPECT_EQ(st.counter, (std::uint64_t{1} << 41) - 1);
  // Index 15 is the first counter digit, bits 41 to 38, so 0x8 tests bit 41; this seed gives 7.
  EXPECT_EQ(std::stoi(a.substr(15, 1), nullptr, 16) & 0x8, 0) << a;
}

TEST(LocalIds, CounterOverflowMovesToTheNextMillisecond) {
  const std::int64_t t = 1'767'600'000'000;
  detail::IdState st{t, (std::uint64_t{1} << 42) - 2};
  std::string top = detail::next_id(st, t, 0, 0);        // counter at its largest
  std::string after = detail::next_id(st, t - 5, 0, 0);  // overflows
  EXPECT_EQ(st.last_ms, t + 1);
  EXPECT_EQ(st.counter, 0u);
  EXPECT_LT(top, after);
  expect_v7_shape(top);
  expect_v7_shape(after);
}

TEST(LocalIds, TheTextOfKnownWords) {
  detail::IdState st;
  const std::int64_t t = 1'767'600'000'000;
  // The seed keeps its low 41 bits, 0x16789abcdef: the top 12 counter bits give 59e, and the low
  // 30 behind the variant give 89abcdef.
  EXPECT_EQ(detail::next_id(st, t, 0x0123456789abcdefull, 0xdeadbeef), "019b8d2b-8c00-759e-89ab-cdefdeadbeef");
  EXPECT_EQ(detail::next_id(st, t, 0, 0), "019b8d2b-8c00-759e-89ab-cdf000000000");
}

// A forked child draws random words of its own, not the rest of what its
// parent had drawn: the next ids of both have different random tails.
TEST(LocalIds, AForkedChildDrawsItsOwnRandomWords) {
  (void)new_id();  // the parent has words drawn ahead
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = new_id();
    const ssize_t n = write(fds[1], id.data(), id.size());
    // _exit skips the exit handlers and the buffered output copied from the parent.
    _exit(n == static_cast<ssize_t>(id.size()) ? 0 : 1);
  }
  // With this end left open, read would wait for ever if the child died without writing.
  close(fds[1]);
  const std::string own = new_id();
  char buf[64] = {};
  ssize_t got = 0;
  for (int i = 0; i < 100 && got < 36; ++i) {
    const ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - static_cast<std::size_t>(got));
    if (n <= 0) break;
    got += n;
  }
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string theirs(buf, static_cast<std::size_t>(got));
  expect_v7_shape(theirs);
  EXPECT_NE(theirs.substr(28), own.substr(28)) << theirs << " " << own;
}

}  // namespace
}  // namespace pos_core::repo
