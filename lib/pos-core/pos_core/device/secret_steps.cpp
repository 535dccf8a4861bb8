/*
 * Runs credential store calls through one wrapper, so callers get a Result even when the store
 * throws; the key pair takes the same path because it is written through `secret_set`.
 */
#include "pos_core/device/secret_steps.hpp"

#include <exception>

#include "pos_core/logging/init.hpp"

namespace pos_core::device {

namespace {

// The return type is spelled out because the two returns differ: `f()` gives a Result, the catch
// branch a `std::unexpected` that converts to it. Plain `auto` deduction would not compile. `catch
// (...)` also takes exceptions not derived from `std::exception`.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    const auto e = std::current_exception();
    logging::panic_of("background task", e);
    return std::unexpected(error::internal("background task failed: " + logging::describe(e)));
  }
}

}  // namespace

Result<std::optional<std::string>> secret_get(const device::credentials::SecretStore& store, std::string_view account) {
  return guarded([&] { return store.get(account); });
}

Result<void> secret_set(const device::credentials::SecretStore& store, std::string_view account, std::string_view value) {
  return guarded([&] { return store.set(account, value); });
}

Result<void> secret_remove(const device::credentials::SecretStore& store, std::string_view account) {
  return guarded([&] { return store.remove(account); });
}

Result<void> store_key_pair(const device::credentials::SecretStore& store, std::string_view server_url,
                            const erp::ApiCredentials& pair) {
  return secret_set(store, server_url, device::credentials::encode_credentials(pair));
}

}  // namespace pos_core::device
