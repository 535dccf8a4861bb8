// The outlet hub's own certificate, made once when a till becomes the hub
// and kept in `hub_config` (so tills that pinned it keep trusting it).
//
// `generate_cert(device_name)`: a new ECDSA P-256 key from the system's
// secure random source, a self-signed X.509 v3 certificate signed with
// ECDSA-SHA256: common name `cert_common_name(device_name)`, organisation
// "Tavelo POS branch master", one DNS name "tavelo-branch-master", valid
// from 2024-01-01 00:00:00 UTC to 2099-12-31 00:00:00 UTC. The answer holds
// the PEM certificate ("CERTIFICATE"), the PKCS#8 key ("PRIVATE KEY") and
// the fingerprint (tls::fingerprint_of_der). Failures: Internal "key
// generation: " or "certificate: " + OpenSSL's text.
//
// `cert_common_name`: the name without control characters (U+0000 to U+001F,
// U+007F to U+009F), cut to its first 64 characters.
//
// Pure functions; safe from any thread. The key is only ever returned, never
// logged.
#pragma once

#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"

namespace pos_core::hub::tls {

struct GeneratedCert {
  std::string cert_pem;
  std::string key_pem;
  std::string fingerprint;
};

std::string cert_common_name(std::string_view device_name);
Result<GeneratedCert> generate_cert(std::string_view device_name);

}  // namespace pos_core::hub::tls
