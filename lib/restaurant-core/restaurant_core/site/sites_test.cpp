#include "restaurant_core/site/sites.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace restaurant_core::sites {
namespace {

TEST(HostKey, SchemeHostAndOnlyANamedPort) {
  struct Case {
    std::string address;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"  https://ERP.Example.com/app  ", "https://erp.example.com"},
      {"https://erp.example.com:8443/x", "https://erp.example.com:8443"},
      {"https://erp.example.com:443/x", "https://erp.example.com"},
      {"http://erp.example.com", "http://erp.example.com"},
      {"HTTP://erp.example.com:80", "http://erp.example.com"},
      {"https://", std::nullopt},
      {"erp.example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(host_key(c.address), c.key) << c.address;
}

TEST(SiteNames, LearnReplacesAndSkipsAddressesWithoutKey) {
  SiteNames names;
  names.learn({{"https://a.example.com", "First"}, {"not a url", "Ignored"}, {"https://b.example.com", ""}});
  names.learn({{"https://A.example.com/path", "Second"}});
  EXPECT_EQ(names.name_of("https://a.example.com/api/x"), "Second");
  EXPECT_EQ(names.name_of("https://b.example.com"), "");
  EXPECT_EQ(names.name_of("not a url"), std::nullopt);
  EXPECT_EQ(names.name_of("https://c.example.com"), std::nullopt);
}

TEST(SiteNames, HideReplacesEachAddress) {
  SiteNames names;
  names.learn({{"https://erp.acme.com", "Acme Foods"}});
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"Could not reach https://erp.acme.com/api/method/sync.push_batch.",
       "Could not reach Acme Foods."},
      {"failed (https://other.example.com/api/method/x) now", "failed (the ERPNext site) now"},
      {"see https://other.example.com/help, then retry", "see https://other.example.com/help, then retry"},
      {"https://erp.acme.com:8443/api/x and http://erp.acme.com/api/x",
       "the ERPNext site and the ERPNext site"},
      {"two: https://erp.acme.com/a; https://erp.acme.com/b:", "two: Acme Foods; Acme Foods:"},
      {"quoted \"https://erp.acme.com/x\" and <https://erp.acme.com> [https://erp.acme.com]",
       "quoted \"Acme Foods\" and <Acme Foods> [Acme Foods]"},
      {"no address here", "no address here"},
      {"", ""},
      {"ends with https://", "ends with https://"},
      {"wide\u00a0https://erp.acme.com/x\u3000after", "wide\u00a0Acme Foods\u3000after"},
  };
  for (const auto& c : cases) EXPECT_EQ(names.hide(c.text), c.want) << c.text;
}

TEST(SiteNames, SafeFromSeveralThreads) {
  SiteNames names;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&names, t] {
      for (int i = 0; i < 200; ++i) {
        names.learn({{"https://s" + std::to_string(t) + ".example.com", "Site"}});
        (void)names.hide("at https://s0.example.com/api/x");
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(names.hide("at https://s3.example.com/x"), "at Site");
}

}  // namespace
}  // namespace restaurant_core::sites
