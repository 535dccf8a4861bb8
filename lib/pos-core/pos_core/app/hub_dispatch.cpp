// PosApp::hub_dispatch: the outlet hub's answer to "/api/method/NAME".
#include <algorithm>
#include <array>

#include "pos_core/app/hub_credit.hpp"
#include "pos_core/app/hub_held.hpp"
#include "pos_core/hub/branch_invoice_view.hpp"
#include "pos_core/hub/branch_invoices.hpp"
#include "pos_core/hub/branch_shifts.hpp"
#include "pos_core/app/hub_pull.hpp"
#include "pos_core/app/hub_push.hpp"
#include "pos_core/app/hub_returns.hpp"
#include "pos_core/app/hub_relay.hpp"
#include "pos_core/app/pos_app.hpp"
#include "pos_core/erp/error.hpp"
#include "pos_core/expenses/host.hpp"
#include "pos_core/expenses/photos.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"

namespace pos_core::app {

namespace {

using hub::service::HubError;
using hub::service::HubReply;
using hub::service::TerminalCtx;

// Answers each method, pairing included, while this device's role is not the hub's.
constexpr std::string_view kNotHub = "This PC is not a branch master";
constexpr std::string_view kNotYet = "The branch master cannot do this yet";

// The methods a paired till calls on the hub whose handlers come with the
// branch's relay and administration.
constexpr std::array<std::string_view, 21> kRoutedMethods = {
    "device.register_device", "device.get_bootstrap",        "sync.get_sync_capabilities",
    "sync.push_batch",        "sync.pull_changes",           "hub.list_shifts",
    "hub.heartbeat",          "hub.credit_unsynced",         "credit.get_open_invoices",
    "hub.get_invoice",        "hub.list_invoices",           "hub.invoice_status",
    "returns.get_invoice_for_return", "hub.held.list",       "hub.held.hold",
    "hub.held.resume",        "hub.held.delete",             "loyalty.get_details",
    "credit.get_status",      "credit.get_invoice_outstanding", "fawtara.get_status"};

// For a known method name that no branch of hub_dispatch has answered.
HubError not_yet() { return HubError::unavailable(std::string(kNotYet)); }

constexpr logging::Target kPhotoRelayLog{"pos_core::hub::expense_photo"};
constexpr std::string_view kAttachPhoto = "expenses.attach_photo";

// "expenses.attach_photo": the photo of an expense the calling till relayed,
// checked against the branch master's own limit (its POS profile's
// "expenses" section, as a retail till reads it) and forwarded unchanged with
// the branch master's device id; nothing is stored.
HubReply relay_expense_photo(PosApp& app, const TerminalCtx& till, const json::Value& params) {
  std::string args[3];
  constexpr std::string_view kKeys[3] = {"local_id", "photo", "sha256"};
  // Stops at the first missing argument, so a request lacking both photo and sha256 is told about
  // the photo.
  for (int i = 0; i < 3; ++i) {
    auto text = hub::service::arg_str(params, kKeys[i]);
    if (!text) return HubError::validation(std::string(kKeys[i]) + " is required");
    args[i] = std::move(*text);
  }
  const std::string& local_id = args[0];
  // Ownership is settled before the photo is decoded, so a till that did not relay this expense is
  // refused without that work.
  auto relayed = app.with_db([&](db::Connection& conn) { return expenses::photos::relayed_for(conn, local_id, till.device_id); });
  if (!relayed) return HubError::from(relayed.error());
  // The outer result tells whether the query worked, the inner value whether the expense was
  // relayed for this till.
  if (!*relayed) {
    kPhotoRelayLog.warn("bill photo refused: not this till's expense",
                        {logging::text("expense", local_id), logging::text("by", till.device_id)});
    // Keeps the status and message of a validation error and changes only the code.
    HubError refused = HubError::validation("This till did not record that expense");
    refused.code = "permission";
    return refused;
  }
  auto settings = app.with_db([](db::Connection& conn) { return expenses::host::RetailExpenseHost().settings(conn); });
  if (!settings) return HubError::from(settings.error());
  // The decoded bytes serve only as a check of form and size; the text as received is what goes on
  // to the server.
  if (auto decoded = expenses::photos::decode(args[1], settings->max_bytes); !decoded) return HubError::from(decoded.error());
  auto device = app.with_db([](db::Connection& conn) { return repo::device::load(conn); });
  if (!device) return HubError::from(device.error());
  const auto transport = app.transport();
  if (!transport) return HubError::unavailable("The branch master is not connected to tavelo erp");
  json::Value request = json::Value::object();
  // The hub's own device id and not the calling till's, unlike hub_open_invoices, which sends the
  // till's. With no device stored it is an empty text.
  request.push_member("device_id", *device ? (*device)->device_id : std::string());
  request.push_member("local_id", local_id);
  request.push_member("photo", args[1]);
  request.push_member("sha256", args[2]);
  // The database steps above have each ended by now, so none stays open while the server is
  // awaited.
  auto answered = transport->call(kAttachPhoto, request);
  if (!answered) return HubError::from(erp::to_core(std::move(answered).error()));
  return std::move(*answered);
}

}  // namespace

hub::HubResult<TerminalCtx> PosApp::hub_authenticate(std::optional<std::string_view> authorization,
                                                     const std::optional<hub::IpAddress>& peer) {
  // Only the Authorization header, and only a paired till: a screen's
  // credential is not one here.
  if (!authorization) {
    log_refused_caller(peer, "no credentials", std::nullopt);
    return std::unexpected(HubError::auth());
  }
  auto caller = hub_caller(authorization, std::nullopt, peer);
  if (!caller) {
    // The message about a removed screen is swapped for the general refusal, since this path deals
    // with tills only. Other errors go back unchanged.
    if (caller.error().message == hub::service::kScreenRemoved) return std::unexpected(HubError::auth());
    return std::unexpected(caller.error());
  }
  if (const auto* till = std::get_if<TerminalCtx>(&*caller)) return *till;
  // std::get throws if the caller is neither a till nor a screen client, so a further kind of
  // caller would need its own branch before this line.
  log_refused_caller(peer, "a screen's credential", std::get<hub::ClientCtx>(*caller).client_id);
  return std::unexpected(HubError::auth());
}

// The first matching branch answers, so their order is part of the rules. The role comes first,
// then the two methods that need no credential, then update and extension methods, which check
// their caller themselves. What remains is open to an authenticated till only.
HubReply PosApp::hub_dispatch(const hub::service::HubRequest& req) {
  // Read for each request, so a change of role takes effect with the next call.
  auto role = with_db([](db::Connection& conn) { return repo::device::role(conn); });
  if (!role) return HubError::from(role.error());
  if (*role != types::TillRole::Hub) return HubError::unavailable(std::string(kNotHub));
  const std::string& method = req.method;

  // Runs before any authentication in this method, because a till that is still to be paired has
  // no credential to show.
  if (method == "hub.pair") return hub_pair(req.params, req.peer);
  // Also answered without a credential, so any member added to this reply can be read by a caller
  // that is not paired.
  if (method == "hub.info") {
    // Both values are read in one database step. A missing device or branch configuration is no
    // error and only leaves its value empty.
    auto facts = with_db([](db::Connection& conn)
                             -> Result<std::pair<std::optional<std::string>, std::optional<std::string>>> {
      auto device = TRY(repo::device::load(conn));
      auto config = TRY(repo::branch::load_config(conn));
      return std::make_pair(device ? device->device_name : std::nullopt,
                            config ? std::optional<std::string>(config->fingerprint) : std::nullopt);
    });
    if (!facts) return HubError::from(facts.error());
    json::Value info = json::Value::object();
    // The members are present in each reply, as null when the value is not known.
    info.push_member("name", facts->first ? json::Value(*facts->first) : json::Value());
    info.push_member("fingerprint", facts->second ? json::Value(*facts->second) : json::Value());
    info.push_member("version", info_.app_version);
    return info;
  }
  // Points into the request's own text, so it holds as long as `req` does.
  const std::optional<std::string_view> authorization =
      req.authorization ? std::optional<std::string_view>(*req.authorization) : std::nullopt;
  // The extension decides which names are update methods. It is asked before the fixed names
  // below, so a name it claims does not reach them.
  if (const auto update = deps_.extensions.identifiers.update_method(method); update != extension::UpdateMethod::None) {
    auto till = hub_authenticate(authorization, req.peer);
    if (!till) return till.error();
    // Must be a named object: it has to live until the proxy call has returned, and a temporary
    // would end with this statement.
    const HubActing acting(*this, *till);
    return hub_update_proxy(*this, *till, req, update == extension::UpdateMethod::Check);
  }
  // Extension methods accept screens as well as tills, because hub_caller is used directly and not
  // hub_authenticate. A name an extension registers also wins over the same name further down.
  if (auto found = registry_->hub_extension_for(method)) {
    auto caller = hub_caller(authorization, std::nullopt, req.peer);
    if (!caller) return caller.error();
    auto value = hub_ext_call(*caller, found->first->name(), found->second, req.params);
    if (!value) return value.error();
    return std::move(*value);
  }
  // With no hub extension loaded this is skipped, and the name goes on to the checks for tills
  // below.
  if (method == "hub.events" && !registry_->hub_extensions.empty()) {
    auto caller = hub_caller(authorization, std::nullopt, req.peer);
    if (!caller) return caller.error();
    return hub_events_poll(*caller, req.params);
  }

  auto till = hub_authenticate(authorization, req.peer);
  if (!till) return till.error();
  // Stands before both the HubActing guard and the terminal_may_call check, so neither applies to
  // unpairing.
  if (method == "hub.unpair") return hub_unpair(*till);
  // From here on the till's request writes only while the till is
  // admitted: a removal committed meanwhile leaves its steps read-only.
  const HubActing acting(*this, *till);
  if (method == "auth.login") return HubError::permission("Tills of a branch sign in by pairing with the branch master");
  // A value is the refusal to send back; empty means the till may go on. A branch placed above
  // this line would escape the check.
  if (auto refused = hub::service::terminal_may_call(deps_.extensions.terminal_access.get(), *till, method))
    return *refused;
  if (method == "hub.heartbeat") return hub_heartbeat(*till, req.params);
  if (method == "device.register_device") return hub_register_device(*till, req.params);
  if (method == "device.get_bootstrap") return hub_bootstrap_for(*till, req.params);
  if (method == "sync.get_sync_capabilities") return hub_capabilities();
  if (method == "sync.pull_changes") return hub_pull_changes(*this, *till, req.params);
  // Tested before the named branches that follow, so a method in this list is relayed even if one
  // of them would match it too.
  if (std::find(kPlainRelayed.begin(), kPlainRelayed.end(), method) != kPlainRelayed.end())
    return hub_plain_relay(*this, *till, method, req.params);
  if (method == kAttachPhoto) return relay_expense_photo(*this, *till, req.params);
  if (method == "sync.push_batch") return hub_push_batch(*this, *till, req.params);
  if (method == "returns.get_invoice_for_return") return hub_return_lookup(*this, *till, req.params);
  if (is_held_method(method)) return hub_held(*this, *till, method, req.params);
  if (method == "hub.credit_unsynced") return hub_credit_unsynced(*this, *till, req.params);
  if (method == "credit.get_open_invoices") return hub_open_invoices(*this, *till, req.params);
  if (method == "hub.get_invoice") {
    // The id is checked before the database is opened, and a missing one goes through the same
    // check.
    auto id = hub::service::check_id(hub::service::arg_str(req.params, "local_id"), "invoice id");
    if (!id) return id.error();
    // Three layers to unpack: a database failure, no such invoice, and the invoice with a short
    // device name that may be absent and is then sent as null.
    auto found = with_db([&](db::Connection& conn) { return hub::service::branch_invoice_view(conn, *id); });
    if (!found) return HubError::from(found.error());
    if (!*found) return HubError::not_found("Invoice not found");
    json::Value out = json::Value::object();
    out.push_member("invoice", json::to_value((*found)->first));
    out.push_member("device_short", (*found)->second ? json::Value(*(*found)->second) : json::Value());
    return out;
  }
  if (method == "hub.list_invoices") {
    auto filter = hub::service::invoice_filter(req.params);
    // An unusable filter is refused here, before any query runs.
    if (!filter) return filter.error();
    auto rows = with_db([&](db::Connection& conn) { return hub::service::list_invoices(conn, *filter); });
    if (!rows) return HubError::from(rows.error());
    // No matching rows give an empty array, not null or an error.
    json::Value out = json::Value::array();
    for (const auto& r : *rows) out.as_array().push_back(json::to_value(r));
    return out;
  }
  if (method == "hub.invoice_status") {
    auto ids = hub::service::status_ids(req.params);
    if (!ids) return ids.error();
    auto statuses = with_db(
        [&](db::Connection& conn) { return hub::service::invoice_statuses(conn, till->device_id, *ids); });
    if (!statuses) return HubError::from(statuses.error());
    return erp::wire::statuses_value(*statuses);
  }
  if (method == "hub.list_shifts") {
    // This gives a plain number with no error to pass on, so a shift listing is not refused for
    // its parameters.
    const std::uint32_t limit = hub::service::shift_limit(req.params);
    auto shifts = with_db([limit](db::Connection& conn) { return hub::service::branch_shifts(conn, limit); });
    if (!shifts) return HubError::from(shifts.error());
    json::Value out = json::Value::array();
    for (const auto& s : *shifts) out.as_array().push_back(json::to_value(s));
    return out;
  }
  // Reached only by names that no branch above took. A listed one is answered as unavailable, any
  // other as not found, so a caller can tell a method the hub cannot serve yet from one it does
  // not know.
  if (std::find(kRoutedMethods.begin(), kRoutedMethods.end(), method) != kRoutedMethods.end()) return not_yet();
  return HubError::not_found("Failed to get method for command " +
                             deps_.extensions.identifiers.method_prefixes.path(method));
}

}  // namespace pos_core::app
