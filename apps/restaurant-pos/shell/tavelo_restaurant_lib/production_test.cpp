/*
 * Exercises what production adds around the restaurant service before it opens: fixed identifiers,
 * outside addresses, extra authorities, the hub's listening address, fonts and the kitchen display
 * route. Environment values come in through `folders::fixed_env`, so no test depends on the
 * variables of the machine it runs on. Text chosen by `addresses_from` is judged later by the
 * endpoint checks, whose refusals `gather` turns into warnings and empty fields. The tests
 * therefore look at both the returned inputs and the captured log, where the number of lines
 * matters as much as their text.
 */
#include "tavelo_restaurant_lib/production.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "pos_core/erp/authorities.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_restaurant_lib::production {
namespace {

namespace fs = std::filesystem;

// Ignores every report. It gives `gather` a non-null observer, which `TheServicesOfTheCore` needs
// for its check of `deps.observer`; `start` passes null there instead.
class NoObserver final : public pos_core::sync::SyncObserver {
 public:
  void on_status(const pos_core::sync::SyncStatus&) const override {}
  void on_session(const pos_core::types::SessionView&) const override {}
  void on_branch(const pos_core::types::BranchStatus&) const override {}
};

// Leaving out `addresses` means the built-in ones, while `std::nullopt` for `resources` means
// there is no resource folder at all.
ServiceInputs gather_from(const std::optional<fs::path>& resources, const Addresses& addresses = {}) {
  return gather(resources, std::make_shared<NoObserver>(), std::make_shared<pos_core::app::TaskPool>(1), addresses);
}

TEST(Production, TheRestaurantsIdentifiers) {
  const auto ids = restaurant_identifiers();
  EXPECT_EQ(ids.database_file, "tavelo-restaurant.db");
  EXPECT_EQ(ids.method_prefixes.default_prefix, "tavelo_pos_api.api.");
  EXPECT_EQ(ids.method_prefixes.extra, std::vector<std::string>{"tavelo_restaurant.api."});
  EXPECT_EQ(ids.keychain_service, "com.tavelo.restaurant");
  EXPECT_EQ(ids.mdns_service, "_tavelo-restaurant._tcp.local.");
  EXPECT_EQ(ids.update_check_method, "tavelo_restaurant.api.update.check");
  EXPECT_EQ(ids.update_download_method, "tavelo_restaurant.api.update.download");
  EXPECT_EQ(ids.device_type, "restaurant_pos");
}

TEST(Production, AddressesMustBeHttps) {
  // Blanks around an address are dropped before it is checked, so this one passes despite its
  // leading and trailing spaces.
  EXPECT_TRUE(directory_endpoint("  https://directory.example.com/servers.json "));
  EXPECT_EQ(directory_endpoint("http://directory.example.com/x").error(),
            "directory address refused: http://directory.example.com/x is not an https:// address");
  EXPECT_TRUE(directory_endpoint("not a url").error().starts_with("directory address refused: "));
  EXPECT_TRUE(gateway_endpoint("https://gateway.example.com/api/device/find-site"));
  // The gateway rule is stricter than https alone: a host given as an IP number is refused too,
  // and the message ends in "on a domain" to say so.
  EXPECT_EQ(gateway_endpoint("https://10.0.0.4/api/device/find-site").error(),
            "gateway address refused: https://10.0.0.4/api/device/find-site is not an https:// address on a domain");
  // An IPv6 literal in brackets counts as an IP number as well.
  EXPECT_FALSE(gateway_endpoint("https://[::1]/api/device/find-site"));
}

TEST(Production, RefusedAddressesAreLoggedAndLeftOut) {
  tavelo_testing::LogCapture log;
  // Each address breaks a different rule: the directory's has the wrong scheme, the gateway's is
  // https but on an IP number. Neither refusal stops `gather`; the field stays empty and the start
  // can go on.
  const auto in = gather_from(std::nullopt, Addresses{"http://directory.example.com", "https://192.168.1.2/x"});
  EXPECT_FALSE(in.server_directory);
  EXPECT_FALSE(in.gateway);
  EXPECT_EQ(log.matching(" WARN restaurant_core::service: no server directory: directory address refused: "
                         "http://directory.example.com is not an https:// address")
                .size(),
            1u);
  EXPECT_EQ(log.matching(" WARN restaurant_core::service: no sign-in gateway: gateway address refused: "
                         "https://192.168.1.2/x is not an https:// address on a domain")
                .size(),
            1u);
  // The built-in addresses pass.
  const auto builtin = gather_from(std::nullopt);
  EXPECT_TRUE(builtin.server_directory);
  EXPECT_TRUE(builtin.gateway);
}


TEST(Production, TheEnvironmentReplacesTheBuiltInAddresses) {
  struct Case {
    // Each variable replaces its own address only, so a case that sets one expects the built-in
    // text for the other.
    std::map<std::string, std::string, std::less<>> vars;
    std::string directory, gateway;
  };
  const Case cases[] = {
      {{}, std::string(server_directory_address()), std::string(gateway_address())},
      {{{"TAVELO_SERVER_DIRECTORY_URL", "https://127.0.0.1:8443/api/servers"}},
       "https://127.0.0.1:8443/api/servers", std::string(gateway_address())},
      {{{"TAVELO_GATEWAY_URL", "https://localhost:8443/api/device/find-site"}},
       std::string(server_directory_address()), "https://localhost:8443/api/device/find-site"},
      // Set but empty: no directory (refused and logged like a wrong one).
      {{{"TAVELO_SERVER_DIRECTORY_URL", ""}}, "", std::string(gateway_address())},
  };
  for (const Case& c : cases) {
    const Addresses a = addresses_from(folders::fixed_env(c.vars));
    // `addresses_from` selects text without checking it, which is why the empty directory comes
    // back as an empty string rather than as the built-in address.
    EXPECT_EQ(a.server_directory, c.directory);
    EXPECT_EQ(a.gateway, c.gateway);
  }
}

TEST(Production, AnExtraAuthorityFileThatCannotBeReadIsLoggedAndLeftOut) {
  tavelo_testing::TempDir dir;
  const std::string missing = (dir / "none.pem").string();
  tavelo_testing::LogCapture log;
  // Of these three calls only the first may warn. A blank value and an unset variable both mean
  // that no extra file is wanted, so the count of one below also proves the other two silent.
  trust_extra_authorities(folders::fixed_env({{"TAVELO_EXTRA_CA_FILE", missing}}));
  trust_extra_authorities(folders::fixed_env({{"TAVELO_EXTRA_CA_FILE", "  "}}));
  trust_extra_authorities(folders::fixed_env({}));
  EXPECT_EQ(log.matching(" WARN restaurant_core::service: extra certificate authorities not used: " + missing +
                         " cannot be read or holds no certificate")
                .size(),
            1u);
  // A file that yields no certificate must add nothing to the authorities used for connections.
  EXPECT_TRUE(pos_core::erp::authorities::system_source().extra.empty());
}

TEST(Production, TheHubListensWhereTheEnvironmentSays) {
  tavelo_testing::LogCapture log;
  struct Case {
    std::optional<std::string> value;
    std::string address;
  };
  const Case cases[] = {
      {std::nullopt, "0.0.0.0"}, {"", "0.0.0.0"},          {" 127.0.0.1 ", "127.0.0.1"},
      {"::1", "::1"},            {"hub.local", "0.0.0.0"}, {"10.0.0.2:8456", "0.0.0.0"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string, std::less<>> vars;
    // An unset variable and an empty one are separate cases, so `nullopt` leaves the map without
    // the key.
    if (c.value) vars["TAVELO_HUB_LISTEN"] = *c.value;
    EXPECT_EQ(hub_listen(folders::fixed_env(vars)).text(), c.address) << c.value.value_or("-");
  }
  EXPECT_EQ(log.matching("TAVELO_HUB_LISTEN is not an IP address").size(), 2u);
}

TEST(Production, FontsAndTheKitchenDisplayRouteComeFromTheResourceFolder) {
  tavelo_testing::TempDir res;
  fs::create_directories(res / "fonts");
  // Only the Latin font is put in place, so the Arabic one is missing for the first `gather`.
  fs::copy_file(fs::path(TAVELO_TEST_FONT_DIR) / "NotoSans-Regular.ttf", res / "fonts" / "NotoSans-Regular.ttf");
  {
    // The block ends this capture before the second one starts, which keeps the lines of the two
    // `gather` calls apart.
    tavelo_testing::LogCapture log;
    const auto in = gather_from(res.path());
    EXPECT_EQ(in.fonts.size(), 1u);
    EXPECT_TRUE(in.extensions.hub_statics.empty());
    const auto lines = log.matching("print font ");
    ASSERT_EQ(lines.size(), 1u);
    // A search rather than an equality, because the reason that follows "not readable: " is left
    // open.
    EXPECT_NE(lines[0].find(" WARN restaurant_core::printing: print font NotoSansArabic-Regular.ttf not loaded: Font " +
                            (res / "fonts" / "NotoSansArabic-Regular.ttf").string() + " not readable: "),
              std::string::npos)
        << lines[0];
  }
  // The file now exists but is empty, so loading gets past the reading and fails on the content,
  // with another message. The temporary stream closes at the end of the statement, before `gather`
  // looks at the folder.
  std::ofstream(res / "fonts" / "NotoSansArabic-Regular.ttf") << "";
  fs::create_directories(res / "kds");
  std::ofstream(res / "kds" / "index.html") << "<!doctype html>";
  tavelo_testing::LogCapture log;
  const auto in = gather_from(res.path());
  EXPECT_EQ(in.fonts.size(), 1u);
  EXPECT_TRUE(log.contains("print font NotoSansArabic-Regular.ttf not loaded: Not a usable TrueType/OpenType font"));
  // `open_service` moves these routes into the restaurant's setup, so a route missing here would
  // never reach the hub.
  ASSERT_EQ(in.extensions.hub_statics.size(), 1u);
  EXPECT_EQ(in.extensions.hub_statics[0].path, "/kds/");
  EXPECT_EQ(in.extensions.hub_statics[0].folder, res / "kds");
}

// No resource folder is not an error and stays silent, unlike a folder that lacks one of the
// fonts, which warns.
TEST(Production, WithoutResourcesNeitherFontsNorRouteAndNoWord) {
  tavelo_testing::LogCapture log;
  const auto in = gather_from(std::nullopt);
  EXPECT_TRUE(in.fonts.empty());
  EXPECT_TRUE(in.extensions.hub_statics.empty());
  EXPECT_FALSE(log.contains("print font"));
}

TEST(Production, TheServicesOfTheCore) {
  const auto in = gather_from(std::nullopt);
  EXPECT_TRUE(in.deps.secrets && in.deps.transports && in.deps.clock && in.deps.observer && in.deps.tasks);
  EXPECT_EQ(in.deps.extensions.identifiers.keychain_service, "com.tavelo.restaurant");
  // The core's own sets, then the restaurant's.
  std::vector<std::string> modules;
  // The comparison below covers the order too: the core's set has to come before the restaurant's.
  for (const auto& set : in.extensions.migration_sets()) modules.push_back(set.module);
  EXPECT_EQ(modules, (std::vector<std::string>{"pos_core_branch", "tavelo_restaurant"}));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::production
