// The cashiers the server sends: who may unlock the till with a PIN, with
// their stored PIN hashes and device roles (table `cashier`).
//
// Rows are written by the cashier pull and by the application core's
// re-hashing and sealing; this module reads them, lists the enabled ones,
// tells whether some of them holds a PIN and whether the list has come at
// all, and clears or re-pulls them.
//
// Free functions over the caller's connection; no transaction of their own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::repo::cashier {

// A cashier as the interface lists it.
struct CashierView {
  std::string user;
  std::string full_name;
  bool has_pin = false;
  bool operator==(const CashierView&) const = default;
};

struct CashierRow {
  std::string user;
  std::string full_name;
  bool enabled = true;
  std::optional<std::string> pin_hash;
  std::vector<std::string> roles;  // an unreadable roles_json reads as none

  CashierView view() const;
  bool has_role(std::string_view name) const;
  bool operator==(const CashierRow&) const = default;
};

Result<std::optional<CashierRow>> get(db::Connection& conn, std::string_view user);
// Enabled cashiers by full name (case-insensitive), then user.
Result<std::vector<CashierRow>> list_enabled(db::Connection& conn);
// Whether some enabled cashier has a well-formed PIN hash.
Result<bool> lock_enabled(db::Connection& conn);
// Whether the cashier list has come from the server: a page of it was
// applied since the list was last cleared (its pull cursor row stands), or
// cashiers are stored.
Result<bool> list_known(db::Connection& conn);
// A server that offers no cashiers has given the whole list: none (its pull
// cursor row, without a cursor, as an applied empty page leaves it).
Result<void> none_offered(db::Connection& conn, clock::Instant now);
// Forgets the cashier pull cursor so the next pull fetches every cashier.
Result<void> repull(db::Connection& conn);
Result<void> clear(db::Connection& conn);
// (user, pin_hash) of every row with a hash, for sealing at start-up.
Result<std::vector<std::pair<std::string, std::string>>> seal_stored(db::Connection& conn);

}  // namespace pos_core::repo::cashier
