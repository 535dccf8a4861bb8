/*
 * Turns the API key pair into one stored text and back, and words the store's failures.
 */
#include "pos_core/device/credentials.hpp"

namespace pos_core::device::credentials {

CoreError store_error(std::string_view text) { return error::internal("credential store: " + std::string(text)); }

std::optional<erp::ApiCredentials> decode_credentials(std::string_view stored) {
  const std::size_t colon = stored.find(':');
  // The last test catches an empty secret: "key:" has size 4 and its colon at 3.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == stored.size()) return std::nullopt;
  return erp::ApiCredentials{std::string(stored.substr(0, colon)), std::string(stored.substr(colon + 1))};
}

std::string encode_credentials(const erp::ApiCredentials& c) { return c.key + ":" + c.secret; }

}  // namespace pos_core::device::credentials
