// The durable sync outbox (`sync_outbox`), its push lease (`sync_lease`), the
// identity map (`erp_identity_map`) and the pull cursors (`sync_cursor`).
//
// Every document change the server must learn about is one outbox row written
// in the same transaction as the document. Own events get a new id, the next
// "outbox_seq" number, the payload in canonical JSON and its SHA-256
// (`insert`); prepared events keep the id and number fixed earlier and are
// idempotent by (id, digest) (`insert_prepared`); events relayed from a
// paired till keep that till's id, device and number and get a new local
// number (`insert_foreign`). Rows are never deleted; they move through
// pending → leased → retry / blocked / done as the functions below state,
// column by column (triggers elsewhere rely on exactly these effects).
//
// Callers may rely on: no function begins, commits or rolls back a
// transaction (the caller owns it); every time is written as clock::iso text
// so rows compare correctly as text; database failures are
// error::database(SQLite's text).
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::repo::outbox {

using types::OutboxState;

// The counter that numbers this till's outbox rows.
inline constexpr std::string_view kSequenceCounter = "outbox_seq";

// An own event to queue.
struct NewEvent {
  std::string label;
  std::optional<std::string> depends_on_event_id;
  std::string aggregate_type;
  std::string operation;  // 1 to 64 of a-z, 0-9, '_'
  std::string aggregate_local_id;
  json::Value payload;
};

// An event whose id, number and digest were fixed before it is stored.
struct PreparedEvent {
  std::string event_id;
  std::string aggregate_type;
  std::string operation;
  std::string aggregate_local_id;
  std::string payload_hash;
  std::string label;
  std::string payload_json;
  std::optional<std::string> depends_on_event_id;
  json::Value payload;
  std::int64_t sequence_no = 0;

  // {"aggregate_type","event_id","local_id","operation","payload","payload_hash","sequence_no"}
  // with keys sorted; "sequence_no" a JSON integer, "payload" the value itself.
  json::Value envelope() const;
};

// An event relayed from a paired till, as the outlet hub received it.
struct ForeignEvent {
  std::string label;
  std::optional<std::string> depends_on_event_id;
  std::string event_id;
  std::string aggregate_type;
  std::string operation;
  std::string aggregate_local_id;
  std::string payload_json;
  std::string payload_hash;
  std::string origin_device_id;
  std::int64_t origin_sequence_no = 0;
};

// The head of one row, as `get` reads it.
struct EventHead {
  std::string aggregate_type;
  std::string aggregate_local_id;
  OutboxState state = OutboxState::Pending;
  std::optional<std::string> origin_device_id;
  bool operator==(const EventHead&) const = default;
};

// One row as `get_full` and the blocked-event lists read it.
struct BlockedEvent {
  std::string event_id;
  std::string aggregate_type;
  std::string operation;
  std::string aggregate_local_id;
  std::int64_t sequence_no = 0;
  json::Value payload;  // null when the stored text is not JSON
  OutboxState state = OutboxState::Pending;
  std::optional<std::string> last_error_text;
  std::optional<std::string> origin_device_id;
  std::optional<std::string> depends_on_event_id;
};

// A row taken for a push.
struct LeasedEvent {
  std::string event_id;
  std::string aggregate_type;
  std::string aggregate_local_id;
  std::int64_t sequence_no = 0;
  std::string payload_json;
  std::string payload_hash;
  std::int64_t attempt_count = 0;
  std::optional<std::string> origin_device_id;
  std::optional<std::int64_t> origin_sequence_no;
  std::string operation;
};

// The outcome of a failed attempt.
struct EventFailure {
  std::string code;
  std::string text;
  std::optional<std::uint16_t> http_status;
};

// One row of the sync screen's list.
struct OutboxRow {
  std::string event_id;
  std::string aggregate_type;
  std::string aggregate_local_id;
  std::string label;
  OutboxState state = OutboxState::Pending;
  std::int64_t attempt_count = 0;
  std::optional<std::string> next_attempt_at;
  std::optional<std::string> last_error_code;
  std::optional<std::string> last_error_text;
  std::string created_at;
};

struct Counts {
  std::int64_t queued = 0;   // pending, retry or leased
  std::int64_t blocked = 0;  // blocked
  bool operator==(const Counts&) const = default;
};

struct FirstBlocked {
  std::string event_id;
  std::string error_text;  // empty when the row has none
  bool operator==(const FirstBlocked&) const = default;
};

struct DocumentQueue {
  std::int64_t queued = 0;
  std::optional<FirstBlocked> first_blocked;
  bool operator==(const DocumentQueue&) const = default;
};

struct LatestEvent {
  std::string event_id;
  OutboxState state = OutboxState::Pending;
  bool operator==(const LatestEvent&) const = default;
};

struct LatestPayload {
  std::string event_id;
  std::string payload_json;
  bool operator==(const LatestPayload&) const = default;
};

// ---- insertion and single reads -------------------------------------------------

// Queues an own event; returns its id. Fails Validation "Invalid event
// operation \"op\"" (nothing drawn or written) for a bad operation.
Result<std::string> insert(db::Connection& conn, const NewEvent& event, clock::Instant at);

// Numbers and hashes an own event without storing it (the same operation
// check as `insert`); the drawn sequence number is used up even when the
// event is never stored.
Result<PreparedEvent> prepare(db::Connection& conn, const NewEvent& event);

// Stores a prepared event: true when inserted, false when the same id with the
// same digest is stored already; Validation "The event id is already used by
// another event" for the same id with another digest. With `already_done` the
// row is stored 'done' (attempts 1, status 200).
Result<bool> insert_prepared(db::Connection& conn, const PreparedEvent& event, bool already_done, clock::Instant at);

// Stores a relayed event under this till's next sequence number.
Result<void> insert_foreign(db::Connection& conn, const ForeignEvent& event, clock::Instant at);

Result<std::optional<EventHead>> get(db::Connection& conn, std::string_view event_id);
Result<std::optional<BlockedEvent>> get_full(db::Connection& conn, std::string_view event_id);

// The column list `blocked_row` reads, in its order.
inline constexpr std::string_view kBlockedColumns =
    "event_id, aggregate_type, operation, aggregate_local_id, sequence_no, payload_json, state, "
    "last_error_text, origin_device_id, depends_on_event_id";
// Reads the current row of a statement that selected kBlockedColumns.
Result<BlockedEvent> blocked_row(const db::Statement& st);
// Steps a statement that selected kBlockedColumns to its end.
Result<std::vector<BlockedEvent>> blocked_rows(db::Statement& st);

// ---- leases, retries, problem states ---------------------------------------------

Result<bool> acquire_sync_lease(db::Connection& conn, std::string_view owner, clock::Instant now,
                                clock::Instant until);
Result<void> release_sync_lease(db::Connection& conn, std::string_view owner);
// Puts back every leased row whose lease ended at or before `now`.
Result<std::int64_t> reclaim_expired(db::Connection& conn, clock::Instant now);
// At start: the data folder is held by one process at a time, so every lease
// left behind belongs to an earlier run. Frees the push lease and puts every
// leased row back to retry, due now; gives the number of rows put back.
Result<std::int64_t> take_over_leases(db::Connection& conn, clock::Instant now);

// What makes a pending or retry row `o` ready to send, apart from its time:
// the event it depends on (if any) is done, and no earlier event of the same
// document (aggregate type and local id) is still unfinished (pending, retry
// or leased), so a document's changes reach the server one after the other
// in sequence order. An earlier blocked change does not hold the later ones
// back by itself (only through a dependency). The document probe reads the
// document's earlier rows and their states from idx_outbox_document alone.
#define TAVELO_OUTBOX_READY                                                                                \
  "(o.depends_on_event_id IS NULL OR EXISTS "                                                               \
  "(SELECT 1 FROM sync_outbox AS d WHERE d.event_id = o.depends_on_event_id AND d.state = 'done')) "        \
  "AND NOT EXISTS (SELECT 1 FROM sync_outbox AS e INDEXED BY idx_outbox_document "                          \
  "WHERE e.aggregate_type = o.aggregate_type AND e.aggregate_local_id = o.aggregate_local_id "              \
  "AND e.sequence_no < o.sequence_no AND e.state IN ('pending', 'retry', 'leased'))"
inline constexpr std::string_view kReadyCondition = TAVELO_OUTBOX_READY;

// The statement of `select_due` (?1 now, ?2 limit). Two arms over
// idx_outbox_ready, merged in sequence order: the pending rows without a
// time come out of the index already in that order, so a backlog of events
// never tried is read only as far as the limit needs (the readiness probe
// runs row by row until then); the rows with a time (retries) are sorted.
// Done rows are never visited however many there are, nor rows marked as
// waiting for an unfinished event (dependency_unfinished), so a queue of
// events that each wait for the one before is not walked to find its head;
// the index is named because the planner may otherwise prefer walking the
// whole table in sequence order.
#define TAVELO_OUTBOX_DUE_COLUMNS                                                                            \
  "SELECT o.event_id, o.aggregate_type, o.aggregate_local_id, o.sequence_no, o.payload_json, o.payload_hash, " \
  "o.attempt_count, o.origin_device_id, o.origin_sequence_no, o.operation "                                    \
  "FROM sync_outbox AS o INDEXED BY idx_outbox_ready "
inline constexpr std::string_view kDueQuery =
    TAVELO_OUTBOX_DUE_COLUMNS
    "WHERE o.state = 'pending' AND o.dependency_unfinished = 0 AND o.next_attempt_at IS NULL AND "
    TAVELO_OUTBOX_READY " "
    "UNION ALL " TAVELO_OUTBOX_DUE_COLUMNS
    "WHERE o.state IN ('pending', 'retry') AND o.dependency_unfinished = 0 AND o.next_attempt_at IS NOT NULL "
    "AND o.next_attempt_at <= ?1 AND " TAVELO_OUTBOX_READY " "
    "ORDER BY 4 LIMIT ?2";
#undef TAVELO_OUTBOX_DUE_COLUMNS
#undef TAVELO_OUTBOX_READY

// The due rows in sending order, at most `limit`: pending or retry, not
// waiting for a later time, and ready (kReadyCondition).
Result<std::vector<LeasedEvent>> select_due(db::Connection& conn, clock::Instant now, std::int64_t limit);
// select_due, then leases each row to `owner` until `until`; call inside a
// write transaction so the selection and the leases are one change.
Result<std::vector<LeasedEvent>> lease_due(db::Connection& conn, std::string_view owner, clock::Instant now,
                                           clock::Instant until, std::int64_t limit);
// lease_due for one pass of a push run: selects `take` plus skip.size()
// due rows, passes over those whose id is in `skip` (leased earlier in the
// same run) and leases the first `take` of the others.
Result<std::vector<LeasedEvent>> lease_due_except(db::Connection& conn, std::string_view owner, clock::Instant now,
                                                  clock::Instant until, std::size_t take,
                                                  const std::set<std::string, std::less<>>& skip);
// When the next ready row falls due: the earliest `next_attempt_at` of the
// pending and retry rows that are ready (kReadyCondition), as stored; an
// empty text when a ready row has none (due now); none when no row is ready.
Result<std::optional<std::string>> next_attempt(db::Connection& conn);
// Whether a ready row is due at `now` (what select_due would give first).
Result<bool> any_due(db::Connection& conn, clock::Instant now);
// A leased row accepted by the server.
Result<void> mark_done(db::Connection& conn, std::string_view event_id, std::optional<std::string_view> erp_name,
                       clock::Instant at);

Result<void> mark_blocked(db::Connection& conn, std::string_view event_id, const EventFailure& failure,
                          clock::Instant at);
Result<void> mark_refused(db::Connection& conn, std::string_view event_id, const EventFailure& failure,
                          clock::Instant at);
Result<void> mark_retry(db::Connection& conn, std::string_view event_id, clock::Instant next_attempt_at,
                        std::uint32_t attempt_increment, const EventFailure& failure, clock::Instant now);
Result<void> mark_dismissed(db::Connection& conn, std::string_view event_id, std::string_view reason,
                            clock::Instant at);
// Makes a pending, retry or blocked row due now; NotFound "Sync event not
// found" for an unknown id. Returns the head as it was before.
Result<EventHead> retry_now(db::Connection& conn, std::string_view event_id, clock::Instant now);
// Makes the document's queued rows, and the events they name directly as
// dependencies, due now; returns the number of rows changed.
Result<std::int64_t> make_document_due(db::Connection& conn, std::string_view aggregate_type,
                                       std::string_view aggregate_local_id, clock::Instant now);

// ---- queries ----------------------------------------------------------------------

// The rows in 'pending', 'retry' or 'leased' and the rows in 'blocked', over
// the whole outbox. Read from the "outbox_rows:<state>" rows of
// `local_counter`, which triggers on sync_outbox keep in the same
// transaction as every insert, state change and delete of a row (whoever
// writes it), so the cost does not grow with the outbox.
Result<Counts> counts(db::Connection& conn);
// The refused rows (blocked with a code other than "dependency_blocked")
// and the oldest of them; none when there is none.
struct RefusedSummary {
  std::int64_t count = 0;
  std::string label;
  std::string error_text;  // empty when the row has none
  bool operator==(const RefusedSummary&) const = default;
};
Result<std::optional<RefusedSummary>> refused(db::Connection& conn);
// The status text of a summary (SyncStatus::refused).
std::string refused_text(const RefusedSummary& summary);
Result<std::optional<LatestEvent>> latest_for(db::Connection& conn, std::string_view aggregate_type,
                                              std::string_view aggregate_local_id);
Result<std::optional<LatestPayload>> latest_payload_for(db::Connection& conn, std::string_view aggregate_type,
                                                        std::string_view aggregate_local_id);
// Newest first, at most 1000 rows; done rows only with `include_done`.
Result<std::vector<OutboxRow>> list(db::Connection& conn, bool include_done);
Result<DocumentQueue> document_queue(db::Connection& conn, std::string_view aggregate_type,
                                     std::string_view aggregate_local_id);

// ---- identity map and pull cursors ------------------------------------------------

// Records that `erp_name` is the server's name of (doctype, local_id); the
// name moves away from any other local id of the same type; an existing pair
// keeps its `created_at`.
Result<void> record_identity(db::Connection& conn, std::string_view doctype, std::string_view local_id,
                             std::string_view erp_name, std::optional<std::string_view> last_server_modified,
                             clock::Instant at);
// The stored pull cursor of an entity; none without a row or a cursor.
Result<std::optional<std::string>> cursor(db::Connection& conn, std::string_view doctype);
// Where the pull of an entity stands: its stored cursor and the number of
// cursor resets so far (the counter "pull_resets", bumped by
// `clear_cursors` and `forget_cursor`). A page asked for under one mark is
// applied only while the mark still holds: a reset in between changes it
// even when the cursor it leaves behind is the one the page was asked with
// (none before and after).
struct PullMark {
  std::optional<std::string> cursor;
  std::int64_t resets = 0;
  bool operator==(const PullMark&) const = default;
};
Result<PullMark> pull_mark(db::Connection& conn, std::string_view doctype);
// Records an applied page: the cursor (none keeps the stored one), the page
// time and the pull run that applied it.
Result<void> save_cursor(db::Connection& conn, std::string_view doctype, std::optional<std::string_view> cursor,
                         clock::Instant at, std::string_view run_id);
// Forgets every pull cursor, so every entity is pulled again from the start;
// a page asked for before it is not applied after it.
Result<void> clear_cursors(db::Connection& conn);
// The same for one entity.
Result<void> forget_cursor(db::Connection& conn, std::string_view doctype);

}  // namespace pos_core::repo::outbox
