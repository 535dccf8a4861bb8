/*
 * Runs SQL through SQLite with prepared statements that travel between a cache on the connection
 * and the handles using them. Connection::prepare takes an idle statement out of its slot or
 * compiles one, the Statement binds and steps it, and Statement::release puts it back or finalizes
 * it. The sqlite3 handle and the slots live in a ConnState shared by a Connection and its
 * Statements, so the database closes when the last of them lets go. Tx sits on top and keeps a
 * plain pointer to its Connection, which must therefore outlive it and stay at the same address.
 */
#include "pos_core/db/connection.hpp"

#include <sqlite3.h>

#include <unordered_map>
#include <utility>

#include "pos_core/db/connection_slot.hpp"

namespace pos_core::db {

namespace detail {

// Looks texts up by string_view without building a std::string.
struct TextHash {
  using is_transparent = void;
  // Stored strings and looked-up views both come through this one overload, so equal texts hash
  // alike; that is what lets slots.find() take a string_view.
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct ConnState {
  sqlite3* db = nullptr;
  // One slot per cached SQL text, holding its idle prepared statement (none
  // while it is in use). Slots are never removed before the connection
  // closes, so a Statement may keep a pointer to its own.
  std::unordered_map<std::string, CacheSlot, TextHash, std::equal_to<>> slots;

  // Runs when the last owner lets go, so no Statement still holds a pointer into slots. Idle
  // statements are finalized first, then the objects kept for this handle are dropped while it is
  // still open, and the handle is closed last. A failed open also ends here, so db may be null or
  // a handle that never opened.
  ~ConnState() {
    for (auto& [sql, slot] : slots)
      if (slot.idle) sqlite3_finalize(slot.idle);
    slots.clear();
    if (db) {
      detail::forget_slots(db);
      sqlite3_close_v2(db);
    }
  }
};

}  // namespace detail

namespace {

// SQL texts cached per connection at most; beyond this new texts are used
// once and finalized.
constexpr std::size_t kMaxCached = 256;

// SQLite leaves the handle null when it cannot allocate one, and then there is nothing to ask for
// a message.
CoreError db_error(sqlite3* db) { return error::database(db ? sqlite3_errmsg(db) : "out of memory"); }

}  // namespace

// Defined here because the SQLITE_OPEN_ constants come from sqlite3.h, which the header does not
// include.
const int Connection::kDefaultOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                          SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;

// ---- Statement ---------------------------------------------------------------

Statement::Statement(std::shared_ptr<detail::ConnState> conn, sqlite3_stmt* stmt, detail::CacheSlot* slot)
    : conn_(std::move(conn)), stmt_(stmt), slot_(slot) {}

// The source is left with a null stmt_, which turns its later release() into a no-op, so the
// statement is given back once.
Statement::Statement(Statement&& o) noexcept
    : conn_(std::move(o.conn_)), stmt_(std::exchange(o.stmt_, nullptr)), slot_(std::exchange(o.slot_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  // Without this check a self-move would release the statement and leave the handle empty.
  if (this != &o) {
    release();
    conn_ = std::move(o.conn_);
    stmt_ = std::exchange(o.stmt_, nullptr);
    slot_ = std::exchange(o.slot_, nullptr);
  }
  return *this;
}

Statement::~Statement() { release(); }

// Ends this handle's use of the statement; does nothing on an empty or moved-from handle. With two
// statements of the same text in use, the first one released fills the slot and the second finds
// it taken and is finalized, so a slot holds at most one.
void Statement::release() {
  if (!stmt_) return;
  // The reset ends any read still in progress, which would otherwise stay open while the statement
  // sits in the cache. Its result repeats the last step's error, already reported by step().
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (slot_ && conn_ && !slot_->idle) {
    slot_->idle = stmt_;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  slot_ = nullptr;
  // Must come last: if this was the final owner, ~ConnState runs here and finalizes the statement
  // just put into the slot.
  conn_.reset();
}

CoreError Statement::fail_here() const { return db_error(sqlite3_db_handle(stmt_)); }

// Like the other binds, fails for an index outside the statement's parameters, and for a statement
// that has been stepped and not reset since.
Result<void> Statement::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return error::fail(fail_here());
  return {};
}

Result<void> Statement::bind(int index, std::int64_t v) {
  if (sqlite3_bind_int64(stmt_, index, v) != SQLITE_OK) return error::fail(fail_here());
  return {};
}

Result<void> Statement::bind(int index, double v) {
  if (sqlite3_bind_double(stmt_, index, v) != SQLITE_OK) return error::fail(fail_here());
  return {};
}

// A view with a null data pointer, such as a default-made one, is bound as empty text; passing the
// null pointer on would bind NULL instead.
Result<void> Statement::bind(int index, std::string_view v) {
  // SQLITE_TRANSIENT: SQLite copies the bytes, so temporaries are fine.
  if (sqlite3_bind_text64(stmt_, index, v.data() ? v.data() : "", v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK)
    return error::fail(fail_here());
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is built before the reset, since the reset touches the handle's error state too. The
  // reset then leaves the statement ready to be bound and run again.
  CoreError e = fail_here();
  sqlite3_reset(stmt_);
  return error::fail(std::move(e));
}

Result<void> Statement::run() {
  for (;;) {
    bool row = TRY(step());
    if (!row) return {};
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::int64_t Statement::int64(int col) const { return sqlite3_column_int64(stmt_, col); }

double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Statement::text(int col) const {
  // The order matters: reading the text first converts the value to UTF-8, and the byte count then
  // belongs to that form. Using the count rather than a terminator keeps embedded NUL bytes. NULL
  // gives an empty string, so use opt_text() to tell the two apart.
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

// The bytes belong to SQLite, so the view also ends when the Statement is destroyed, because
// release() resets it.
std::string_view Statement::text_view(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

std::optional<std::string> Statement::opt_text(int col) const {
  // The type is asked for before text() reads the value, because it is no longer dependable after
  // a conversion.
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::optional<std::int64_t> Statement::opt_int64(int col) const {
  // int64() alone would give 0 for NULL, the same as a stored 0.
  if (is_null(col)) return std::nullopt;
  return int64(col);
}

// ---- Connection --------------------------------------------------------------

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  auto state = std::make_shared<detail::ConnState>();
  int rc = sqlite3_open_v2(path.c_str(), &state->db, flags, nullptr);
  // A failed open usually still yields a handle that carries the message. It is read here, and
  // state closes the handle on return.
  if (rc != SQLITE_OK) {
    CoreError e = db_error(state->db);
    return error::fail(std::move(e));
  }
  return Connection(std::move(state));
}

Result<Connection> Connection::open_memory() { return open(":memory:"); }

Connection::~Connection() = default;

Result<void> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a string_view does not promise.
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(state_->db, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    // Copied before msg is freed. Statements of the batch that ran before the failing one are not
    // undone here.
    std::string m = msg ? msg : sqlite3_errmsg(state_->db);
    sqlite3_free(msg);
    return error::fail(error::database(m));
  }
  return {};
}

// Finds a slot with an idle statement, or compiles a new one. Taking the idle statement empties
// the slot, so a nested call with the same text compiles its own, yet both carry the same slot
// pointer and compete for it on release.
Result<Statement> Connection::prepare(std::string_view sql) {
  auto it = state_->slots.find(sql);
  if (it != state_->slots.end() && it->second.idle)
    return Statement(state_, std::exchange(it->second.idle, nullptr), &it->second);
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(state_->db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                              nullptr);
  if (rc != SQLITE_OK) return error::fail(db_error(state_->db));
  // SQLite reports success with no statement for text that is empty or just a comment.
  if (!st) return error::fail(error::database("empty statement"));
  // The slot is made after a successful compile, so failing SQL uses up no place. Once 256 texts
  // are cached, a new one gets a null slot and release() finalizes it. Adding slots may rehash the
  // map, but its elements keep their addresses.
  if (it == state_->slots.end() && state_->slots.size() < kMaxCached)
    it = state_->slots.emplace(std::string(sql), detail::CacheSlot{}).first;
  return Statement(state_, st, it != state_->slots.end() ? &it->second : nullptr);
}

// The null slot makes release() finalize the statement, which suits texts that are unlikely to
// come again.
Result<Statement> Connection::prepare_uncached(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(state_->db, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) return error::fail(db_error(state_->db));
  if (!st) return error::fail(error::database("empty statement"));
  return Statement(state_, st, nullptr);
}

Result<void> Connection::set_busy_timeout(int ms) {
  if (sqlite3_busy_timeout(state_->db, ms) != SQLITE_OK) return error::fail(db_error(state_->db));
  return {};
}

// Counts the last completed INSERT, UPDATE or DELETE. Other statements leave it alone, so
// execute("BEGIN IMMEDIATE") returns the count of some earlier write.
std::int64_t Connection::changes() const { return sqlite3_changes64(state_->db); }

std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(state_->db); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(state_->db); }

// Asks SQLite rather than keeping a flag, because some failures end a transaction by themselves. A
// savepoint opened outside a transaction counts as one too.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(state_->db) == 0; }

std::string Connection::error_text() const { return sqlite3_errmsg(state_->db); }

std::filesystem::path Connection::file_path() const {
  const char* f = sqlite3_db_filename(state_->db, "main");
  return f ? std::filesystem::path(f) : std::filesystem::path();
}

// Null for a default-made or moved-from Connection; slot_of() relies on this to return no object.
sqlite3* Connection::raw() const { return state_ ? state_->db : nullptr; }

// ---- Tx ------------------------------------------------------------------------

// BEGIN, COMMIT and ROLLBACK run as cached statements: exec would parse them
// again on every transaction.
Result<Tx> Tx::begin(Connection& conn) {
  TRY(conn.execute("BEGIN IMMEDIATE"));
  return Tx(conn);
}

Tx::~Tx() {
  // A moved-from Tx is inactive, so just the final holder rolls back.
  if (active_) rollback();
}

Result<void> Tx::commit() {
  if (!active_) return error::fail(error::database("transaction is not open"));
  auto r = conn_->execute("COMMIT");
  if (!r) return std::unexpected(std::move(r).error());  // still active: the destructor rolls back
  active_ = false;
  return {};
}

void Tx::rollback() {
  if (!active_) return;
  // Cleared first, so the destructor does not try again whatever ROLLBACK does.
  active_ = false;
  // A failed COMMIT may already have ended the transaction.
  if (conn_->in_transaction()) (void)conn_->execute("ROLLBACK");
}

}  // namespace pos_core::db
