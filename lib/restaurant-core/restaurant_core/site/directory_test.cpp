#include "restaurant_core/site/directory.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/site/sites.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_testing/service.hpp"
#include "restaurant_testing/sign_in_sites.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::directory {
namespace {

namespace json = pos_core::json;
using tavelo_testing::FakeReply;
using tavelo_testing::parsed;

TEST(ServerUrl, NormalisedOrRefusedWithItsReason) {
  struct Case {
    std::string address;
    std::expected<std::string, std::string_view> want;
  };
  const Case cases[] = {
      {"  HTTPS://ERP.Example.COM:443/erp//  ", "https://erp.example.com/erp"},
      {"https://erp.example.com:8443/", "https://erp.example.com:8443"},
      {"https://erp.example.com", "https://erp.example.com"},
      {"http://erp.example.com", std::unexpected("not https")},
      {"https://ann@erp.example.com", std::unexpected("has a user or password")},
      {"https://erp.example.com/?x=1", std::unexpected("has a query or fragment")},
      {"https://erp.example.com/#top", std::unexpected("has a query or fragment")},
      {"erp.example.com", std::unexpected("not a URL")},
  };
  for (const auto& c : cases) EXPECT_EQ(sites::check_server_url(c.address), c.want) << c.address;
}

TEST(Entry, NameAndAddressRules) {
  const std::string n120(120, 'a');
  struct Case {
    json::Value name;
    json::Value url;
    std::expected<ServerEntry, std::string_view> want;
  };
  const std::string ok = "https://a.example.com";
  const Case cases[] = {
      {json::Value(n120), json::Value(ok), ServerEntry{n120, ok}},
      {json::Value(n120 + "b"), json::Value(ok), std::unexpected("name too long")},
      {json::Value("Acme\tFoods"), json::Value(ok), std::unexpected("control characters in the name")},
      {json::Value("Acme\xC2\x85" "Foods"), json::Value(ok), std::unexpected("control characters in the name")},
      {json::Value("\tAcme "), json::Value(ok), ServerEntry{"Acme", ok}},
      {json::Value("   "), json::Value(ok), std::unexpected("no name")},
      {json::Value(5), json::Value(ok), std::unexpected("no name")},
      {json::Value("Acme"), json::Value(), std::unexpected("no url")},
      {json::Value("Acme"), json::Value("http://a.example.com"), std::unexpected("not https")},
  };
  for (const auto& c : cases) EXPECT_EQ(entry(&c.name, &c.url), c.want) << json::to_string(c.name);
}

TEST(Checked, KeepsTheFirst200AndTheFirstOfARepeatedAddress) {
  tavelo_testing::LogCapture log;
  std::vector<json::Value> list;
  for (int i = 0; i < 250; ++i)
    list.push_back(parsed(R"({"name":"S)" + std::to_string(i) + R"(","url":"https://s)" + std::to_string(i) +
                          R"(.example.com"})"));
  auto kept = checked(list);
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.back().name, "S199");
  EXPECT_EQ(log.matching("servers after the first 200 dropped").size(), 1u);

  auto twice = checked({parsed(R"({"name":"First","url":"https://A.example.com/"})"),
                        parsed(R"({"name":"Second","url":"https://a.example.com"})"), json::Value(7)});
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0], (ServerEntry{"First", "https://a.example.com"}));
  EXPECT_TRUE(log.contains("server directory: repeated server dropped"));
  EXPECT_TRUE(log.contains("server directory: entry dropped (no name)"));
}

TEST(Fetch, EachFailureHasItsError) {
  restaurant_testing::SignInSites sites(1);
  struct Case {
    FakeReply reply;
    std::string display;
  };
  const Case cases[] = {
      {FakeReply::json(200, parsed(R"({"name":"x"})")), "directory is not a list"},
      {FakeReply::json(200, parsed("[1,2]")), "directory has no usable server"},
      {FakeReply::json(404, parsed("[]")), "directory answered HTTP 404"},
      {FakeReply::text(200, std::string(65'537, ' ')), "directory larger than 65536 bytes"},
      {FakeReply::text(200, std::string(65'537, ' ')).as_chunked(), "directory larger than 65536 bytes"},
      {FakeReply::text(200, "<html>"), ""},
  };
  for (const auto& c : cases) {
    sites.site(0).serve_directory(c.reply);
    auto got = fetch(sites.directory_at(0));
    ASSERT_FALSE(got.has_value()) << c.display;
    if (c.display.empty())
      EXPECT_TRUE(got.error().display().starts_with("directory is not JSON: ")) << got.error().display();
    else
      EXPECT_EQ(got.error().display(), c.display);
  }
  // 65,536 bytes are accepted.
  std::string body = json::to_string(sites.listing());
  body.resize(65'536, ' ');
  sites.site(0).serve_directory(FakeReply::text(200, body, "application/json"));
  auto fine = fetch(sites.directory_at(0));
  ASSERT_TRUE(fine.has_value()) << fine.error().display();
  EXPECT_EQ(fine->size(), 1u);
}

class ServerDirectoryOp : public ::testing::Test {
 protected:
  restaurant_testing::SignInSites sites{1};
  tavelo_testing::TempDir dir;
  std::shared_ptr<service::Restaurant> r = *sites.start_service(dir.path(), std::nullopt);
};

TEST_F(ServerDirectoryOp, OnlineThenCachedWithTheEarlierTime) {
  sites.site(0).serve_directory(FakeReply::json(200, sites.listing()));
  auto online = r->server_directory();
  ASSERT_TRUE(online.has_value());
  EXPECT_EQ(online->source, DirectorySource::Online);
  ASSERT_TRUE(online->fetched_at.has_value());
  EXPECT_EQ(online->fetched_at->size(), 20u);
  EXPECT_EQ(online->fetched_at->back(), 'Z');
  EXPECT_EQ(r->site_names().name_of(sites.server(0).url() + "/api/x"), "Site 1");

  sites.starter().clock->advance(std::chrono::hours(1));
  sites.site(0).serve_directory(FakeReply::json(503, parsed("{}")));
  auto cached = r->server_directory();
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->source, DirectorySource::Cached);
  EXPECT_EQ(cached->fetched_at, online->fetched_at);
  EXPECT_EQ(cached->servers, online->servers);
  EXPECT_EQ(json::to_string(to_json(*cached)),
            R"({"servers":[{"name":"Site 1","url":")" + sites.server(0).url() +
                R"("}],"source":"cached","fetchedAt":")" + *online->fetched_at + R"("})");
}

TEST_F(ServerDirectoryOp, AKeptCopyThatNoLongerPassesGivesTheBuiltinResult) {
  sites.site(0).serve_directory(FakeReply::json(500, parsed("{}")));
  ASSERT_TRUE(r->db([](pos_core::db::Connection& conn) {
    return store::set_meta(conn, kKeptKey,
                           R"({"servers":[{"name":"Old","url":"http://old.example.com"}],"fetchedAt":"2026-01-01T00:00:00Z"})");
  }));
  auto got = r->server_directory();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(json::to_string(to_json(*got)), R"({"servers":[],"source":"builtin","fetchedAt":null})");
}

TEST(Fallback, TheBuiltInServerNamedByItsHost) {
  EXPECT_EQ(fallback(std::string("https://ERP.Tavelo.cloud/")).servers,
            (std::vector<ServerEntry>{{"erp.tavelo.cloud", "https://erp.tavelo.cloud"}}));
  tavelo_testing::LogCapture log;
  EXPECT_TRUE(fallback(std::string("http://erp.tavelo.cloud")).servers.empty());
  EXPECT_TRUE(log.contains("built-in server address not offered (not https)"));
  EXPECT_EQ(fallback(std::nullopt).source, DirectorySource::Builtin);
}

}  // namespace
}  // namespace restaurant_core::directory
