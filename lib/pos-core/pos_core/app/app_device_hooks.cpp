#include "pos_core/app/app_device_hooks.hpp"

#include "pos_core/logging/log.hpp"

namespace pos_core::app {
namespace {
constexpr logging::Target kLog{"pos_core::app"};
}  // namespace

Result<std::optional<std::string>> AppDeviceHooks::session_gate() const { return app_.session_gate(true); }

void AppDeviceHooks::keep_login_pin_key(const erp::LoginResult& login) const { app_.keep_login_pin_key(login); }

Result<void> AppDeviceHooks::keep_pin_seal_key(std::string_view key) const { return app_.keep_pin_seal_key(key); }

void AppDeviceHooks::refresh_session() const { app_.refresh_session(); }

void AppDeviceHooks::publish_branch() const {
  auto status = app_.branch_status();
  if (!status) {
    kLog.warn("could not read the branch status", {logging::text("error", status.error().message)});
    return;
  }
  if (const auto& observer = app_.deps().observer) observer->on_branch(*status);
}

}  // namespace pos_core::app
