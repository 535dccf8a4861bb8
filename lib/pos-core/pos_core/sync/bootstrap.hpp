// The first step of every sync cycle: the bootstrap refresh with the key
// exchange.
//
// `bootstrap_refresh` fetches "device.get_bootstrap" {"device_id"} through the
// cycle's transport. When the server demands a key exchange (RekeyRequired)
// the key is exchanged (`rekey_now`) and the bootstrap fetched once more with
// the new transport; any failure of that second fetch, another RekeyRequired
// included, is recorded as a failed call. When the answer says the till still
// signs in with a user's key ("key_kind" exactly "user"), an exchange is
// tried (`rekey_if_asked`): never on a paired till, at most once an hour after
// a failure that was not a lost connection, and a failed exchange keeps the
// current key. Then the server counts as reached, the bootstrap is validated
// (NeedsAttention with the rule's text), the payment terminals' tokens leave
// the answer for the secret store, and the bootstrap is stored as the cached
// profile (Backoff on failure).
//
// Answers the transport the rest of the cycle uses, or none when the cycle
// must end (the failure is already recorded in the sync status).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "pos_core/erp/transport.hpp"
#include "pos_core/sync/context.hpp"

namespace pos_core::sync {

using TransportHandle = std::shared_ptr<const erp::ErpTransport>;

inline constexpr std::chrono::seconds kRekeyRetrySpacing{3600};

std::optional<TransportHandle> bootstrap_refresh(const SyncCtx& ctx, TransportHandle transport,
                                                 std::string_view device_id);
std::optional<TransportHandle> rekey_now(const SyncCtx& ctx, const TransportHandle& transport);
TransportHandle rekey_if_asked(const SyncCtx& ctx, const TransportHandle& transport);

// Takes every payment terminal's "security_token" out of the bootstrap
// answer ("payment_terminals" -> "config"); the step the terminals' secret
// store does first when the application gives no way to keep them.
void drop_terminal_tokens(json::Value& answer);

}  // namespace pos_core::sync
