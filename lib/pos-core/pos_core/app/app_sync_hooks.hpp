// The sync engine's hooks over the application object: the key exchange and
// the payment terminals' tokens of the device life cycle, the session
// refresh, the branch status and the PIN seal key (see sync/hooks.hpp).
//
// `sync_hooks_for(app)` fills every hook this application can serve. The
// outlet hub's link (`AppHubLink`) sends a paired till's heartbeat and
// document-status follow-up over the application's transport and finds a
// moved hub (hub_calls.hpp); a till without a transport fails both as
// Unreachable "no connection to the branch master". The branch store keeps
// each applied page of a relayed entity in the relay log (on the hub only;
// repo/relay_log.hpp) and the state of each document relayed for a paired
// till on its branch event and copy (repo/branch.hpp; a forwarded event
// names its document through its branch event, and one the hub never
// recorded changes nothing). The hooks hold the application shared; they
// may be called from any thread.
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

class AppHubLink final : public sync::HubLink {
 public:
  explicit AppHubLink(std::shared_ptr<PosApp> app) : app_(std::move(app)) {}
  erp::ErpResult<json::Value> heartbeat(std::int64_t pending) const override;
  erp::ErpResult<json::Value> invoice_status(const std::vector<std::string>& local_ids) const override;
  bool relocate() const override;

 private:
  std::shared_ptr<PosApp> app_;
};

class AppBranchStore final : public sync::BranchStore {
 public:
  Result<void> mark_forwarded(db::Connection& conn, std::string_view event_id, std::string_view erp_name,
                              std::optional<std::string_view> modified,
                              const std::optional<erp::wire::PushTotals>& totals,
                              std::optional<std::string_view> fawtara_status, const json::Value* result,
                              clock::Instant at) const override;
  Result<void> set_relayed_state(db::Connection& conn, std::string_view event_id, std::string_view local_id,
                                 types::DocSyncState state, std::optional<std::string_view> text,
                                 clock::Instant at) const override;
  Result<void> relay_page(db::Connection& conn, std::string_view entity, const erp::wire::PullPage& page,
                          const extension::PullCtx& ctx) const override;
};

sync::SyncHooks sync_hooks_for(const std::shared_ptr<PosApp>& app);

}  // namespace pos_core::app
