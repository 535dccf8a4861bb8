// Counters over one SQLite connection for the benchmarks: the WAL frames
// (pages) its commits write, and the statements it runs.
//
// `WalFrames` counts through sqlite3_wal_hook. Installing a WAL hook replaces
// SQLite's automatic checkpoint, so the hook does that job itself at the
// default threshold of 1,000 frames. `Statements` counts through
// sqlite3_trace_v2: each statement started, and apart from those the trigger
// programs they ran. Both replace any hook of the same kind and must live
// as long as the connection is used; one thread at a time, like the
// connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

namespace bench {

class WalFrames {
 public:
  explicit WalFrames(sqlite3* db) { sqlite3_wal_hook(db, &WalFrames::on_commit, this); }
  WalFrames(const WalFrames&) = delete;
  WalFrames& operator=(const WalFrames&) = delete;

  std::int64_t total() const { return total_; }
  // The checkpoints the hook ran (each inside the commit that reached the
  // threshold).
  std::int64_t checkpoints() const { return checkpoints_; }

 private:
  static constexpr int kCheckpointFrames = 1000;

  static int on_commit(void* self, sqlite3* db, const char* name, int frames_in_log) {
    auto* me = static_cast<WalFrames*>(self);
    // After a checkpoint the next writer starts the log over.
    me->total_ += frames_in_log >= me->last_ ? frames_in_log - me->last_ : frames_in_log;
    me->last_ = frames_in_log;
    if (frames_in_log >= kCheckpointFrames) {
      ++me->checkpoints_;
      int log = 0, copied = 0;
      if (sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, &log, &copied) == SQLITE_OK && log == copied)
        me->last_ = 0;
    }
    return SQLITE_OK;
  }

  std::int64_t total_ = 0;
  std::int64_t checkpoints_ = 0;
  int last_ = 0;
};

class Statements {
 public:
  explicit Statements(sqlite3* db) : db_(db) { sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &Statements::on_stmt, this); }
  ~Statements() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  Statements(const Statements&) = delete;
  Statements& operator=(const Statements&) = delete;

  std::int64_t statements() const { return statements_; }
  std::int64_t triggers() const { return triggers_; }

 private:
  static int on_stmt(unsigned, void* self, void*, void* text) {
    auto* me = static_cast<Statements*>(self);
    // A trigger program reports itself as "-- TRIGGER <name>".
    if (std::strncmp(static_cast<const char*>(text), "-- TRIGGER", 10) == 0)
      ++me->triggers_;
    else
      ++me->statements_;
    return 0;
  }

  sqlite3* db_;
  std::int64_t statements_ = 0;
  std::int64_t triggers_ = 0;
};

}  // namespace bench
