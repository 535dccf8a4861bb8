/*
 * Turns the outcome of a pairing call into what the till can use: an error in the user's terms
 * when it failed, or checked credentials when it succeeded. Credentials are read through
 * present_text, so a missing, non-text or blank member counts as absent.
 */
#include "pos_core/hub/terminal.hpp"

#include "pos_core/base/white_space.hpp"
#include "pos_core/erp/pinned_link.hpp"

namespace pos_core::hub::terminal {

CoreError master_error(const erp::ErpError& e, const erp::pinning::PinnedVerifier& verifier,
                       std::string_view address) {
  // Tested before e.kind, so that a refused certificate is reported as such whatever kind of error
  // the call ended with.
  if (verifier.mismatched()) return error::fingerprint_mismatch(std::string(erp::kFingerprintMismatchText));
  switch (e.kind) {
    case erp::ErpError::Unreachable:
    case erp::ErpError::Timeout:
      return error::offline("Could not reach the branch master at " + std::string(address));
    case erp::ErpError::Unauthorized:
      return error::auth(e.message);
    case erp::ErpError::Server:
      if (e.status == 503) return error::offline(e.message);
      // Other statuses leave the switch and go to erp::to_core.
      break;
    case erp::ErpError::Rejected:
      if (e.exc_type == "PairingCodeError") return error::pairing_code(e.message);
      return error::validation(e.message);
    default:
      break;
  }
  return erp::to_core(e);
}

std::optional<std::string> present_text(const json::Value& answer, std::string_view key) {
  const json::Value* v = answer.is_object() ? answer.find(key) : nullptr;
  if (!v || !v->is_string() || white_space::trim(v->as_string()).empty()) return std::nullopt;
  return v->as_string();
}

Result<erp::TerminalCredentials> issued_credentials(const json::Value& answer) {
  auto id = present_text(answer, "terminal_id");
  auto secret = present_text(answer, "terminal_secret");
  if (!id || !secret) return error::fail(error::server(std::string(kNoCredentials)));
  // Absent members were turned away above, so both can be dereferenced here. The limits are
  // inclusive: an id of 64 bytes passes, one of 65 fails.
  if (id->find(':') != std::string::npos || id->size() > kMaxTerminalIdBytes ||
      secret->size() > kMaxTerminalSecretBytes)
    return error::fail(error::server(std::string(kBadCredentials)));
  return erp::TerminalCredentials{std::move(*id), std::move(*secret)};
}

}  // namespace pos_core::hub::terminal
