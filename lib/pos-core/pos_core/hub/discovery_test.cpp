/*
 * Covers both directions of hub discovery: the names and TXT entries sent out, and what HubListing
 * accepts from resolved services. The listing tests build their input with resolved_hub and then
 * bend one detail of it. The last test runs advertise and browse together over an in-memory LAN,
 * including withdrawal and a stopped daemon.
 */
#include "pos_core/hub/discovery.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "pos_core/hub/tls.hpp"
#include "tavelo_testing/memory_discovery.hpp"

namespace pos_core::hub {
namespace {

// The two fingerprints differ in their first character, "0" against "F", so this one sorts first
// in a listing.
const std::string kHubFp = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
const std::string kOtherHubFp = "FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210";

std::string repeated_text(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(HubDiscoveryNames, InstanceNameKeepsLettersDigitsSpacesAndHyphens) {
  struct Case {
    std::string display;
    std::string instance;
  };
  const std::string alef = "\u0627";       // 2 bytes
  const std::string han = "\u4e2d";        // 3 bytes
  // Both limits are exercised: 50 one-byte letters stop at 40 characters, while 40 two-byte
  // letters stop at 28, which is exactly 56 bytes. In the case of 39 letters, two spaces and "b",
  // the 40th character kept is a space, which is then trimmed, so 39 letters remain.
  const Case cases[] = {
      {"Grill #2", "Grill 2 012345"},
      {"Bar-1: upstairs!", "Bar-1 upstairs 012345"},
      {"  Front\tdesk  ", "Frontdesk 012345"},
      {"#!?.,", "Tavelo POS 012345"},
      {"", "Tavelo POS 012345"},
      {" - ", "- 012345"},
      {"Caf\u00e9 \u0663", "Caf\u00e9 \u0663 012345"},
      {std::string(50, 'a'), std::string(40, 'a') + " 012345"},
      {std::string(39, 'a') + "  b", std::string(39, 'a') + " 012345"},
      {repeated_text(alef, 40), repeated_text(alef, 28) + " 012345"},
      {repeated_text(han, 30), repeated_text(han, 18) + " 012345"},
      {"a\xff\xfe" "b", "ab 012345"},
  };
  for (const auto& c : cases) {
    const std::string got = instance_name(c.display, kHubFp);
    EXPECT_EQ(got, c.instance) << c.display;
    // size() counts bytes, which is what the DNS label limit is about: 56 kept bytes, a space and
    // 6 fingerprint characters make 63.
    EXPECT_LE(got.size(), 63u) << c.display;
  }
  // A fingerprint shorter than six characters is used whole.
  EXPECT_EQ(instance_name("Hub", "AB12"), "Hub AB12");
}

TEST(HubDiscoveryNames, TxtCarriesTheDisplayNameUnchanged) {
  const Announcement a{"_tavelo-pos._tcp.local.", "Grill #2 (\u0645\u0637\u0628\u062e)", 8456, kHubFp};
  const std::vector<std::pair<std::string, std::string>> want{
      {"name", "Grill #2 (\u0645\u0637\u0628\u062e)"}, {"fp", kHubFp}, {"v", "1"}};
  EXPECT_EQ(txt_entries(a), want);
}

// The nested optional separates two cases: an outer nullopt leaves the name entry out, an inner
// one adds the key without a value. With a name present, fp sits at index 1 of txt, and the
// listing test below relies on that position. Each address must be a well-formed literal, since
// the parse result is dereferenced unchecked.
ResolvedService resolved_hub(std::string fp, std::vector<std::string> addresses, std::uint16_t port = 8456,
                        std::optional<std::optional<std::string>> name = std::optional<std::string>{"Grill"}) {
  ResolvedService s;
  s.full_name = "Grill 012345._tavelo-pos._tcp.local";
  s.port = port;
  if (name) s.txt.emplace_back("name", *name);
  s.txt.emplace_back("fp", std::move(fp));
  s.txt.emplace_back("v", "1");
  for (const auto& a : addresses) s.addresses.push_back(*IpAddress::parse(a));
  return s;
}

TEST(HubDiscoveryListing, OnlyWholeFingerprintsAndLanAddressesAreListed) {
  struct Case {
    std::string what;
    ResolvedService announced;
    std::string address;  // empty: not listed
  };
  ResolvedService no_fp = resolved_hub(kHubFp, {"10.77.0.2"});
  // Removes the fp entry altogether, whereas bare_fp below keeps the key and loses only its value;
  // add must drop both.
  no_fp.txt.erase(no_fp.txt.begin() + 1);
  ResolvedService bare_fp = resolved_hub(kHubFp, {"10.77.0.2"});
  bare_fp.txt[1].second.reset();
  std::string lower = kHubFp;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const Case cases[] = {
      {"one LAN address", resolved_hub(kHubFp, {"10.77.0.2"}, 9443), "10.77.0.2:9443"},
      {"the lowest LAN address", resolved_hub(kHubFp, {"192.168.1.20", "10.0.0.9", "10.0.0.10"}), "10.0.0.9:8456"},
      {"loopback and public skipped", resolved_hub(kHubFp, {"127.0.0.1", "198.51.100.7", "172.16.4.4"}), "172.16.4.4:8456"},
      {"link-local", resolved_hub(kHubFp, {"169.254.1.2"}), "169.254.1.2:8456"},
      {"IPv6 ignored", resolved_hub(kHubFp, {"fe80::1", "192.168.1.20"}), "192.168.1.20:8456"},
      {"63 characters", resolved_hub(kHubFp.substr(1), {"10.77.0.2"}), ""},
      {"65 characters", resolved_hub(kHubFp + "A", {"10.77.0.2"}), ""},
      {"not hexadecimal", resolved_hub(kHubFp.substr(1) + "G", {"10.77.0.2"}), ""},
      {"lower case", resolved_hub(lower, {"10.77.0.2"}), ""},
      {"no fp", no_fp, ""},
      {"fp without a value", bare_fp, ""},
      {"loopback only", resolved_hub(kHubFp, {"127.0.0.1"}), ""},
      {"public only", resolved_hub(kHubFp, {"198.51.100.7"}), ""},
      {"carrier NAT only", resolved_hub(kHubFp, {"100.64.0.9"}), ""},
      {"IPv6 only", resolved_hub(kHubFp, {"fd00::1", "fe80::1"}), ""},
      {"no address", resolved_hub(kHubFp, {}), ""},
  };
  for (const auto& c : cases) {
    // A fresh listing for each case, as the cases share one fingerprint and would otherwise
    // replace each other's entry.
    HubListing listing;
    listing.add(c.announced);
    const auto hubs = listing.hubs();
    if (c.address.empty()) {
      EXPECT_TRUE(hubs.empty()) << c.what;
      continue;
    }
    // ASSERT ends the test here, so hubs[0] is not read from an empty list.
    ASSERT_EQ(hubs.size(), 1u) << c.what;
    EXPECT_EQ(hubs[0].address, c.address) << c.what;
    EXPECT_EQ(hubs[0].fingerprint, tls::display_fingerprint(kHubFp)) << c.what;
    EXPECT_EQ(hubs[0].name, "Grill") << c.what;
  }
}

TEST(HubDiscoveryListing, NameFromTxtElseTheServiceName) {
  struct Case {
    std::optional<std::optional<std::string>> txt_name;
    std::string name;
  };
  // The third case is a name key without a value and gives an empty name; only the fourth, with no
  // name key at all, falls back to the service name. In the last case the stray byte becomes
  // U+FFFD, three bytes in UTF-8.
  const Case cases[] = {
      {std::optional<std::string>{"Grill #2"}, "Grill #2"},
      {std::optional<std::string>{""}, ""},
      {std::optional<std::string>{}, ""},
      {std::nullopt, "Grill 012345._tavelo-pos._tcp.local"},
      {std::optional<std::string>{"Bar\xff"}, "Bar\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    HubListing listing;
    listing.add(resolved_hub(kHubFp, {"10.77.0.2"}, 8456, c.txt_name));
    ASSERT_EQ(listing.hubs().size(), 1u);
    EXPECT_EQ(listing.hubs()[0].name, c.name);
  }
}

// The higher fingerprint is added first yet comes out second, so the order is that of the keys and
// not of arrival. The second announcement of kHubFp replaces address and port together, and the
// one with 63 characters leaves no entry.
TEST(HubDiscoveryListing, OneEntryPerFingerprintInFingerprintOrder) {
  HubListing listing;
  listing.add(resolved_hub(kOtherHubFp, {"10.77.0.9"}));
  listing.add(resolved_hub(kHubFp, {"10.77.0.2"}, 8456));
  listing.add(resolved_hub(kHubFp, {"10.77.0.3"}, 9443));
  listing.add(resolved_hub(kHubFp.substr(1), {"10.77.0.4"}));
  const auto hubs = listing.hubs();
  ASSERT_EQ(hubs.size(), 2u);
  EXPECT_EQ(hubs[0].address, "10.77.0.3:9443");
  EXPECT_EQ(hubs[0].fingerprint, tls::display_fingerprint(kHubFp));
  EXPECT_EQ(hubs[1].address, "10.77.0.9:8456");
}

TEST(HubDiscoveryListing, SilentDiscoveryFindsNothing) {
  // SilentDiscovery does not override browse, so this exercises the default in HubDiscovery.
  const SilentDiscovery silent;
  auto found = silent.browse(std::chrono::milliseconds{0});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

TEST(HubDiscoveryListing, TheInMemoryLanListsWhatIsAnnouncedOnIt) {
  const std::string type = "_tavelo-pos._tcp.local.";
  auto lan = std::make_shared<tavelo_testing::MemoryLan>();
  const tavelo_testing::MemoryDiscovery hub_side(lan, type), till_side(lan, type, "10.77.0.3"),
      public_side(lan, type, "198.51.100.7"), other_app(lan, "_tavelo-restaurant._tcp.local.");
  auto advert = hub_side.advertise({type, "Grill #2", 8456, kHubFp});
  ASSERT_TRUE(advert);
  // Announced from a public address: it stays on the LAN's list but must not show up in what the
  // till browses.
  auto elsewhere = public_side.advertise({type, "Far", 8456, kOtherHubFp});
  ASSERT_TRUE(elsewhere);
  const std::vector<types::HubInfo> want{{"Grill #2", "10.77.0.2:8456", tls::display_fingerprint(kHubFp)}};
  EXPECT_EQ(till_side.browse(std::chrono::seconds{2}), want);
  // Browsing for another service type must not see this hub.
  EXPECT_EQ(other_app.browse(std::chrono::seconds{2}), std::vector<types::HubInfo>{});
  // Destroying the advertisement withdraws it. The one held in elsewhere lives on, which is why a
  // single announcement is still counted below although the till finds none.
  advert->reset();
  EXPECT_EQ(till_side.browse(std::chrono::seconds{2}), std::vector<types::HubInfo>{});
  EXPECT_EQ(lan->announced().size(), 1u);

  // With the daemon stopped, announcing and browsing must both report the error; an empty list
  // would look like a LAN without hubs.
  lan->set_daemon_running(false);
  const auto off = error::internal("mDNS: Daemon not running");
  const auto refused = hub_side.advertise({type, "Grill #2", 8456, kHubFp});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), off);
  const auto unbrowsed = till_side.browse(std::chrono::seconds{2});
  ASSERT_FALSE(unbrowsed);
  EXPECT_EQ(unbrowsed.error(), off);
}

}  // namespace
}  // namespace pos_core::hub
