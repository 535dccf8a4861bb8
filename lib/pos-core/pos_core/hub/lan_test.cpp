/*
 * Checks the address rules with pairs from both sides of the range limits, and the address list
 * with interfaces that must be filtered, sorted and merged.
 */
#include "pos_core/hub/lan.hpp"

#include <gtest/gtest.h>

namespace pos_core::hub {
namespace {

TEST(HubLan, WhichPeersAreOnTheLan) {
  struct Case {
    std::string ip;
    bool lan;
  };
  const Case cases[] = {
      {"192.168.1.20", true},     {"10.0.0.5", true},          {"172.31.255.1", true},    {"172.16.0.1", true},
      {"169.254.3.4", true},      {"127.0.0.1", true},         {"127.9.8.7", true},       {"::1", true},
      {"fd00::1", true},          {"fc00::5", true},           {"fe80::1", true},         {"febf::1", true},
      {"::ffff:192.168.1.20", true}, {"172.32.0.1", false},    {"172.15.255.255", false}, {"100.64.0.1", false},
      {"100.64.0.9", false},      {"198.51.100.7", false},     {"8.8.8.8", false},        {"0.0.0.0", false},
      {"::", false},              {"::ffff:8.8.8.8", false},   {"2001:db8::1", false},    {"fec0::1", false},
      {"::192.168.1.20", false},  {"64:ff9b::c0a8:114", false},
  };
  for (const auto& c : cases) {
    auto ip = IpAddress::parse(c.ip);
    ASSERT_TRUE(ip) << c.ip;
    EXPECT_EQ(is_lan_peer(*ip), c.lan) << c.ip;
  }
  EXPECT_FALSE(IpAddress::parse("localhost"));
  EXPECT_FALSE(IpAddress::parse("1.2.3"));
}

TEST(HubLan, AddressesOfARunningHub) {
  auto any = *IpAddress::parse("0.0.0.0");
  std::vector<IpAddress> interfaces;
  // Six interfaces give three addresses: loopback and the public one are dropped and the repeated
  // one is merged.
  for (const char* a : {"192.168.1.20", "127.0.0.1", "10.0.0.5", "8.8.8.8", "192.168.1.20", "169.254.3.4"})
    interfaces.push_back(*IpAddress::parse(a));
  EXPECT_EQ(lan_addresses(any, 8456, interfaces),
            (std::vector<std::string>{"10.0.0.5:8456", "169.254.3.4:8456", "192.168.1.20:8456"}));
  // A specific listen address is given back unfiltered, loopback included, and the interfaces play
  // no part.
  EXPECT_EQ(lan_addresses(*IpAddress::parse("127.0.0.1"), 9443, interfaces),
            std::vector<std::string>{"127.0.0.1:9443"});
}

}  // namespace
}  // namespace pos_core::hub
