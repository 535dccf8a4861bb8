/*
 * Generates a key, builds a certificate signed with that same key, and exports both in the forms
 * TestCert holds. The certificate is signed only after its fields and extension are set, because
 * the signature covers them. PEM texts are read out of memory BIOs; the fingerprint hashes the
 * whole certificate, while the browser pin hashes only the public key.
 */
#include "tavelo_testing/test_cert.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace tavelo_testing {
namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "make_test_cert: %s failed\n", what);
  std::abort();
}

// Makes a deleter type out of an OpenSSL free function, so each owner below releases its object
// with the matching call.
template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Free<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Free<X509_EXTENSION, X509_EXTENSION_free>>;

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the bytes are copied before the BIO is freed.
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string hex_upper(const unsigned char* b, std::size_t n) {
  static constexpr char d[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += d[b[i] >> 4];
    out += d[b[i] & 15];
  }
  return out;
}

}  // namespace

TestCert make_test_cert(std::string_view common_name) {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) die("EC key generation");

  X509Ptr cert(X509_new());
  if (!cert) die("X509_new");
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  std::array<unsigned char, 16> serial{};
  if (RAND_bytes(serial.data(), static_cast<int>(serial.size())) != 1) die("RAND_bytes");
  // Clearing the top bit keeps the number within 16 DER bytes: a first byte of 0xF3 would need a
  // zero byte before it to read as positive, 0x73 does not.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
  if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()))) die("serial number");
  BN_free(bn);
  // Offsets are seconds from now; a peer whose clock runs up to an hour behind still finds the
  // certificate valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());

  X509_NAME* name = X509_get_subject_name(cert.get());
  std::string cn(common_name);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                             0);
  // The issuer name is copied from the subject, so the common name must be added first for the two
  // to match.
  X509_set_issuer_name(cert.get(), name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  ExtPtr san(X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost"));
  if (!san || X509_add_ext(cert.get(), san.get(), -1) != 1) die("subject alternative name");

  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) die("X509_sign");

  TestCert out;
  {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1) die("certificate PEM");
    out.cert_pem = bio_text(bio.get());
  }
  {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
      die("key PEM");
    out.key_pem = bio_text(bio.get());
  }
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself; it is copied into `out.der` and
  // then released with OPENSSL_free.
  int len = i2d_X509(cert.get(), &der);
  if (len <= 0) die("i2d_X509");
  out.der.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);

  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(out.der.data(), out.der.size(), md, &n, EVP_sha256(), nullptr) != 1) die("SHA-256");
  out.fingerprint = hex_upper(md, n);

  unsigned char* spki = nullptr;
  // This encodes the key with its algorithm identifier, not the bare point, as the pin form
  // demands.
  int spki_len = i2d_PUBKEY(key.get(), &spki);
  if (spki_len <= 0) die("i2d_PUBKEY");
  if (EVP_Digest(spki, static_cast<std::size_t>(spki_len), md, &n, EVP_sha256(), nullptr) != 1) die("SHA-256");
  OPENSSL_free(spki);
  // Base64 takes 4 characters per started group of 3 bytes, plus the NUL that EVP_EncodeBlock adds
  // but does not count. The largest digest, 64 bytes, needs 4 * 22 + 1 = 89; the 32 bytes hashed
  // here give 44 characters.
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int b64_len = EVP_EncodeBlock(b64, md, static_cast<int>(n));
  out.spki_sha256_base64.assign(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(b64_len));
  return out;
}

}  // namespace tavelo_testing
