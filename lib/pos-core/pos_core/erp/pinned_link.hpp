// The ERP-style transport over a pinned HTTPS link (a paired till to its
// outlet hub), and the core error of a call that failed on it.
//
// `pinned_transport_with` makes a verifier pinned to the fingerprint, builds
// the HTTP transport over it (same paths, time-outs and answer handling as
// the ERP transport) and hands both back: after a call the caller reads the
// verifier's `seen` fingerprint or its mismatch flag. A certificate with
// another fingerprint fails the handshake before any header is sent; the call
// then fails as Unreachable and `pinned_error` makes it FingerprintMismatch.
//
// Thread safety: the transport and verifier are shared and usable from any
// thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/erp/error.hpp"
#include "pos_core/erp/http.hpp"
#include "pos_core/erp/method_prefixes.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/erp/transport.hpp"

namespace pos_core::erp {

struct PinnedLink {
  std::shared_ptr<const ErpTransport> transport;
  std::shared_ptr<const pinning::PinnedVerifier> verifier;
};

// Fails with BadResponse kShortPinText when the fingerprint is not a valid
// pin (pinning::valid_pin), with the URL's refusal text or BadResponse "token
// contains invalid characters" (as HttpTransport::with_tls).
ErpResult<PinnedLink> pinned_transport_with(std::string_view base_url, std::string fingerprint,
                                            const std::optional<TerminalCredentials>& credentials,
                                            const MethodPrefixes& prefixes, const http::Timeouts& timeouts = {});

inline constexpr std::string_view kShortPinText =
    "certificate fingerprint must be at least 16 hexadecimal characters";

inline constexpr std::string_view kFingerprintMismatchText =
    "The branch master's certificate does not match the fingerprint entered. Compare it with the one shown on "
    "the master.";

// FingerprintMismatch (the sentence above) when the verifier refused a
// certificate, else the ordinary conversion of the ERP failure.
CoreError pinned_error(ErpError e, const pinning::PinnedVerifier& verifier);

}  // namespace pos_core::erp
