/*
 * Checks that URLs split into the expected parts and that address literals are told from names.
 */
#include "pos_core/base/url.hpp"

#include <gtest/gtest.h>

namespace pos_core::url {
namespace {

TEST(Url, Parts) {
  EXPECT_EQ(parse_url("HTTPS://Example.com:8443/a/b"), (Url{"https", "Example.com", 8443, "/a/b"}));
  // The port stays empty; the scheme's default of 443 is not filled in.
  EXPECT_EQ(parse_url("https://[::1]/"), (Url{"https", "[::1]", std::nullopt, "/"}));
  EXPECT_EQ(parse_url("https://example.com"), (Url{"https", "example.com", std::nullopt, "/"}));
  EXPECT_FALSE(parse_url("example"));
  EXPECT_FALSE(parse_url(""));
  EXPECT_TRUE(is_ip_literal("192.168.0.1"));
  EXPECT_TRUE(is_ip_literal("[fe80::1]"));
  EXPECT_FALSE(is_ip_literal("example.com"));
  EXPECT_FALSE(is_ip_literal("1.2.3"));
}

}  // namespace
}  // namespace pos_core::url
