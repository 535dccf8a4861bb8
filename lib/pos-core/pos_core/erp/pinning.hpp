// Certificate pinning for HTTPS links that trust one certificate, not an
// authority: the paired till's link to its outlet hub (and the fake ERP server
// of the tests).
//
// A PinnedVerifier holds the expected fingerprint (the SHA-256 of the leaf
// certificate's DER as upper-case hexadecimal, or a leading part of it of at
// least 16 characters, so a short pin cannot match most certificates) and
// replaces OpenSSL's chain check inside the TLS handshake: a certificate whose
// fingerprint does not begin with the pin fails the handshake, so no request
// line or header ever reaches a wrong peer. There is no chain, name, expiry or
// revocation check; the handshake signature still proves that the peer holds
// the pinned certificate's key. The verifier remembers the fingerprint it last
// accepted (`seen`) and whether it ever refused one (`mismatched`), so a
// caller can tell a wrong certificate from an unreachable peer.
//
// The transport over such a link is built in pinned_link.hpp.
//
// Thread safety: a verifier is shared by all calls of its transport; `check`,
// `seen` and `mismatched` may run concurrently.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>


namespace pos_core::erp::pinning {

// SHA-256 of the DER bytes as 64 upper-case hexadecimal characters.
std::string fingerprint_of_der(std::string_view der);

// The shortest pin a verifier accepts, in hexadecimal characters.
inline constexpr std::size_t kMinPinLength = 16;

// Whether `pin` can serve as a pin: at least kMinPinLength characters, every
// one a hexadecimal digit.
bool valid_pin(std::string_view pin);

class PinnedVerifier {
 public:
  // Accepts only certificates whose fingerprint begins with `expected`
  // (compared exactly; a pin that is not `valid_pin`, the empty one
  // included, accepts nothing).
  static std::shared_ptr<const PinnedVerifier> pinned(std::string expected);
  // Accepts any certificate and records its fingerprint.
  static std::shared_ptr<const PinnedVerifier> accept_any();

  // Judges one presented leaf certificate: records it and gives true, or sets
  // the mismatch flag and gives false.
  bool check(std::string_view leaf_der) const;

  std::optional<std::string> seen() const;
  bool mismatched() const { return mismatch_.load(); }
  const std::string& expected() const { return expected_; }
  bool accepts_any() const { return accept_any_; }

  PinnedVerifier(std::string expected, bool accept_any) : expected_(std::move(expected)), accept_any_(accept_any) {}

 private:
  std::string expected_;
  bool accept_any_ = false;
  mutable std::mutex mu_;
  mutable std::optional<std::string> seen_;
  mutable std::atomic<bool> mismatch_{false};
};

// The TLS client set-up of a pinned link: TLS 1.3 or 1.2, the verifier in
// place of the chain check, no client certificate, ALPN "http/1.1"; TLS
// sessions resumed only with `resume_sessions` (a link that keeps its
// connections, http.hpp `KeptConnections`). A resumed session is one this
// link's verifier accepted in a full handshake with the same server: a peer
// without that session's keys gets a full handshake, and the verifier.
struct TlsClientConfig {
  std::shared_ptr<const PinnedVerifier> verifier;
  bool resume_sessions = false;
};

TlsClientConfig client_config(std::shared_ptr<const PinnedVerifier> verifier);

// Applies the configuration to an OpenSSL SSL_CTX (passed as void* so this
// header stays free of OpenSSL); false when OpenSSL refused a setting.
bool apply_to_ssl_ctx(const TlsClientConfig& config, void* ssl_ctx);

}  // namespace pos_core::erp::pinning
