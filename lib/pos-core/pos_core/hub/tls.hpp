// The outlet hub's certificate: its fingerprint in the forms people and
// tills use, and the TLS configuration of the hub's HTTPS server.
//
// The fingerprint is the SHA-256 of the certificate's DER bytes as 64
// upper-case hexadecimal characters (`fingerprint_of_der`, the form stored in
// `hub_config` and pinned by tills, see erp::pinning); `display_fingerprint`
// cuts any text into pieces of two bytes joined by ":" (the last piece is one
// byte for an odd length; a piece that is not valid UTF-8 shows U+FFFD;
// letters keep their case). `normalize_fingerprint` reads what a person typed
// or a display form: tabs, spaces, "-" and ":" dropped, ASCII letters upper
// case; 64 hexadecimal characters, or with `allow_prefix` 16 to 64, else
// Validation "Enter the certificate fingerprint shown on the branch master".
//
// `server_config(cert_pem, key_pem)` builds the server side: the first
// certificate section of the PEM text (other sections skipped; none:
// Internal "stored certificate is unreadable: " + OpenSSL's text), the first
// private key section (PKCS#8, PKCS#1 or SEC1; none: "stored key is
// unreadable: " + text), TLS 1.2 and 1.3 only, no client certificates, the
// one certificate without a chain, ALPN "http/1.1" only; a key that does not
// fit the certificate or any other refusal of OpenSSL: "tls: " + text.
//
// Thread safety: the functions are pure; a ServerTls is immutable and shared
// by every connection of one server run.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"

namespace pos_core::hub::tls {

inline constexpr std::string_view kEnterFingerprint = "Enter the certificate fingerprint shown on the branch master";

std::string fingerprint_of_der(std::string_view der);
std::string display_fingerprint(std::string_view fingerprint);
Result<std::string> normalize_fingerprint(std::string_view typed, bool allow_prefix);

// An OpenSSL server context (SSL_CTX), kept opaque so that callers need no
// OpenSSL headers.
class ServerTls {
 public:
  explicit ServerTls(void* ssl_ctx) : ctx_(ssl_ctx) {}
  ~ServerTls();
  ServerTls(const ServerTls&) = delete;
  ServerTls& operator=(const ServerTls&) = delete;
  // The SSL_CTX*, owned by this object.
  void* native() const { return ctx_; }

 private:
  void* ctx_;
};

Result<std::shared_ptr<const ServerTls>> server_config(std::string_view cert_pem, std::string_view key_pem);

}  // namespace pos_core::hub::tls
