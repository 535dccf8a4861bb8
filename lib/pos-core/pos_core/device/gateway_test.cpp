/*
 * Checks the built-in endpoint, the site domain taken from several hosts, and the refusal of
 * addresses that are not https on a domain name.
 */
#include "pos_core/device/gateway.hpp"

#include <gtest/gtest.h>

namespace pos_core::device::gateway {
namespace {

TEST(GatewayEndpoint, TheBuiltInAddress) {
  auto g = GatewayEndpoint::make();
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->url.scheme, "https");
  EXPECT_EQ(g->url.path, "/api/device/find-site");
  EXPECT_EQ(g->site_domain, "tavelo.cloud");
  EXPECT_EQ(g->timeout, std::chrono::seconds(25));
  EXPECT_TRUE(g->https_only);
}

TEST(GatewayEndpoint, SiteDomainAndRefusals) {
  // The outer spaces are trimmed before parsing, and only the first label, a, is dropped.
  EXPECT_EQ(GatewayEndpoint::make_for(" https://a.b.example.com/x ")->site_domain, "b.example.com");
  EXPECT_EQ(GatewayEndpoint::make_for("https://Gateway.Example.com/x")->site_domain, "example.com");
  EXPECT_EQ(GatewayEndpoint::make_for("https://example.com/x")->site_domain, "example.com");
  EXPECT_EQ(GatewayEndpoint::make_for("https://localhost/x")->site_domain, "localhost");
  // The message quotes the address as it was passed in, so each expected text can be built from
  // its input.
  for (std::string_view bad : {"http://example.com/x", "https://10.0.0.1/x", "https://[::1]/x"})
    EXPECT_EQ(GatewayEndpoint::make_for(bad).error(), std::string(bad) + " is not an https:// address on a domain");
  EXPECT_FALSE(GatewayEndpoint::make_for("not a url"));
}

}  // namespace
}  // namespace pos_core::device::gateway
