/*
 * Drops a refused outbox event together with the unsent events that build on it, except those the
 * document type's handler decides to keep. One call reads the event, picks its followers from a
 * snapshot of the unsent rows, lets the handler answer with a plan, then marks the chosen rows and
 * writes the audit entry. The snapshot has to be taken before the handler runs, because the
 * handler may insert outbox rows of its own, and those must not be taken for followers.
 */
#include "pos_core/sync/dismissal.hpp"

#include <set>

#include "pos_core/json/schema.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/outbox.hpp"

namespace pos_core::sync {

namespace {

using repo::outbox::BlockedEvent;

json::Value ids(const std::vector<std::string>& list) {
  json::Value a = json::Value::array();
  for (const auto& id : list) a.push(id);
  return a;
}

// An absent text becomes JSON null, so the key still appears in the audit details.
json::Value text_or_null(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

// Two empty origin devices compare equal, so local events of one document match, while the same
// local id from two different devices counts as two documents.
bool same_document(const BlockedEvent& a, const BlockedEvent& b) {
  return a.aggregate_type == b.aggregate_type && a.aggregate_local_id == b.aggregate_local_id &&
         a.origin_device_id == b.origin_device_id;
}

// The unsent rows (pending, retry, blocked) other than `event_id`, in sequence order.
Result<std::vector<BlockedEvent>> other_unsent(db::Connection& conn, std::string_view event_id) {
  auto st = TRY(conn.prepare(std::string("SELECT ") + std::string(repo::outbox::kBlockedColumns) +
                             " FROM sync_outbox WHERE state IN ('pending', 'retry', 'blocked') AND event_id <> ?1 "
                             "ORDER BY sequence_no"));
  TRY(st.bind_all(event_id));
  return repo::outbox::blocked_rows(st);
}

// A single forward pass finds whole chains as long as `rows` is in sequence order and an event
// comes after the one it depends on. With A2 dismissed, A3 goes as a later change of the same
// document, then B4, which depends on A3, then C5, which depends on B4; an unlinked D6 stays.
std::vector<BlockedEvent> later_events(const BlockedEvent& first, const std::vector<BlockedEvent>& rows) {
  std::set<std::string, std::less<>> chosen{first.event_id};
  std::vector<BlockedEvent> later;
  for (const auto& row : rows) {
    const bool follows_dependency = row.depends_on_event_id && chosen.contains(*row.depends_on_event_id);
    // An earlier row of the same document goes only when it names a chosen event as its
    // dependency.
    const bool goes = same_document(row, first) ? (row.sequence_no > first.sequence_no || follows_dependency)
                                                : follows_dependency;
    if (!goes) continue;
    // Rows further on can now follow this one, which is what carries the choice across documents.
    chosen.insert(row.event_id);
    later.push_back(row);
  }
  return later;
}

// An empty outbox gives 0, so the caller can compare before and after without a special case.
Result<std::int64_t> last_sequence(db::Connection& conn) {
  auto n = TRY(conn.query_int64("SELECT COALESCE(MAX(sequence_no), 0) FROM sync_outbox"));
  return n.value_or(0);
}

}  // namespace

// The member names and types here have to be kept in step with `to_json` by hand.
json::schema::Schema dismiss_outcome_schema() {
  return json::schema::named("DismissOutcome", [] {
    using namespace json::schema;
    using json::schema::text;
    return object({field("dismissed", list(text())), field("sent", list(text())),
                   field("queued", integer<std::int64_t>())});
  });
}

json::Value to_json(const DismissOutcome& outcome) {
  json::Value v = json::Value::object();
  v.push_member("dismissed", ids(outcome.dismissed));
  v.push_member("sent", ids(outcome.sent));
  v.push_member("queued", outcome.queued);
  return v;
}

Result<DismissOutcome> dismiss(db::Connection& conn, const extension::Registry& registry, const DismissRequest& request,
                               clock::Instant now, const BranchStore* branch) {
  auto event = TRY(repo::outbox::get_full(conn, request.event_id));
  if (!event || event->state != types::OutboxState::Blocked)
    return error::fail(error::validation(std::string(kOnlyBlockedDismissed)));
  // Looked up before the first write, so an unknown type leaves the event blocked as it was.
  auto handler = registry.aggregate(event->aggregate_type);
  if (!handler) return error::fail(error::validation("Unknown document type \"" + event->aggregate_type + "\""));

  const auto rows = TRY(other_unsent(conn, event->event_id));
  const auto later = later_events(*event, rows);

  extension::Dismissal dismissal{conn, {}, request.reason, request.approved_by};
  for (const auto& row : later) dismissal.later.push_back({row.event_id});
  // The highest number before and after the handler call shows whether the handler queued
  // anything: with 6 before, rows numbered above 6 are the new ones.
  const std::int64_t sequence_before = TRY(last_sequence(conn));
  const extension::DismissPlan plan = TRY(handler->on_dismissed(dismissal, *event));
  const std::int64_t sequence_after = TRY(last_sequence(conn));

  DismissOutcome outcome;
  TRY(repo::outbox::mark_dismissed(conn, event->event_id, "Dismissed: " + request.reason, now));
  outcome.dismissed.push_back(event->event_id);
  if (event->origin_device_id && branch)
    TRY(branch->set_relayed_state(conn, event->event_id, event->aggregate_local_id, types::DocSyncState::Blocked,
                                  "Dismissed on the branch master: " + request.reason, now));
  for (const auto& row : later) {
    // The plan is consulted only for rows in `later`, so releasing any other id has no effect.
    if (plan.release.contains(row.event_id)) {
      TRY(repo::outbox::retry_now(conn, row.event_id, now));
      outcome.sent.push_back(row.event_id);
    } else {
      TRY(repo::outbox::mark_dismissed(conn, row.event_id, "Dismissed with an earlier change: " + request.reason,
                                       now));
      outcome.dismissed.push_back(row.event_id);
    }
  }
  if (sequence_after > sequence_before) {
    // Counting rows instead of subtracting the two numbers keeps gaps in the sequence from
    // inflating the result.
    auto n = TRY(conn.query_int64("SELECT COUNT(*) FROM sync_outbox WHERE sequence_no > ?1", sequence_before));
    outcome.queued = n.value_or(0);
  }

  json::Value details = json::Value::object();
  details.push_member("event_id", event->event_id);
  details.push_member("operation", event->operation);
  // `event` was read before its row was marked, so this is still the text of the refusal and not
  // "Dismissed: ...".
  details.push_member("error", text_or_null(event->last_error_text));
  details.push_member("reason", request.reason);
  details.push_member("approved_by", request.approved_by);
  details.push_member("origin_device_id", text_or_null(event->origin_device_id));
  details.push_member("dismissed", ids(outcome.dismissed));
  details.push_member("sent", ids(outcome.sent));
  details.push_member("queued", outcome.queued);
  std::optional<std::string_view> actor;
  // A view into `request`, which stays alive until `record` has returned.
  if (request.actor) actor = *request.actor;
  TRY(repo::audit::record(conn, "sync_event_dismissed", event->aggregate_type, event->aggregate_local_id, details,
                          actor, now));
  return outcome;
}

}  // namespace pos_core::sync
