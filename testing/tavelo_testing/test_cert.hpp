// Self-signed certificates made fresh for each test run.
//
// `make_test_cert` generates an ECDSA P-256 key and a certificate signed with
// it (SHA-256), valid from an hour ago for two days, naming the given common
// name and carrying the subject alternative names IP:127.0.0.1, IP:::1 and
// DNS:localhost. Tests trust it through its fingerprint (the SHA-256 of the
// DER bytes, upper-case hex), never by turning verification off.
//
// Each call makes a new key; the function is safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavelo_testing {

struct TestCert {
  std::string cert_pem;
  std::string key_pem;
  std::string der;          // the certificate's DER bytes
  std::string fingerprint;  // SHA-256 of `der`, 64 upper-case hexadecimal characters
  // Base64 of the SHA-256 of the public key's DER (SubjectPublicKeyInfo), the
  // pin form browsers take (Chromium's --ignore-certificate-errors-spki-list).
  std::string spki_sha256_base64;
};

// Aborts the test program when OpenSSL cannot make one (a broken set-up).
TestCert make_test_cert(std::string_view common_name = "tavelo test server");

}  // namespace tavelo_testing
