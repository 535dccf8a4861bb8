// The thin wrapper over the SQLite C API that all storage code uses.
//
// `Connection` owns one sqlite3 handle and a cache of prepared statements:
// `prepare(sql)` hands out a cached statement for that exact text when one is
// idle (else prepares a new one); the `Statement` handle resets it, clears its
// bindings and gives it back to the cache when it goes away. A statement that
// is already in use (a nested query of the same text) gets a fresh one, so
// handles never alias.
//
// `Tx` runs "BEGIN IMMEDIATE" (the write lock at once, waiting up to the busy
// time-out), commits only when `commit()` is called and rolls back in its
// destructor otherwise.
//
// Every failure becomes error::database(text) with SQLite's own text, read
// from the handle immediately after the failing call. Column readers never
// fail: SQLite converts between storage classes.
//
// Thread safety: a Connection and its Statements belong to one thread at a
// time (the application keeps the one connection behind one mutex). A
// Statement keeps the handle alive, so one that outlives its Connection is
// still safe to destroy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "pos_core/base/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace pos_core::db {

class Connection;

namespace detail {
struct ConnState;
// The cache's place for one SQL text: its idle statement, if any.
struct CacheSlot {
  sqlite3_stmt* idle = nullptr;
};
}  // namespace detail

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binding; indexes count from 1 (?1, ?2, ...). An empty optional and
  // nullptr bind NULL; bool binds 0/1.
  Result<void> bind(int index, std::nullptr_t);
  Result<void> bind(int index, std::int64_t v);
  Result<void> bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
  Result<void> bind(int index, unsigned v) { return bind(index, static_cast<std::int64_t>(v)); }
  Result<void> bind(int index, long long v) { return bind(index, static_cast<std::int64_t>(v)); }
  Result<void> bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
  Result<void> bind(int index, double v);
  Result<void> bind(int index, std::string_view v);
  Result<void> bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Result<void> bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  template <class T>
  Result<void> bind(int index, const std::optional<T>& v) {
    if (!v) return bind(index, nullptr);
    return bind(index, *v);
  }

  // Binds the arguments to ?1, ?2, ... in order.
  template <class... A>
  Result<void> bind_all(const A&... args) {
    [[maybe_unused]] int i = 0;
    Result<void> r;
    ((r.has_value() ? (r = bind(++i, args), 0) : 0), ...);
    return r;
  }

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps until done, ignoring any rows.
  Result<void> run();
  // Resets the statement (bindings kept) so it can run again.
  void reset();

  int column_count() const;
  bool is_null(int col) const;
  std::int64_t int64(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  // The text of a column without a copy: good until the next step or reset.
  std::string_view text_view(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<std::int64_t> opt_int64(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  friend class Connection;
  Statement(std::shared_ptr<detail::ConnState> conn, sqlite3_stmt* stmt, detail::CacheSlot* slot);
  CoreError fail_here() const;
  void release();

  std::shared_ptr<detail::ConnState> conn_;
  sqlite3_stmt* stmt_ = nullptr;
  detail::CacheSlot* slot_ = nullptr;  // none: not cached
};

class Connection {
 public:
  // Read-write, create, URI names, no connection mutex, extended result codes.
  static const int kDefaultOpenFlags;

  static Result<Connection> open(const std::filesystem::path& path, int flags = kDefaultOpenFlags);
  // A private in-memory database (for tests of pure SQL).
  static Result<Connection> open_memory();

  Connection() = default;
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection();

  // Runs a batch of statements separated by semicolons (no parameters).
  Result<void> exec(std::string_view sql);
  // A cached prepared statement of exactly this text.
  Result<Statement> prepare(std::string_view sql);
  // A statement prepared for one use, never cached.
  Result<Statement> prepare_uncached(std::string_view sql);

  // Prepares (cached), binds ?1.. and steps to the end; returns the number of
  // rows changed.
  template <class... A>
  Result<std::int64_t> execute(std::string_view sql, const A&... args) {
    auto st = TRY(prepare(sql));
    TRY(st.bind_all(args...));
    TRY(st.run());
    return changes();
  }

  // The first column of the first row as an integer; none without a row or
  // when it is NULL.
  template <class... A>
  Result<std::optional<std::int64_t>> query_int64(std::string_view sql, const A&... args) {
    auto st = TRY(prepare(sql));
    TRY(st.bind_all(args...));
    bool row = TRY(st.step());
    if (!row) return std::optional<std::int64_t>{};
    return st.opt_int64(0);
  }

  // The first column of the first row as text; none without a row or when
  // it is NULL.
  template <class... A>
  Result<std::optional<std::string>> query_text(std::string_view sql, const A&... args) {
    auto st = TRY(prepare(sql));
    TRY(st.bind_all(args...));
    bool row = TRY(st.step());
    if (!row) return std::optional<std::string>{};
    return st.opt_text(0);
  }

  Result<void> set_busy_timeout(int ms);
  std::int64_t changes() const;
  // Rows inserted, changed or deleted on this connection since it opened.
  std::int64_t total_changes() const;
  std::int64_t last_insert_rowid() const;
  // True while a transaction is open on this connection.
  bool in_transaction() const;
  // SQLite's text for the last failure on this handle.
  std::string error_text() const;
  // The main database file's path (empty for in-memory databases).
  std::filesystem::path file_path() const;

  sqlite3* raw() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  explicit Connection(std::shared_ptr<detail::ConnState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::ConnState> state_;
};

// A write transaction begun with "BEGIN IMMEDIATE".
class Tx {
 public:
  static Result<Tx> begin(Connection& conn);

  Tx(Tx&& o) noexcept : conn_(o.conn_), active_(o.active_) { o.active_ = false; }
  Tx& operator=(Tx&&) = delete;
  Tx(const Tx&) = delete;
  ~Tx();

  Connection& conn() const { return *conn_; }
  // "COMMIT"; on failure the transaction is rolled back by the destructor.
  Result<void> commit();
  // "ROLLBACK" now (its failure ignored).
  void rollback();
  bool active() const { return active_; }

 private:
  explicit Tx(Connection& c) : conn_(&c), active_(true) {}
  Connection* conn_;
  bool active_;
};

}  // namespace pos_core::db
