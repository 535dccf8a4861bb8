// Setting a till up: connecting it to its ERP server, then registering it
// for a POS profile.
//
// `setup_connect(app, hooks, address, user, password)` signs the user in
// once with the password (which is sent to the server and kept nowhere),
// takes the API key pair the server hands the till, proves it with the
// server's sync capabilities (protocol 1 or later), lists the POS profiles
// the user may pick, keeps the pair in the keychain under the normalised
// address, records the connection on the device row (with the ERP user the
// capabilities name, "device_connected" in the audit log) and switches the
// application to the new transport. A registered till may connect again to
// its own server only; another address is refused until the till is reset.
// Nothing on the till changes before the keychain write (but a missing
// device row, which is created first).
//
// `setup_register(app, hooks, pos_profile, device_name)` registers the
// device for the profile over the current transport, fetches and checks the
// profile's bootstrap, moves its payment-terminal tokens into the keychain
// (terminal_secrets.hpp) and, in one transaction, stores the registration,
// the bootstrap and "device_registered". Registering for another profile than
// the stored one switches profile: refused on the outlet hub, while a shift is
// open or while documents wait to be sent (blocked ones do not count); when
// allowed, the catalogue, pricing rules, cashiers and pull cursors are
// cleared in the same transaction so the new profile's data is pulled from
// the start. Then the session is refreshed and the sync worker woken.
//
// Refusals are the CoreErrors named in the .cpp (fixed English sentences);
// ERP failures arrive through erp::to_core (login_error for the sign-in).
// No error text or log line carries the password, key or secret.
//
// Thread safety: any thread; no lock is held across a network call, each
// database step holds the connection only while it runs. Two set-ups may run
// at once; the later write wins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/app/device_hooks.hpp"
#include "pos_core/app/pos_app.hpp"
#include "pos_core/erp/wire/pull.hpp"
#include "pos_core/types/views.hpp"

namespace pos_core::device {

// The sync protocol this till speaks.
inline constexpr std::int64_t kSyncProtocol = 1;

struct ConnectResult {
  std::vector<types::PosProfileSummary> profiles;  // in the server's order
  bool fawtara = false;                            // the server's e-invoice feature
  std::string user;                                // the user the capabilities name
  std::string server_version;                      // server_version_text
  bool operator==(const ConnectResult&) const = default;
};

Result<ConnectResult> setup_connect(app::PosApp& app, const app::DeviceHooks& hooks, std::string_view address,
                                    std::string_view user, std::string_view password);

Result<void> setup_register(app::PosApp& app, const app::DeviceHooks& hooks, std::string_view pos_profile,
                            std::string_view device_name);

// "frappe <frappe_version> / erpnext <erpnext_version>", "?" for a missing one.
std::string server_version_text(const erp::wire::Capabilities& caps);

// Refuses capabilities below the till's sync protocol: Server "Server speaks
// sync protocol N, this till needs 1".
Result<void> check_protocol(const erp::wire::Capabilities& caps);

}  // namespace pos_core::device
