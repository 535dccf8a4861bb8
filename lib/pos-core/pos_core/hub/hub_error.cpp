// The constructors of HubError (service.hpp), apart from its conversions so
// that the router's pure parts link without the logging and the ERP client.
#include "pos_core/hub/service.hpp"

namespace pos_core::hub::service {

// The values are positional, so their order here has to follow the members of HubError. In this
// file the final flag is true for 429, 500, 502 and 503 and false for the other statuses.
HubError HubError::permission(std::string m) { return {std::move(m), "PermissionError", "permission", 403, false}; }
HubError HubError::validation(std::string m) { return {std::move(m), "ValidationError", "validation", 417, false}; }
HubError HubError::unavailable(std::string m) {
  return {std::move(m), "ServiceUnavailable", "unavailable", 503, true};
}
// Shares status 417 with validation; only the type and code tell the two apart.
HubError HubError::pairing_code(std::string m) {
  return {std::move(m), "PairingCodeError", "pairing_code", 417, false};
}
HubError HubError::not_found(std::string m) { return {std::move(m), "DoesNotExistError", "not_found", 404, false}; }
HubError HubError::internal(std::string m) { return {std::move(m), "InternalError", "internal", 500, true}; }
// Takes no message, so each refusal made here carries the same text.
HubError HubError::auth() { return {std::string(kBadCredentials), "AuthenticationError", "auth", 401, false}; }
// Has the same code as permission but answers 417 with "ValidationError", the combination
// terminal_may_call also produces.
HubError HubError::not_permitted() { return {std::string(kNotRecorded), "ValidationError", "permission", 417, false}; }
HubError HubError::upstream(std::string m) { return {std::move(m), "UpstreamError", "server", 502, true}; }
HubError HubError::rate_limited(std::string m) {
  return {std::move(m), "RateLimitExceededError", "rate_limited", 429, true};
}

}  // namespace pos_core::hub::service
