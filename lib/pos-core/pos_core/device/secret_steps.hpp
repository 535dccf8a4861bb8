// The keychain steps of the device life cycle.
//
// Each runs one SecretStore call on the calling thread. The store's own
// failure comes back unchanged ("credential store: ..."); an exception out of
// the store is a bug of the platform layer: it is logged as a panic and
// answered Internal "background task failed: " + its text. Values are never
// logged or put into an error text.
//
// Thread safety: as the store (any thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/device/credentials.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::device {

Result<std::optional<std::string>> secret_get(const device::credentials::SecretStore& store, std::string_view account);
Result<void> secret_set(const device::credentials::SecretStore& store, std::string_view account, std::string_view value);
Result<void> secret_remove(const device::credentials::SecretStore& store, std::string_view account);

// The ERP key pair under the server address, as "KEY:SECRET".
Result<void> store_key_pair(const device::credentials::SecretStore& store, std::string_view server_url,
                            const erp::ApiCredentials& pair);

}  // namespace pos_core::device
