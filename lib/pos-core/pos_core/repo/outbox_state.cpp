// Outbox rows: the push lease, leases of due rows, retries, problem states and
// the read-only queries.
#include <fmt/format.h>

#include "pos_core/repo/outbox.hpp"

namespace pos_core::repo::outbox {

namespace {

// Widens the optional HTTP status to the 64-bit integer that is bound to last_http_status. A
// failure without a status, such as a timeout, stays nullopt and so is stored as NULL, not as 0.
std::optional<std::int64_t> status_of(const EventFailure& f) {
  if (!f.http_status) return std::nullopt;
  return static_cast<std::int64_t>(*f.http_status);
}

}  // namespace

// Takes or renews the one push lease in a single UPDATE, so the test and the change cannot be
// split by another connection. The row with id 1 has to exist already: without it nothing matches
// and the answer is false for everyone. Times are compared as text, which works because the ISO
// strings have a fixed width and sort in time order. A lease that ends exactly at `now` counts as
// ended.
Result<bool> acquire_sync_lease(db::Connection& conn, std::string_view owner, clock::Instant now,
                                clock::Instant until) {
  auto changed = TRY(conn.execute(
      "UPDATE sync_lease SET owner = ?1, lease_until = ?3 "
      "WHERE id = 1 AND (owner IS NULL OR owner = ?1 OR lease_until IS NULL OR lease_until <= ?2)",
      owner, clock::iso(now), clock::iso(until)));
  // One changed row means `owner` holds the lease until `until`; none means that another owner's
  // lease is still running, which is an answer and not an error.
  return changed == 1;
}

// The owner test keeps a late release from freeing a lease that has since passed to someone else.
// In that case nothing changes and the call still succeeds.
Result<void> release_sync_lease(db::Connection& conn, std::string_view owner) {
  TRY(conn.execute("UPDATE sync_lease SET owner = NULL, lease_until = NULL WHERE id = 1 AND owner = ?1", owner));
  return {};
}

// Puts rows whose lease has ended back to 'retry' and due at `now`, and returns how many. Attempt
// count and last error stay as they were, since the outcome of the interrupted send is not known.
// A leased row without an end time counts as ended, otherwise it could never come back.
Result<std::int64_t> reclaim_expired(db::Connection& conn, clock::Instant now) {
  return conn.execute(
      "UPDATE sync_outbox SET state = 'retry', lease_owner = NULL, lease_until = NULL, "
      "next_attempt_at = ?1, updated_at = ?1 "
      "WHERE state = 'leased' AND (lease_until IS NULL OR lease_until <= ?1)",
      clock::iso(now));
}

// Unlike reclaim_expired, this ignores owners and end times, so it frees leases that are still
// running. Call it only when no other push run can be active, such as at a start. The result
// counts outbox rows only, not the push lease freed first.
Result<std::int64_t> take_over_leases(db::Connection& conn, clock::Instant now) {
  TRY(conn.execute("UPDATE sync_lease SET owner = NULL, lease_until = NULL WHERE id = 1"));
  return conn.execute(
      "UPDATE sync_outbox SET state = 'retry', lease_owner = NULL, lease_until = NULL, "
      "next_attempt_at = ?1, updated_at = ?1 WHERE state = 'leased'",
      clock::iso(now));
}

namespace {

// The current row of a statement of kDueQuery.
LeasedEvent due_row(const db::Statement& st) {
  return LeasedEvent{st.text(0), st.text(1), st.text(2),     st.int64(3),     st.text(4),
                     st.text(5), st.int64(6), st.opt_text(7), st.opt_int64(8), st.text(9)};
}

}  // namespace

// Copies the due rows into a vector in sending order without changing them. Callers can therefore
// update rows afterwards without disturbing a statement that is still walking them.
Result<std::vector<LeasedEvent>> select_due(db::Connection& conn, clock::Instant now, std::int64_t limit) {
  auto st = TRY(conn.prepare(kDueQuery));
  TRY(st.bind_all(clock::iso(now), limit));
  std::vector<LeasedEvent> out;
  for (;;) {
    bool row = TRY(st.step());
    if (!row) break;
    out.push_back(due_row(st));
  }
  return out;
}

Result<std::vector<LeasedEvent>> lease_due(db::Connection& conn, std::string_view owner, clock::Instant now,
                                           clock::Instant until, std::int64_t limit) {
  // The rows are read in full before the first update. The returned events therefore carry the
  // values from before the lease, and the lease columns have to be read from the table.
  auto due = TRY(select_due(conn, now, limit));
  std::string now_text = clock::iso(now);
  std::string until_text = clock::iso(until);
  // Each row is updated on its own. If one update fails, the error is returned and the rows
  // already leased stay so, unless the caller runs this in a transaction that it rolls back.
  for (const auto& e : due) {
    TRY(conn.execute(
        "UPDATE sync_outbox SET state = 'leased', lease_owner = ?2, lease_until = ?3, updated_at = ?4 "
        "WHERE event_id = ?1",
        e.event_id, owner, until_text, now_text));
  }
  return due;
}

Result<std::vector<LeasedEvent>> lease_due_except(db::Connection& conn, std::string_view owner, clock::Instant now,
                                                  clock::Instant until, std::size_t take,
                                                  const std::set<std::string, std::less<>>& skip) {
  // The same selection as select_due with take + skip.size() rows, read
  // only as far as the first `take` rows not in `skip`: the query gives its
  // rows one by one in sending order, so the rows after those would be
  // passed over anyway. Skipped rows are not copied. The statement is done
  // with (reset) before the first row changes, so the leases never touch
  // the index it walks.
  std::vector<LeasedEvent> taken;
  {
    auto st = TRY(conn.prepare(kDueQuery));
    // The limit covers the worst case, in which every skipped row comes first. With take 2 and
    // rows 0 and 1 skipped, the limit is 4: two rows are passed over and rows 2 and 3 are taken.
    TRY(st.bind_all(clock::iso(now), static_cast<std::int64_t>(take + skip.size())));
    // The size is tested before each step, so a `take` of 0 reads no row at all.
    while (taken.size() < take) {
      bool row = TRY(st.step());
      if (!row) break;
      // Column 0 is the event id. The view is used only before the next step, and the set's
      // std::less<> lets it be looked up without building a string.
      if (skip.contains(st.text_view(0))) continue;
      taken.push_back(due_row(st));
    }
  }
  std::string now_text = clock::iso(now);
  std::string until_text = clock::iso(until);
  for (const auto& e : taken) {
    TRY(conn.execute(
        "UPDATE sync_outbox SET state = 'leased', lease_owner = ?2, lease_until = ?3, updated_at = ?4 "
        "WHERE event_id = ?1",
        e.event_id, owner, until_text, now_text));
  }
  return taken;
}

Result<std::optional<std::string>> next_attempt(db::Connection& conn) {
  // MIN over the ready rows, a row without a time counting as due now ('').
  // A row held behind another one falls due only when that one finishes,
  // which a push run sees at once, so its own time does not count.
  static const std::string sql = fmt::format(
      "SELECT MIN(COALESCE(o.next_attempt_at, '')) FROM sync_outbox AS o INDEXED BY idx_outbox_ready "
      "WHERE o.state IN ('pending', 'retry') AND o.dependency_unfinished = 0 AND {}",
      kReadyCondition);
  // MIN over no rows is NULL, so nullopt means that nothing is ready, while '' means that a row is
  // due now. The empty text wins over every time because it sorts before them.
  return conn.query_text(sql);
}

Result<bool> any_due(db::Connection& conn, clock::Instant now) {
  auto due = TRY(select_due(conn, now, 1));
  return !due.empty();
}

// Ends a row as sent and clears the error of earlier attempts. Like the other mark functions it
// matches on the id alone: the current state is not checked, and an unknown id changes nothing yet
// still succeeds.
Result<void> mark_done(db::Connection& conn, std::string_view event_id, std::optional<std::string_view> erp_name,
                       clock::Instant at) {
  TRY(conn.execute(
      "UPDATE sync_outbox SET state = 'done', aggregate_erp_name = ?2, attempt_count = attempt_count + 1, "
      "last_http_status = 200, lease_owner = NULL, lease_until = NULL, next_attempt_at = NULL, "
      "last_error_code = NULL, last_error_text = NULL, done_at = ?3, updated_at = ?3 WHERE event_id = ?1",
      event_id, erp_name, clock::iso(at)));
  return {};
}

// Stops a row until someone acts on it: with no next attempt time and a state outside 'pending'
// and 'retry', it is not picked up again until retry_now or mark_dismissed changes it.
Result<void> mark_blocked(db::Connection& conn, std::string_view event_id, const EventFailure& failure,
                          clock::Instant at) {
  TRY(conn.execute(
      "UPDATE sync_outbox SET state = 'blocked', attempt_count = attempt_count + 1, last_http_status = ?2, "
      "last_error_code = ?3, last_error_text = ?4, lease_owner = NULL, lease_until = NULL, "
      "next_attempt_at = NULL, updated_at = ?5 WHERE event_id = ?1",
      event_id, status_of(failure), failure.code, failure.text, clock::iso(at)));
  return {};
}

// Finishes a row although it failed. It counts neither as queued nor as blocked afterwards, but
// keeps its error columns, which is what tells it from a row ended by mark_done.
Result<void> mark_refused(db::Connection& conn, std::string_view event_id, const EventFailure& failure,
                          clock::Instant at) {
  TRY(conn.execute(
      "UPDATE sync_outbox SET state = 'done', attempt_count = attempt_count + 1, last_http_status = ?2, "
      "last_error_code = ?3, last_error_text = ?4, lease_owner = NULL, lease_until = NULL, "
      "next_attempt_at = NULL, done_at = ?5, updated_at = ?5 WHERE event_id = ?1",
      event_id, status_of(failure), failure.code, failure.text, clock::iso(at)));
  return {};
}

// `attempt_increment` lets the caller record a failure without counting it as an attempt: 0 leaves
// attempt_count alone, 1 adds one.
Result<void> mark_retry(db::Connection& conn, std::string_view event_id, clock::Instant next_attempt_at,
                        std::uint32_t attempt_increment, const EventFailure& failure, clock::Instant now) {
  TRY(conn.execute(
      "UPDATE sync_outbox SET state = 'retry', next_attempt_at = ?2, attempt_count = attempt_count + ?3, "
      "last_http_status = ?4, last_error_code = ?5, last_error_text = ?6, lease_owner = NULL, "
      "lease_until = NULL, updated_at = ?7 WHERE event_id = ?1",
      event_id, clock::iso(next_attempt_at), static_cast<std::int64_t>(attempt_increment), status_of(failure),
      failure.code, failure.text, clock::iso(now)));
  return {};
}

// Replaces the error code and text by the dismissal but leaves last_http_status and attempt_count,
// so the trace of the last real attempt remains.
Result<void> mark_dismissed(db::Connection& conn, std::string_view event_id, std::string_view reason,
                            clock::Instant at) {
  TRY(conn.execute(
      "UPDATE sync_outbox SET state = 'done', last_error_code = 'dismissed', last_error_text = ?2, "
      "lease_owner = NULL, lease_until = NULL, next_attempt_at = NULL, done_at = ?3, updated_at = ?3 "
      "WHERE event_id = ?1",
      event_id, reason, clock::iso(at)));
  return {};
}

Result<EventHead> retry_now(db::Connection& conn, std::string_view event_id, clock::Instant now) {
  auto head = TRY(get(conn, event_id));
  if (!head) return error::fail(error::not_found("Sync event not found"));
  // A leased row is left to the run that holds it and a done row stays done. Both still return
  // their head as a success.
  if (head->state == OutboxState::Pending || head->state == OutboxState::Retry ||
      head->state == OutboxState::Blocked) {
    TRY(conn.execute(
        "UPDATE sync_outbox SET state = 'retry', next_attempt_at = ?2, updated_at = ?2 WHERE event_id = ?1",
        event_id, clock::iso(now)));
  }
  // This is the head as read before the update, so a caller sees the state the row had, for
  // example Blocked, and can tell whether anything was changed.
  return *head;
}

// Brings forward the waiting rows of a document and the rows they directly depend on, which may
// belong to other documents; dependencies further up are not followed. Rows already due by time
// keep their values and are not in the returned count, while a row with a NULL time is stamped and
// counted.
Result<std::int64_t> make_document_due(db::Connection& conn, std::string_view aggregate_type,
                                       std::string_view aggregate_local_id, clock::Instant now) {
  return conn.execute(
      "UPDATE sync_outbox SET next_attempt_at = ?3, updated_at = ?3 "
      "WHERE state IN ('pending', 'retry') AND (next_attempt_at IS NULL OR next_attempt_at > ?3) "
      "AND ((aggregate_type = ?1 AND aggregate_local_id = ?2) OR event_id IN "
      "(SELECT depends_on_event_id FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
      "AND depends_on_event_id IS NOT NULL))",
      aggregate_type, aggregate_local_id, clock::iso(now));
}

Result<Counts> counts(db::Connection& conn) {
  // Four counter rows kept by the outbox's own triggers; the outbox itself is not read.
  auto st = TRY(conn.prepare(
      "SELECT name, value FROM local_counter WHERE name IN "
      "('outbox_rows:pending', 'outbox_rows:leased', 'outbox_rows:retry', 'outbox_rows:blocked')"));
  Counts c;
  for (;;) {
    bool row = TRY(st.step());
    if (!row) break;
    if (st.text(0) == "outbox_rows:blocked") {
      c.blocked += st.int64(1);
    } else {
      // The IN list admits only the four names, so what is not blocked here is pending, leased or
      // retry, and the three add up to `queued`.
      c.queued += st.int64(1);
    }
  }
  return c;
}

Result<std::optional<RefusedSummary>> refused(db::Connection& conn) {
  // Rows blocked only because of a dependency are left out. COALESCE keeps rows without an error
  // code, since NULL <> 'dependency_blocked' would be NULL and drop them.
  constexpr std::string_view refused_rows =
      "FROM sync_outbox WHERE state = 'blocked' AND COALESCE(last_error_code, '') <> 'dependency_blocked'";
  // The same FROM and WHERE text goes in twice: the inner COUNT sees every refused row, while the
  // outer query gives just the earliest one.
  auto st = TRY(conn.prepare(fmt::format("SELECT label, COALESCE(last_error_text, ''), (SELECT COUNT(*) {0}) {0} "
                                         "ORDER BY sequence_no LIMIT 1",
                                         refused_rows)));
  bool row = TRY(st.step());
  if (!row) return std::optional<RefusedSummary>{};
  return RefusedSummary{st.int64(2), st.text(0), st.text(1)};
}

// One row labelled X with error E gives "Refused change X: E"; three give "3 refused changes, the
// first X: E". Without an error text the colon is left off too.
std::string refused_text(const RefusedSummary& s) {
  std::string out = s.count == 1 ? "Refused change " + s.label
                                 : fmt::format("{} refused changes, the first {}", s.count, s.label);
  if (!s.error_text.empty()) out += ": " + s.error_text;
  return out;
}

// The newest event is the one with the highest sequence_no, whatever its state, so a finished one
// is returned as well.
Result<std::optional<LatestEvent>> latest_for(db::Connection& conn, std::string_view aggregate_type,
                                              std::string_view aggregate_local_id) {
  auto st = TRY(conn.prepare(
      "SELECT event_id, state FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
      "ORDER BY sequence_no DESC LIMIT 1"));
  TRY(st.bind_all(aggregate_type, aggregate_local_id));
  bool row = TRY(st.step());
  if (!row) return std::optional<LatestEvent>{};
  return LatestEvent{st.text(0), types::parse_outbox_state(st.text(1))};
}

Result<std::optional<LatestPayload>> latest_payload_for(db::Connection& conn, std::string_view aggregate_type,
                                                        std::string_view aggregate_local_id) {
  auto st = TRY(conn.prepare(
      "SELECT event_id, payload_json FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
      "ORDER BY sequence_no DESC LIMIT 1"));
  TRY(st.bind_all(aggregate_type, aggregate_local_id));
  bool row = TRY(st.step());
  if (!row) return std::optional<LatestPayload>{};
  return LatestPayload{st.text(0), st.text(1)};
}

Result<std::vector<OutboxRow>> list(db::Connection& conn, bool include_done) {
  constexpr std::string_view cols =
      "SELECT event_id, aggregate_type, aggregate_local_id, label, state, attempt_count, next_attempt_at, "
      "last_error_code, last_error_text, created_at FROM sync_outbox ";
  // The filter applies before the limit, so done rows take up none of the 1000 places when they
  // are left out.
  auto st = TRY(conn.prepare(fmt::format("{}{}ORDER BY sequence_no DESC LIMIT 1000", cols,
                                         include_done ? "" : "WHERE state <> 'done' ")));
  std::vector<OutboxRow> out;
  for (;;) {
    bool row = TRY(st.step());
    if (!row) break;
    out.push_back(OutboxRow{st.text(0), st.text(1), st.text(2), st.text(3), types::parse_outbox_state(st.text(4)),
                            st.int64(5), st.opt_text(6), st.opt_text(7), st.opt_text(8), st.text(9)});
  }
  return out;
}

// Blocked rows are not part of `queued`; only the oldest of them is reported, with a missing error
// text given as "".
Result<DocumentQueue> document_queue(db::Connection& conn, std::string_view aggregate_type,
                                     std::string_view aggregate_local_id) {
  DocumentQueue q;
  auto n = TRY(conn.query_int64(
      "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
      "AND state IN ('pending', 'retry', 'leased')",
      aggregate_type, aggregate_local_id));
  q.queued = n.value_or(0);
  auto st = TRY(conn.prepare(
      "SELECT event_id, COALESCE(last_error_text, '') FROM sync_outbox "
      "WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 AND state = 'blocked' "
      "ORDER BY sequence_no LIMIT 1"));
  TRY(st.bind_all(aggregate_type, aggregate_local_id));
  bool row = TRY(st.step());
  if (row) q.first_blocked = FirstBlocked{st.text(0), st.text(1)};
  return q;
}

}  // namespace pos_core::repo::outbox
