/*
 * Runs the set-up sign-in against three fake ERP sites, with fake gateway and directory answers
 * served from the same servers. A test first scripts how the sites, the directory and the gateway
 * reply, then calls setup_find_site, which asks the gateway first and falls back to signing in at
 * the listed sites. A successful search stores the chosen site, and setup_register and
 * sign_in_again build on that stored state, so they come after it in the tests. The fixture begins
 * with a closed gateway, so a test that doesn't call use_gateway takes the directory path.
 */
#include <gtest/gtest.h>

#include "pos_core/repo/device.hpp"
#include "restaurant_core/site/known_site.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/sign_in_sites.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using tavelo_testing::FakeReply;
using tavelo_testing::parsed;

constexpr std::string_view kUser = "cashier@example.com";
constexpr std::string_view kPassword = "s3cret pass";

class SignIn : public ::testing::Test {
 protected:
  void SetUp() override { start(sites.closed_gateway()); }

  // Lets go of the running service before another is started on the same directory. The ASSERT
  // leaves this helper alone, not the calling test.
  void start(std::optional<gateway::GatewayEndpoint> gateway) {
    r.reset();
    auto started = sites.start_service(dir.path(), std::move(gateway));
    ASSERT_TRUE(started.has_value()) << started.error().message;
    r = *started;
    auto parts = sites.parts(std::nullopt);
    parts.gateway = gateway_;
    // Kept well under the 1500 ms delay that slow() scripts, so a slow site misses the limit
    // without making the tests long.
    parts.check_limit = 700ms;
    r->set_sign_in(parts);
  }
  // Swaps the sign-in parts on the running service, with no restart. The endpoint is also kept in
  // gateway_, because start() reads it from there.
  void use_gateway(gateway::GatewayEndpoint g) {
    gateway_ = std::move(g);
    auto parts = sites.parts(gateway_);
    parts.check_limit = 700ms;
    r->set_sign_in(parts);
  }
  // Site i answers its login after the check limit.
  void slow(std::size_t i) {
    sites.server(i).script("login", {FakeReply::json(200, parsed(R"({"message":"Logged In"})")).after(1500ms)});
  }
  // With no users left, the site answers a login with a refusal at once. That differs from slow(),
  // where no answer arrives in time. The change lasts for the rest of the test.
  void refuse(std::size_t i) { sites.site(i).configure([](tavelo_testing::SiteConfig& c) { c.users.clear(); }); }
  // Gives nullopt for a failed read, for no device row and for a row without a URL alike.
  std::optional<std::string> server_url() {
    auto row = r->app().with_db([](pos_core::db::Connection& c) { return pos_core::repo::device::load(c); });
    return row && *row ? (*row)->server_url : std::nullopt;
  }
  // Gateway and directory calls count too, since they arrive at these same servers.
  std::size_t requests() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < sites.size(); ++i) n += sites.server(i).requests().size();
    return n;
  }

  // The order of these members matters: gateway_ is initialised from sites, so sites must come
  // first. r is last, so the fixture drops its hold on the service before the directory and the
  // servers go away.
  restaurant_testing::SignInSites sites{3};
  tavelo_testing::TempDir dir;
  std::optional<gateway::GatewayEndpoint> gateway_ = sites.closed_gateway();
  std::shared_ptr<Restaurant> r;
};

// The gateway and the directory are both reachable here, so a count of zero shows that the input
// check comes before the network and not that the calls failed.
TEST_F(SignIn, BlankUserOrEmptyPasswordBeforeAnyNetworkCall) {
  sites.site(0).serve_directory(FakeReply::json(200, sites.listing()));
  use_gateway(sites.gateway_at(1));
  for (auto [user, password] : {std::pair{"   ", "pw"}, std::pair{"ann", ""}}) {
    auto got = r->setup_find_site(user, password);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), RestError(ErrorCode::Validation, "Enter the user and the password"));
  }
  EXPECT_EQ(requests(), 0u);
}

// Site 0 refuses, site 1 accepts and site 2 times out. One acceptance is enough, whatever the
// others did. Index 1 is named "Site 2".
TEST_F(SignIn, OneOfThreeListedSitesAcceptsWhileTheGatewayIsDown) {
  sites.site(0).serve_directory(FakeReply::json(200, sites.listing()));
  refuse(0);
  slow(2);
  tavelo_testing::LogCapture log;
  // The padding around the user must be gone from the answer below.
  auto got = r->setup_find_site("  cashier@example.com  ", kPassword);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(json::to_string(views::to_json(*got)),
            R"({"user":"cashier@example.com","serverVersion":"frappe 15.2.0 / erpnext 15.3.1","siteName":"Site 2",)"
            R"("profiles":[{"name":"Riyadh Main","company":"Acme Foods","currency":"SAR","restaurantMode":true,)"
            R"("restaurantModeKnown":true},{"name":"Riyadh Drive-Thru","company":"Acme Foods","currency":"SAR",)"
            R"("restaurantMode":true,"restaurantModeKnown":true}]})");
  // The server URL is stored by the search itself, before any registration.
  EXPECT_EQ(server_url(), sites.server(1).url());
  EXPECT_TRUE(log.contains("setup: gateway answered Unreachable; asking the directory"));
  EXPECT_FALSE(log.contains(kPassword));
  // Covers the accepting site too: the search must not leave its own login session open there.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(sites.site(i).open_sessions(), 0u) << i;
  auto kept = r->db([](pos_core::db::Connection& c) { return known_site::read_known_site(c); });
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, (known_site::KnownSite{sites.server(1).url(), "Site 2"}));
  // The chosen site's name is learnt as well, so its address can be replaced in messages shown
  // later.
  EXPECT_EQ(r->site_names().hide("failed at " + sites.server(1).url() + "/api/method/x"), "failed at Site 2");
}

// Sites 0 and 1 both accept. The search doesn't pick the first of them: it fails and leaves no
// server URL behind.
TEST_F(SignIn, TwoAcceptingSitesConnectToNeither) {
  sites.site(0).serve_directory(FakeReply::json(200, sites.listing()));
  refuse(2);
  auto got = r->setup_find_site(kUser, kPassword);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), RestError(ErrorCode::Permission, std::string(sites::kManySites)));
  EXPECT_EQ(server_url(), std::nullopt);
}

// Three timeouts and no refusal give Offline. One clear refusal beside two timeouts gives Auth, so
// a refusal outranks silence.
TEST_F(SignIn, TimeoutsAndRefusals) {
  sites.site(0).serve_directory(FakeReply::json(200, sites.listing()));
  for (std::size_t i = 0; i < 3; ++i) slow(i);
  auto offline = r->setup_find_site(kUser, kPassword);
  ASSERT_FALSE(offline.has_value());
  EXPECT_EQ(offline.error(), RestError(ErrorCode::Offline, std::string(sites::kNoSites)));

  refuse(0);
  // The late replies are scripted again for the second search.
  slow(1);
  slow(2);
  auto auth = r->setup_find_site(kUser, kPassword);
  ASSERT_FALSE(auth.has_value());
  EXPECT_EQ(auth.error(), RestError(ErrorCode::Auth, "Invalid username or password"));
}

TEST_F(SignIn, TheGatewayDecidesUnlessItNamesASiteItMayNot) {
  sites.site(0).serve_directory(FakeReply::json(200, sites.listing()));
  use_gateway(sites.gateway_at(0));
  sites.site(0).serve_gateway([](const tavelo_testing::FakeRequest&) {
    return FakeReply::json(409, parsed(R"({"ok":false,"code":"many"})"));
  });
  // A "many" answer from the gateway is final: sites 1 and 2 see no login, although the directory
  // would have listed them.
  auto many = r->setup_find_site(kUser, kPassword);
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error().display(), sites::kManySites);
  EXPECT_TRUE(sites.server(0).requests_for("").empty() || sites.site(0).web_logins() == 0);
  EXPECT_EQ(sites.site(1).web_logins() + sites.site(2).web_logins(), 0u);

  // A site on a host outside the gateway's domain and the kept list.
  tavelo_testing::LogCapture log;
  sites.site(0).serve_gateway([](const tavelo_testing::FakeRequest&) {
    return FakeReply::json(200, parsed(R"({"ok":true,"site_url":"https://erp.elsewhere.example","site_name":"X"})"));
  });
  // Leaves site 1 as the one that accepts, so the result "Site 2" can only have come from the
  // directory search.
  refuse(0);
  refuse(2);
  auto listed = r->setup_find_site(kUser, kPassword);
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  EXPECT_EQ(listed->site_name, "Site 2");
  EXPECT_TRUE(log.contains("setup: the gateway named a site it may not name; asking the directory"));
}

TEST_F(SignIn, ASiteOnTheGatewaysDomainIsSignedInAtOnce) {
  use_gateway(sites.gateway_at(0));
  const std::string site = "https://localhost:" + std::to_string(sites.server(2).port());
  // The trailing slash must not stop the sign-in, and the spaces around the name must be trimmed.
  sites.site(0).serve_gateway([site](const tavelo_testing::FakeRequest&) {
    json::Value o = json::Value::object();
    o.push_member("ok", true);
    o.push_member("site_url", site + "/");
    o.push_member("site_name", " Acme Foods ");
    return FakeReply::json(200, o);
  });
  // A null mode and a mode of 0 are told apart. Null gives restaurantMode true with
  // restaurantModeKnown false, so the outlet stays selectable. 0 gives false and true, a known
  // "off".
  sites.site(2).configure([](tavelo_testing::SiteConfig& c) {
    c.restaurant_modes["Riyadh Main"] = json::Value();
    c.restaurant_modes["Riyadh Drive-Thru"] = json::Value(0);
  });
  auto got = r->setup_find_site(kUser, kPassword);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->site_name, "Acme Foods");
  ASSERT_EQ(got->profiles.size(), 2u);
  EXPECT_EQ(got->profiles[0], (views::ProfileChoice{"Riyadh Main", "Acme Foods", "SAR", true, false}));
  EXPECT_EQ(got->profiles[1], (views::ProfileChoice{"Riyadh Drive-Thru", "Acme Foods", "SAR", false, true}));
  EXPECT_EQ(sites.server(0).requests_for("login").size(), 0u);  // the directory was not asked

  // Registration: a profile listed with Restaurant Mode off is refused before any call.
  auto off = r->setup_register("Riyadh Drive-Thru", "Till 1");
  ASSERT_FALSE(off.has_value());
  EXPECT_EQ(off.error(), RestError(ErrorCode::Validation, "Restaurant Mode is off for POS Profile Riyadh Drive-Thru; "
                                                          "tick it in ERPNext or choose another outlet"));
  EXPECT_TRUE(sites.server(2).requests_for(tavelo_testing::FakeErpServer::core("device.register_device")).empty());

  // 65 characters is one over the limit. The 64-character names below sit exactly on it and get
  // past this check.
  auto long_name = r->setup_register("Riyadh Main", std::string(65, 'n'));
  ASSERT_FALSE(long_name.has_value());
  EXPECT_EQ(long_name.error().display(), "Device name is limited to 64 characters");

  // A dot in the prefix makes the server's registration invalid, while letters, digits, "_" and
  // "-" pass below. The failed attempt doesn't use up the sign-in: the next setup_register works
  // without a new search.
  sites.site(2).configure([](tavelo_testing::SiteConfig& c) { c.offline_prefix = "T01.A"; });
  auto prefix = r->setup_register("Riyadh Main", std::string(64, 'n'));
  ASSERT_FALSE(prefix.has_value());
  EXPECT_EQ(prefix.error(), RestError(ErrorCode::Server, "Server returned an invalid device registration"));

  sites.site(2).configure([](tavelo_testing::SiteConfig& c) { c.offline_prefix = "T01_A-2"; });
  auto registered = r->setup_register("Riyadh Main", std::string(64, 'n'));
  ASSERT_TRUE(registered.has_value()) << registered.error().message;
  EXPECT_TRUE(registered->configured);
  ASSERT_TRUE(registered->device.has_value());
  EXPECT_EQ(registered->device->site_name, "Acme Foods");
}

TEST_F(SignIn, SignInAgainKeepsTheCredentialsOnARefusal) {
  // The directory lists nothing, so the sign-in has to come from the gateway's answer.
  sites.site(0).serve_directory(FakeReply::json(200, parsed("[]")));
  use_gateway(sites.gateway_at(0));
  const std::string site = "https://localhost:" + std::to_string(sites.server(0).port());
  sites.site(0).serve_gateway([site](const tavelo_testing::FakeRequest&) {
    json::Value o = json::Value::object();
    o.push_member("ok", true);
    o.push_member("site_url", site);
    o.push_member("site_name", "Acme");
    return FakeReply::json(200, o);
  });
  ASSERT_TRUE(r->setup_find_site(kUser, kPassword).has_value());
  ASSERT_TRUE(r->setup_register("Riyadh Main", "Till 1").has_value());
  // Taken once the till is registered, to compare the stored secrets after the refusals and after
  // the success.
  const auto before = sites.starter().secrets->entries();

  auto too_long = r->sign_in_again(std::string(513, 'p'));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), RestError(ErrorCode::Validation, "Password is too long"));

  // The login still succeeds, but the site reports another user. The till's owner is compared with
  // what the site reports, not with what was typed.
  sites.site(0).configure(
      [](tavelo_testing::SiteConfig& c) { c.users["cashier@example.com"].reported = "someone@example.com"; });
  auto other = r->sign_in_again(kPassword);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), RestError(ErrorCode::Validation, "This till belongs to cashier@example.com; sign in as "
                                                            "that user or reset the device"));
  // Covers both refusals above, the long password and the wrong user.
  EXPECT_EQ(sites.starter().secrets->entries(), before);

  sites.site(0).configure([](tavelo_testing::SiteConfig& c) { c.users["cashier@example.com"].reported.reset(); });
  auto again = r->sign_in_again(kPassword);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_FALSE(again->auth_required);
  // A successful sign-in must write new credentials, not just clear the auth_required flag.
  EXPECT_NE(sites.starter().secrets->entries(), before);
}

}  // namespace
}  // namespace restaurant_core::service
