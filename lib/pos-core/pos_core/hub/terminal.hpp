// The till's side of its link to the outlet hub, the parts that need no
// application object: how a failed call made while pairing reads to the
// user, and the terminal credentials a "hub.pair" answer carries.
//
// `master_error(e, verifier, address)`, the first rule that applies:
//   - the verifier refused a certificate: FingerprintMismatch
//     (erp::kFingerprintMismatchText);
//   - Unreachable or Timeout: Offline "Could not reach the branch master at "
//     + address;
//   - Unauthorized: Auth with the hub's message;
//   - Server with status 503: Offline with the hub's message;
//   - Rejected named "PairingCodeError": PairingCode with the hub's message;
//     any other Rejected: Validation with the hub's message;
//   - anything else: erp::to_core.
//
// `present_text(answer, key)`: the member when it is a JSON text that is not
// empty after trimming white space, untrimmed; else none.
//
// `issued_credentials(answer)`: `terminal_id` and `terminal_secret` as
// present texts (either missing: Server "The master did not issue
// credentials"); an id holding ":" or longer than 64 bytes, or a secret
// longer than 128 bytes: Server "The master issued invalid credentials".
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"
#include "pos_core/erp/error.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::hub::terminal {

inline constexpr std::size_t kMaxTerminalIdBytes = 64;
inline constexpr std::size_t kMaxTerminalSecretBytes = 128;
inline constexpr std::string_view kNoCredentials = "The master did not issue credentials";
inline constexpr std::string_view kBadCredentials = "The master issued invalid credentials";
inline constexpr std::string_view kNotPaired = "This till is not paired with a branch master";

CoreError master_error(const erp::ErpError& e, const erp::pinning::PinnedVerifier& verifier,
                       std::string_view address);

std::optional<std::string> present_text(const json::Value& answer, std::string_view key);

Result<erp::TerminalCredentials> issued_credentials(const json::Value& answer);

}  // namespace pos_core::hub::terminal
