// What connecting, registering, re-keying and resetting the till ask of the
// parts of the application object that live beside them: the staff session,
// the PIN keys and the outlet-hub status.
//
// The device life-cycle operations (device_setup.hpp, rekey.hpp,
// device_reset.hpp) take one `DeviceHooks` and call it at fixed points:
//   session_gate        first, before anything else of connect, register and
//                       reset: the session gate with touching on (Locked
//                       "The till is locked. Enter your PIN to continue."
//                       while the PIN lock is on and nobody is signed in);
//   keep_login_pin_key  after a sign-in's key pair is stored; never fails
//                       (a bad key is the implementation's warning);
//   keep_pin_seal_key   after a re-key's pair is stored, when the answer
//                       carried a PIN key; its error is only logged;
//   refresh_session     after the cashier list may have changed (profile
//                       switched, till reset): signs out a cashier who is
//                       gone and recomputes the PIN lock flag;
//   publish_branch      at the end of a reset: the till's branch status.
//
// Implementations are shared and called from any thread; they may block.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/erp/answers.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::app {

class DeviceHooks {
 public:
  virtual ~DeviceHooks() = default;
  // The signed-in cashier (none while the PIN lock is off), or Locked.
  virtual Result<std::optional<std::string>> session_gate() const = 0;
  virtual void keep_login_pin_key(const erp::LoginResult& login) const = 0;
  virtual Result<void> keep_pin_seal_key(std::string_view key) const = 0;
  virtual void refresh_session() const = 0;
  virtual void publish_branch() const = 0;
};

}  // namespace pos_core::app
