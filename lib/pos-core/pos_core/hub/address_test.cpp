/*
 * Runs normalize_address and admin::validate_port over tables of typed input and compares each
 * result with the cleaned value or with the full validation error. An accepted row checks what
 * came out, a refused row checks that the error carries the shared message constant. The ASSERT
 * lines guard the dereferences after them and leave the test at the first row that goes wrong, so
 * later rows are then not run.
 */
#include "pos_core/hub/address.hpp"

#include <gtest/gtest.h>

namespace pos_core::hub {
namespace {

TEST(HubAddress, TypedAddressesAreCleaned) {
  struct Case {
    std::string typed;
    std::string address;  // empty: refused
  };
  // The length limit applies before the default port is added: 253 letters pass and come out as
  // 258 characters, while 254 are refused. "fe80::1" fails because its last colon is taken as the
  // port separator, which leaves a colon in the host.
  const Case cases[] = {
      {" https://192.168.1.20/ ", "192.168.1.20:8456"},
      {"192.168.1.20", "192.168.1.20:8456"},
      {"\t192.168.1.20:9443\n", "192.168.1.20:9443"},
      {"https://192.168.1.20:8456///", "192.168.1.20:8456"},
      {"Grill-Hub.Local:9000", "grill-hub.local:9000"},
      {"hub:+8456", "hub:8456"},
      {"hub:008456", "hub:8456"},
      {"hub:1", "hub:1"},
      {"hub:65535", "hub:65535"},
      {"[fe80::1]:9443", "[fe80::1]:9443"},
      {"[FD00::A]", "[FD00::A]:8456"},
      {"https://[::1]:8456/", "[::1]:8456"},
      {"http://192.168.1.20", ""},
      {"HTTPS://192.168.1.20", ""},
      {"192.168.1.20:0", ""},
      {"192.168.1.20:65536", ""},
      {"192.168.1.20:99999999999999999999", ""},
      {"192.168.1.20:", ""},
      {"192.168.1.20:+", ""},
      {"192.168.1.20:-1", ""},
      {"192.168.1.20:84a6", ""},
      {":8456", ""},
      {"fe80::1", ""},
      {"[fe80::1", ""},
      {"[fe80::1]x", ""},
      {"[fe80::1]:", ""},
      {"[192.168.1.20]:8456", ""},
      {"[hub]:8456", ""},
      {"my hub:8456", ""},
      {"hub/path", ""},
      {"hüb.local", ""},
      {"", ""},
      {"   ", ""},
      {"https://", ""},
      {"///", ""},
      {std::string(253, 'a'), std::string(253, 'a') + ":8456"},
      {std::string(254, 'a'), ""},
  };
  for (const auto& c : cases) {
    const auto got = normalize_address(c.typed);
    if (c.address.empty()) {
      ASSERT_FALSE(got) << c.typed << " gave " << got->address;
      EXPECT_EQ(got.error(), error::validation(std::string(kEnterHubAddress))) << c.typed;
    } else {
      ASSERT_TRUE(got) << c.typed << ": " << got.error();
      EXPECT_EQ(got->address, c.address) << c.typed;
      EXPECT_EQ(got->base_url, "https://" + c.address) << c.typed;
    }
  }
}

TEST(HubAddress, PortsAHubMayListenOn) {
  struct Case {
    // Wider than a port, so that out-of-range values arrive intact: in 16 bits -1 would become
    // 65535 and pass.
    std::int64_t port;
    std::string bind;
    bool accepted;
  };
  const Case cases[] = {
      {1024, "0.0.0.0", true},  {65535, "0.0.0.0", true},  {8456, "192.168.1.20", true},
      {1023, "0.0.0.0", false}, {80, "0.0.0.0", false},    {65536, "0.0.0.0", false},
      {-1, "127.0.0.1", false}, {0, "127.0.0.1", true},    {0, "127.3.2.1", true},
      {0, "::1", true},         {0, "0.0.0.0", false},     {0, "192.168.1.20", false},
      {0, "::", false},         {0, "::ffff:127.0.0.1", false}, {1, "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    // The parse result is dereferenced unchecked, so each bind text in the table must be a valid
    // address.
    const auto got = admin::validate_port(c.port, *IpAddress::parse(c.bind));
    if (c.accepted) {
      ASSERT_TRUE(got) << c.port << " on " << c.bind;
      EXPECT_EQ(*got, c.port);
    } else {
      ASSERT_FALSE(got) << c.port << " on " << c.bind;
      EXPECT_EQ(got.error(), error::validation(std::string(admin::kChoosePort)));
    }
  }
}

}  // namespace
}  // namespace pos_core::hub
