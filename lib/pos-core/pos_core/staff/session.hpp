// The staff session view and the PIN lock, built from the database and the
// session state.
//
// A session exists only by a staff PIN. `lock_on(conn)` is the till's PIN
// lock as what the till stores says it, the one rule the session state is
// set from (at start-up and at every refresh of the session):
// - a till paired with the outlet hub always has it on: its staff sign in
//   with their PIN, never as the account the hub was set up with;
// - a registered stand-alone till or outlet hub has it on until its cashier
//   list has come from the server (a page of it applied since the list was
//   last cleared, or cashiers stored);
// - otherwise it is on while some enabled cashier holds a valid PIN hash.
//   An outlet that gives none of its cashiers a PIN turns the lock off: the
//   till's ERP user then works it. A till not set up holds no cashiers, so
//   its set-up screen asks for no PIN.
//
// `build_view(conn, lock_enabled, user)`:
// - with the PIN lock on, the given user is the one working when their
//   cashier row exists, is enabled and holds a valid PIN hash; otherwise the
//   till shows locked with nobody working;
// - with the lock off (any given user ignored), the till's ERP user from the
//   device row is working, named by their cashier row's full name when it
//   has one (else the user text), with `has_pin` only for an enabled row
//   with a valid PIN hash; no device row or a blank ERP user: nobody.
//
// Run on the caller's connection; database failures are Internal
// "database error: ".
#pragma once

#include <optional>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/types/session_view.hpp"

namespace pos_core::staff::session {

Result<bool> lock_on(db::Connection& conn);

Result<types::SessionView> build_view(db::Connection& conn, bool lock_enabled, std::optional<std::string_view> user);

}  // namespace pos_core::staff::session
