#include "pos_core/app/app_sync_hooks.hpp"

#include "pos_core/app/app_device_hooks.hpp"
#include "pos_core/device/rekey.hpp"
#include "pos_core/device/terminal_secrets.hpp"
#include "pos_core/staff/pin_typing.hpp"

namespace pos_core::app {

bool AppPinSealKeys::holds_key() const { return app_->pin_key().has_value(); }

bool AppPinSealKeys::is_key(std::string_view text) const { return staff::pin_typing::parse_key(text).has_value(); }

Result<void> AppPinSealKeys::keep(std::string_view key_text) const { return app_->keep_pin_seal_key(key_text); }

void AppPinSealKeys::put_key(extension::PullCtx& ctx) const { ctx.pin_key = app_->pin_key(); }

sync::SyncHooks sync_hooks_for(const std::shared_ptr<PosApp>& app) {
  sync::SyncHooks hooks;
  hooks.rekey_credentials = [app](std::shared_ptr<const erp::ErpTransport> transport) {
    return device::rekey_credentials(*app, AppDeviceHooks(*app), transport);
  };
  hooks.stash_terminal_secrets = [app](erp::wire::Bootstrap& bootstrap, json::Value& raw) {
    device::stash_terminal_secrets(*app, bootstrap, raw);
  };
  hooks.refresh_session = [app] { app->refresh_session(); };
  hooks.publish_branch = [app] { AppDeviceHooks(*app).publish_branch(); };
  if (app->deps().extensions.pin_hashing.sealing()) hooks.pins = std::make_shared<AppPinSealKeys>(app);
  return hooks;
}

}  // namespace pos_core::app
