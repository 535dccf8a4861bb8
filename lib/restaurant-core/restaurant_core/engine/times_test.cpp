/*
 * Checks that writing an instant as text and reading it back agree on one form, and which texts
 * are refused. The writer is tested by adding small durations to a fixed instant. The reader is
 * tested by writing its result back with `utc_text`, so a failure there can come from either
 * function.
 */
#include "restaurant_core/engine/times.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/fake_clock.hpp"

namespace restaurant_core::engine {
namespace {

using namespace std::chrono_literals;

TEST(UtcText, FewestFractionDigitsThatShowTheTime) {
  // The base has no sub-second part, so the added duration is exactly the fraction the text must
  // show.
  auto base = tavelo_testing::at("2024-05-01T09:30:00.000Z");
  EXPECT_EQ(utc_text(base), "2024-05-01T09:30:00Z");
  EXPECT_EQ(utc_text(base + 250ms), "2024-05-01T09:30:00.250Z");
  EXPECT_EQ(utc_text(base + 1us), "2024-05-01T09:30:00.000001Z");
  // 120us is not a whole number of milliseconds, so six digits are needed and the last zero stays.
  EXPECT_EQ(utc_text(base + 120us), "2024-05-01T09:30:00.000120Z");
  EXPECT_EQ(utc_text(base + 7ns), "2024-05-01T09:30:00.000000007Z");
  EXPECT_EQ(utc_text(base + 999'999'999ns), "2024-05-01T09:30:00.999999999Z");
}

TEST(ReadRfc3339, OffsetsBecomeUtc) {
  struct Case {
    std::string text;
    // Empty means the reader must refuse the text.
    std::optional<std::string> utc;
  };
  // The offset is subtracted: 00:10 at -01:30 is 01:40 UTC, and 00:30 at +01:00 falls on the day
  // before, here also the month before. A tenth fraction digit is dropped, not rounded.
  const Case cases[] = {
      {"2024-05-01T12:30:00+03:00", "2024-05-01T09:30:00Z"},
      {"2024-05-01t12:30:00z", "2024-05-01T12:30:00Z"},
      {"2024-05-01T00:10:00-01:30", "2024-05-01T01:40:00Z"},
      {"2024-05-01T09:30:00.25Z", "2024-05-01T09:30:00.250Z"},
      {"2024-05-01T09:30:00.1234567891Z", "2024-05-01T09:30:00.123456789Z"},
      {"2024-02-29T23:59:59+00:00", "2024-02-29T23:59:59Z"},
      {"2024-05-01T00:30:00+01:00", "2024-04-30T23:30:00Z"},
      {"2023-02-29T10:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T12:30+03:00", std::nullopt},
      {"2024-05-01T12:30Z", std::nullopt},
      {"2024-05-01T12:30.5Z", std::nullopt},
      {"2024-05-01T12:30:00", std::nullopt},
      {"2024-05-01T12:30:00+0300", std::nullopt},
      {"2024-05-01T12:30:00.Z", std::nullopt},
      {"2024-05-01 12:30:00Z", std::nullopt},
      {"2024-05-01T12:30:00Z ", std::nullopt},
      {"", std::nullopt},
      // Nanoseconds since 1970 in 64 bits reach from 1677 to 2262.
      {"1678-01-01T00:00:00Z", "1678-01-01T00:00:00Z"},
      {"2261-12-31T23:59:59Z", "2261-12-31T23:59:59Z"},
      {"1012-05-01T09:30:00+03:00", std::nullopt},
      {"1677-12-31T23:59:59Z", std::nullopt},
      {"2262-01-01T00:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) {
    auto at = read_rfc3339(c.text);
    if (!c.utc) {
      EXPECT_FALSE(at) << c.text;
      continue;
    }
    // ASSERT stops the test here, because the next line dereferences the result.
    ASSERT_TRUE(at) << c.text;
    EXPECT_EQ(utc_text(*at), *c.utc) << c.text;
  }
}

TEST(ReadsZoneless, TheThreeLayouts) {
  EXPECT_TRUE(reads_zoneless("2024-05-01T12:30"));
  EXPECT_TRUE(reads_zoneless("2024-05-01T12:30:15"));
  EXPECT_TRUE(reads_zoneless("2024-05-01T12:30:15.5"));
  EXPECT_FALSE(reads_zoneless("2024-05-01T12:30:15Z"));
  EXPECT_FALSE(reads_zoneless("2024-05-01 12:30"));
  EXPECT_FALSE(reads_zoneless("2024-13-01T12:30"));
  EXPECT_FALSE(reads_zoneless("2024-05-01"));
  EXPECT_FALSE(reads_zoneless("lunch"));
  // A correct calendar date is still refused when its year does not fit the engine's instants.
  EXPECT_FALSE(reads_zoneless("1012-05-01T09:30"));
}

}  // namespace
}  // namespace restaurant_core::engine
