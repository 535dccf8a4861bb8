/*
 * Checks how the guest QR settings are read from a restaurant's JSON and how long the feed waits
 * between polls. Both tests walk a table of cases through one pure function, settings_of or
 * feed_wait, and print the failing input or failure count beside a mismatch.
 */
#include "restaurant_core/qr/settings.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::qr {
namespace {

namespace json = pos_core::json;

TEST(QrSettingsRead, DefaultsTypesAndNoSettings) {
  struct Case {
    std::string_view restaurant;
    bool present;
    bool enabled;
  };
  // A null member inside "qr" counts as missing, but one member of a wrong type or range, such as
  // poll_seconds -1 or 1.5, voids the whole object.
  const Case cases[] = {
      {R"({})", false, false},
      {R"({"qr":null})", false, false},
      {R"({"qr":[true]})", false, false},
      {R"({"qr":{}})", true, false},
      {R"({"qr":{"enabled":true,"watch_key":null,"poll_seconds":null,"other":1}})", true, true},
      {R"({"qr":{"enabled":"true"}})", false, false},
      {R"({"qr":{"enabled":true,"poll_seconds":-1}})", false, false},
      {R"({"qr":{"enabled":true,"poll_seconds":1.5}})", false, false},
      {R"({"qr":{"enabled":true,"expire_minutes":"5"}})", false, false},
  };
  for (const auto& c : cases) {
    auto s = settings_of(*json::parse(c.restaurant));
    ASSERT_EQ(s.has_value(), c.present) << c.restaurant;
    if (s) {
      EXPECT_EQ(s->enabled, c.enabled);
    }
  }
  EXPECT_FALSE(settings_of(std::nullopt));
  auto full = settings_of(*json::parse(
      R"({"qr":{"enabled":true,"accepting":true,"watch_key":"k","poll_seconds":5,"feed_method":"m",)"
      R"("expire_minutes":-3,"max_qty":10,"max_lines":20}})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (QrSettings{true, true, "k", 5u, "m", -3, 10, 20}));
}

TEST(QrFeedWaits, PollIntervalClampedAndDoubledOnFailures) {
  struct Case {
    std::optional<std::uint64_t> poll;
    std::vector<std::int64_t> waits;  // after 0, 1, 2, ... failures
  };
  // Poll 5 gives 5, 10, 20, 40, then 80 cut to 60. Poll 3 stops at 3 * 16 = 48. Polls 0 and 1 are
  // raised to 2, and none counts as 3.
  const Case cases[] = {
      {0, {2, 4, 8, 16, 32, 32}},      {1, {2, 4, 8, 16, 32, 32}},  {2, {2, 4, 8, 16, 32, 32}},
      {std::nullopt, {3, 6, 12, 24, 48, 48}}, {3, {3, 6, 12, 24, 48, 48}}, {5, {5, 10, 20, 40, 60, 60}},
      {60, {60, 60, 60, 60, 60, 60}},   {61, {60, 60, 60, 60, 60, 60}},
  };
  for (const auto& c : cases)
    for (std::size_t f = 0; f < c.waits.size(); ++f)
      EXPECT_EQ(feed_wait(c.poll, static_cast<std::uint32_t>(f)).count(), c.waits[f]) << f;
  // Doubling stops after four failures, so even the largest count gives 48.
  EXPECT_EQ(feed_wait(3, std::numeric_limits<std::uint32_t>::max()).count(), 48);
}

}  // namespace
}  // namespace restaurant_core::qr
