/*
 * Checks the address, the refusals and the fingerprint choice against literal expected values. The
 * endpoint tests start from one registered device row and change one field at a time, so a failure
 * points at that field.
 */
#include "pos_core/device/update.hpp"

#include <gtest/gtest.h>

namespace pos_core::device::update {
namespace {

constexpr std::string_view kMethod = "tavelo_restaurant.api.update.check";
// Spelled out here, apart from the code under test, so that a renamed placeholder or parameter
// fails the comparison.
constexpr std::string_view kQuery = "?target={{target}}-{{arch}}&current_version={{current_version}}&device_id=";

TEST(UpdateUrlTemplate, TrailingSlashesAndEncoding) {
  struct Case {
    std::string base, device, want;
  };
  const std::string tail = std::string("/api/method/") + std::string(kMethod) + std::string(kQuery);
  // The last row holds a two-byte UTF-8 letter, which gives two escapes, and a literal "%", which
  // becomes "%25"; text that already looks escaped is therefore escaped again.
  const Case cases[] = {
      {"https://erp.example.com", "abc", "https://erp.example.com" + tail + "abc"},
      {"https://erp.example.com/", "abc", "https://erp.example.com" + tail + "abc"},
      {"https://erp.example.com//", "abc", "https://erp.example.com" + tail + "abc"},
      {"https://erp.example.com/erp/", "a b+c/d", "https://erp.example.com/erp" + tail + "a%20b%2Bc%2Fd"},
      {"https://h", "AZaz09-._~", "https://h" + tail + "AZaz09-._~"},
      {"https://h", "\xc3\xa9%?&=", "https://h" + tail + "%C3%A9%25%3F%26%3D"},
  };
  for (const auto& c : cases) EXPECT_EQ(update_url_template_for(c.base, kMethod, c.device), c.want) << c.base;
  // Repeats the whole address as one literal, so this check does not lean on the constants above.
  EXPECT_EQ(update_url_template_for("https://h//", "m", "a b/c"),
            "https://h/api/method/m?target={{target}}-{{arch}}&current_version={{current_version}}&device_id=a%20b%2Fc");
}

// Fills the four optional fields endpoint_for insists on and leaves role and hub_fingerprint at
// their defaults. The blank in the id and the slash after the address let the endpoint test see
// both being handled.
repo::device::DeviceRow registered() {
  repo::device::DeviceRow d;
  d.device_id = "dev 1";
  d.server_url = "https://erp.example.com/";
  d.device_short = "T1";
  d.pos_profile = "Main";
  d.offline_prefix = "T1-";
  return d;
}

TEST(UpdateEndpointFor, RegisteredTillWithKeyPair) {
  auto e = endpoint_for(registered(), erp::ApiCredentials{"key", "secret"}, kMethod);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->url_template, "https://erp.example.com/api/method/" + std::string(kMethod) + std::string(kQuery) +
                                 "dev%201");
  EXPECT_EQ(e->authorization, "token key:secret");
  EXPECT_EQ(e->pinned_fingerprint, std::nullopt);
}

TEST(UpdateEndpointFor, NoEndpointWithoutRegistrationOrKeys) {
  const erp::ApiCredentials keys{"k", "s"};
  EXPECT_EQ(endpoint_for(std::nullopt, keys, kMethod), std::nullopt);
  EXPECT_EQ(endpoint_for(registered(), std::nullopt, kMethod), std::nullopt);
  using Field = std::optional<std::string> repo::device::DeviceRow::*;
  for (Field f : {&repo::device::DeviceRow::server_url, &repo::device::DeviceRow::device_short,
                  &repo::device::DeviceRow::pos_profile, &repo::device::DeviceRow::offline_prefix}) {
    // A fresh copy each round keeps the other three fields present, so the refusal can only come
    // from the one cleared through the member pointer.
    auto d = registered();
    d.*f = std::nullopt;
    EXPECT_EQ(endpoint_for(d, keys, kMethod), std::nullopt);
  }
}

TEST(UpdateEndpointFor, FingerprintOnlyOnAPairedTill) {
  const erp::ApiCredentials keys{"k", "s"};
  auto d = registered();
  d.hub_fingerprint = "AB12";
  EXPECT_EQ(endpoint_for(d, keys, kMethod)->pinned_fingerprint, std::nullopt);  // standalone keeps an old one
  d.role = types::TillRole::Hub;
  EXPECT_EQ(endpoint_for(d, keys, kMethod)->pinned_fingerprint, std::nullopt);
  d.role = types::TillRole::Terminal;
  EXPECT_EQ(endpoint_for(d, keys, kMethod)->pinned_fingerprint, "AB12");
  // Present but empty must come out as nullopt, not as an empty text to pin to.
  d.hub_fingerprint = "";
  EXPECT_EQ(endpoint_for(d, keys, kMethod)->pinned_fingerprint, std::nullopt);
}

}  // namespace
}  // namespace pos_core::device::update
