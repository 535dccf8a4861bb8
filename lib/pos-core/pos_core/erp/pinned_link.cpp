#include "pos_core/erp/pinned_link.hpp"

namespace pos_core::erp {

ErpResult<PinnedLink> pinned_transport_with(std::string_view base_url, std::string fingerprint,
                                            const std::optional<TerminalCredentials>& credentials,
                                            const MethodPrefixes& prefixes, const http::Timeouts& timeouts) {
  if (!pinning::valid_pin(fingerprint)) return fail(ErpError::bad_response(std::string(kShortPinText)));
  auto verifier = pinning::PinnedVerifier::pinned(std::move(fingerprint));
  auto t = http::HttpTransport::with_tls(base_url, credentials, pinning::client_config(verifier), timeouts);
  if (!t) return fail(std::move(t).error());
  t->set_prefixes(prefixes);
  return PinnedLink{std::make_shared<const http::HttpTransport>(std::move(*t)), std::move(verifier)};
}

CoreError pinned_error(ErpError e, const pinning::PinnedVerifier& verifier) {
  if (verifier.mismatched()) return error::fingerprint_mismatch(std::string(kFingerprintMismatchText));
  return to_core(std::move(e));
}

}  // namespace pos_core::erp
