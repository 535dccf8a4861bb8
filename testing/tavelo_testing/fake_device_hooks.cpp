/*
 * Records what the device code asks of its hooks and lets a test script two answers. The hook
 * methods are const, so counters and lists are mutable; each method takes mu_, and the list
 * accessors return copies a test can read while calls go on.
 */
#include "tavelo_testing/fake_device_hooks.hpp"

namespace tavelo_testing {

pos_core::Result<std::optional<std::string>> FakeDeviceHooks::session_gate() const {
  std::lock_guard lock(mu_);
  // Counted before the lock state is looked at, so refused passes count too.
  ++gates_;
  if (locked_) return pos_core::error::fail(pos_core::error::locked("The till is locked. Enter your PIN to continue."));
  return std::optional<std::string>{};
}

void FakeDeviceHooks::keep_login_pin_key(const pos_core::erp::LoginResult& login) const {
  std::lock_guard lock(mu_);
  logins_.push_back(login);
}

pos_core::Result<void> FakeDeviceHooks::keep_pin_seal_key(std::string_view key) const {
  std::lock_guard lock(mu_);
  // The key is kept before the scripted failure is checked, so pin_keys() also lists keys whose
  // call failed.
  pin_keys_.emplace_back(key);
  if (pin_key_failure_) return pos_core::error::fail(pos_core::error::validation(*pin_key_failure_));
  return {};
}

void FakeDeviceHooks::refresh_session() const {
  std::lock_guard lock(mu_);
  ++refreshes_;
}

void FakeDeviceHooks::publish_branch() const {
  std::lock_guard lock(mu_);
  ++branches_;
}

void FakeDeviceHooks::lock(bool locked) {
  std::lock_guard lock(mu_);
  locked_ = locked;
}

// Passing std::nullopt makes keep_pin_seal_key succeed again.
void FakeDeviceHooks::fail_pin_key(std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  pin_key_failure_ = std::move(text);
}

int FakeDeviceHooks::gates() const {
  std::lock_guard lock(mu_);
  return gates_;
}

int FakeDeviceHooks::refreshes() const {
  std::lock_guard lock(mu_);
  return refreshes_;
}

int FakeDeviceHooks::branch_publications() const {
  std::lock_guard lock(mu_);
  return branches_;
}

std::vector<pos_core::erp::LoginResult> FakeDeviceHooks::logins() const {
  std::lock_guard lock(mu_);
  return logins_;
}

std::vector<std::string> FakeDeviceHooks::pin_keys() const {
  std::lock_guard lock(mu_);
  return pin_keys_;
}

}  // namespace tavelo_testing
