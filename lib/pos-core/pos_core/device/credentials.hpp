// The till's secrets: the `SecretStore` interface over the system keychain,
// and the stored form of the ERP server's API key pair.
//
// Every secret is one text under an account name inside the application's
// keychain service (the production store is KeyringStore over the Secret
// Service, built apart from the core). `get` of an account that was never
// set is none, not a failure; `remove` of one succeeds. Store failures are
// Internal "credential store: " + the store's own text. Secrets are never
// written to a clear-text file or to the log.
//
// The ERP credentials live under the account named by the server address
// exactly as the device row stores it; their value is the API key, one
// colon and the API secret. `decode_credentials` splits at the first colon
// (further colons belong to the secret, nothing is trimmed) and gives none
// when there is no colon or either part is empty.
//
// Thread safety: implementations are shared and called from any thread; the
// calls block the calling thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/erp/transport.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::device::credentials {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Result<std::optional<std::string>> get(std::string_view account) const = 0;
  // Creates or replaces the entry.
  virtual Result<void> set(std::string_view account, std::string_view value) const = 0;
  // An entry that does not exist counts as removed.
  virtual Result<void> remove(std::string_view account) const = 0;
};

// "credential store: " + the store's text.
CoreError store_error(std::string_view text);

std::optional<erp::ApiCredentials> decode_credentials(std::string_view stored);
// "KEY:SECRET", the form `decode_credentials` reads.
std::string encode_credentials(const erp::ApiCredentials& credentials);

}  // namespace pos_core::device::credentials
