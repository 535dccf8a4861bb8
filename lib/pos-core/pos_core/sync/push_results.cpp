/*
 * Turns the server's answer for a leased batch into outbox, document and audit writes.
 * `apply_push_results` pairs results with events, opens the transaction and hands each event with
 * its slot to `Recorder::one`, which branches into `accepted`, `retry` or `final_refusal`; the
 * last ends in a refusal or a hold. These paths write the outbox row first and the rest after it,
 * all over one connection, so the event's savepoint can take back a half-done recording.
 * `schedule_retry` and `set_doc_state` neither begin nor commit anything and rely on the caller's
 * transaction.
 */
#include "pos_core/sync/push_results.hpp"

#include <algorithm>
#include <map>

#include "pos_core/extension/builtin/aggregate.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/sync/shared.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::sync {

namespace {

using repo::outbox::EventFailure;
using repo::outbox::LeasedEvent;
using types::DocSyncState;

// Stored with each failure read from an answer: the call itself succeeded and the error sits
// inside its body, so the row shows 200 beside an error code.
constexpr std::uint16_t kAnswered = 200;
constexpr std::string_view kSavepoint = "SAVEPOINT push_result";
constexpr std::string_view kRollbackToSavepoint = "ROLLBACK TO push_result";
constexpr std::string_view kReleaseSavepoint = "RELEASE push_result";
constexpr std::string_view kHubTooOld =
    "The outlet hub does not know House Account enables yet: update the hub's app, then retry";

std::string clipped(std::string_view s) { return text::clip(std::string(s), erp::kMaxErrorTextChars); }

// What one batch's recording needs besides the event.
struct Recorder {
  db::Connection& conn;
  const extension::Registry& registry;
  clock::Instant now;
  const Jitter& jitter;
  const BranchStore* branch;
  std::optional<types::TillRole> role;  // read when first needed

  // Keeps the role for the rest of the batch. A failed read returns before `role` is set, so the
  // next call reads again.
  Result<types::TillRole> till_role() {
    if (!role) role = TRY(repo::device::role(conn));
    return *role;
  }

  // A scheduled retry counts as a successful recording: the caller sees no error, so the savepoint
  // is released and the retry stands.
  Result<void> retry(const LeasedEvent& e, std::string_view code, std::string_view text) {
    return schedule_retry(conn, registry, e, code, text, now, jitter, branch);
  }

  Result<void> audit(const LeasedEvent& e, std::string_view type, json::Value detail) {
    return repo::audit::record(conn, type, e.aggregate_type, e.aggregate_local_id, detail, std::nullopt, now);
  }

  // Finishes the event for good although the server declined it. A failure in any step goes up to
  // `apply_push_results`, which undoes the earlier steps together.
  Result<void> refuse(const LeasedEvent& e, const std::string& code, const std::string& text) {
    TRY(repo::outbox::mark_refused(conn, e.event_id, EventFailure{code, text, kAnswered}, now));
    TRY(set_doc_state(conn, registry, e, DocSyncState::Refused, text, now, branch));
    // A facility changed local credit before the server answered, so a refusal must also take that
    // change back, found by the event id.
    if (e.aggregate_type == extension::builtin::kCreditFacility)
      TRY(repo::customer::undo_refused_facility(conn, e.event_id));
    json::Value detail = json::Value::object();
    detail.push_member("event_id", e.event_id);
    detail.push_member("code", code);
    detail.push_member("message", text);
    detail.push_member("origin_device_id", e.origin_device_id ? json::Value(*e.origin_device_id) : json::Value());
    return audit(e, "sync_refused_void", std::move(detail));
  }

  // Unlike `refuse`, this leaves the local change in place while the event waits.
  Result<void> hold(const LeasedEvent& e, const std::string& code, const std::string& text) {
    TRY(repo::outbox::mark_blocked(conn, e.event_id, EventFailure{code, text, kAnswered}, now));
    TRY(set_doc_state(conn, registry, e, DocSyncState::Blocked, text, now, branch));
    json::Value detail = json::Value::object();
    detail.push_member("event_id", e.event_id);
    detail.push_member("code", code);
    return audit(e, "sync_blocked", std::move(detail));
  }

  // `text` is already clipped and may be the code standing in for an empty message, so
  // `server_message` carries the untouched words for the exact comparison below.
  Result<void> final_refusal(const LeasedEvent& e, const std::string& code, const std::string& text,
                             std::string_view server_message) {
    if (e.aggregate_type == extension::builtin::kCreditFacility) {
      // The role is tested last, so the database is read only when the other conditions hold. If
      // that read fails, the event ends up held with "local_apply".
      if (!e.origin_device_id && code == "validation" && server_message == "Unsupported document type" &&
          TRY(till_role()) == types::TillRole::Terminal) {
        TRY(repo::outbox::mark_blocked(conn, e.event_id,
                                       EventFailure{"hub_unsupported", std::string(kHubTooOld), kAnswered}, now));
        // The row shows the till's own code and text; the hub's original code and message survive
        // only in this audit detail.
        json::Value detail = json::Value::object();
        detail.push_member("event_id", e.event_id);
        detail.push_member("code", "hub_unsupported");
        detail.push_member("hub_code", code);
        detail.push_member("hub_message", std::string(server_message));
        return audit(e, "sync_blocked", std::move(detail));
      }
      return refuse(e, code, text);
    }
    // With no policy to ask, the event is held, the outcome that undoes nothing.
    if (!registry.refusal_policy) return hold(e, code, text);
    extension::RefusedEvent refused;
    refused.aggregate_type = e.aggregate_type;
    refused.local_id = e.aggregate_local_id;
    refused.payload = erp::wire::PushEvent::payload_from_text(e.payload_json);
    refused.code = code;
    refused.message = text;
    refused.origin_device_id = e.origin_device_id;
    // The policy reads through the connection of the open transaction, so it sees what earlier
    // events of this batch have written.
    const bool as_void = TRY(registry.refusal_policy->takes_as_void(conn, refused));
    return as_void ? refuse(e, code, text) : hold(e, code, text);
  }

  Result<void> accepted(const LeasedEvent& e, const erp::wire::PushResult& r) {
    // Trimmed once, so the outbox, identity map, branch store and handler get the same name: "
    // CUST-1 " becomes "CUST-1", and "   " counts as no name.
    const std::string name(r.name ? text::trim(*r.name) : std::string_view{});
    if (name.empty()) {
      if (!r.at_hub) return retry(e, "missing_name", "Server result has no document name");
      // The hub has the event but gave no document name, so the row is finished without one and no
      // identity is recorded.
      TRY(repo::outbox::mark_done(conn, e.event_id, std::nullopt, now));
      return set_doc_state(conn, registry, e, DocSyncState::AtHub, std::nullopt, now, branch);
    }
    TRY(repo::outbox::mark_done(conn, e.event_id, name, now));
    const std::optional<std::string_view> modified =
        r.modified ? std::optional<std::string_view>(*r.modified) : std::nullopt;
    TRY(repo::outbox::record_identity(conn, e.aggregate_type, e.aggregate_local_id, name, modified, now));
    const std::optional<std::string_view> fawtara =
        r.fawtara_status ? std::optional<std::string_view>(*r.fawtara_status) : std::nullopt;
    if (e.origin_device_id && branch)
      TRY(branch->mark_forwarded(conn, e.event_id, name, modified, r.totals, fawtara,
                                 registry.branch_enabled ? &r.raw : nullptr, now));
    // There is no `set_doc_state` call on this path: the handler's `on_synced` brings the document
    // up to date. A type without a handler is complete with the writes above.
    auto handler = registry.aggregate(e.aggregate_type);
    if (!handler) return {};
    return handler->on_synced(
        conn, e.aggregate_local_id,
        synced_doc(name, r.modified, r.totals, r.fawtara_status, r.raw, e.origin_device_id.has_value()), now);
  }

  Result<void> one(const LeasedEvent& e, const erp::wire::PushResult* r) {
    if (!r) return retry(e, "missing_result", "Server returned no result for this event");
    if (r->status == "ok" || r->status == "duplicate") return accepted(e, *r);
    if (r->status == "error") {
      if (!r->error) return retry(e, "internal", "Server reported an error without details");
      const std::string& code = r->error->code;
      const std::string text = clipped(r->error->message.empty() ? code : r->error->message);
      // An explicit flag wins in both directions: "validation" with retryable true is retried, and
      // "locked" with retryable false is final. Without the flag the code list decides, so
      // "locked" is retried.
      bool final = false;
      if (r->error->retryable)
        final = !*r->error->retryable;
      else
        final = std::find(std::begin(kFinalCodes), std::end(kFinalCodes), code) != std::end(kFinalCodes);
      if (!final) return retry(e, clipped(code), text);
      return final_refusal(e, clipped(code), text, r->error->message);
    }
    return retry(e, "unknown_status", clipped("Unexpected result status \"" + r->status + "\""));
  }
};

// Runs one of the statements below as a cached prepared statement: a batch
// runs three of them per event, and exec would parse each one again.
Result<void> savepoint(db::Connection& conn, std::string_view statement) {
  TRY(conn.execute(statement));
  return {};
}

}  // namespace

extension::SyncedDoc synced_doc(std::string name, const std::optional<std::string>& modified,
                                const std::optional<erp::wire::PushTotals>& totals,
                                const std::optional<std::string>& fawtara_status, std::optional<json::Value> result,
                                bool followup) {
  extension::SyncedDoc doc;
  doc.erp_name = std::move(name);
  // A missing time becomes an empty string, so handlers cannot tell the two apart.
  doc.modified = modified.value_or("");
  if (totals && totals->grand_total) doc.totals = extension::ServerTotals{*totals->grand_total, totals->rounded_total};
  doc.fawtara_status = fawtara_status;
  doc.result = std::move(result);
  doc.followup = followup;
  return doc;
}

std::chrono::milliseconds retry_base(std::int64_t attempt) {
  using std::chrono::seconds;
  switch (attempt) {
    case 1:
      return seconds(2);
    case 2:
      return seconds(5);
    case 3:
      return seconds(15);
    case 4:
      return seconds(45);
    case 5:
      return seconds(120);
    default:
      // Counts below 1 are treated as the first retry, and everything from the sixth on stays at
      // 900 s, so the delay stops growing.
      return attempt < 1 ? seconds(2) : seconds(900);
  }
}

// The slots point into `results`, which must therefore outlive them unchanged.
std::vector<const erp::wire::PushResult*> match_results(const std::vector<LeasedEvent>& events,
                                                        const std::vector<erp::wire::PushResult>& results) {
  std::vector<const erp::wire::PushResult*> slots(events.size(), nullptr);
  std::map<std::string_view, std::size_t> by_id;
  // The keys are views of the events' own ids, and `emplace` keeps the first position if an id
  // occurs twice.
  for (std::size_t i = 0; i < events.size(); ++i) by_id.emplace(events[i].event_id, i);
  for (std::size_t pos = 0; pos < results.size(); ++pos) {
    const auto& r = results[pos];
    std::size_t slot = 0;
    if (r.event_id) {
      auto it = by_id.find(*r.event_id);
      // A result with an unknown id does not fall back to its position, so the event there may end
      // up with no result at all.
      if (it == by_id.end()) continue;
      slot = it->second;
    } else {
      if (pos >= events.size()) continue;
      slot = pos;
    }
    if (!slots[slot]) slots[slot] = &r;
  }
  return slots;
}

Result<void> apply_push_results(db::Connection& conn, const extension::Registry& registry,
                                const std::vector<LeasedEvent>& events,
                                const std::vector<erp::wire::PushResult>& results, clock::Instant now,
                                const Jitter& jitter, const BranchStore* branch) {
  const auto slots = match_results(events, results);
  auto tx = TRY(db::Tx::begin(conn));
  Recorder rec{conn, registry, now, jitter, branch, std::nullopt};
  for (std::size_t i = 0; i < events.size(); ++i) {
    const LeasedEvent& e = events[i];
    TRY(savepoint(conn, kSavepoint));
    // The error is kept rather than passed on with TRY, since one event's failure must not end the
    // batch.
    auto recorded = rec.one(e, slots[i]);
    if (!recorded) {
      // Rolling back to a savepoint leaves it open, so the hold written next is still inside it
      // and the release below is needed on both paths.
      TRY(savepoint(conn, kRollbackToSavepoint));
      const std::string text = clipped("Could not record server result: " + recorded.error().message);
      // No HTTP status is stored, because this failure arose on the till and not in the answer.
      TRY(repo::outbox::mark_blocked(conn, e.event_id, EventFailure{"local_apply", text, std::nullopt}, now));
      TRY(set_doc_state(conn, registry, e, DocSyncState::Blocked, text, now, branch));
    }
    TRY(savepoint(conn, kReleaseSavepoint));
  }
  return tx.commit();
}

Result<void> schedule_retry(db::Connection& conn, const extension::Registry& registry, const LeasedEvent& event,
                            std::string_view code, std::string_view text, clock::Instant now, const Jitter& jitter,
                            const BranchStore* branch) {
  // `attempt_count` holds the failures before this one: 0 gives retry_base(1), 2 s, and 5 gives
  // retry_base(6), 900 s. The 1 passed to `mark_retry` then counts this attempt.
  const auto delay = jitter(retry_base(event.attempt_count + 1));
  TRY(repo::outbox::mark_retry(conn, event.event_id, add(now, delay), 1,
                               EventFailure{std::string(code), std::string(text), kAnswered}, now));
  return set_doc_state(conn, registry, event, DocSyncState::Error, text, now, branch);
}

Result<void> set_doc_state(db::Connection& conn, const extension::Registry& registry, const LeasedEvent& event,
                           types::DocSyncState state, std::optional<std::string_view> text, clock::Instant now,
                           const BranchStore* branch) {
  if (!event.origin_device_id)
    return registry.set_state(conn, event.aggregate_type, event.aggregate_local_id, state, text, now);
  // Without a branch store a relayed event has no document to update here; returning success lets
  // the outbox change stand.
  if (!branch) return {};
  return branch->set_relayed_state(conn, event.event_id, event.aggregate_local_id, state, text, now);
}

}  // namespace pos_core::sync
