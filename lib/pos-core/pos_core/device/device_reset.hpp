// Resetting a till to a fresh installation that knows no server.
//
// `reset_with(app, hooks, unpairing)` forgets everything the till learnt
// from its server: the connection and registration (the device id stays),
// the stored profile and bootstrap, the catalogue, pricing rules, cashiers,
// pull cursors, the server's key pair and the payment terminals' tokens.
// What the till made itself stays: sales documents, shifts, outbox events,
// the audit log (which gains "device_reset" for entity "1"), the settings but
// "setup_workspace", and the PIN keys. In order:
//   1. the session gate;
//   2. the sync cycle lock is taken (waiting for a running cycle) and held
//      until the in-memory state is cleared;
//   3. one database step holding the connection throughout: the blockers
//      (`reset_blockers`), the backup copy into <data folder>/backups, and
//      one transaction clearing the stored state. A refusal or a failed
//      backup changes nothing at all; a failed clearing rolls back (the
//      backup file stays);
//   4. the keychain accounts of the old server and of the stored profile's
//      terminals are deleted (failures ignored);
//   5. the transport goes, the sync status returns to its state at start;
//   6. the cycle lock is released; the session is refreshed, the outbox counts
//      and the branch status published.
// `unpairing` (the last step of unpairing from an outlet hub) also counts
// blocked events as a reason to refuse.
//
// `reset_blockers(conn, unpairing)`: Validation "Close shift <n> before
// resetting this till" while a shift is open; when unpairing, "<n> documents
// have not reached the branch master yet; sync before unpairing this till"
// for queued plus blocked events; otherwise "<n> documents have not synced
// yet; sync before resetting this till" for queued events. A till the hub
// removed (`removed`, when unpairing) is refused only while its shift is
// open, in the words of its road (hub_calls.hpp kRemovedRoad, then " (shift
// <n> is open)"): its documents cannot reach that hub, and stay with it.
//
// A cached profile that no longer reads does not stop a reset (the reset is
// how such a till is repaired): its terminal names are taken from its JSON.
//
// Thread safety: any thread; see the steps for the locks held.
#pragma once

#include "pos_core/app/device_hooks.hpp"
#include "pos_core/app/pos_app.hpp"
#include "pos_core/db/connection.hpp"

namespace pos_core::device {

Result<void> reset_blockers(db::Connection& conn, bool unpairing, bool removed = false);

Result<void> reset_with(app::PosApp& app, const app::DeviceHooks& hooks, bool unpairing, bool removed = false);

}  // namespace pos_core::device
