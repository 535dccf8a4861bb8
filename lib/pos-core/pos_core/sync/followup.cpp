/*
 * Settles, after a push, what became of the documents a paired till has handed to its hub.
 * after_push sends the heartbeat, collects local ids with terminal_followup_ids, and passes each
 * decoded answer to apply_hub_statuses, where apply_one handles one status at a time. A refused
 * credit facility takes its own path through refuse_facility, because its progress is read from
 * its outbox rows. Hub calls are made between the with_db calls, not inside them, so a slow hub
 * does not hold up a database step.
 */
#include "pos_core/sync/followup.hpp"

#include <algorithm>

#include "pos_core/erp/decode.hpp"
#include "pos_core/extension/builtin/aggregate.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/capabilities.hpp"
#include "pos_core/sync/push_results.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::sync {

namespace {

constexpr logging::Target kLog{"pos_core::sync"};
// The local id of a facility is this prefix plus the customer's id: "credit-facility:C-9" belongs
// to customer "C-9".
constexpr std::string_view kFacilityPrefix = "credit-facility:";

// These kinds would meet the next call to the hub as well, so the cycle is given up. Other kinds
// concern the one call that failed.
bool ends_the_cycle(const erp::ErpError& e) {
  return e.kind == erp::ErpError::Unreachable || e.kind == erp::ErpError::Timeout ||
         e.kind == erp::ErpError::Unauthorized;
}

// The view points into the caller's string, so that string has to outlive the call the view is
// passed to.
std::optional<std::string_view> opt_view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// Treats a refusal as the answer to the newest undecided event of the facility and settles the
// older ones as accepted. It runs in the caller's transaction, so the outbox rows, the undo and
// the audit entry are committed together.
Result<void> refuse_facility(db::Connection& conn, const erp::wire::HubDocStatus& s, clock::Instant now) {
  // Undecided means done, but with neither a server name nor an error code. The steps below give
  // each row found here one of the two, so the same refusal arriving again finds no row and
  // changes nothing.
  auto st = TRY(conn.prepare(
      "SELECT event_id FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
      "AND origin_device_id IS NULL AND state = 'done' AND aggregate_erp_name IS NULL "
      "AND last_error_code IS NULL ORDER BY sequence_no"));
  TRY(st.bind_all(s.aggregate_type, s.local_id));
  std::vector<std::string> candidates;
  for (;;) {
    bool row = TRY(st.step());
    if (!row) break;
    candidates.push_back(st.text(0));
  }
  if (candidates.empty()) return {};
  const std::string customer = s.local_id.starts_with(kFacilityPrefix) ? s.local_id.substr(kFacilityPrefix.size())
                                                                       : s.local_id;
  // Stops one short of the end: of three candidates, 0 and 1 are named and lose their undo row,
  // while a single candidate skips the loop. Without its undo row an older change can no longer be
  // rolled back.
  for (std::size_t i = 0; i + 1 < candidates.size(); ++i) {
    TRY(conn.execute("UPDATE sync_outbox SET aggregate_erp_name = ?1 WHERE event_id = ?2", customer, candidates[i]));
    TRY(conn.execute("DELETE FROM facility_undo WHERE event_id = ?1", candidates[i]));
  }
  const std::string& newest = candidates.back();
  // A missing message and one of blanks alone both end up empty here and get the standard text
  // below.
  const std::string_view given = s.error_message ? text::trim(*s.error_message) : std::string_view{};
  const std::string message = text::clip(std::string(given.empty() ? kHouseAccountRefused : given),
                                         erp::kMaxErrorTextChars);
  const std::string when = clock::iso(now);
  // The row stays done; the error code is what takes it out of the follow-up query.
  TRY(conn.execute(
      "UPDATE sync_outbox SET last_error_code = ?1, last_error_text = ?2, updated_at = ?3, done_at = ?3 "
      "WHERE event_id = ?4",
      "refused", message, when, newest));
  TRY(repo::customer::undo_refused_facility(conn, newest));
  json::Value detail = json::Value::object();
  detail.push_member("event_id", newest);
  detail.push_member("code", "refused");
  detail.push_member("message", message);
  detail.push_member("via", "hub");
  return repo::audit::record(conn, "sync_refused_void", extension::builtin::kCreditFacility, s.local_id, detail,
                             std::nullopt, now);
}

// Brings one document to the state the hub reports. An unlisted status, or "synced" without a
// usable name, changes nothing, so a document still at_hub is asked about again in a later cycle.
Result<void> apply_one(db::Connection& conn, const extension::Registry& registry, const erp::wire::HubDocStatus& s,
                       clock::Instant now) {
  using types::DocSyncState;
  const std::string name(s.name ? text::trim(*s.name) : std::string_view{});
  std::optional<std::string> message;
  if (s.error_message) message = text::clip(*s.error_message, erp::kMaxErrorTextChars);
  if (s.status == "error" || s.status == "blocked")
    return registry.set_state(conn, s.aggregate_type, s.local_id,
                              s.status == "error" ? DocSyncState::Error : DocSyncState::Blocked, opt_view(message),
                              now);
  if (s.status == "refused") {
    if (s.aggregate_type == extension::builtin::kCreditFacility) return refuse_facility(conn, s, now);
    return registry.set_state(conn, s.aggregate_type, s.local_id, DocSyncState::Refused, opt_view(message), now);
  }
  if (s.status == "at_hub")
    return registry.set_state(conn, s.aggregate_type, s.local_id, DocSyncState::AtHub, std::nullopt, now);
  if (s.status != "synced" || name.empty()) return {};
  // Recorded before the handler is looked up, so a type the registry does not know still gets its
  // identity.
  TRY(repo::outbox::record_identity(conn, s.aggregate_type, s.local_id, name, opt_view(s.modified), now));
  // Restricted to done events: those of the same document that are still waiting keep their name
  // column as it is.
  TRY(conn.execute(
      "UPDATE sync_outbox SET aggregate_erp_name = ?1 "
      "WHERE aggregate_type = ?2 AND aggregate_local_id = ?3 AND state = 'done'",
      name, s.aggregate_type, s.local_id));
  auto handler = registry.aggregate(s.aggregate_type);
  if (!handler) return {};
  return handler->on_synced(conn, s.local_id, synced_doc(name, s.modified, s.totals, s.fawtara_status, s.result, true),
                            now);
}

}  // namespace

Result<std::vector<std::string>> terminal_followup_ids(db::Connection& conn, const extension::Registry& registry) {
  std::string inner;
  for (const auto& a : registry.aggregates) {
    auto table = a->doc_table();
    if (!table) continue;
    // Each part ends in UNION ALL because the facility part below always follows. The statement
    // therefore stays valid even if no aggregate has a table.
    inner += "SELECT local_id AS local_id, sync_state AS sync_state, updated_at AS updated_at FROM " + *table +
             " UNION ALL ";
  }
  // Several open events of one facility are grouped into one id, dated by the earliest of them and
  // presented as at_hub.
  inner +=
      "SELECT aggregate_local_id AS local_id, 'at_hub' AS sync_state, MIN(updated_at) AS updated_at "
      "FROM sync_outbox WHERE state = 'done' AND aggregate_type = 'Customer Credit Facility' "
      "AND origin_device_id IS NULL "
      "AND (state != 'done' OR (aggregate_erp_name IS NULL AND last_error_code IS NULL)) "
      "GROUP BY aggregate_local_id";
  // Documents in error or blocked are asked about only if an event of theirs is done. COALESCE
  // matters here: without it a NULL error code would make the comparison NULL and drop the row.
  auto st = TRY(conn.prepare(
      "SELECT d.local_id FROM (" + inner +
      ") AS d WHERE d.sync_state = 'at_hub' OR (d.sync_state IN ('error', 'blocked') AND EXISTS "
      "(SELECT 1 FROM sync_outbox AS o WHERE o.aggregate_local_id = d.local_id AND o.state = 'done' "
      "AND COALESCE(o.last_error_code, '') != 'dismissed')) ORDER BY d.updated_at LIMIT ?1"));
  TRY(st.bind(1, static_cast<std::int64_t>(kFollowupIds)));
  std::vector<std::string> ids;
  for (;;) {
    bool row = TRY(st.step());
    if (!row) break;
    ids.push_back(st.text(0));
  }
  return ids;
}

Result<void> apply_hub_statuses(db::Connection& conn, const extension::Registry& registry,
                                const std::vector<erp::wire::HubDocStatus>& statuses, clock::Instant now) {
  auto tx = TRY(db::Tx::begin(conn));
  // The first failing status leaves through TRY before the commit, so no status of the list is
  // committed.
  for (const auto& s : statuses) TRY(apply_one(conn, registry, s, now));
  return tx.commit();
}

bool after_push(const SyncCtx& ctx) {
  app::PosApp& app = ctx.app;
  auto role = app.with_db([](db::Connection& c) { return repo::device::role(c); });
  if (!role) {
    app.stop(types::SyncPhase::Backoff, role.error().message);
    return true;
  }
  if (*role != types::TillRole::Terminal || !ctx.hooks.hub) return false;
  const HubLink& hub = *ctx.hooks.hub;

  auto counts = app.with_db([](db::Connection& c) { return repo::outbox::counts(c); });
  // A failed count does not stop the follow-up; the heartbeat then carries 0.
  const std::int64_t pending = counts ? counts->queued + counts->blocked : 0;
  auto beat = hub.heartbeat(pending);
  if (!beat) {
    if (ends_the_cycle(beat.error())) {
      app.on_transport_error(beat.error());
      return true;
    }
    kLog.info("heartbeat not accepted: " + beat.error().display());
  } else {
    const clock::Instant at = ctx.now();
    app.sync().set_online(true);
    app.sync().touch_contact(at);
    keep_device_directory(ctx, *beat, at);
  }

  // The list is read once. A document that reaches at_hub during the requests below waits for the
  // next cycle.
  auto ids = app.with_db([&](db::Connection& c) { return terminal_followup_ids(c, app.registry()); });
  if (!ids) {
    app.stop(types::SyncPhase::Backoff, ids.error().message);
    return true;
  }
  // With 120 ids the ranges are 0 to 50, 50 to 100 and 100 to 120; std::min keeps the last one
  // inside the vector. Chunks applied before a cancel or a failure stay committed.
  for (std::size_t from = 0; from < ids->size(); from += kFollowupChunk) {
    if (ctx.cancelled()) return true;
    const std::vector<std::string> chunk(ids->begin() + static_cast<std::ptrdiff_t>(from),
                                         ids->begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(ids->size(), from + kFollowupChunk)));
    auto answer = hub.invoice_status(chunk);
    if (!answer) {
      if (ends_the_cycle(answer.error())) {
        app.on_transport_error(answer.error());
        return true;
      }
      kLog.info("document status not available: " + answer.error().display());
      // Returning false drops the remaining chunks but lets the cycle go on.
      return false;
    }
    auto statuses = erp::decode<std::vector<erp::wire::HubDocStatus>>(std::move(*answer));
    // An answer that does not decode counts as an empty list, so nothing is applied for this chunk
    // and the loop moves on.
    const std::vector<erp::wire::HubDocStatus> list = statuses ? std::move(*statuses)
                                                               : std::vector<erp::wire::HubDocStatus>{};
    const clock::Instant now = ctx.now();
    auto applied = app.with_db([&](db::Connection& c) { return apply_hub_statuses(c, app.registry(), list, now); });
    if (!applied) {
      app.stop(types::SyncPhase::Backoff, applied.error().message);
      return true;
    }
  }
  return false;
}

}  // namespace pos_core::sync
