/*
 * Makes OpenSSL accept a peer by the SHA-256 fingerprint of its certificate in place of a
 * certificate chain. apply_to_ssl_ctx installs verify_leaf as the context's verify callback with
 * the verifier as its argument; during a handshake verify_leaf encodes the leaf as DER and hands
 * it to PinnedVerifier::check. The check's answer decides the handshake and is also kept in the
 * verifier, where seen and mismatched read it afterwards. The context borrows the verifier by raw
 * pointer, so the verifier must outlive each handshake made with that context.
 */
#include "pos_core/erp/pinning.hpp"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <array>

namespace pos_core::erp::pinning {
namespace {

std::string hex_upper(const unsigned char* bytes, std::size_t n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    // High half first, then low half: the byte 0xBA gives "BA".
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0f];
  }
  return out;
}

// Replaces OpenSSL's chain verification: judges only the leaf the peer sent.
// The handshake signature check that follows is OpenSSL's own.
int verify_leaf(X509_STORE_CTX* store, void* arg) {
  const auto* verifier = static_cast<const PinnedVerifier*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (!verifier || !leaf) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  unsigned char* der = nullptr;
  // With a null output pointer i2d_X509 allocates the buffer itself, and it must be released with
  // OPENSSL_free. That happens right after the check, before the result is looked at, so both
  // outcomes release it.
  int len = i2d_X509(leaf, &der);
  if (len <= 0) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  bool ok = verifier->check(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len)));
  OPENSSL_free(der);
  if (!ok) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

}  // namespace

std::string fingerprint_of_der(std::string_view der) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int n = 0;
  // n comes back as 32 for SHA-256, giving 64 characters. A failed digest gives an empty string,
  // which check refuses when it holds a pin.
  if (EVP_Digest(der.data(), der.size(), md.data(), &n, EVP_sha256(), nullptr) != 1) return {};
  return hex_upper(md.data(), n);
}

bool valid_pin(std::string_view pin) {
  if (pin.size() < kMinPinLength) return false;
  for (char c : pin)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::shared_ptr<const PinnedVerifier> PinnedVerifier::pinned(std::string expected) {
  return std::make_shared<const PinnedVerifier>(std::move(expected), false);
}

std::shared_ptr<const PinnedVerifier> PinnedVerifier::accept_any() {
  return std::make_shared<const PinnedVerifier>(std::string(), true);
}

bool PinnedVerifier::check(std::string_view leaf_der) const {
  std::string fp = fingerprint_of_der(leaf_der);
  if (!accept_any_) {
    // The pin is tested at every check, because pinned takes any string. Without valid_pin an
    // empty pin would match, as every text starts with the empty one. The comparison is
    // case-sensitive against upper-case digits, so a lower-case pin containing letters passes
    // valid_pin yet matches nothing.
    if (!valid_pin(expected_) || fp.empty() || !std::string_view(fp).starts_with(expected_)) {
      // A refusal leaves seen_ as it was, and nothing resets the flag, so one mismatch stays
      // visible after later successes.
      mismatch_.store(true);
      return false;
    }
  }
  // Hashing is done before the lock is taken; the mutex guards just the string that seen copies
  // out.
  std::lock_guard lock(mu_);
  seen_ = std::move(fp);
  return true;
}

std::optional<std::string> PinnedVerifier::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

TlsClientConfig client_config(std::shared_ptr<const PinnedVerifier> verifier) {
  return TlsClientConfig{std::move(verifier)};
}

bool apply_to_ssl_ctx(const TlsClientConfig& config, void* ssl_ctx) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  if (!ctx || !config.verifier) return false;
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return false;
  if (SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1) return false;
  // Without resumption every handshake runs the check; with it, the session
  // cache libcurl set up stays, and only sessions of checked handshakes are
  // in it.
  if (!config.resume_sessions) {
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  }
  // SSL_VERIFY_PEER is needed for the pin to count: in SSL_VERIFY_NONE mode an OpenSSL client
  // carries on with the handshake whatever the verification result.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // The cast drops const only to fit the void* argument; verify_leaf casts back to a const
  // verifier. No reference count is taken here.
  SSL_CTX_set_cert_verify_callback(ctx, verify_leaf, const_cast<PinnedVerifier*>(config.verifier.get()));
  return true;
}

}  // namespace pos_core::erp::pinning
