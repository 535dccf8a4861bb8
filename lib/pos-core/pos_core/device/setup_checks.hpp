// The small checks that device set-up, signing in again and re-keying share:
// what a user types (server address, user name, password) and what the
// server hands back (an API key pair, an offline prefix). (The rule for id
// arguments, `validate_id`, sits with the event queue in event_tx.hpp.)
//
//   normalize_server_address  the ERP address normalised (erp::http), its
//                             refusal as Validation with the same text;
//   validate_user_name        trimmed; Validation "Username is required" or
//                             "Username contains invalid characters" (more
//                             than 140 characters, or a character below
//                             U+0020 or in U+007F..U+009F);
//   validate_password         unchanged (spaces belong to it); Validation
//                             "Password is required" / "Password is too long"
//                             (over 512 bytes);
//   validate_credential_part  trimmed; Validation label + " is required", or
//                             label + " contains invalid characters" (over 256
//                             bytes, a byte outside '!'..'~', or a ':');
//   valid_offline_prefix      1 to 24 bytes of A-Z, a-z, 0-9, '_' and '-';
//   login_error               a refused "auth.login": HTTP 401 is Auth
//                             "Invalid username or password", anything else
//                             the CoreError of erp::to_core.
// No refusal ever repeats the password, key or secret it refused.
//
// Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pos_core/erp/error.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::device {

inline constexpr std::size_t kMaxUserNameChars = 140;
inline constexpr std::size_t kMaxPasswordBytes = 512;
inline constexpr std::size_t kMaxCredentialPartBytes = 256;
inline constexpr std::size_t kMaxOfflinePrefixBytes = 24;

Result<std::string> normalize_server_address(std::string_view text);
Result<std::string> validate_user_name(std::string_view text);
Result<std::string> validate_password(std::string_view text);
Result<std::string> validate_credential_part(std::string_view text, std::string_view label);
bool valid_offline_prefix(std::string_view prefix);
CoreError login_error(erp::ErpError error);

}  // namespace pos_core::device
