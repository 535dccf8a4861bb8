/*
 * Exercises the sync outbox functions on SQLite databases and checks both the returned values and
 * the rows left behind. The insert tests write through one of three paths (local, prepared,
 * foreign) and read the columns back with plain SQL or with the read functions. The last test
 * works on a real file instead: it forks a writer, kills it in the middle of its work and compares
 * the surviving rows with the ids the writer reported through a pipe.
 */
#include "pos_core/repo/outbox.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "pos_core/json/canonical.hpp"
#include "pos_core/db/open.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::outbox {
namespace {

using tavelo_testing::at;
using tavelo_testing::TestDb;

// The members go in as b, then a, so the stored text {"a":[1,2],"b":1} can only come from sorting
// the keys, not from keeping the insertion order.
json::Value payload_b1_a12() {
  json::Value p = json::Value::object();
  p.push_member("b", 1);
  json::Value a = json::Value::array();
  a.push(1);
  a.push(2);
  p.push_member("a", std::move(a));
  return p;
}

NewEvent event(std::string op = "create", std::string local_id = "inv-1") {
  return NewEvent{"Sale OFF-1", std::nullopt, "Sales Invoice", std::move(op), std::move(local_id), payload_b1_a12()};
}

// A failed query and a query without a row both give -1, which equals none of the counts and
// numbers compared here.
std::int64_t scalar(db::Connection& c, const std::string& sql) {
  auto v = c.query_int64(sql);
  EXPECT_TRUE(v);
  return v && *v ? **v : -1;
}

TEST(OutboxInsert, StoresCanonicalPayloadAndDigest) {
  TestDb db;
  auto t = at("2026-01-05T07:08:09.123Z");
  auto id1 = insert(db.conn(), event(), t);
  auto id2 = insert(db.conn(), event("update"), t);
  ASSERT_TRUE(id1 && id2) << (id1 ? id2.error().message : id1.error().message);
  EXPECT_NE(*id1, *id2);
  auto st = db.conn().prepare(
      "SELECT event_id, sequence_no, payload_json, payload_hash, state, attempt_count, created_at, updated_at, "
      "aggregate_erp_name, done_at, origin_device_id, depends_on_event_id, label FROM sync_outbox ORDER BY sequence_no");
  ASSERT_TRUE(st);
  for (int n = 1; n <= 2; ++n) {
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(st->text(0), n == 1 ? *id1 : *id2);
    EXPECT_EQ(st->int64(1), n);
    EXPECT_EQ(st->text(2), R"({"a":[1,2],"b":1})");
    EXPECT_EQ(st->text(3), json::canonical::sha256_hex(R"({"a":[1,2],"b":1})"));
    EXPECT_EQ(st->text(4), "pending");
    EXPECT_EQ(st->int64(5), 0);
    EXPECT_EQ(st->text(6), "2026-01-05T07:08:09.123Z");
    EXPECT_EQ(st->text(7), st->text(6));
    for (int col : {8, 9, 10, 11}) EXPECT_TRUE(st->is_null(col));
    EXPECT_EQ(st->text(12), "Sale OFF-1");
  }
}

// The operations cover an upper-case letter, an empty text, 65 characters and a hyphen; 64
// characters pass further down, so the limit lies exactly there.
TEST(OutboxInsert, RefusesBadOperationsWithoutDrawingANumber) {
  TestDb db;
  for (std::string op : {std::string("Create"), std::string(""), std::string(65, 'a'), std::string("re-send")}) {
    auto r = insert(db.conn(), event(op), db.clock().now());
    ASSERT_FALSE(r) << op;
    EXPECT_EQ(r.error().kind, ErrorKind::Validation);
    EXPECT_EQ(r.error().message, "Invalid event operation \"" + op + "\"");
  }
  // No counter row exists yet, so the refused events took no number. A number lost to them would
  // leave a gap; the first accepted event must still get 1.
  EXPECT_EQ(scalar(db.conn(), "SELECT COUNT(*) FROM local_counter WHERE name = 'outbox_seq'"), 0);
  EXPECT_TRUE(insert(db.conn(), event(std::string(64, 'a')), db.clock().now()));
  EXPECT_EQ(scalar(db.conn(), "SELECT value FROM local_counter WHERE name = 'outbox_seq'"), 1);
}

// The refusal comes from the foreign key in the database, so it holds only on connections that
// enforce foreign keys.
TEST(OutboxInsert, DependencyMustNameAStoredEvent) {
  TestDb db;
  auto e = event();
  e.depends_on_event_id = "missing";
  auto r = insert(db.conn(), e, db.clock().now());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "database error: FOREIGN KEY constraint failed");
}

// hash_of is the text that gets hashed, while the payload stays {"x":1}; passing another text
// gives an event with the same id but a different digest.
PreparedEvent prepared(std::string id, std::string hash_of = R"({"x":1})") {
  json::Value payload = json::Value::object();
  payload.push_member("x", 1);
  return PreparedEvent{std::move(id), "Tavelo Order", "fire", "ord-1", json::canonical::sha256_hex(hash_of), "Order 1",
                       R"({"x":1})", std::nullopt, payload, 17};
}

// The result tells whether a row was written: true for the first call, false for a repeat with
// equal id and digest. The sequence number 17 comes with the event and is kept, not drawn from the
// local counter.
TEST(OutboxPrepared, IdempotentByIdAndDigest) {
  TestDb db;
  auto p = prepared("ev-1");
  EXPECT_EQ(*insert_prepared(db.conn(), p, false, db.clock().now()), true);
  EXPECT_EQ(*insert_prepared(db.conn(), p, false, db.clock().now()), false);
  EXPECT_EQ(scalar(db.conn(), "SELECT COUNT(*) FROM sync_outbox"), 1);
  EXPECT_EQ(scalar(db.conn(), "SELECT sequence_no FROM sync_outbox"), 17);
  auto other = prepared("ev-1", R"({"x":2})");
  auto r = insert_prepared(db.conn(), other, false, db.clock().now());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Validation);
  EXPECT_EQ(r.error().message, "The event id is already used by another event");
}

// With the delivered flag set, the row counts as sent once: one attempt, HTTP status 200, and the
// given instant as creation, update and done time.
TEST(OutboxPrepared, AlreadyDeliveredIsStoredDone) {
  TestDb db;
  ASSERT_TRUE(insert_prepared(db.conn(), prepared("ev-2"), true, at("2026-01-05T09:00:00.000Z")));
  auto st = db.conn().prepare(
      "SELECT state, attempt_count, last_http_status, done_at, created_at, updated_at FROM sync_outbox");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->text(0), "done");
  EXPECT_EQ(st->int64(1), 1);
  EXPECT_EQ(st->int64(2), 200);
  EXPECT_EQ(st->text(3), "2026-01-05T09:00:00.000Z");
  EXPECT_EQ(st->text(4), st->text(3));
  EXPECT_EQ(st->text(5), st->text(3));
}

TEST(OutboxPrepared, EnvelopeHasSevenSortedMembers) {
  auto env = prepared("ev-3").envelope();
  ASSERT_TRUE(env.is_object());
  std::vector<std::string> keys;
  for (const auto& m : env.as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"aggregate_type", "event_id", "local_id", "operation", "payload",
                                            "payload_hash", "sequence_no"}));
  EXPECT_TRUE(env.find("sequence_no")->is_number());
  EXPECT_EQ(env.find("local_id")->as_string(), "ord-1");
  EXPECT_TRUE(env.find("payload")->is_object());
}

TEST(OutboxForeign, KeepsOriginAndTakesTheNextLocalNumber) {
  TestDb db;
  // Seeding the counter with 41 makes the local number, 42, differ from the origin's 7, so a
  // mix-up of the two columns would show.
  ASSERT_TRUE(db.conn().exec("INSERT INTO local_counter (name, value) VALUES ('outbox_seq', 41)"));
  ForeignEvent f{"Sale T2", std::nullopt, "ev-far", "Sales Invoice", "create", "inv-9", R"({"z":0})", "h",
                 "device-2", 7};
  ASSERT_TRUE(insert_foreign(db.conn(), f, db.clock().now()));
  EXPECT_EQ(scalar(db.conn(), "SELECT sequence_no FROM sync_outbox WHERE event_id = 'ev-far'"), 42);
  EXPECT_EQ(scalar(db.conn(), "SELECT origin_sequence_no FROM sync_outbox WHERE event_id = 'ev-far'"), 7);
  auto head = get(db.conn(), "ev-far");
  ASSERT_TRUE(head && *head);
  EXPECT_EQ(**head, (EventHead{"Sales Invoice", "inv-9", OutboxState::Pending, "device-2"}));
  // The same relayed event twice is refused by the key; the hub asks `get` first.
  auto again = insert_foreign(db.conn(), f, db.clock().now());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "database error: UNIQUE constraint failed: sync_outbox.event_id");
  EXPECT_EQ(scalar(db.conn(), "SELECT COUNT(*) FROM sync_outbox WHERE event_id = 'ev-far'"), 1);
}

TEST(OutboxRead, MissingRowsAndUnreadablePayloads) {
  TestDb db;
  // A missing row is a successful result holding nothing, so callers have to test both the Result
  // and the optional inside it.
  EXPECT_EQ(*get(db.conn(), "nope"), std::nullopt);
  EXPECT_FALSE(get_full(db.conn(), "nope")->has_value());
  // Insertion takes the payload text as it comes. When get_full cannot parse it, the payload reads
  // as JSON null and the other columns are still returned.
  ForeignEvent f{"x", std::nullopt, "ev-bad", "Customer", "create", "c-1", "{not json", "h", "d", 1};
  ASSERT_TRUE(insert_foreign(db.conn(), f, db.clock().now()));
  auto full = get_full(db.conn(), "ev-bad");
  ASSERT_TRUE(full && *full);
  EXPECT_TRUE((*full)->payload.is_null());
  EXPECT_EQ((*full)->operation, "create");
  EXPECT_EQ((*full)->sequence_no, 1);
  EXPECT_EQ((*full)->origin_device_id, "d");
}

TEST(OutboxRead, UnknownStateTextReadsAsPending) {
  TestDb db;
  auto id = insert(db.conn(), event(), db.clock().now());
  ASSERT_TRUE(id);
  ASSERT_TRUE(db.conn().exec("PRAGMA ignore_check_constraints = ON"));
  ASSERT_TRUE(db.conn().execute("UPDATE sync_outbox SET state = 'weird' WHERE event_id = ?1", *id));
  EXPECT_EQ((*get(db.conn(), *id))->state, OutboxState::Pending);
}

// Within a doctype an ERP name belongs to one local id, and the last recording wins: N1 recorded
// for L2 leaves a single row.
TEST(OutboxIdentity, NameMovesToTheLatestLocalId) {
  TestDb db;
  auto& c = db.conn();
  auto t1 = at("2026-01-05T07:00:00.000Z");
  auto t2 = at("2026-01-05T08:00:00.000Z");
  ASSERT_TRUE(record_identity(c, "Sales Invoice", "L1", "N1", std::nullopt, t1));
  ASSERT_TRUE(record_identity(c, "Sales Invoice", "L2", "N1", "m", t2));
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM erp_identity_map"), 1);
  EXPECT_EQ(*c.query_text("SELECT local_id FROM erp_identity_map"), "L2");

  ASSERT_TRUE(record_identity(c, "Sales Invoice", "L2", "N2", "m2", t2 + std::chrono::hours(1)));
  // The row keeps the 08:00 of its first recording as L2, although the rename came at 09:00.
  // Joining with || also proves that last_server_modified is set, since one NULL would make the
  // whole text NULL.
  EXPECT_EQ(*c.query_text("SELECT erp_name || '|' || last_server_modified || '|' || created_at FROM erp_identity_map"),
            "N2|m2|2026-01-05T08:00:00.000Z");

  ASSERT_TRUE(record_identity(c, "Customer", "C1", "N2", std::nullopt, t1));
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM erp_identity_map"), 2);
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM erp_identity_map WHERE last_pulled_hash IS NOT NULL"), 0);
}

TEST(OutboxCursors, ClearForgetsEveryCursor) {
  TestDb db;
  ASSERT_TRUE(db.conn().exec("INSERT INTO sync_cursor (doctype, cursor) VALUES ('item', 'a'), ('cashier', 'b')"));
  ASSERT_TRUE(clear_cursors(db.conn()));
  EXPECT_EQ(scalar(db.conn(), "SELECT COUNT(*) FROM sync_cursor"), 0);
}

// The writer of the crash test: queues events one transaction each and
// reports each committed event id on `fd` (one line each). Never returns.
[[noreturn]] void write_events_until_killed(const std::filesystem::path& file, int fd) {
  // The child opens its own connection, because an SQLite connection must not be carried across
  // fork. It leaves through _exit, which skips the exit handlers inherited from the test process.
  auto conn = db::open_file(file);
  if (!conn) _exit(2);
  tavelo_testing::FakeClock clock;
  json::Value payload = json::Value::object();
  payload.push_member("items", json::Value(std::string(300, 'x')));
  for (int i = 0; i < 200000; ++i) {  // bounded; the parent kills much sooner
    auto tx = db::Tx::begin(*conn);
    if (!tx) continue;  // busy: try again
    auto id = insert(*conn, NewEvent{"crash", std::nullopt, "Sales Invoice", "create", "inv", payload}, clock.now());
    // The id goes out only after the commit succeeded, so the parent never hears of an event that
    // could still be rolled back.
    if (!id || !tx->commit()) _exit(3);
    std::string line = *id + "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
  }
  _exit(0);
}

TEST(OutboxCrash, KilledWriterLeavesEveryCommittedEventGapFree) {
  tavelo_testing::TempDir tmp;
  tavelo_testing::FakeClock clock;
  { tavelo_testing::open_migrated(tmp.path(), clock); }
  const auto file = tmp / "tavelo-pos.db";
  // Lives outside the loop, so each round checks again that the ids of earlier rounds are still
  // stored.
  std::set<std::string> committed;

  for (int kill_after : {37, 211, 503}) {  // three runs against the same file
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      write_events_until_killed(file, fds[1]);
    }
    // The parent must drop its copy of the write end; otherwise the draining read below would
    // never see end of file after the writer's death and would block.
    close(fds[1]);
    std::string buffer;
    int lines = 0;
    char chunk[4096];
    while (lines < kill_after) {
      ssize_t n = read(fds[0], chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the writer died on its own
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t pos;
      // A chunk may end in the middle of an id, so the unfinished tail stays in the buffer for the
      // next read. One chunk can also hold many lines, which is why lines may pass kill_after.
      while ((pos = buffer.find('\n')) != std::string::npos) {
        committed.insert(buffer.substr(0, pos));
        buffer.erase(0, pos + 1);
        ++lines;
      }
    }
    // SIGKILL cannot be caught, so no destructor or rollback runs in the writer, and the kill may
    // land inside an open transaction.
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A writer that had already exited shows its own code here; code 3, for instance, gives status
    // 768 on Linux.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer ended early: " << status;
    // Lines of commits reported before the kill.
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t pos; (pos = buffer.find('\n')) != std::string::npos; buffer.erase(0, pos + 1))
      committed.insert(buffer.substr(0, pos));
    close(fds[0]);
    ASSERT_GE(lines, kill_after);

    auto conn = db::open_file(file);
    ASSERT_TRUE(conn) << conn.error().message;
    EXPECT_EQ(*conn->query_text("PRAGMA integrity_check"), "ok");
    std::int64_t rows = scalar(*conn, "SELECT COUNT(*) FROM sync_outbox");
    EXPECT_EQ(scalar(*conn, "SELECT MIN(sequence_no) FROM sync_outbox"), 1);
    // Numbers 1, 2 and 4 would give a count of 3 but a maximum of 4.
    EXPECT_EQ(scalar(*conn, "SELECT MAX(sequence_no) FROM sync_outbox"), rows);  // unique, so gap-free
    // More rows than reported ids are fine, since the kill can come between a commit and its line;
    // fewer would mean a lost commit.
    EXPECT_GE(rows, static_cast<std::int64_t>(committed.size()));
    for (const auto& id : committed)
      EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM sync_outbox WHERE event_id = '" + id + "'"), 1) << id;
  }
}

}  // namespace
}  // namespace pos_core::repo::outbox
