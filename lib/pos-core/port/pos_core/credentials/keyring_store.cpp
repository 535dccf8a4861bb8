/*
 * Keeps secrets as libsecret password items, each found by its service and account. The
 * constructor builds the schema that get, set and remove pass to libsecret, and it lives as long
 * as the store. Each of the three blocks until libsecret answers and turns a GError into a failed
 * Result through one helper.
 */
#include "pos_core/credentials/keyring_store.hpp"

#include <libsecret/secret.h>

namespace pos_core::device::credentials {

namespace {

constexpr const char* kSchemaName = "com.tavelo.Secret";

// Takes ownership of the error: the message is copied first because g_error_free releases it too.
// Null is accepted, since set can fail without one.
CoreError failed(GError* error) {
  std::string text = error && error->message ? error->message : "unknown failure";
  if (error) g_error_free(error);
  return store_error(text);
}

}  // namespace

struct KeyringStore::Schema {
  SecretSchema* raw = secret_schema_new(kSchemaName, SECRET_SCHEMA_NONE, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                        "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  ~Schema() { secret_schema_unref(raw); }
};

KeyringStore::KeyringStore(std::string service) : service_(std::move(service)), schema_(std::make_unique<Schema>()) {}

// Defaulted here, where Schema is complete, because unique_ptr needs the full type to delete it.
KeyringStore::~KeyringStore() = default;

Result<std::optional<std::string>> KeyringStore::get(std::string_view account) const {
  // libsecret reads zero-terminated strings, which a string_view does not promise, hence the copy.
  const std::string acct(account);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema_->raw, nullptr, &error, "service", service_.c_str(), "account",
                                              acct.c_str(), nullptr);
  if (error) return error::fail(failed(error));
  // Null means no such item only once the error has been ruled out, as a failed lookup returns
  // null too.
  if (!secret) return std::optional<std::string>{};
  std::string out(secret);
  secret_password_free(secret);
  return std::optional<std::string>(std::move(out));
}

Result<void> KeyringStore::set(std::string_view account, std::string_view value) const {
  const std::string acct(account), secret(value), label = service_ + " " + acct;
  GError* error = nullptr;
  const gboolean ok = secret_password_store_sync(schema_->raw, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                 nullptr, &error, "service", service_.c_str(), "account",
                                                 acct.c_str(), nullptr);
  if (!ok || error) return error::fail(failed(error));
  return {};
}

Result<void> KeyringStore::remove(std::string_view account) const {
  const std::string acct(account);
  GError* error = nullptr;
  // False without an error: nothing matched, which counts as removed.
  secret_password_clear_sync(schema_->raw, nullptr, &error, "service", service_.c_str(), "account", acct.c_str(), nullptr);
  if (error) return error::fail(failed(error));
  return {};
}

}  // namespace pos_core::device::credentials
