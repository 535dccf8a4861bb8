/*
 * Takes a till from knowing no server to being registered for a POS profile, in two calls:
 * connecting first, then registering, which needs the transport and the stored server address that
 * connecting leaves behind. Both run in the same order: session gate, checks of the input and the
 * device row, network calls, and then the local writes, so a refusal on the way leaves the stored
 * connection and registration as they were. The two share the device row, the keychain and the
 * application's current transport. A failing TRY returns its error at once, which makes the order
 * of the statements part of the contract.
 */
#include "pos_core/device/device_setup.hpp"

#include <fmt/format.h>

#include "pos_core/device/secret_steps.hpp"
#include "pos_core/device/setup_checks.hpp"
#include "pos_core/device/terminal_secrets.hpp"
#include "pos_core/erp/calls.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/promotion.hpp"
#include "pos_core/repo/shift.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::device {

namespace {

// Both limits are inclusive: a device name of 64 characters passes and one of 65 is refused.
constexpr std::size_t kMaxProfileChars = 140;
constexpr std::size_t kMaxDeviceNameChars = 64;

// Takes the row by value because its strings are moved out. Members of the row without a field of
// their own are carried over in `extra` under the names the server used.
types::PosProfileSummary summary_of(erp::wire::PosProfileRow row) {
  types::PosProfileSummary s{std::move(row.name), std::move(row.company), std::move(row.currency),
                             std::move(row.warehouse), {}};
  for (auto& [k, v] : row.other) s.extra.emplace(k, std::move(v));
  return s;
}

// The device row as the set-up finds it; created when the till has none.
Result<repo::device::DeviceRow> ensured_device(app::PosApp& app, clock::Instant now) {
  // The row must exist before the sign-in, since the login request carries its device id.
  return app.with_db([&](db::Connection& c) { return repo::device::ensure(c, now); });
}

// Runs for a real change of profile, not for registering again under the same one. The order
// decides which message the user sees when several reasons hold: hub role, open shift, unsent
// documents.
Result<void> check_switch_allowed(app::PosApp& app, const repo::device::DeviceRow& device) {
  if (device.role == types::TillRole::Hub)
    return error::fail(error::validation("Turn off the branch master before switching POS Profile"));
  auto shift = TRY(app.with_db([](db::Connection& c) { return repo::shift::current(c); }));
  if (shift)
    return error::fail(error::validation(fmt::format("Close shift {} before switching POS Profile", shift->shift_number)));
  auto counts = TRY(app.with_db([](db::Connection& c) { return repo::outbox::counts(c); }));
  // Queued covers events in the states pending, retry and leased; one of each gives 3. Blocked
  // events are not part of it.
  if (counts.queued > 0)
    return error::fail(error::validation(
        fmt::format("{} documents have not synced yet; sync before switching POS Profile", counts.queued)));
  return {};
}

}  // namespace

std::string server_version_text(const erp::wire::Capabilities& caps) {
  return fmt::format("frappe {} / erpnext {}", caps.frappe_version.value_or("?"), caps.erpnext_version.value_or("?"));
}

Result<void> check_protocol(const erp::wire::Capabilities& caps) {
  // A version that is missing or unreadable arrives as 0 and is refused here, while a higher one
  // such as 2 is accepted.
  if (caps.protocol_version < kSyncProtocol)
    return error::fail(error::server(fmt::format("Server speaks sync protocol {}, this till needs {}",
                                                 caps.protocol_version, kSyncProtocol)));
  return {};
}

Result<ConnectResult> setup_connect(app::PosApp& app, const app::DeviceHooks& hooks, std::string_view address,
                                    std::string_view user_text, std::string_view password_text) {
  // Comes before everything else, so a locked till sends no request and gets no device row.
  TRY(hooks.session_gate());
  // The normalised form is used from here on: it is compared with the stored address, names the
  // keychain account and is saved on the row. Two spellings of one address would otherwise count
  // as two servers.
  const std::string server = TRY(normalize_server_address(address));
  const std::string user = TRY(validate_user_name(user_text));
  const std::string password = TRY(validate_password(password_text));
  const clock::Instant now = app.clock().now();
  const auto device = TRY(ensured_device(app, now));
  if (device.role == types::TillRole::Terminal)
    return error::fail(
        error::validation("This till is paired with a branch master; unpair it before connecting to tavelo erp"));
  // A till that is connected but not registered has no view and may still move to another address.
  // Reading the address relies on a registered row having one.
  if (device.view() && *device.server_url != server)
    return error::fail(error::validation("This till is registered to " + *device.server_url +
                                         ". Reset the device before connecting to another server."));

  const app::Deps& deps = app.deps();
  // The sign-in goes over a transport without credentials, as there is no key pair yet.
  const auto guest = TRY(erp::to_core(deps.transports->create_guest(server)));
  auto login = erp::login(*guest, user, password, device.device_id, deps.extensions.identifiers.device_type);
  if (!login) return error::fail(login_error(std::move(login).error()));
  erp::ApiCredentials pair;
  // The keychain entry has the form key:secret, so a colon inside the key would make it ambiguous.
  // Such a key is refused before it is used or stored.
  pair.key = TRY(validate_credential_part(login->api_key, "API key"));
  pair.secret = TRY(validate_credential_part(login->api_secret, "API secret"));
  const auto transport = TRY(erp::to_core(deps.transports->create(server, pair)));
  // This is the first call made with the new pair. If the server rejects it, the function returns
  // before the keychain is touched.
  const auto caps = TRY(erp::to_core(erp::get_capabilities(*transport)));
  TRY(check_protocol(caps));
  auto rows = TRY(erp::to_core(erp::list_pos_profiles(*transport)));

  // Stored before the row is written: if the keychain fails, the row does not come to name a
  // server whose pair was not kept.
  TRY(store_key_pair(*deps.secrets, server, pair));
  hooks.keep_login_pin_key(*login);
  TRY(app.with_db([&](db::Connection& c) -> Result<void> {
    TRY(repo::device::save_connection(c, server, caps.user, server_version_text(caps), caps.features.fawtara,
                                      caps.features.verify_page, now));
    TRY(repo::profile::save_server_zone(c, caps.site_timezone, now));
    json::Value detail = json::Value::object();
    detail.push_member("user", caps.user);
    return repo::audit::record(c, "device_connected", "Device", server, detail, caps.user, now);
  }));
  // The application keeps its previous transport until the pair and the connection are both
  // stored.
  app.set_transport(transport);
  app.sync().set_online(true);

  ConnectResult out;
  out.fawtara = caps.features.fawtara;
  out.user = caps.user;
  out.server_version = server_version_text(caps);
  out.profiles.reserve(rows.size());
  for (auto& row : rows) out.profiles.push_back(summary_of(std::move(row)));
  return out;
}

Result<void> setup_register(app::PosApp& app, const app::DeviceHooks& hooks, std::string_view pos_profile_text,
                            std::string_view device_name_text) {
  TRY(hooks.session_gate());
  const std::string pos_profile = TRY(service::required_text(pos_profile_text, kMaxProfileChars, "POS Profile"));
  const std::string device_name = TRY(service::required_text(device_name_text, kMaxDeviceNameChars, "Device name"));
  // Looked up before the device row, so a till without a transport is told to connect first
  // whatever its role is.
  const auto transport = TRY(app.require_transport());
  const auto loaded = TRY(app.with_db([](db::Connection& c) { return repo::device::load(c); }));
  if (!loaded || !loaded->server_url) return error::fail(error::not_configured(std::string(app::kConnectFirst)));
  const repo::device::DeviceRow& device = *loaded;
  if (device.role == types::TillRole::Terminal)
    return error::fail(error::validation("This till gets its POS Profile from the branch master"));
  // Stored "Riyadh Main" and requested "Riyadh Drive-Thru" is a switch. A first registration has
  // no view and is not one, nor is the same name again; the requested name has already been
  // trimmed.
  const bool switching = device.view().has_value() && device.pos_profile != pos_profile;
  // Must precede the registration call, or the server would record a switch that the till then
  // refuses.
  if (switching) TRY(check_switch_allowed(app, device));

  const app::Deps& deps = app.deps();
  const auto reg = TRY(erp::to_core(erp::register_device_as(*transport, device.device_id, device_name, pos_profile,
                                                        app.info().app_version, app.info().platform,
                                                        deps.extensions.identifiers.device_type)));
  if (reg.device_id != device.device_id) return error::fail(error::server("Server registered a different device id"));
  if (!valid_offline_prefix(reg.offline_prefix) || text::is_blank(reg.device_short))
    return error::fail(error::server("Server returned an invalid device registration"));
  auto fetched = TRY(erp::to_core(erp::get_bootstrap_with_json(*transport, device.device_id)));
  // Checked before the tokens are moved, so an unusable bootstrap leaves the keychain alone.
  TRY(repo::profile::validate_bootstrap(fetched.bootstrap));
  // Has to run before the save below, which writes the raw JSON to the database; the tokens belong
  // in the keychain by then.
  stash_terminal_secrets(app, fetched.bootstrap, fetched.raw);

  const clock::Instant now = app.clock().now();
  TRY(app.with_db([&](db::Connection& c) -> Result<void> {
    // Clearing the old profile's data and storing the new registration succeed or fail together.
    // An early return from TRY skips the commit.
    auto tx = TRY(db::Tx::begin(c));
    if (switching) {
      TRY(repo::catalog::clear_catalogue(c));
      TRY(repo::promotion::clear(c));
      TRY(repo::cashier::clear(c));
      TRY(repo::outbox::clear_cursors(c));
    }
    TRY(repo::device::save_registration(c, reg, device_name, now));
    TRY(repo::profile::save(c, fetched.bootstrap, fetched.raw, now));
    json::Value detail = json::Value::object();
    detail.push_member("device_short", reg.device_short);
    detail.push_member("pos_profile", reg.pos_profile);
    // The view points into `loaded`, which outlives this step. It stays empty when the row names
    // no ERP user.
    std::optional<std::string_view> actor;
    if (device.erp_user) actor = *device.erp_user;
    TRY(repo::audit::record(c, "device_registered", "Device", reg.device_id, detail, actor, now));
    return tx.commit();
  }));
  // Follows the commit, because the session is worked out from what is now stored.
  hooks.refresh_session();
  app.sync().set_online(true);
  app.sync().wake().notify();
  return {};
}

}  // namespace pos_core::device
