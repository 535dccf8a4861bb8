#include "pos_core/hub/cert.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "pos_core/base/utf8.hpp"
#include "pos_core/hub/tls.hpp"

namespace pos_core::hub::tls {

namespace {

constexpr std::size_t kMaxCommonName = 64;
constexpr long kNotBefore = 1704067200;  // 2024-01-01T00:00:00Z
constexpr long kNotAfter = 4102358400;   // 2099-12-31T00:00:00Z

template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Free<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Free<X509_EXTENSION, X509_EXTENSION_free>>;

std::string openssl_text() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown failure";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

CoreError cert_failure() { return error::internal("certificate: " + openssl_text()); }

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

bool add_name(X509_NAME* name, const char* field, const std::string& value) {
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), -1, 0) == 1;
}

}  // namespace

std::string cert_common_name(std::string_view device_name) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < device_name.size() && chars < kMaxCommonName;) {
    const utf8::Decoded d = utf8::next(device_name, pos);
    const bool control = d.cp <= 0x1F || (d.cp >= 0x7F && d.cp <= 0x9F);
    if (!control) {
      out.append(device_name.substr(pos, d.len));
      ++chars;
    }
    pos += d.len;
  }
  return out;
}

Result<GeneratedCert> generate_cert(std::string_view device_name) {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return error::fail(error::internal("key generation: " + openssl_text()));

  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1) return error::fail(cert_failure());
  if (ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) != 1) return error::fail(cert_failure());
  if (!ASN1_TIME_set(X509_getm_notBefore(cert.get()), kNotBefore) ||
      !ASN1_TIME_set(X509_getm_notAfter(cert.get()), kNotAfter) || X509_set_pubkey(cert.get(), key.get()) != 1)
    return error::fail(cert_failure());
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string cn = cert_common_name(device_name);
  if ((!cn.empty() && !add_name(name, "CN", cn)) || !add_name(name, "O", "Tavelo POS branch master") ||
      X509_set_issuer_name(cert.get(), name) != 1)
    return error::fail(cert_failure());
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  ExtPtr san(X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:tavelo-branch-master"));
  if (!san || X509_add_ext(cert.get(), san.get(), -1) != 1) return error::fail(cert_failure());
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return error::fail(cert_failure());

  GeneratedCert out;
  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1) return error::fail(cert_failure());
  out.cert_pem = bio_text(cert_bio.get());
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  if (!key_bio || PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return error::fail(cert_failure());
  out.key_pem = bio_text(key_bio.get());
  unsigned char* der = nullptr;
  const int der_len = i2d_X509(cert.get(), &der);
  if (der_len <= 0) return error::fail(cert_failure());
  out.fingerprint = fingerprint_of_der(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(der_len)));
  OPENSSL_free(der);
  return out;
}

}  // namespace pos_core::hub::tls
