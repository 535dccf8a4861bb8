#include "restaurant_core/site/site_probe.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/sign_in_sites.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::sites {
namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using tavelo_testing::FakeReply;
using tavelo_testing::parsed;

constexpr std::string_view kUser = "cashier@example.com";
constexpr std::string_view kPassword = "s3cret pass";

std::chrono::steady_clock::time_point soon() { return std::chrono::steady_clock::now() + 12s; }

class Probe : public ::testing::Test {
 protected:
  restaurant_testing::SignInSites sites{1};
  HttpSiteProbe probe{false, sites.tls()};
  std::string url = sites.server(0).url();

  SiteOutcome check_with(FakeReply reply) {
    sites.server(0).script("login", {std::move(reply)});
    return probe.check(url, std::string(kUser), std::string(kPassword), soon());
  }
};

TEST_F(Probe, TheSiteLoginJudgedAndItsSessionClosed) {
  EXPECT_EQ(probe.check(url, std::string(kUser), std::string(kPassword), soon()), SiteOutcome::Found);
  EXPECT_EQ(sites.site(0).web_logins(), 1u);
  EXPECT_EQ(sites.site(0).open_sessions(), 0u);
  const auto login = sites.server(0).requests_for("login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].body, "usr=cashier%40example.com&pwd=s3cret%20pass");
  EXPECT_EQ(login[0].header("Content-Type"), "application/x-www-form-urlencoded");

  EXPECT_EQ(probe.check(url, std::string(kUser), "wrong", soon()), SiteOutcome::Refused);
  // "sid=Guest" opens nothing to close.
  EXPECT_TRUE(sites.server(0).requests_for("logout").size() == 1u);
}

TEST_F(Probe, StatusesAndBodies) {
  struct Case {
    FakeReply reply;
    SiteOutcome want;
  };
  const Case cases[] = {
      {FakeReply::json(200, parsed(R"({"message":"Logged In"})")), SiteOutcome::Found},
      {FakeReply::json(200, parsed(R"({"verification":{"method":"OTP"}})")), SiteOutcome::Found},
      {FakeReply::json(200, parsed(R"({"message":"No App"})")), SiteOutcome::Refused},
      {FakeReply::json(200, parsed(R"(["Logged In"])")), SiteOutcome::Unreachable},
      {FakeReply::json(200, parsed(R"({"full_name":"x"})")), SiteOutcome::Unreachable},
      {FakeReply::json(401, parsed(R"({"message":"Invalid"})")), SiteOutcome::Refused},
      {FakeReply::text(403, "forbidden"), SiteOutcome::Refused},
      {FakeReply::json(500, parsed(R"({"message":"Logged In"})")), SiteOutcome::Unreachable},
      {FakeReply::text(302, "").with_header("Location", "/login"), SiteOutcome::Unreachable},
      {FakeReply::text(200, R"({"message":"Logged In")" + std::string(70'000, ' ') + "}").as_chunked(),
       SiteOutcome::Unreachable},
  };
  for (const auto& c : cases) EXPECT_EQ(check_with(c.reply), c.want) << c.reply.status << " " << c.reply.body.substr(0, 40);
}

TEST_F(Probe, AnySidIsClosedEvenWhenRefused) {
  EXPECT_EQ(check_with(FakeReply::json(401, parsed(R"({"message":"no"})"))
                           .with_header("Set-Cookie", "sid=abc123; Path=/")),
            SiteOutcome::Refused);
  const auto logout = sites.server(0).requests_for("logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].verb, "GET");
  EXPECT_EQ(logout[0].header("Cookie"), "sid=abc123");
}

TEST_F(Probe, AddressesThatMayNotBeAsked) {
  EXPECT_EQ(probe.check("https://localhost:" + std::to_string(sites.server(0).port()), std::string(kUser),
                        std::string(kPassword), soon()),
            SiteOutcome::Unreachable);
  const HttpSiteProbe strict(true, sites.tls());
  EXPECT_EQ(strict.check("http://127.0.0.1:" + std::to_string(sites.server(0).port()), std::string(kUser),
                         std::string(kPassword), soon()),
            SiteOutcome::Unreachable);
  EXPECT_TRUE(sites.server(0).requests().empty());
}

TEST(SessionId, FirstUsableSid) {
  EXPECT_EQ(session_id({"system_user=no", "sid=Guest; Path=/", "sid=; Path=/", " sid=k1 ; HttpOnly", "sid=k2"}),
            "k1");
  EXPECT_EQ(session_id({"sid=k\x01x", "sid=k2"}), "k2");
  EXPECT_EQ(session_id({"SID=k1", "sidx=k2"}), std::nullopt);
}

TEST(PickSite, OutcomesTogether) {
  const directory::ServerEntry a{"A", "https://a.example.com"}, b{"B", "https://b.example.com"};
  using O = SiteOutcome;
  auto kind = [&](std::vector<O> outcomes) {
    std::vector<SiteResult> r;
    for (std::size_t i = 0; i < outcomes.size(); ++i) r.push_back({i % 2 ? b : a, outcomes[i]});
    return pick_site(r).kind;
  };
  EXPECT_EQ(kind({O::Found, O::Found}), SitePick::Kind::Many);
  EXPECT_EQ(kind({O::Found, O::Refused}), SitePick::Kind::One);
  EXPECT_EQ(kind({O::Refused, O::Unreachable, O::Unreachable}), SitePick::Kind::Auth);
  EXPECT_EQ(kind({O::Unreachable}), SitePick::Kind::Unreachable);
  EXPECT_EQ(kind({}), SitePick::Kind::Unreachable);
  EXPECT_EQ(pick_site({{a, O::Refused}, {b, O::Found}}).site, b);
  EXPECT_EQ(refusal({SitePick::Kind::Many, {}})->display(), kManySites);
  EXPECT_EQ(refusal({SitePick::Kind::Auth, {}})->kind, ErrorCode::Auth);
  EXPECT_EQ(refusal({SitePick::Kind::Unreachable, {}})->kind, ErrorCode::Offline);
  EXPECT_FALSE(refusal({SitePick::Kind::One, a}).has_value());
}

// A probe whose checks take as long as told.
class SlowProbe final : public SiteProbe {
 public:
  explicit SlowProbe(std::vector<std::chrono::milliseconds> waits) : waits_(std::move(waits)) {}
  SiteOutcome check(const std::string& url, const std::string&, const std::string&,
                    std::chrono::steady_clock::time_point) const override {
    const std::size_t i = url.back() - '0';
    std::this_thread::sleep_for(waits_.at(i));
    if (i == 2) throw std::runtime_error("boom");
    return SiteOutcome::Found;
  }

 private:
  std::vector<std::chrono::milliseconds> waits_;
};

TEST(ProbeAll, AllAtOnceEachCutAtTheLimit) {
  tavelo_testing::LogCapture log;
  const std::vector<directory::ServerEntry> servers{
      {"Zero", "https://s.example.com/0"}, {"One", "https://s.example.com/1"}, {"Two", "https://s.example.com/2"}};
  auto probe = std::make_shared<SlowProbe>(std::vector{300ms, 900ms, 10ms});
  const auto started = std::chrono::steady_clock::now();
  const auto results = probe_all(servers, "u", "p", probe, 600ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);  // run together, not one after another
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].outcome, SiteOutcome::Found);
  EXPECT_EQ(results[1].outcome, SiteOutcome::Unreachable);
  EXPECT_EQ(results[2].outcome, SiteOutcome::Unreachable);
  EXPECT_EQ(results[2].site.name, "Two");
  EXPECT_TRUE(log.contains("site check stopped: boom"));
}

}  // namespace
}  // namespace restaurant_core::sites
