// A manager's dismissal of a refused outbox event, inside the caller's
// transaction.
//
// `dismiss` reads the event again (gone or no longer blocked: Validation
// "Only a refused (blocked) change can be dismissed"), finds its aggregate
// handler (none: Validation "Unknown document type \"<type>\""), chooses the
// later events that go with it, asks the handler what to keep, and then:
//   - the event itself becomes done with code "dismissed" and the text
//     "Dismissed: <reason>" (its row and payload stay; outbox rows are never
//     deleted);
//   - on the outlet hub, a paired till's relayed copy becomes blocked with
//     "Dismissed on the branch master: <reason>";
//   - each later event the handler keeps is made due now ("sent"), every
//     other one is done with "Dismissed with an earlier change: <reason>";
//   - one audit row "sync_event_dismissed" names the approver, the session's
//     cashier as actor, and what was dismissed, sent and newly queued.
//
// Later events: walking every other pending, retry or blocked row in
// sequence order, a row goes with the dismissed event when it belongs to
// the same document (type, local id and origin device) and comes after it or
// depends on a chosen event, or belongs to another document and depends on
// a chosen event. Leased and done rows are never touched.
//
// Runs on the caller's connection inside its transaction (the caller
// commits); any failure leaves the transaction to roll back. One thread at
// a time, like the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/extension/registry.hpp"
#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/sync/hooks.hpp"

namespace pos_core::sync {

inline constexpr std::string_view kOnlyBlockedDismissed = "Only a refused (blocked) change can be dismissed";

struct DismissRequest {
  std::string event_id;
  std::string reason;  // trimmed and checked
  std::string approved_by;
  std::optional<std::string> actor;  // the session's cashier
};

struct DismissOutcome {
  std::vector<std::string> dismissed;
  std::vector<std::string> sent;
  std::int64_t queued = 0;
  bool operator==(const DismissOutcome&) const = default;
};

// {"dismissed": [...], "sent": [...], "queued": n}
json::Value to_json(const DismissOutcome& outcome);
json::schema::Schema dismiss_outcome_schema();

Result<DismissOutcome> dismiss(db::Connection& conn, const extension::Registry& registry, const DismissRequest& request,
                               clock::Instant now, const BranchStore* branch);

}  // namespace pos_core::sync
