// The PIN seal key in the pull: three small steps of the pull phase.
//
// `pin_seal_flag` (before every pull request): true when the application has
// a PIN key in force, the secret store's "pin_seal_key" entry reads without
// error and exists, and its text reads as a key; any other outcome is false,
// without a log. `adopt_master_pin_key` (for a page that carries a key): on a
// paired till the key is kept (PinSealKeys::keep), on any other role nothing
// is done; a failed role read ends the step silently, a failed keep logs
// "could not keep the branch master's PIN key: <error>" as a warning.
// `page_context` gives the context a page is applied with: the entity, the
// registry, the time, and the key in force read afresh (so a key adopted from
// a page already applies to that page). None of them can stop the pull.
//
// Without PinSealKeys the application does not seal PINs: the flag is false
// and a key in a page is not kept.
#pragma once

#include <string_view>

#include "pos_core/extension/interfaces.hpp"
#include "pos_core/sync/context.hpp"

namespace pos_core::sync {

inline constexpr std::string_view kPinSealKeyEntry = "pin_seal_key";

bool pin_seal_flag(const SyncCtx& ctx);
void adopt_master_pin_key(const SyncCtx& ctx, std::string_view key_text);
extension::PullCtx page_context(const SyncCtx& ctx, std::string_view entity, clock::Instant at);

}  // namespace pos_core::sync
