// A DeviceHooks double for tests of the device life cycle.
//
// `lock(true)` makes the session gate answer Locked "The till is locked.
// Enter your PIN to continue."; `fail_pin_key(text)` makes keep_pin_seal_key
// fail with Validation text. Every call is counted and the PIN keys handed
// over are kept, in order.
//
// Thread safety: every method may be called from any thread (one mutex).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/app/device_hooks.hpp"

namespace tavelo_testing {

class FakeDeviceHooks final : public pos_core::app::DeviceHooks {
 public:
  pos_core::Result<std::optional<std::string>> session_gate() const override;
  void keep_login_pin_key(const pos_core::erp::LoginResult& login) const override;
  pos_core::Result<void> keep_pin_seal_key(std::string_view key) const override;
  void refresh_session() const override;
  void publish_branch() const override;

  void lock(bool locked);
  void fail_pin_key(std::optional<std::string> text);

  int gates() const;
  int refreshes() const;
  int branch_publications() const;
  // The logins handed to keep_login_pin_key, and the keys to keep_pin_seal_key.
  std::vector<pos_core::erp::LoginResult> logins() const;
  std::vector<std::string> pin_keys() const;

 private:
  mutable std::mutex mu_;
  bool locked_ = false;
  std::optional<std::string> pin_key_failure_;
  mutable int gates_ = 0;
  mutable int refreshes_ = 0;
  mutable int branches_ = 0;
  mutable std::vector<pos_core::erp::LoginResult> logins_;
  mutable std::vector<std::string> pin_keys_;
};

}  // namespace tavelo_testing
