/*
 * Forwards each device hook to the PosApp method of the same name and keeps no state of its own;
 * only the session gate adds an argument, a fixed true.
 */
#include "pos_core/app/app_device_hooks.hpp"

namespace pos_core::app {

Result<std::optional<std::string>> AppDeviceHooks::session_gate() const { return app_.session_gate(true); }

void AppDeviceHooks::keep_login_pin_key(const erp::LoginResult& login) const { app_.keep_login_pin_key(login); }

Result<void> AppDeviceHooks::keep_pin_seal_key(std::string_view key) const { return app_.keep_pin_seal_key(key); }

void AppDeviceHooks::refresh_session() const { app_.refresh_session(); }

void AppDeviceHooks::publish_branch() const { app_.publish_branch(); }

}  // namespace pos_core::app
