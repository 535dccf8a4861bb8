/*
 * Checks fingerprints in their stored, displayed and typed forms, and the server configuration
 * built from PEM text. The certificates come from make_test_cert, which also supplies the expected
 * fingerprint. Failures of server_config all have the Internal kind, so the cases tell them apart
 * by how the message starts.
 */
#include "pos_core/hub/tls.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tavelo_testing/test_cert.hpp"

namespace pos_core::hub::tls {
namespace {

TEST(HubTls, Fingerprints) {
  const auto cert = tavelo_testing::make_test_cert();
  const std::string fp = fingerprint_of_der(cert.der);
  EXPECT_EQ(fp, cert.fingerprint);
  EXPECT_EQ(fp.size(), 64u);
  EXPECT_TRUE(std::none_of(fp.begin(), fp.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
  const std::string shown = display_fingerprint(fp);
  // 64 characters plus the 31 colons between 32 pairs.
  EXPECT_EQ(shown.size(), 95u);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), ':'), 31);
  EXPECT_EQ(display_fingerprint("ABC"), "AB:C");
  EXPECT_EQ(display_fingerprint("ab"), "ab");
  EXPECT_EQ(display_fingerprint(""), "");
  // A lone lead byte is not valid UTF-8 and shows as U+FFFD, which takes three bytes.
  EXPECT_EQ(display_fingerprint("A\xC3"), "A\xEF\xBF\xBD");
}

TEST(HubTls, TypedFingerprints) {
  const std::string full = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
  std::string typed;
  // Builds "00:11 - 22:33 - ...": nothing before the first pair, ":" where i is not a multiple of
  // 4 and " - " where it is, so that colons, spaces and dashes all have to be dropped.
  for (std::size_t i = 0; i < full.size(); i += 2) typed += (i ? (i % 4 ? ":" : " - ") : "") + full.substr(i, 2);
  std::string lower = typed;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    std::string typed;
    bool prefix;
    std::optional<std::string> got;
  };
  // The prefix range is tried at its edges: 16 characters pass and 15 fail, and 65 fail even with
  // a prefix allowed. Without it, 40 characters fail too.
  const Case cases[] = {
      {lower, false, full},
      {full.substr(0, 40), false, std::nullopt},
      {full.substr(0, 16), true, full.substr(0, 16)},
      {full.substr(0, 15), true, std::nullopt},
      {full + "0", true, std::nullopt},
      {full.substr(0, 63) + "G", false, std::nullopt},
      {"\t" + full + " ", false, full},
  };
  for (const auto& c : cases) {
    auto got = normalize_fingerprint(c.typed, c.prefix);
    if (c.got) {
      ASSERT_TRUE(got) << c.typed;
      EXPECT_EQ(*got, *c.got);
    } else {
      ASSERT_FALSE(got) << c.typed;
      EXPECT_EQ(got.error(), error::validation("Enter the certificate fingerprint shown on the branch master"));
    }
  }
}

TEST(HubTls, ServerConfigFromStoredPem) {
  const auto cert = tavelo_testing::make_test_cert();
  // Its key does not fit the first certificate, which the last case below relies on.
  const auto other = tavelo_testing::make_test_cert("other");
  EXPECT_TRUE(server_config(cert.cert_pem, cert.key_pem));
  // Other sections before the certificate are skipped.
  EXPECT_TRUE(server_config(cert.key_pem + cert.cert_pem, cert.key_pem));
  struct Case {
    std::string cert, key, prefix;
  };
  const Case cases[] = {
      {cert.key_pem, cert.key_pem, "stored certificate is unreadable: "},
      {"", cert.key_pem, "stored certificate is unreadable: "},
      {cert.cert_pem, cert.cert_pem, "stored key is unreadable: "},
      {cert.cert_pem, other.key_pem, "tls: "},
  };
  for (const auto& c : cases) {
    auto got = server_config(c.cert, c.key);
    ASSERT_FALSE(got) << c.prefix;
    EXPECT_EQ(got.error().kind, ErrorKind::Internal);
    EXPECT_TRUE(got.error().message.starts_with(c.prefix)) << got.error().message;
    // Some detail must follow the prefix, so a failure is more than a bare label.
    EXPECT_GT(got.error().message.size(), c.prefix.size());
  }
}

}  // namespace
}  // namespace pos_core::hub::tls
