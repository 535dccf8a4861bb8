// The production SecretStore: the desktop's Secret Service (GNOME Keyring,
// KWallet) through libsecret.
//
// Every entry is a stored password item of the schema "com.tavelo.Secret"
// with the attributes service (the application's keychain service, for the
// restaurant "com.tavelo.restaurant") and account; its secret is the text.
// `set` replaces an existing item of the same pair. A missing item is no
// failure; any other failure (no session bus, no Secret Service, a locked
// collection the user declines to unlock) is Internal "credential store: " +
// libsecret's text, so the callers' degraded paths apply. Nothing is ever
// written to a file by this module.
//
// This is the platform part of the credential store: it links libsecret and
// GLib and lives apart from the portable core, which sees only SecretStore.
//
// Thread safety: the methods block the calling thread on D-Bus and may be
// called from several threads at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/device/credentials.hpp"

namespace pos_core::device::credentials {

class KeyringStore final : public SecretStore {
 public:
  explicit KeyringStore(std::string service);
  ~KeyringStore() override;
  KeyringStore(const KeyringStore&) = delete;
  KeyringStore& operator=(const KeyringStore&) = delete;

  const std::string& service() const { return service_; }

  Result<std::optional<std::string>> get(std::string_view account) const override;
  Result<void> set(std::string_view account, std::string_view value) const override;
  Result<void> remove(std::string_view account) const override;

 private:
  struct Schema;  // libsecret's schema of our items
  std::string service_;
  std::unique_ptr<Schema> schema_;
};

}  // namespace pos_core::device::credentials
