/*
 * Replaces the key pair this till uses with its server, either by signing in again with the user's
 * password or by asking for a device key over the current connection. Both paths refuse a till in
 * the Terminal role, check the new pair and build a transport from it before storing anything, so
 * an earlier failure leaves the old pair in place. Then they store the pair, switch the app to the
 * new transport and write an audit record.
 */
#include "pos_core/device/rekey.hpp"

#include "pos_core/device/secret_steps.hpp"
#include "pos_core/device/setup_checks.hpp"
#include "pos_core/erp/calls.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"

namespace pos_core::device {

namespace {

constexpr logging::Target kLog{"pos_core::app"};

// The registered device row; NotConfigured "This till is not set up yet".
Result<repo::device::DeviceRow> registered_device(app::PosApp& app) {
  auto device = TRY(app.with_db([](db::Connection& c) { return repo::device::load(c); }));
  // A missing row and a row that gives no view end in the same error, so callers go on only with a
  // registered device.
  if (!device || !device->view()) return error::fail(error::not_configured(std::string(kNotSetUp)));
  return std::move(*device);
}

Result<erp::ApiCredentials> checked_pair(std::string_view key, std::string_view secret) {
  erp::ApiCredentials pair;
  pair.key = TRY(validate_credential_part(key, "API key"));
  pair.secret = TRY(validate_credential_part(secret, "API secret"));
  return pair;
}

Result<void> audit_key_change(app::PosApp& app, std::string_view event, std::string_view server, const std::string& user) {
  const clock::Instant now = app.clock().now();
  return app.with_db([&](db::Connection& c) {
    json::Value detail = json::Value::object();
    // The user is written into the detail as well as passed to the record itself.
    detail.push_member("user", user);
    return repo::audit::record(c, event, "Device", server, detail, user, now);
  });
}

}  // namespace

Result<void> sign_in_again(app::PosApp& app, const app::DeviceHooks& hooks, std::string_view password_text) {
  const std::string password = TRY(validate_password(password_text));
  const auto device = TRY(registered_device(app));
  if (device.role == types::TillRole::Terminal)
    return error::fail(error::validation("This till signs in through its branch master; unpair it and pair it again"));
  const std::string& server = *device.server_url;
  const std::string stored_user = device.erp_user.value_or("");

  const app::Deps& deps = app.deps();
  // The guest transport is created without a key pair, so signing in does not depend on the stored
  // one.
  const auto guest = TRY(erp::to_core(deps.transports->create_guest(server)));
  auto login = erp::login(*guest, stored_user, password, device.device_id, deps.extensions.identifiers.device_type);
  if (!login) return error::fail(login_error(std::move(login).error()));
  // The password must lead to the same user the till was registered with; another account is
  // turned away before its keys are stored.
  if (login->user != stored_user)
    return error::fail(error::validation("This till belongs to " + stored_user +
                                         "; sign in as that user or reset the device"));
  const auto pair = TRY(checked_pair(login->api_key, login->api_secret));
  const auto transport = TRY(erp::to_core(deps.transports->create(server, pair)));

  TRY(store_key_pair(*deps.secrets, server, pair));
  hooks.keep_login_pin_key(*login);
  TRY(audit_key_change(app, "signed_in_again", server, login->user));
  app.set_transport(transport);
  app.sync().update([](sync::SyncStatus& s) {
    s.last_error.reset();
    s.auth_required = false;
  });
  // Waking the sync comes last, so that it finds the new transport in place and the sign-in error
  // already cleared.
  app.sync().wake().notify();
  return {};
}

Result<std::shared_ptr<const erp::ErpTransport>> rekey_credentials(
    app::PosApp& app, const app::DeviceHooks& hooks, const std::shared_ptr<const erp::ErpTransport>& current) {
  const auto device = TRY(registered_device(app));
  if (device.role == types::TillRole::Terminal)
    return error::fail(error::validation("This till signs in through its branch master, which holds the key"));
  if (!current) return error::fail(error::not_configured(std::string(app::kConnectFirst)));
  const std::string& server = *device.server_url;

  // This request travels over the transport passed in, so the existing connection must still work
  // for a new key to be obtained.
  const auto answer = TRY(erp::to_core(erp::rekey_device(*current, device.device_id)));
  // Any other kind of key is refused while the old pair is still the stored one.
  if (answer.key_kind != "device")
    return error::fail(error::server("The server did not give this till a device key"));
  const auto pair = TRY(checked_pair(answer.api_key, answer.api_secret));
  const app::Deps& deps = app.deps();
  const auto transport = TRY(erp::to_core(deps.transports->create(server, pair)));
  // A trial call with the new pair; its answer is dropped, and a failure returns before the old
  // pair is overwritten.
  TRY(erp::to_core(erp::get_capabilities(*transport)));

  TRY(store_key_pair(*deps.secrets, server, pair));
  if (answer.pin_seal_key) {
    // The new pair is already stored by now, so failing to keep this optional key is logged and
    // does not stop the switch.
    if (auto kept = hooks.keep_pin_seal_key(*answer.pin_seal_key); !kept)
      kLog.warn("could not keep the PIN key from the re-key: " + kept.error().message);
  }
  // The switch comes before the audit, so if the audit write fails the caller gets an error while
  // the app already uses the new transport.
  app.set_transport(transport);
  TRY(audit_key_change(app, "device_rekeyed", server, answer.user));
  kLog.info("this till now signs in with its own device key");
  return transport;
}

}  // namespace pos_core::device
