/*
 * Handles the hub certificate's fingerprint as text and builds the OpenSSL context its HTTPS
 * server runs on. server_config parses the certificate and the key, loads both into a new context
 * and hands it out as a shared, read-only ServerTls. It empties OpenSSL's error queue before each
 * stage, so that the text in a failure comes from that stage and not from earlier work on the
 * thread.
 */
#include "pos_core/hub/tls.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "pos_core/base/utf8.hpp"
#include "pos_core/erp/pinning.hpp"

namespace pos_core::hub::tls {

namespace {

// OpenSSL's text of the error it queued last (the queue emptied).
std::string openssl_text() {
  // ERR_get_error takes the oldest entry first, so the loop runs until the queue is empty to keep
  // the newest.
  unsigned long code = 0;
  unsigned long last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return "no details";
  char buf[256];
  ERR_error_string_n(last, buf, sizeof buf);
  return buf;
}

// Picks "http/1.1" when the client offers it; otherwise goes on without ALPN.
int select_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
                void*) {
  static constexpr unsigned char kHttp11[] = {'h', 't', 't', 'p', '/', '1', '.', '1'};
  // The offer is a list of names, each behind a length byte. For 02 "h2" 08 "http/1.1", i goes
  // from 0 to 3, where length and bytes match, and *out is set to offset 4 of the client's own
  // buffer.
  for (unsigned int i = 0; i < inlen;) {
    const unsigned int len = in[i];
    // A length reaching past the end of the list stops the scan before a byte beyond it is read.
    if (i + 1 + len > inlen) break;
    if (len == sizeof kHttp11 && std::equal(kHttp11, kHttp11 + len, in + i + 1)) {
      *out = in + i + 1;
      *outlen = static_cast<unsigned char>(len);
      return SSL_TLSEXT_ERR_OK;
    }
    i += 1 + len;
  }
  return SSL_TLSEXT_ERR_NOACK;
}

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// The BIO reads the caller's bytes without copying them, so the text must outlive it.
std::unique_ptr<BIO, BioFree> memory_bio(std::string_view text) {
  return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string fingerprint_of_der(std::string_view der) { return erp::pinning::fingerprint_of_der(der); }

std::string display_fingerprint(std::string_view fingerprint) {
  std::string out;
  // 64 characters give 32 pieces and 31 colons, 95 in all; substr stops at the end, so an odd last
  // character stands alone.
  for (std::size_t i = 0; i < fingerprint.size(); i += 2) {
    if (!out.empty()) out += ':';
    out += utf8::valid(fingerprint.substr(i, 2));
  }
  return out;
}

Result<std::string> normalize_fingerprint(std::string_view typed, bool allow_prefix) {
  std::string out;
  for (char c : typed) {
    if (c == '\t' || c == ' ' || c == '-' || c == ':') continue;
    // Other characters are kept rather than dropped, so that the hexadecimal check below refuses
    // them.
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const bool length_ok = out.size() == 64 || (allow_prefix && out.size() >= 16 && out.size() <= 64);
  bool hex = true;
  for (char c : out) hex = hex && hex_digit(c);
  if (!length_ok || !hex) return error::fail(error::validation(std::string(kEnterFingerprint)));
  return out;
}

// Drops this object's reference; an SSL made from the context holds its own.
ServerTls::~ServerTls() { SSL_CTX_free(static_cast<SSL_CTX*>(ctx_)); }

Result<std::shared_ptr<const ServerTls>> server_config(std::string_view cert_pem, std::string_view key_pem) {
  ERR_clear_error();
  auto cert_bio = memory_bio(cert_pem);
  std::unique_ptr<X509, X509Free> cert(cert_bio ? PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr)
                                                : nullptr);
  if (!cert) return error::fail(error::internal("stored certificate is unreadable: " + openssl_text()));
  ERR_clear_error();
  auto key_bio = memory_bio(key_pem);
  std::unique_ptr<EVP_PKEY, KeyFree> key(
      key_bio ? PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) return error::fail(error::internal("stored key is unreadable: " + openssl_text()));

  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return error::fail(error::internal("tls: " + openssl_text()));
  // Takes ownership at once, so that the early return below frees the context.
  auto config = std::make_shared<const ServerTls>(ctx);
  // The context takes its own references to the certificate and the key, so the local owners can
  // still free theirs. The last call confirms that the two belong together.
  const bool ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) == 1 &&
                  SSL_CTX_use_certificate(ctx, cert.get()) == 1 && SSL_CTX_use_PrivateKey(ctx, key.get()) == 1 &&
                  SSL_CTX_check_private_key(ctx) == 1;
  if (!ok) return error::fail(error::internal("tls: " + openssl_text()));
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_alpn_select_cb(ctx, select_alpn, nullptr);
  return config;
}

}  // namespace pos_core::hub::tls
