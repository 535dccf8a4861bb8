// The device life-cycle hooks over the application object itself: what
// connecting, registering, re-keying and resetting the till ask of the staff
// session, the PIN keys and the branch status (see device_hooks.hpp).
//
// `AppDeviceHooks` holds the application object by reference; it must not
// outlive it. Shared between threads like the object it calls.
#pragma once

#include "pos_core/app/device_hooks.hpp"
#include "pos_core/app/pos_app.hpp"

namespace pos_core::app {

class AppDeviceHooks final : public DeviceHooks {
 public:
  explicit AppDeviceHooks(PosApp& app) : app_(app) {}

  Result<std::optional<std::string>> session_gate() const override;
  void keep_login_pin_key(const erp::LoginResult& login) const override;
  Result<void> keep_pin_seal_key(std::string_view key) const override;
  void refresh_session() const override;
  // Hands the branch status to the observer's on_branch; a status that does
  // not read is logged and goes no further.
  void publish_branch() const override;

 private:
  PosApp& app_;
};

}  // namespace pos_core::app
