#include "restaurant_core/site/gateway.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/sign_in_sites.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::gateway {
namespace {

namespace json = pos_core::json;
using tavelo_testing::FakeReply;
using tavelo_testing::parsed;

std::string site_answer(std::string_view url, std::string_view name) {
  json::Value o = json::Value::object();
  o.push_member("ok", true);
  o.push_member("site_url", url);
  o.push_member("site_name", name);
  return json::to_string(o);
}

TEST(GatewayAnswer, StatusOkAndCodeDecide) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string_view want;
  };
  const std::string n120(120, 'n');
  const Case cases[] = {
      {200, site_answer("https://acme.tavelo.cloud/", n120), "Site"},
      {200, site_answer("https://acme.tavelo.cloud", n120 + "n"), "Unreachable"},
      {200, site_answer("https://acme.tavelo.cloud", "Acme://Foods"), "Unreachable"},
      {200, site_answer("https://acme.tavelo.cloud", "Acme\tFoods"), "Unreachable"},
      {200, site_answer("http://acme.tavelo.cloud", "Acme"), "Unreachable"},
      {200, site_answer("https://u@acme.tavelo.cloud", "Acme"), "Unreachable"},
      {200, site_answer("https://acme.tavelo.cloud/?x=1", "Acme"), "Unreachable"},
      {200, R"({"ok":"true","site_url":"https://acme.tavelo.cloud","site_name":"Acme"})", "Unreachable"},
      {401, R"({"ok":false,"code":"auth"})", "Auth"},
      {401, R"({"code":"auth"})", "Unreachable"},
      {409, R"({"ok":false,"code":"many"})", "Many"},
      {429, R"({"ok":false,"code":"slow_down"})", "SlowDown"},
      {500, R"({"ok":false,"code":"auth"})", "Unreachable"},
  };
  tavelo_testing::LogCapture log;
  for (const auto& c : cases)
    EXPECT_EQ(answer_name(answer(c.status, parsed(c.body))), c.want) << c.status << " " << c.body;
  EXPECT_EQ(answer(200, std::nullopt), GatewayAnswer(Unreachable{}));
  EXPECT_EQ(answer(200, parsed(site_answer("https://Acme.tavelo.cloud/", " Acme "))),
            GatewayAnswer(Site{"https://acme.tavelo.cloud", "Acme"}));
  EXPECT_TRUE(log.contains("sign-in gateway: a site answer without a usable site"));
}

TEST(GatewayEndpoint, AnIpAddressIsRefused) {
  EXPECT_EQ(GatewayEndpoint::make("https://127.0.0.1/api/device/find-site").error(),
            "https://127.0.0.1/api/device/find-site is not an https:// address on a domain");
  EXPECT_FALSE(GatewayEndpoint::make("https://[::1]/x").has_value());
  EXPECT_FALSE(GatewayEndpoint::make("http://gateway.tavelo.cloud/x").has_value());
  auto g = GatewayEndpoint::make(" https://console.tavelo.cloud/api/device/find-site ");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->url, "https://console.tavelo.cloud/api/device/find-site");
  EXPECT_EQ(g->domain, "tavelo.cloud");
  EXPECT_EQ(GatewayEndpoint::make("https://tavelo.cloud/x")->domain, "tavelo.cloud");
}

TEST(GatewayEndpoint, SiteAllowedOnItsDomainOrAKeptHost) {
  auto g = *GatewayEndpoint::make("https://console.tavelo.cloud/api/device/find-site");
  const std::vector<directory::ServerEntry> kept{{"Other", "https://erp.other.com:8443/app"}};
  struct Case {
    std::string address;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"https://acme.tavelo.cloud/", "https://acme.tavelo.cloud"},
      {"https://tavelo.cloud", "https://tavelo.cloud"},
      {"https://eviltavelo.cloud", std::nullopt},
      {"https://erp.other.com", "https://erp.other.com"},
      {"https://elsewhere.com", std::nullopt},
      {"http://acme.tavelo.cloud", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(g.site_allowed(c.address, kept), c.want) << c.address;
}

TEST(FindSite, OverHttpsTheRequestAndTheCap) {
  restaurant_testing::SignInSites sites(1);
  std::optional<tavelo_testing::FakeRequest> seen;
  sites.site(0).serve_gateway([&](const tavelo_testing::FakeRequest& r) {
    seen = r;
    return FakeReply::text(200, site_answer("https://acme.tavelo.cloud", "Acme"), "application/json");
  });
  const auto g = sites.gateway_at(0);
  EXPECT_EQ(find_site(g, "ann@acme.com", " pass word ", "restaurant"),
            GatewayAnswer(Site{"https://acme.tavelo.cloud", "Acme"}));
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->verb, "POST");
  EXPECT_EQ(seen->json(), parsed(R"({"email":"ann@acme.com","password":" pass word ","app":"restaurant"})"));
  EXPECT_EQ(seen->header("Accept"), "application/json");

  // An answer declaring 20,000 bytes is judged without a body.
  sites.site(0).serve_gateway([](const tavelo_testing::FakeRequest&) {
    std::string body = site_answer("https://acme.tavelo.cloud", "Acme");
    body.resize(20'000, ' ');
    return FakeReply::text(200, body, "application/json");
  });
  EXPECT_EQ(find_site(g, "ann@acme.com", "pw", "restaurant"), GatewayAnswer(Unreachable{}));

  tavelo_testing::LogCapture log;
  EXPECT_EQ(find_site(sites.closed_gateway(), "ann@acme.com", "secret-pw", "restaurant"),
            GatewayAnswer(Unreachable{}));
  EXPECT_TRUE(log.contains("sign-in gateway: no answer ("));
  EXPECT_FALSE(log.contains("secret-pw"));
}

}  // namespace
}  // namespace restaurant_core::gateway
