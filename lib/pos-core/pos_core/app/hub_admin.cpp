// PosApp's administration of the outlet hub: pairing and repair codes, the
// paired devices listed and removed.
#include <algorithm>
#include <chrono>

#include "pos_core/app/event_tx.hpp"
#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/erp/calls.hpp"
#include "pos_core/erp/error.hpp"
#include "pos_core/hub/admin.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/hub/presence.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::app {

namespace {
constexpr logging::Target kAdminLog{"pos_core::hub::admin"};
}  // namespace

// Issues a repair code when a terminal is given, otherwise a pairing code for a new device. The
// session gate and the check for a running service come before the database step, so a refusal
// there stores nothing.
Result<types::PairingCode> PosApp::issue_code(std::optional<std::string_view> for_terminal) {
  const auto actor = TRY(session_gate(true));
  auto addresses = hub_addresses();
  if (!addresses) return error::fail(error::validation("The branch master service is not running; turn it on first"));
  const clock::Instant now = clock().now();
  const clock::Instant expires = now + std::chrono::seconds(repo::branch::kCodeLifetimeSeconds);
  const std::optional<std::string> terminal =
      for_terminal ? std::optional<std::string>(*for_terminal) : std::nullopt;

  struct Issued {
    std::string code;
    std::string fingerprint;
  };
  auto issued = with_db([&](db::Connection& conn) -> Result<Issued> {
    if (TRY(repo::device::role(conn)) != types::TillRole::Hub)
      return error::fail(error::validation("This till is not the branch master"));
    auto config = TRY(repo::branch::load_config(conn));
    if (!config) return error::fail(error::internal("branch master settings are missing"));
    auto tx = TRY(db::Tx::begin(conn));
    if (terminal) {
      // Two layers of failure: TRY passes on a failed lookup, while the inner error is the reason
      // this terminal cannot be repaired and becomes a Validation message.
      auto answer = TRY(repo::branch::repairable(conn, *terminal));
      if (!answer) return error::fail(error::validation(answer.error()));
    }
    // The generator and the hash go in together so that a candidate can be compared with stored
    // codes by hash. insert_code then receives only the hash, and the plain code leaves through
    // the returned value.
    std::string code = TRY(repo::branch::free_code(conn, hub::new_pairing_code, hub::pairing_code_hash));
    TRY(repo::branch::insert_code(conn, hub::pairing_code_hash(code), terminal, expires, now));
    json::Value detail = json::Value::object();
    detail.push_member("expires_at", clock::iso(expires));
    // Recorded before the commit, so the code and its audit row are stored together or not at all.
    // A pairing code has no terminal to name, hence the fixed entity id "1".
    TRY(repo::audit::record(conn, terminal ? "repair_code_issued" : "pairing_code_issued",
                            terminal ? "Branch Terminal" : "Branch Hub", terminal ? *terminal : "1", detail, actor,
                            now));
    TRY(tx.commit());
    return Issued{std::move(code), std::move(config->fingerprint)};
  });
  if (!issued) return std::unexpected(issued.error());
  return types::PairingCode{std::move(issued->code), clock::iso(expires), std::move(*addresses),
                            hub::admin::display_fingerprint(issued->fingerprint)};
}

// Lists revoked terminals too, marked as such. The whole list is judged against one `now`, so rows
// do not differ by the time spent reading them.
Result<std::vector<types::PairedTerminalView>> PosApp::hub_paired_terminals() {
  TRY(session_gate(true));
  // Without the terminal_access extension devices have no types to confirm, and no row is shown as
  // awaiting confirmation.
  const bool typed = deps_.extensions.terminal_access != nullptr;
  const clock::Instant now = clock().now();
  return with_db([&](db::Connection& conn) -> Result<std::vector<types::PairedTerminalView>> {
    std::vector<types::PairedTerminalView> out;
    for (auto& row : TRY(repo::branch::list_terminals(conn))) {
      types::PairedTerminalView v;
      // Must run before the next line moves terminal_id out of the row.
      auto kind = TRY(repo::branch::terminal_kind(conn, row.terminal_id));
      v.terminal_id = std::move(row.terminal_id);
      v.name = std::move(row.name);
      v.device_id = std::move(row.device_id);
      v.device_short = std::move(row.device_short);
      v.last_seen_at = std::move(row.last_seen_at);
      v.pending = row.pending;
      v.revoked = row.revoked;
      // Uses v.last_seen_at because the row's own value was moved away above. A revoked till shows
      // as offline however recently it was seen.
      v.online = !row.revoked && hub::presence::connected(v.last_seen_at, now);
      if (kind) {
        v.claimed_type = std::move(kind->claimed_type);
        v.confirmed_type = std::move(kind->confirmed_type);
        v.confirmed_by = std::move(kind->confirmed_by);
        v.confirmed_at = std::move(kind->confirmed_at);
        v.platform = std::move(kind->platform);
        v.app_version = std::move(kind->app_version);
      }
      // Depends on confirmed_type filled in just above; a terminal without a kind row keeps it
      // empty and so counts as awaiting.
      v.awaiting_confirmation = typed && !v.revoked && !v.confirmed_type;
      out.push_back(std::move(v));
    }
    return out;
  });
}

// Commits the revocation first and only then cuts the device off. After the commit the device's
// further writes are refused, so the wait in withdraw_device concerns only requests that wrote
// earlier.
Result<void> PosApp::hub_revoke_terminal(std::string_view terminal_id) {
  const auto actor = TRY(session_gate(true));
  const std::string id = TRY(validate_id(terminal_id, "terminal id"));
  TRY(with_db([&](db::Connection& conn) -> Result<void> {
    auto tx = TRY(db::Tx::begin(conn));
    // Stamped inside the transaction: a heartbeat committed before the
    // revoke never reads as seen after it.
    const clock::Instant now = clock().now();
    // False also covers a second revoke of the same terminal: the transaction ends uncommitted and
    // no second audit row appears.
    if (!TRY(repo::branch::revoke_terminal(conn, id, now)))
      return error::fail(error::not_found("Terminal not found or already revoked"));
    TRY(repo::audit::record(conn, "terminal_revoked", "Branch Terminal", id, json::Value::object(), actor, now));
    return tx.commit();
  }));
  // Called outside with_db because it can wait up to 30 seconds for requests that may still need
  // the database to finish.
  withdraw_device(hub::till_key(id));
  publish_branch();
  return {};
}

// Works in three stages: read the terminal in one database step, tell the server if the type
// differs, then store the confirmation in a second step. A failure in the first two leaves the
// local confirmation as it was.
Result<types::PairedTerminalView> PosApp::hub_confirm_terminal(std::string_view terminal_id,
                                                               std::string_view device_type) {
  const auto actor = TRY(session_gate(true));
  const auto& access = deps_.extensions.terminal_access;
  if (!access)
    return error::fail(error::validation("This app does not tell paired devices apart; there is nothing to confirm"));
  const std::string type(white_space::trim(device_type));
  const auto known = access->device_types();
  // The trimmed type must equal a known one exactly; only surrounding white space is forgiven.
  if (std::find(known.begin(), known.end(), type) == known.end())
    return error::fail(error::validation("Unknown device type \"" + type + "\""));
  const std::string id = TRY(validate_id(terminal_id, "terminal id"));

  // Copies carried out of the first database step, for use once the connection has been given
  // back.
  struct Found {
    repo::device::DeviceRow hub;
    repo::branch::TerminalRow row;
    repo::branch::TerminalKind kind;
  };
  constexpr std::string_view kGone = "Terminal not found or revoked";
  // Ends before the server is called, so a slow answer does not hold the database connection.
  const Found f = TRY(with_db([&](db::Connection& conn) -> Result<Found> {
    if (TRY(repo::device::role(conn)) != types::TillRole::Hub)
      return error::fail(error::validation("This till is not the branch master"));
    auto hub_device = TRY(service::require_device(conn));
    auto row = TRY(repo::branch::get_terminal(conn, id));
    if (!row || row->revoked) return error::fail(error::not_found(std::string(kGone)));
    auto kind = TRY(repo::branch::terminal_kind(conn, id));
    if (!kind) return error::fail(error::not_found(std::string(kGone)));
    return Found{std::move(hub_device), std::move(*row), std::move(*kind)};
  }));

  // Both members are present even when the terminal reported nothing; the value is then an empty
  // json::Value.
  json::Value details = json::Value::object();
  details.push_member("platform", f.kind.platform ? json::Value(*f.kind.platform) : json::Value());
  details.push_member("claimed_type", f.kind.claimed_type ? json::Value(*f.kind.claimed_type) : json::Value());
  // A returned text is the reason for refusing; no text means the type may be confirmed.
  if (auto refused = access->may_confirm(type, details)) return error::fail(error::validation(*refused));

  // The server learns the new type first; a device already registered so
  // needs no call (and can be confirmed with the server away).
  if (f.kind.registered_type != type) {
    auto erp_link = transport();
    if (!erp_link) return error::fail(error::not_configured("The branch master is not connected to tavelo erp"));
    // The profile is the terminal's own if it has one, else the branch master's, else an empty
    // string.
    auto reg = erp::register_device_as(*erp_link, f.row.device_id, f.row.name,
                                       f.row.pos_profile ? *f.row.pos_profile : f.hub.pos_profile.value_or(""),
                                       f.kind.app_version.value_or(""), f.kind.platform.value_or(""), type);
    if (!reg) {
      // Not reaching the server and timing out both become Offline with advice to retry; other
      // errors keep their own meaning through to_core.
      if (reg.error().kind == erp::ErpError::Unreachable || reg.error().kind == erp::ErpError::Timeout)
        return error::fail(error::offline(
            "Changing what a device is needs tavelo erp; try again when the branch master is online"));
      return error::fail(erp::to_core(reg.error()));
    }
    sync().set_online(true);
    // The till's kept bootstrap follows its new type.
    if (deps_.extensions.terminal_bootstrap_ttl)
      if (auto kept = fetch_terminal_bootstrap(f.row.device_id); !kept)
        kAdminLog.info("till's bootstrap not refreshed: " + kept.error().display(),
                       {logging::text("device", f.row.device_id)});
  }

  // Read afresh, since the server call may have taken a while; the confirmation and its audit row
  // share this time.
  const clock::Instant now = clock().now();
  // With the PIN lock off there is no signed-in cashier, and the ERP user of the branch master's
  // device row stands in.
  const std::optional<std::string> by = actor ? actor : f.hub.erp_user;
  TRY(with_db([&](db::Connection& conn) -> Result<void> {
    auto tx = TRY(db::Tx::begin(conn));
    // The terminal was read in an earlier step and may have been removed since, so the result is
    // checked again here.
    if (!TRY(repo::branch::confirm_terminal(conn, id, type, by, now)))
      return error::fail(error::not_found(std::string(kGone)));
    json::Value detail = json::Value::object();
    detail.push_member("device_type", type);
    detail.push_member("claimed_type", f.kind.claimed_type ? json::Value(*f.kind.claimed_type) : json::Value());
    // Comes from the first read, before confirm_terminal ran, and so holds the type being
    // replaced, or an empty value on a first confirmation.
    detail.push_member("previous", f.kind.confirmed_type ? json::Value(*f.kind.confirmed_type) : json::Value());
    TRY(repo::audit::record(conn, "terminal_confirmed", "Branch Terminal", id, detail, by, now));
    return tx.commit();
  }));
  kAdminLog.info("paired terminal confirmed", {logging::text("terminal", id), logging::text("device_type", type)});
  publish_branch();
  // Reads the list again, so the answer carries the stored confirmation and awaiting_confirmation
  // is worked out by the same rule as in the listing.
  for (auto& d : TRY(hub_paired_terminals()))
    if (d.terminal_id == id) return std::move(d);
  return error::fail(error::not_found(std::string(kGone)));
}

}  // namespace pos_core::app
