#include "pos_core/hub/cert.hpp"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <regex>

#include "pos_core/hub/tls.hpp"

namespace pos_core::hub::tls {
namespace {

TEST(HubCert, CommonNameDropsControlCharactersAndKeepsSixtyFourCharacters) {
  std::string arabic64;
  for (int i = 0; i < 64; ++i) arabic64 += "\xd8\xb9";  // U+0639
  struct Case {
    std::string name;
    std::string common_name;
  } cases[] = {
      {"Main\t" + std::string(70, 'x'), "Main" + std::string(60, 'x')},
      {"Grill\x7f #2\n", "Grill #2"},
      {"\xc2\x85" "Bar", "Bar"},  // U+0085
      {arabic64 + "\xd8\xb9", arabic64},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cert_common_name(c.name), c.common_name) << c.name;
}

TEST(HubCert, AGeneratedCertificateServesAndIsPinnedByItsFingerprint) {
  auto made = generate_cert("Main till");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(made->cert_pem.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(made->key_pem.starts_with("-----BEGIN PRIVATE KEY-----\n"));
  EXPECT_TRUE(std::regex_match(made->fingerprint, std::regex("[0-9A-F]{64}")));
  EXPECT_TRUE(server_config(made->cert_pem, made->key_pem));

  BIO* bio = BIO_new_mem_buf(made->cert_pem.data(), static_cast<int>(made->cert_pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(cert, nullptr);
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert, &der);
  EXPECT_EQ(fingerprint_of_der(std::string_view(reinterpret_cast<char*>(der), static_cast<std::size_t>(len))),
            made->fingerprint);
  OPENSSL_free(der);
  char subject[256];
  X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
  EXPECT_STREQ(subject, "/CN=Main till/O=Tavelo POS branch master");
  EXPECT_EQ(X509_check_host(cert, "tavelo-branch-master", 0, 0, nullptr), 1);
  EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notBefore(cert), 1704067200), 0);
  EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(cert), 4102358400), 0);
  EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(cert)), 256);
  X509_free(cert);
  EXPECT_NE(generate_cert("Main till")->fingerprint, made->fingerprint);
}

}  // namespace
}  // namespace pos_core::hub::tls
