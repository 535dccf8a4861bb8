// A till joins the outlet hub, comes back after the hub removed it, or
// leaves it: the till's side of "hub.pair" and "hub.unpair", and finding out
// who answers at an address or on the LAN.
#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "pos_core/app/app_device_hooks.hpp"
#include "pos_core/app/hub_calls.hpp"
#include "pos_core/app/hub_link.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/device/credentials.hpp"
#include "pos_core/device/device_reset.hpp"
#include "pos_core/device/device_setup.hpp"
#include "pos_core/device/terminal_secrets.hpp"
#include "pos_core/erp/calls.hpp"
#include "pos_core/erp/decode.hpp"
#include "pos_core/erp/http.hpp"
#include "pos_core/erp/pinned_link.hpp"
#include "pos_core/hub/address.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/hub/terminal.hpp"
#include "pos_core/hub/tls.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::app {

namespace {

namespace terminal = hub::terminal;
namespace creds = pos_core::device::credentials;
namespace setup = pos_core::device;
using namespace std::chrono_literals;

constexpr logging::Target kLog{"pos_core::hub::terminal"};

constexpr std::string_view kBadRegistration = "The branch master returned an invalid device registration";
constexpr std::chrono::milliseconds kUnpairLimit = 10s;
constexpr std::chrono::milliseconds kBrowseFor = 2s;
constexpr std::int64_t kSyncProtocol = setup::kSyncProtocol;

bool registered(const repo::device::DeviceRow& d) {
  auto set = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  return set(d.server_url) && set(d.device_short) && set(d.pos_profile) && set(d.offline_prefix);
}

bool valid_prefix(std::string_view prefix) { return !white_space::trim(prefix).empty(); }

json::Value pair_params(const PosApp& app, std::string_view code, std::string_view device_id,
                        std::string_view device_name) {
  json::Value p = json::Value::object();
  p.push_member("code", std::string(code));
  p.push_member("device_id", std::string(device_id));
  p.push_member("device_name", std::string(device_name));
  p.push_member("app_version", app.info().app_version);
  p.push_member("platform", app.info().platform);
  return p;
}

std::string credentials_text(const erp::TerminalCredentials& c) { return c.id + ":" + c.secret; }

constexpr std::string_view kPairedAtHub = "This device is already paired with the branch master as ";

// After a pairing: the session refreshed, the sync status online with a
// contact now, the worker woken, the branch status published.
void use_new_link(PosApp& app) {
  app.refresh_session();
  app.sync().set_online(true);
  app.sync().touch_contact(app.clock().now());
  app.sync().wake_worker();
  app.publish_branch();
}

}  // namespace

namespace {

// Finishes a pairing the hub completed with the credentials this till's
// keychain kept under the hub's address. False when there are none or the
// hub does not take them; the keychain entry is left as it was then.
bool resume_pairing(PosApp& app, const hub::HubAddress& address, const erp::pinning::PinnedVerifier& verifier,
                    std::string_view name) {
  if (!app.deps().secrets) return false;
  const auto seen = verifier.seen();
  if (!seen) return false;
  auto stored = app.deps().secrets->get(address.base_url);
  if (!stored || !*stored) return false;
  const auto held = creds::decode_credentials(**stored);
  if (!held) return false;
  const erp::TerminalCredentials issued{held->key, held->secret};
  auto done = finish_pairing(app, address.base_url, address.address, *seen, issued, name, address.address, std::nullopt);
  if (!done) {
    kLog.info("unfinished pairing not resumed: " + done.error().message, {logging::text("hub", address.address)});
    return false;
  }
  use_new_link(app);
  kLog.info("paired with the branch master: an unfinished pairing completed", {logging::text("hub", address.address)});
  return true;
}

}  // namespace

Result<types::AppStatus> terminal_pair(PosApp& app, std::string_view address_text, std::string_view code_text,
                                               std::string_view fingerprint_text, std::string_view name_text) {
  // 1. The typed parts, the first failure returned.
  const hub::HubAddress address = TRY(hub::normalize_address(address_text));
  const std::string code = TRY(hub::validate_code(code_text));
  const std::string typed_pin = TRY(hub::tls::normalize_fingerprint(fingerprint_text, true));
  const std::string name = TRY(service::required_text(name_text, 64, "Device name"));
  // 2. Only a till that is not set up.
  const clock::Instant start = app.clock().now();
  const auto device = TRY(app.with_db([&](db::Connection& c) { return repo::device::ensure(c, start); }));
  if (device.role == types::TillRole::Terminal && removed_from_hub(app))
    return error::fail(error::validation(std::string(kRemovedRoad)));
  if (registered(device) || device.role != types::TillRole::Standalone)
    return error::fail(error::validation(std::string(kAlreadySetUp)));
  // 3. "hub.pair" over a link pinned to the typed digits, no credentials.
  auto link = erp::pinned_transport_with(address.base_url, typed_pin, std::nullopt,
                                         app.deps().extensions.identifiers.method_prefixes);
  if (!link) return error::fail(erp::to_core(std::move(link).error()));
  json::Value params = pair_params(app, code, device.device_id, name);
  if (const auto& type = app.deps().extensions.identifiers.device_type) params.push_member("device_type", *type);
  auto answer = link->transport->call("hub.pair", params);
  if (!answer) {
    // A till stopped after the hub paired it and before its own record was
    // written is still paired there, and its keychain holds what the hub
    // issued: the pairing is finished with those, the new code left unused.
    if (answer.error().message.starts_with(kPairedAtHub))
      if (auto resumed = resume_pairing(app, address, *link->verifier, name); resumed) return app.app_status();
    return error::fail(terminal::master_error(answer.error(), *link->verifier, address.address));
  }
  // 4. The full fingerprint seen in the handshake is the one kept.
  const auto seen = link->verifier->seen();
  if (!seen) return error::fail(error::internal("the master's certificate was not checked"));
  // 5-6. The credentials, the hub's name and the server's address.
  const erp::TerminalCredentials issued = TRY(terminal::issued_credentials(*answer));
  const std::string hub_name = terminal::present_text(*answer, "hub_name").value_or(address.address);
  const std::optional<std::string> erp_url = terminal::present_text(*answer, "erp_url");
  // 7. The keychain entry under the hub's base URL (an old server's first).
  if (!app.deps().secrets) return error::fail(error::internal("credential store: none configured"));
  if (device.server_url && *device.server_url != address.base_url) TRY(app.deps().secrets->remove(*device.server_url));
  TRY(app.deps().secrets->set(address.base_url, credentials_text(issued)));
  // 8. The rest; nothing of the pairing stays when it fails.
  if (auto done = finish_pairing(app, address.base_url, address.address, *seen, issued, name, hub_name, erp_url); !done) {
    if (auto removed = app.deps().secrets->remove(address.base_url); !removed)
      kLog.warn("credentials of a failed pairing not removed: " + removed.error().message);
    return std::unexpected(std::move(done).error());
  }
  // 9. The new link in use.
  use_new_link(app);
  kLog.info("paired with the branch master", {logging::text("hub", address.address)});
  return app.app_status();
}

Result<void> finish_pairing(PosApp& app, std::string_view base_url, std::string_view address, std::string_view fingerprint,
                                    const erp::TerminalCredentials& credentials, std::string_view device_name,
                                    std::string_view hub_name, const std::optional<std::string>& erp_url) {
  // 1. The pinned link with the credentials, with the LAN's limits.
  auto link = erp::lan_link_with(base_url, std::string(fingerprint), credentials,
                                 app.deps().extensions.identifiers.method_prefixes);
  if (!link) return error::fail(erp::to_core(std::move(link).error()));
  const erp::ErpTransport& hub = *link->transport;
  auto fail_with = [&](const erp::ErpError& e) { return error::fail(terminal::master_error(e, *link->verifier, address)); };
  // 2. The hub's capabilities.
  auto raw_caps = hub.call("sync.get_sync_capabilities", json::Value::object());
  if (!raw_caps) return fail_with(raw_caps.error());
  auto caps = erp::decode<erp::wire::Capabilities>(*raw_caps);
  if (!caps) return error::fail(error::server("unexpected master response: " + caps.error().message));
  if (caps->protocol_version < kSyncProtocol)
    return error::fail(error::server(fmt::format("The branch master speaks sync protocol {}, this till needs {}",
                                                 caps->protocol_version, kSyncProtocol)));
  // 3. The server's address: the pairing answer's, else the capabilities'.
  std::optional<std::string> server = erp_url;
  if (!server)
    if (const json::Value* h = raw_caps->is_object() ? raw_caps->find("hub") : nullptr)
      server = terminal::present_text(*h, "erp_url");
  // 4. The device row again.
  const auto device = TRY(app.with_db([](db::Connection& c) { return repo::device::load(c); }));
  if (!device) return error::fail(error::internal("device row missing"));
  // 5. Registered through the hub.
  const auto& type = app.deps().extensions.identifiers.device_type;
  auto reg = erp::register_device_as(hub, device->device_id, device_name, "", app.info().app_version, app.info().platform,
                                     type ? std::optional<std::string_view>(*type) : std::nullopt);
  if (!reg) return fail_with(reg.error());
  if (reg->device_id != device->device_id || !valid_prefix(reg->device_short) || !valid_prefix(reg->offline_prefix))
    return error::fail(error::server(std::string(kBadRegistration)));
  // 6. The outlet's bootstrap through the hub; its tokens to the keychain.
  auto fetched = erp::get_bootstrap_with_json(hub, device->device_id);
  if (!fetched) return fail_with(fetched.error());
  TRY(repo::profile::validate_bootstrap(fetched->bootstrap));
  setup::stash_terminal_secrets(app, fetched->bootstrap, fetched->raw);
  // 7. Everything in one transaction.
  const clock::Instant now = app.clock().now();
  const std::string user = caps->user;
  TRY(app.with_db([&](db::Connection& c) -> Result<void> {
    auto tx = TRY(db::Tx::begin(c));
    TRY(repo::device::save_connection(c, base_url, user, "branch master " + std::string(hub_name),
                                      caps->features.fawtara, caps->features.verify_page, now));
    TRY(repo::profile::save_server_zone(c, caps->site_timezone, now));
    TRY(repo::device::save_registration(c, *reg, device_name, now));
    TRY(repo::device::save_hub_link(
        c, repo::device::HubLink{std::string(address), std::string(fingerprint), std::string(hub_name), server}, now));
    TRY(repo::profile::save(c, fetched->bootstrap, fetched->raw, now));
    TRY(repo::outbox::clear_cursors(c));
    json::Value detail = json::Value::object();
    detail.push_member("hub", std::string(address));
    detail.push_member("device_short", reg->device_short);
    TRY(repo::audit::record(c, "terminal_paired", "Device", device->device_id, detail, std::string_view(user), now));
    return tx.commit();
  }));
  // 8. From now on every server call goes to the hub.
  app.set_transport(link->transport);
  return {};
}

Result<types::AppStatus> terminal_repair(PosApp& app, std::string_view code_text) {
  // 1-3. The code, a paired till, one the hub refused.
  const std::string code = TRY(hub::validate_code(code_text));
  const auto device = TRY(app.with_db([](db::Connection& c) { return repo::device::load(c); }));
  if (!device || device->role != types::TillRole::Terminal || !registered(*device))
    return error::fail(error::validation(std::string(terminal::kNotPaired)));
  if (!app.sync().refused_credentials().load()) return error::fail(error::validation(std::string(kNotRemoved)));
  if (!device->hub_address || !device->hub_fingerprint || !device->server_url)
    return error::fail(error::validation(std::string(terminal::kNotPaired)));
  // 4. The credentials it holds.
  if (!app.deps().secrets) return error::fail(error::validation(std::string(kNoBranchToken)));
  const auto stored = TRY(app.deps().secrets->get(*device->server_url));
  const auto held = stored ? creds::decode_credentials(*stored) : std::nullopt;
  if (!held) return error::fail(error::validation(std::string(kNoBranchToken)));
  // 5-6. "hub.pair" as a repair, and the new credentials.
  auto link = erp::pinned_transport_with(*device->server_url, *device->hub_fingerprint, std::nullopt,
                                         app.deps().extensions.identifiers.method_prefixes);
  if (!link) return error::fail(erp::to_core(std::move(link).error()));
  json::Value params = pair_params(app, code, device->device_id, device->device_name.value_or(""));
  params.push_member("repair", true);
  params.push_member("terminal_id", held->key);
  params.push_member("terminal_secret", held->secret);
  auto answer = link->transport->call("hub.pair", params);
  if (!answer) return error::fail(terminal::master_error(answer.error(), *link->verifier, *device->hub_address));
  const erp::TerminalCredentials issued = TRY(terminal::issued_credentials(*answer));
  // 7. The link with them, and the keychain entry.
  auto fresh = erp::lan_link_with(*device->server_url, *device->hub_fingerprint, issued,
                                  app.deps().extensions.identifiers.method_prefixes);
  if (!fresh) return error::fail(erp::to_core(std::move(fresh).error()));
  TRY(app.deps().secrets->set(*device->server_url, credentials_text(issued)));
  // 8. Waiting retries are due now.
  const clock::Instant now = app.clock().now();
  TRY(app.with_db([&](db::Connection& c) -> Result<void> {
    auto tx = TRY(db::Tx::begin(c));
    TRY(c.execute("UPDATE sync_outbox SET next_attempt_at = ?1 WHERE state = 'retry'", clock::iso(now)));
    TRY(repo::audit::record(c, "terminal_repaired", "Device", "1", json::Value::object(), std::nullopt, now));
    return tx.commit();
  }));
  // 9. Back on the link.
  app.set_transport(fresh->transport);
  app.sync().set_online(true);
  app.sync().touch_contact(now);
  app.sync().update([](sync::SyncStatus& s) {
    s.auth_required = false;
    s.last_error.reset();
  });
  app.sync().wake_worker();
  app.publish_branch();
  kLog.info("the branch master let this till back in");
  return app.app_status();
}

Result<void> terminal_unpair(PosApp& app) {
  const auto role = TRY(app.with_db([](db::Connection& c) { return repo::device::role(c); }));
  if (role != types::TillRole::Terminal) return error::fail(error::validation(std::string(terminal::kNotPaired)));
  TRY(app.session_gate(true));
  // A till the hub removed sends it nothing more: what it has queued stays
  // with it (a reset keeps its documents) and goes once it is paired again.
  const bool removed = removed_from_hub(app);
  TRY(app.with_db([&](db::Connection& c) { return setup::reset_blockers(c, true, removed); }));
  leave_master(app);
  const AppDeviceHooks hooks(app);
  return setup::reset_with(app, hooks, true, removed);
}

void leave_master(PosApp& app) {
  if (!app.transport()) return;
  // A link of its own with the limit as its whole-call time-out, so that an
  // absent hub is given up on in time whatever the current link's limits.
  const auto device = app.with_db([](db::Connection& c) { return repo::device::load(c); });
  std::optional<erp::TerminalCredentials> credentials;
  if (device && *device && (*device)->server_url && app.deps().secrets)
    if (auto stored = app.deps().secrets->get(*(*device)->server_url); stored && *stored)
      if (auto pair = creds::decode_credentials(**stored))
        credentials = erp::TerminalCredentials{pair->key, pair->secret};
  if (!device || !*device || !(*device)->server_url || !(*device)->hub_fingerprint || !credentials) {
    kLog.info("the branch master was not told of the unpairing: this till holds no link to it");
    return;
  }
  erp::http::Timeouts limits;
  limits.call = kUnpairLimit;
  limits.connect = std::min(limits.connect, kUnpairLimit);
  auto link = erp::pinned_transport_with(*(*device)->server_url, *(*device)->hub_fingerprint, credentials,
                                         app.deps().extensions.identifiers.method_prefixes, limits);
  if (!link) {
    kLog.info("the branch master was not told of the unpairing: " + link.error().display());
    return;
  }
  auto told = link->transport->call("hub.unpair", json::Value::object());
  if (told) kLog.info("the branch master removed this till");
  else if (told.error().kind == erp::ErpError::Timeout) kLog.info("the branch master did not answer the unpairing in time");
  else kLog.info("the branch master was not told of the unpairing: " + told.error().display());
}

Result<types::HubInfo> probe_hub(std::string_view address_text) {
  const hub::HubAddress address = TRY(hub::normalize_address(address_text));
  auto verifier = erp::pinning::PinnedVerifier::accept_any();
  auto t = erp::http::HttpTransport::with_tls(address.base_url, std::nullopt, erp::pinning::client_config(verifier));
  if (!t) return error::fail(erp::to_core(std::move(t).error()));
  auto answer = t->call("hub.info", json::Value::object());
  const auto seen = verifier->seen();
  if (!seen)
    return error::fail(error::offline("No Tavelo POS branch master answered at " + address.address +
                                      ". Check the address and that both PCs are on the same network."));
  std::optional<std::string> name;
  if (answer) name = terminal::present_text(*answer, "name");
  return types::HubInfo{name.value_or(address.address), address.address, hub::tls::display_fingerprint(*seen)};
}

Result<std::vector<types::HubInfo>> discover_hubs(const PosApp& app) { return app.hub_discovery().browse(kBrowseFor); }

}  // namespace pos_core::app
