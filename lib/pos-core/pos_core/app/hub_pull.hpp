// "sync.pull_changes" on the outlet hub: a paired till pulls the outlet's
// records from the hub's relay log (`hub_relay_log`, one entry per record,
// its latest version or its removal, under a sequence shared by every
// entity) with the cursor protocol it uses against the server.
//
// `pull_args(params)` reads the arguments: "entity" trimmed and required
// ("entity is required"); "cursor" a whole number or a text holding one
// (trimmed; another text, a flag, list or object: "Invalid cursor"), none,
// null, a fraction or a blank text 0, a negative one 0; "limit" a whole
// number held to 1-1000, anything else 500.
//
// `hub_pull_changes(app, till, params)`: the entity must be one the
// registry pulls ("Unknown entity NAME"). The records of the cashiers and
// the PIN sealing key ("pin_seal_key", lower-case hexadecimal) go only to a
// till the hub has confirmed (or to any till where devices are not told
// apart): an unconfirmed one, which may hold no more than a pairing code,
// gets an empty page with its cursor unchanged, so it cannot test PIN
// guesses against the hashes offline. The answer: "entity", "records" and
// "tombstones" in sequence order, "next_cursor" (the last entry's number,
// else the request's; null for 0), "has_more", "server_time" and, for
// "cashier", "pin_seal_key" when the hub holds a key. A stored record that
// does not read as JSON: internal with the reader's text.
//
// Thread safety: any thread; one database step.
#pragma once

#include <cstdint>
#include <string>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/service.hpp"

namespace pos_core::app {

struct PullArgs {
  std::string entity;
  std::int64_t cursor = 0;
  std::int64_t limit = 500;
  bool operator==(const PullArgs&) const = default;
};

inline constexpr std::int64_t kPullDefaultLimit = 500;
inline constexpr std::int64_t kPullMaxLimit = 1000;

Result<PullArgs> pull_args(const json::Value& params);

hub::service::HubReply hub_pull_changes(PosApp& app, const hub::service::TerminalCtx& till,
                                        const json::Value& params);

}  // namespace pos_core::app
