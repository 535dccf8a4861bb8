// A till joins the outlet hub, comes back after the hub removed it, or
// leaves it; and who answers at an address or on the LAN.
//
// `terminal_pair(app, address, code, fingerprint, name)` pairs a till that
// is not set up:
//   1. the address (hub::normalize_address), the code (hub::validate_code),
//      the fingerprint (16 to 64 digits, hub::tls::normalize_fingerprint)
//      and the name (64 characters, "Device name") checked in that order;
//   2. the device row read (made when missing): a till that is registered or
//      not on its own is refused ("This till is already set up; reset it
//      before pairing it with a branch master");
//   3. "hub.pair" over a link pinned to the typed digits, no credentials
//      (a failure through hub::terminal::master_error). When the hub answers
//      that this device is already paired and the keychain holds an entry
//      under the hub's base URL (a pairing stopped after the entry was
//      written and before its transaction), `finish_pairing` runs with that
//      entry instead, the hub's name being its address; if it fails, the
//      hub's refusal is the answer and the entry stays;
//   4. the full fingerprint the handshake saw is the one kept;
//   5. the issued credentials checked (hub::terminal::issued_credentials);
//   6. the keychain entry under the hub's base URL ("ID:SECRET"), an old
//      server's entry deleted first;
//   7. `finish_pairing`; when it fails the entry is deleted again;
//   8. the session refreshed, the sync status online with a contact now,
//      the worker woken, the branch status published; the status view.
// `finish_pairing` asks the hub's capabilities over the new link (an answer
// that does not read: Server "unexpected master response: ..."; a protocol
// below 1: Server "The branch master speaks sync protocol N, this till
// needs 1"), registers the till and loads its bootstrap through the hub
// ("The branch master returned an invalid device registration"), moves the
// payment-terminal tokens to the keychain and stores, in one transaction,
// the connection ("branch master " + the hub's name), the zone, the
// registration, the hub link, the profile, emptied cursors and the audit
// "terminal_paired"; then the link is the application's transport.
//
// `terminal_repair(app, code)`: a paired till (else "This till is not
// paired with a branch master") that the hub refused with a 403 (else "This
// till has not been removed from the branch master", no traffic) and that
// still holds its credentials (else "This till no longer holds its branch
// token; reset it and pair it as a new till") sends them with the repair
// code; the new ones are stored, waiting retries made due, the audit
// "terminal_repaired" written, and the till is back on the link.
//
// `terminal_unpair(app)`: a paired till only; the session gate; the
// unpairing blockers (device::reset_blockers); the hub told
// (`leave_master`); the till reset (device::reset_with, unpairing).
// `leave_master` calls "hub.unpair" over a link whose whole call is limited
// to 10 s and only logs the outcome.
//
// `probe_hub(app, address)`: "hub.info" over a link that accepts any
// certificate; nothing answered TLS: Offline "No Tavelo POS branch master
// answered at ADDRESS. Check the address and that both PCs are on the same
// network."; else the name (the address when none), the address and the
// fingerprint seen in its display form. `discover_hubs` browses 2 s.
//
// Thread safety: any thread; no lock is held across a call to the hub.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/types/app_status.hpp"
#include "pos_core/types/status.hpp"

namespace pos_core::app {

inline constexpr std::string_view kAlreadySetUp =
    "This till is already set up; reset it before pairing it with a branch master";
inline constexpr std::string_view kNotRemoved = "This till has not been removed from the branch master";
inline constexpr std::string_view kNoBranchToken =
    "This till no longer holds its branch token; reset it and pair it as a new till";

Result<types::AppStatus> terminal_pair(PosApp& app, std::string_view address, std::string_view code,
                                       std::string_view fingerprint, std::string_view device_name);
Result<void> finish_pairing(PosApp& app, std::string_view base_url, std::string_view address,
                            std::string_view fingerprint, const erp::TerminalCredentials& credentials,
                            std::string_view device_name, std::string_view hub_name,
                            const std::optional<std::string>& erp_url);
Result<types::AppStatus> terminal_repair(PosApp& app, std::string_view code);
Result<void> terminal_unpair(PosApp& app);
void leave_master(PosApp& app);
Result<types::HubInfo> probe_hub(std::string_view address);
Result<std::vector<types::HubInfo>> discover_hubs(const PosApp& app);

}  // namespace pos_core::app
