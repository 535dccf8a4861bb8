// When a stored document opens the cash drawer, and the kick itself.
//
// `cash_kick_target(conn, payments)` answers where the drawer's pulse goes
// for a document with these payment rows, or none: the till's settings must
// read and have the drawer enabled and set to open on cash, the cached
// profile must load, and some row must be of a cash-type mode (the profile's
// method of that name has type "Cash") with an amount that reads as a
// non-zero decimal (a refund's negative amount counts; text that is not a
// number is skipped). The first such row decides; settings that give no
// target are logged "cash drawer is enabled but not configured: <why>" at
// warn. It never fails. The sale calls it inside its database step, after
// its rows are written and before the commit.
//
// `PosApp::kick_drawer(target, actor, reason, entity_id)` (defined here)
// sends the pulse through the application's drawer port on the calling
// thread, never with the database connection held, then writes one audit
// row of entity type "Cash Drawer" for the document (event "drawer_opened"
// or "drawer_failed", detail {"error" on failure, "reason", "target"}, time
// read after the attempt). A failed pulse is logged "cash drawer kick
// failed: <why>" and answered Validation "The cash drawer did not open:
// <why>"; a port that throws gives "drawer task failed: <what>"; an audit
// row that cannot be written is logged "could not record <event>: <why>"
// and changes nothing in the answer. Logs name the target's text only.
#pragma once

#include <optional>
#include <span>

#include "pos_core/db/connection.hpp"
#include "pos_core/drawer/drawer.hpp"
#include "pos_core/types/sale.hpp"

namespace pos_core::drawer {

inline constexpr std::string_view kOpened = "drawer_opened";
inline constexpr std::string_view kFailed = "drawer_failed";
inline constexpr std::string_view kEntityType = "Cash Drawer";

std::optional<DrawerTarget> cash_kick_target(db::Connection& conn, std::span<const types::PaymentInput> payments);

}  // namespace pos_core::drawer
