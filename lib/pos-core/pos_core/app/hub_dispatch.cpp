// PosApp::hub_dispatch: the outlet hub's answer to "/api/method/NAME".
#include <algorithm>
#include <array>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/branch.hpp"

namespace pos_core::app {

namespace {

using hub::service::HubError;
using hub::service::HubReply;
using hub::service::TerminalCtx;

constexpr std::string_view kNotHub = "This PC is not a branch master";
constexpr std::string_view kNotYet = "The branch master cannot do this yet";

// The methods a paired till calls on the hub whose handlers come with the
// branch's relay and administration.
constexpr std::array<std::string_view, 22> kRoutedMethods = {
    "device.register_device", "device.get_bootstrap",        "sync.get_sync_capabilities",
    "sync.push_batch",        "sync.pull_changes",           "hub.list_shifts",
    "hub.heartbeat",          "hub.credit_unsynced",         "credit.get_open_invoices",
    "hub.get_invoice",        "hub.list_invoices",           "hub.invoice_status",
    "returns.get_invoice_for_return", "hub.held.list",       "hub.held.hold",
    "hub.held.resume",        "hub.held.delete",             "loyalty.get_details",
    "credit.get_status",      "credit.get_invoice_outstanding", "fawtara.get_status",
    "expenses.attach_photo"};

HubError not_yet() { return HubError::unavailable(std::string(kNotYet)); }

}  // namespace

hub::HubResult<TerminalCtx> PosApp::hub_authenticate(std::optional<std::string_view> authorization,
                                                     const std::optional<hub::IpAddress>& peer) {
  // Only the Authorization header, and only a paired till: a screen's
  // credential is not one here.
  if (!authorization) return std::unexpected(HubError::auth());
  auto caller = hub_caller(authorization, std::nullopt, peer);
  if (!caller) {
    if (caller.error().message == hub::service::kScreenRemoved) return std::unexpected(HubError::auth());
    return std::unexpected(caller.error());
  }
  if (const auto* till = std::get_if<TerminalCtx>(&*caller)) return *till;
  return std::unexpected(HubError::auth());
}

HubReply PosApp::hub_dispatch(const hub::service::HubRequest& req) {
  auto role = with_db([](db::Connection& conn) { return repo::device::role(conn); });
  if (!role) return HubError::from(role.error());
  if (*role != types::TillRole::Hub) return HubError::unavailable(std::string(kNotHub));
  const std::string& method = req.method;

  if (method == "hub.pair") return hub_pair(req.params, req.peer);
  if (method == "hub.info") {
    auto facts = with_db([](db::Connection& conn)
                             -> Result<std::pair<std::optional<std::string>, std::optional<std::string>>> {
      auto device = TRY(repo::device::load(conn));
      auto config = TRY(repo::branch::load_config(conn));
      return std::make_pair(device ? device->device_name : std::nullopt,
                            config ? std::optional<std::string>(config->fingerprint) : std::nullopt);
    });
    if (!facts) return HubError::from(facts.error());
    json::Value info = json::Value::object();
    info.push_member("name", facts->first ? json::Value(*facts->first) : json::Value());
    info.push_member("fingerprint", facts->second ? json::Value(*facts->second) : json::Value());
    info.push_member("version", info_.app_version);
    return info;
  }
  const std::optional<std::string_view> authorization =
      req.authorization ? std::optional<std::string_view>(*req.authorization) : std::nullopt;
  if (deps_.extensions.identifiers.update_method(method) != extension::UpdateMethod::None) {
    auto till = hub_authenticate(authorization, req.peer);
    if (!till) return till.error();
    return not_yet();
  }
  if (auto found = registry_->hub_extension_for(method)) {
    auto caller = hub_caller(authorization, std::nullopt, req.peer);
    if (!caller) return caller.error();
    auto value = hub_ext_call(*caller, found->first->name(), found->second, req.params);
    if (!value) return value.error();
    return std::move(*value);
  }
  if (method == "hub.events" && !registry_->hub_extensions.empty()) {
    auto caller = hub_caller(authorization, std::nullopt, req.peer);
    if (!caller) return caller.error();
    return hub_events_poll(*caller, req.params);
  }

  auto till = hub_authenticate(authorization, req.peer);
  if (!till) return till.error();
  if (method == "hub.unpair") return hub_unpair(*till);
  if (method == "auth.login") return HubError::permission("Tills of a branch sign in by pairing with the branch master");
  if (auto refused = hub::service::terminal_may_call(deps_.extensions.terminal_access.get(), *till, method))
    return *refused;
  if (method == "hub.heartbeat") return hub_heartbeat(*till, req.params);
  if (method == "device.register_device") return hub_register_device(*till, req.params);
  if (method == "device.get_bootstrap") return hub_bootstrap_for(*till, req.params);
  if (method == "sync.get_sync_capabilities") return hub_capabilities();
  if (std::find(kRoutedMethods.begin(), kRoutedMethods.end(), method) != kRoutedMethods.end()) return not_yet();
  return HubError::not_found("Failed to get method for command " +
                             deps_.extensions.identifiers.method_prefixes.path(method));
}

}  // namespace pos_core::app
