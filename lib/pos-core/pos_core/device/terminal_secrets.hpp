// The payment terminals' tokens between a fetched bootstrap and the keychain.
//
// `stash_terminal_secrets(app, bootstrap, json)` runs before a bootstrap is
// stored (device registration, the sync cycle's refresh, pairing): it takes
// every token out of both forms of the bootstrap (payment_terminal.hpp),
// keeps each cloud terminal's token under "payment-terminal:" + its name
// (reading first, so an unchanged token is not written again), deletes the
// account of a cloud terminal sent without a token and of every terminal the
// stored profile listed that the new bootstrap no longer does, and marks
// "security_token_stored" exactly for the terminals whose token the keychain
// now holds. It never fails: a refused write is the warning "payment
// terminal secret not stored: " + the store's text (never the token), other
// store failures are ignored, and an unreadable stored profile only narrows
// the deletion of old accounts.
//
// `forget_terminal_secrets(app, names)` deletes "payment-terminal:" + name
// for each name in order, ignoring every failure (device reset).
//
// Thread safety: any thread; the database step holds the connection only to
// read the stored profile, the keychain calls run outside it.
#pragma once

#include <string>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/erp/wire/bootstrap.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::device {

void stash_terminal_secrets(app::PosApp& app, erp::wire::Bootstrap& bootstrap, json::Value& json);
void forget_terminal_secrets(app::PosApp& app, const std::vector<std::string>& names);

}  // namespace pos_core::device
