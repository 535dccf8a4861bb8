/*
 * Checks which strings parse and how the parsed versions rank. Each string in the accept and
 * reject lists is printed when its check fails. The order is tested on one ascending list,
 * neighbour against neighbour in both directions, so a new entry has to go in at its ranked place.
 */
#include "tavelo_restaurant_lib/updates/version.hpp"

#include <gtest/gtest.h>

namespace tavelo_restaurant_lib::updates {
namespace {

TEST(UpdateVersion, ReadsOnlySemanticVersions) {
  for (std::string ok : {"0.11.2", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
                         "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "18446744073709551615.0.0",
                         "1.0.0-x-y-z.--"})
    EXPECT_TRUE(parse_version(ok)) << ok;
  // 1.2.-3 fails on its numbers: the dash splits off 3 as a valid pre-release, which leaves "1.2."
  // with an empty patch.
  for (std::string bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                          "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3+a..b", " 1.2.3", "1.2.3 ", "1.2.-3",
                          "1.2.3-é", "18446744073709551616.0.0", "1..3", "a.b.c"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(UpdateVersion, OrderOfSemver) {
  // Each one below the next.
  const std::vector<std::string> ascending = {
      "0.9.9",         "0.11.2",       "0.11.10",     "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",    "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",         "1.0.1",
      "1.1.0",         "2.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto a = parse_version(ascending[i]), b = parse_version(ascending[i + 1]);
    // Ends the test here if either string fails to parse, before the empty optional is
    // dereferenced below.
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(compare(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare(*b, *a), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(compare(*parse_version("1.0.0+a"), *parse_version("1.0.0+b")), 0);
  EXPECT_EQ(compare(*parse_version("1.0.0-rc.1"), *parse_version("1.0.0-rc.1")), 0);
}

}  // namespace
}  // namespace tavelo_restaurant_lib::updates
