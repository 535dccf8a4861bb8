/*
 * Builds the set of hooks through which the sync engine reaches the application. The factory at
 * the end wraps one shared PosApp in lambdas and small adapter objects, so the application lives
 * as long as any hook that holds it. Calls to the outlet hub go through one helper that fetches
 * the transport anew each time, while the branch store has no application at all and writes
 * through the connection its caller passes in.
 */
#include "pos_core/app/app_sync_hooks.hpp"

#include "pos_core/app/app_device_hooks.hpp"
#include "pos_core/app/hub_calls.hpp"
#include "pos_core/device/rekey.hpp"
#include "pos_core/device/terminal_secrets.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/relay_log.hpp"
#include "pos_core/staff/pin_typing.hpp"

namespace pos_core::app {

bool AppPinSealKeys::holds_key() const { return app_->pin_key().has_value(); }

bool AppPinSealKeys::is_key(std::string_view text) const { return staff::pin_typing::parse_key(text).has_value(); }

Result<void> AppPinSealKeys::keep(std::string_view key_text) const { return app_->keep_pin_seal_key(key_text); }

// Overwrites whatever key the context held, with none when the application has no key.
void AppPinSealKeys::put_key(extension::PullCtx& ctx) const { ctx.pin_key = app_->pin_key(); }

namespace {

erp::ErpResult<json::Value> call_hub(const PosApp& app, std::string_view method, const json::Value& params) {
  // Fetched per call and held in a local, so the null check and the call use the same transport.
  auto transport = app.transport();
  if (!transport) return std::unexpected(erp::ErpError::unreachable("no connection to the branch master"));
  return transport->call(method, params);
}

}  // namespace

erp::ErpResult<json::Value> AppHubLink::heartbeat(std::int64_t pending) const {
  json::Value p = json::Value::object();
  p.push_member("pending", static_cast<long long>(pending));
  return call_hub(*app_, "hub.heartbeat", p);
}

erp::ErpResult<json::Value> AppHubLink::invoice_status(const std::vector<std::string>& local_ids) const {
  json::Value ids = json::Value::array();
  for (const auto& id : local_ids) ids.push(id);
  json::Value p = json::Value::object();
  p.push_member("local_ids", std::move(ids));
  return call_hub(*app_, "hub.invoice_status", p);
}

bool AppHubLink::relocate() const { return relocate_hub(*app_); }

Result<void> AppBranchStore::mark_forwarded(db::Connection& conn, std::string_view event_id, std::string_view erp_name,
                                            std::optional<std::string_view> modified,
                                            const std::optional<erp::wire::PushTotals>& totals,
                                            std::optional<std::string_view> fawtara_status, const json::Value* result,
                                            clock::Instant at) const {
  // The caller knows only the event id; the local id that the update also needs comes from the
  // stored event. A failed read returns its error here, whereas an unknown event counts as success
  // and writes nothing.
  auto head = TRY(repo::branch::get_event(conn, event_id));
  if (!head) return {};
  repo::branch::ForwardedResult forwarded;
  forwarded.erp_name = std::string(erp_name);
  // An absent optional or a null result leaves its field unset, so it stays distinct from an empty
  // text or a JSON null.
  if (modified) forwarded.modified = std::string(*modified);
  forwarded.totals = totals;
  if (fawtara_status) forwarded.fawtara_status = std::string(*fawtara_status);
  if (result) forwarded.result = *result;
  return repo::branch::mark_forwarded(conn, event_id, head->local_id, forwarded, at);
}

Result<void> AppBranchStore::set_relayed_state(db::Connection& conn, std::string_view event_id,
                                               std::string_view local_id, types::DocSyncState state,
                                               std::optional<std::string_view> text, clock::Instant at) const {
  return repo::branch::set_relayed_state(conn, event_id, local_id, state, text, at);
}

Result<void> AppBranchStore::relay_page(db::Connection& conn, std::string_view entity, const erp::wire::PullPage& page,
                                        const extension::PullCtx& ctx) const {
  return repo::branch::relay_page(conn, entity, page, ctx.pin_key, ctx.now);
}

sync::SyncHooks sync_hooks_for(const std::shared_ptr<PosApp>& app) {
  sync::SyncHooks hooks;
  hooks.rekey_credentials = [app](std::shared_ptr<const erp::ErpTransport> transport) {
    // AppDeviceHooks keeps only a reference, so the temporary is good for this one call; the
    // captured pointer keeps the application alive meanwhile.
    return device::rekey_credentials(*app, AppDeviceHooks(*app), transport);
  };
  hooks.stash_terminal_secrets = [app](erp::wire::Bootstrap& bootstrap, json::Value& raw) {
    device::stash_terminal_secrets(*app, bootstrap, raw);
  };
  hooks.refresh_session = [app] { app->refresh_session(); };
  hooks.publish_branch = [app] { AppDeviceHooks(*app).publish_branch(); };
  hooks.hub = std::make_shared<AppHubLink>(app);
  hooks.branch = std::make_shared<AppBranchStore>();
  // Sealing is asked once, while the hooks are built; without it pins is not assigned, and a later
  // change needs a new set of hooks.
  if (app->deps().extensions.pin_hashing.sealing()) hooks.pins = std::make_shared<AppPinSealKeys>(app);
  return hooks;
}

}  // namespace pos_core::app
