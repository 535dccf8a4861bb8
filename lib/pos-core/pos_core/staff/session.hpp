// The staff session view, built from the database and the session state.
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
// Runs on the caller's connection; database failures are Internal
// "database error: ".
#pragma once

#include <optional>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/types/session_view.hpp"

namespace pos_core::staff::session {

Result<types::SessionView> build_view(db::Connection& conn, bool lock_enabled, std::optional<std::string_view> user);

}  // namespace pos_core::staff::session
