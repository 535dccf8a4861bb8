// Outbox rows: insertion and single-row reads.
#include "pos_core/repo/outbox.hpp"

#include <fmt/format.h>

#include "pos_core/json/canonical.hpp"
#include "pos_core/db/migration.hpp"
#include "pos_core/repo/counter.hpp"
#include "pos_core/repo/ids.hpp"

namespace pos_core::repo::outbox {

// Members are appended in the order of their names, so a new one has to go in at its sorted place.
// The digest is copied, not recomputed: it describes the payload only while both stay as `prepare`
// set them.
json::Value PreparedEvent::envelope() const {
  json::Object o;
  o.push_back({"aggregate_type", json::Value(aggregate_type)});
  o.push_back({"event_id", json::Value(event_id)});
  o.push_back({"local_id", json::Value(aggregate_local_id)});
  o.push_back({"operation", json::Value(operation)});
  o.push_back({"payload", payload});
  o.push_back({"payload_hash", json::Value(payload_hash)});
  // std::int64_t is long on some platforms and long long on others; the cast gives the constructor
  // the same type on each.
  o.push_back({"sequence_no", json::Value(static_cast<long long>(sequence_no))});
  return json::Value(std::move(o));
}

Result<std::string> insert(db::Connection& conn, const NewEvent& event, clock::Instant at) {
  if (!db::valid_module(event.operation))
    return error::fail(error::validation(fmt::format("Invalid event operation \"{}\"", event.operation)));
  std::string event_id = new_id();
  // The number is drawn on the same connection as the row is written, so one transaction of the
  // caller covers both. With 9 in the counter, this row gets 10.
  std::int64_t seq = TRY(counter::next(conn, kSequenceCounter));
  std::string payload_json = json::canonical::to_string(event.payload);
  // The digest is taken over the very text stored in payload_json, so it can be recomputed from
  // the row alone.
  std::string hash = json::canonical::sha256_hex(payload_json);
  std::string now = clock::iso(at);
  // No next_attempt_at is given, so the row has no time to wait for. It can be sent as soon as its
  // dependency and the document's earlier events allow.
  TRY(conn.execute(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
      "payload_hash, sequence_no, depends_on_event_id, label, state, attempt_count, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'pending', 0, ?10, ?10)",
      event_id, event.aggregate_type, event.aggregate_local_id, event.operation, payload_json, hash, seq,
      event.depends_on_event_id, event.label, now));
  return event_id;
}

// Does the work of `insert` up to the write; the counter is all it changes in the database. The
// result can be shown to others through `envelope` and stored later with `insert_prepared`.
Result<PreparedEvent> prepare(db::Connection& conn, const NewEvent& event) {
  if (!db::valid_module(event.operation))
    return error::fail(error::validation(fmt::format("Invalid event operation \"{}\"", event.operation)));
  PreparedEvent p;
  p.payload_json = json::canonical::to_string(event.payload);
  p.event_id = new_id();
  p.sequence_no = TRY(counter::next(conn, kSequenceCounter));
  p.payload_hash = json::canonical::sha256_hex(p.payload_json);
  p.aggregate_type = event.aggregate_type;
  p.operation = event.operation;
  p.aggregate_local_id = event.aggregate_local_id;
  p.label = event.label;
  p.depends_on_event_id = event.depends_on_event_id;
  // The payload is kept in both forms: `envelope` embeds this value, while `insert_prepared`
  // stores the text that was hashed.
  p.payload = event.payload;
  return p;
}

Result<bool> insert_prepared(db::Connection& conn, const PreparedEvent& event, bool already_done, clock::Instant at) {
  auto stored = TRY(conn.query_text("SELECT payload_hash FROM sync_outbox WHERE event_id = ?1", event.event_id));
  if (stored) {
    // A repeat leaves the stored row untouched, whatever else differs. A row stored as pending
    // therefore stays pending even if the repeat passes `already_done`.
    if (*stored == event.payload_hash) return false;
    return error::fail(error::validation("The event id is already used by another event"));
  }
  std::string now = clock::iso(at);
  if (already_done) {
    // One time serves as created, updated and done. Being 'done' from the start, the row is never
    // selected for sending, and events that depend on it need not wait.
    TRY(conn.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, depends_on_event_id, label, state, attempt_count, last_http_status, "
        "created_at, updated_at, done_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'done', 1, 200, ?10, ?10, ?10)",
        event.event_id, event.aggregate_type, event.aggregate_local_id, event.operation, event.payload_json,
        event.payload_hash, event.sequence_no, event.depends_on_event_id, event.label, now));
  } else {
    TRY(conn.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, depends_on_event_id, label, state, attempt_count, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'pending', 0, ?10, ?10)",
        event.event_id, event.aggregate_type, event.aggregate_local_id, event.operation, event.payload_json,
        event.payload_hash, event.sequence_no, event.depends_on_event_id, event.label, now));
  }
  return true;
}

Result<void> insert_foreign(db::Connection& conn, const ForeignEvent& event, clock::Instant at) {
  // The row carries two numbers: this one places it among the local rows, and origin_sequence_no
  // keeps the sender's. An event numbered 3 by its till may be 12 here.
  std::int64_t seq = TRY(counter::next(conn, kSequenceCounter));
  std::string now = clock::iso(at);
  // Payload text and digest are stored as received, not rebuilt, so they stay the pair the other
  // till made.
  TRY(conn.execute(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
      "payload_hash, sequence_no, depends_on_event_id, label, state, attempt_count, created_at, updated_at, "
      "origin_device_id, origin_sequence_no) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'pending', 0, ?10, ?10, ?11, ?12)",
      event.event_id, event.aggregate_type, event.aggregate_local_id, event.operation, event.payload_json,
      event.payload_hash, seq, event.depends_on_event_id, event.label, now, event.origin_device_id,
      event.origin_sequence_no));
  return {};
}

Result<std::optional<EventHead>> get(db::Connection& conn, std::string_view event_id) {
  auto st = TRY(conn.prepare(
      "SELECT aggregate_type, aggregate_local_id, state, origin_device_id FROM sync_outbox WHERE event_id = ?1"));
  TRY(st.bind(1, event_id));
  bool row = TRY(st.step());
  // An unknown id is an empty success; only a database failure gives an error.
  if (!row) return std::optional<EventHead>{};
  return EventHead{st.text(0), st.text(1), types::parse_outbox_state(st.text(2)), st.opt_text(3)};
}

// Columns are read by position, so this function and kBlockedColumns must change together.
Result<BlockedEvent> blocked_row(const db::Statement& st) {
  BlockedEvent e;
  e.event_id = st.text(0);
  e.aggregate_type = st.text(1);
  e.operation = st.text(2);
  e.aggregate_local_id = st.text(3);
  e.sequence_no = st.int64(4);
  // Text that does not parse leaves the payload null instead of failing, so one such row does not
  // hide the rest of a list.
  if (auto parsed = json::parse(st.text(5))) e.payload = std::move(*parsed);
  e.state = types::parse_outbox_state(st.text(6));
  e.last_error_text = st.opt_text(7);
  e.origin_device_id = st.opt_text(8);
  e.depends_on_event_id = st.opt_text(9);
  return e;
}

Result<std::vector<BlockedEvent>> blocked_rows(db::Statement& st) {
  std::vector<BlockedEvent> out;
  for (;;) {
    // The caller binds any parameters first. A failing step returns the error and drops the rows
    // gathered so far.
    bool row = TRY(st.step());
    if (!row) break;
    out.push_back(TRY(blocked_row(st)));
  }
  return out;
}

Result<std::optional<BlockedEvent>> get_full(db::Connection& conn, std::string_view event_id) {
  auto st = TRY(conn.prepare(fmt::format("SELECT {} FROM sync_outbox WHERE event_id = ?1", kBlockedColumns)));
  TRY(st.bind(1, event_id));
  bool row = TRY(st.step());
  if (!row) return std::optional<BlockedEvent>{};
  return std::optional<BlockedEvent>(TRY(blocked_row(st)));
}

Result<void> record_identity(db::Connection& conn, std::string_view doctype, std::string_view local_id,
                             std::string_view erp_name, std::optional<std::string_view> last_server_modified,
                             clock::Instant at) {
  // The upsert below resolves conflicts on (doctype, local_id) only, so another local id holding
  // this name must go first: if "a" has "ERP-1" and it is now recorded for "b", the row of "a" is
  // deleted. The last condition spares the pair's own row, which keeps its created_at.
  TRY(conn.execute("DELETE FROM erp_identity_map WHERE doctype = ?1 AND erp_name = ?2 AND local_id <> ?3", doctype,
                   erp_name, local_id));
  // Unlike the cursor in `save_cursor`, a missing last_server_modified overwrites the stored one
  // with NULL.
  TRY(conn.execute(
      "INSERT INTO erp_identity_map (doctype, local_id, erp_name, last_server_modified, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(doctype, local_id) DO UPDATE SET erp_name = excluded.erp_name, "
      "last_server_modified = excluded.last_server_modified",
      doctype, local_id, erp_name, last_server_modified, clock::iso(at)));
  return {};
}

Result<std::optional<std::string>> cursor(db::Connection& conn, std::string_view doctype) {
  return conn.query_text("SELECT cursor FROM sync_cursor WHERE doctype = ?1", doctype);
}

Result<void> save_cursor(db::Connection& conn, std::string_view doctype, std::optional<std::string_view> cursor,
                         clock::Instant at, std::string_view run_id) {
  // With "c5" stored and no cursor given, COALESCE keeps "c5" while the time and run id still move
  // on. On a first save without a cursor, the row holds NULL.
  TRY(conn.execute(
      "INSERT INTO sync_cursor (doctype, cursor, last_success_at, last_run_id) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(doctype) DO UPDATE SET cursor = COALESCE(excluded.cursor, sync_cursor.cursor), "
      "last_success_at = excluded.last_success_at, last_run_id = excluded.last_run_id",
      doctype, cursor, clock::iso(at), run_id));
  return {};
}

namespace {
// One counter serves all entities, so resetting a single one changes the marks of the others too.
constexpr std::string_view kPullResets = "pull_resets";
}  // namespace

Result<PullMark> pull_mark(db::Connection& conn, std::string_view doctype) {
  PullMark mark;
  mark.cursor = TRY(cursor(conn, doctype));
  // The counter has no row until the first reset, which reads as 0.
  mark.resets = TRY(conn.query_int64("SELECT value FROM local_counter WHERE name = ?1", kPullResets)).value_or(0);
  return mark;
}

Result<void> clear_cursors(db::Connection& conn) {
  // The whole rows go, so the last success time and run id are forgotten along with the cursor.
  TRY(conn.execute("DELETE FROM sync_cursor"));
  // Bumped even when nothing was deleted: an entity with no cursor before and after still goes
  // from, say, 3 resets to 4, and its old mark no longer matches. The caller's transaction should
  // hold both steps, so that no cursor vanishes without the count moving.
  TRY(counter::next(conn, kPullResets));
  return {};
}

Result<void> forget_cursor(db::Connection& conn, std::string_view doctype) {
  TRY(conn.execute("DELETE FROM sync_cursor WHERE doctype = ?1", doctype));
  TRY(counter::next(conn, kPullResets));
  return {};
}

}  // namespace pos_core::repo::outbox
