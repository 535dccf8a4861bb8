#include "pos_core/repo/ids.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace pos_core::repo {
namespace {

void expect_v7_shape(const std::string& id) {
  ASSERT_EQ(id.size(), 36u) << id;
  for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-') << id;
  EXPECT_EQ(id[14], '7') << id;
  EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
  for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
}

TEST(LocalIds, ShapeAndTimePrefix) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  std::string id = new_id();
  expect_v7_shape(id);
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

}  // namespace
}  // namespace pos_core::repo
