// The sync engine's hooks over the application object: the key exchange and
// the payment terminals' tokens of the device life cycle, the session
// refresh, the branch status and the PIN seal key (see sync/hooks.hpp).
//
// `sync_hooks_for(app)` fills every hook this application can serve; the
// outlet hub's link and branch store stay empty until a hub runtime exists,
// so a paired till makes no follow-up with its hub. The hooks hold the
// application shared; they may be called from any thread.
#pragma once

#include <memory>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/sync/hooks.hpp"

namespace pos_core::app {

// The PIN keys as the application keeps them: the key in force is
// `PosApp::pin_key`; a pulled key is kept through `keep_pin_seal_key`.
class AppPinSealKeys final : public sync::PinSealKeys {
 public:
  explicit AppPinSealKeys(std::shared_ptr<PosApp> app) : app_(std::move(app)) {}
  bool holds_key() const override;
  bool is_key(std::string_view text) const override;
  Result<void> keep(std::string_view key_text) const override;
  void put_key(extension::PullCtx& ctx) const override;

 private:
  std::shared_ptr<PosApp> app_;
};

sync::SyncHooks sync_hooks_for(const std::shared_ptr<PosApp>& app);

}  // namespace pos_core::app
