#include "pos_core/app/wal_checkpoints.hpp"

#include <sqlite3.h>

#include <optional>

#include "pos_core/db/open.hpp"
#include "pos_core/logging/log.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::app"};
constexpr int kSqliteAutoCheckpoint = 1000;

int on_commit(void* arg, sqlite3* db, const char* name, int pages) {
  auto* state = static_cast<WalCheckpoints::State*>(arg);
  if (pages >= state->options.inline_pages) {
    // As SQLite's own automatic checkpoint does; its failure (another
    // checkpoint running) leaves the commit as it is.
    if (sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK)
      state->inline_runs.fetch_add(1);
  } else if (pages >= state->options.wake_pages) {
    state->wake.notify();
  }
  return SQLITE_OK;
}

// The thread's own connection. A new connection learns that the file is in
// WAL mode on its first read; until then a checkpoint finds no log.
Result<db::Connection> open_checkpointer(const std::filesystem::path& file) {
  auto conn = TRY(db::Connection::open(file));
  TRY(conn.set_busy_timeout(db::kBusyTimeoutMs));
  TRY(conn.query_text("PRAGMA journal_mode"));
  return conn;
}

void run_thread(std::stop_token stop, std::filesystem::path file, std::shared_ptr<WalCheckpoints::State> state) {
  // Opened at the first wake-up, so the thread reads nothing until there is
  // a log to copy.
  std::optional<db::Connection> conn;
  while (!stop.stop_requested()) {
    state->wake.wait_for(state->options.idle, stop);
    if (stop.stop_requested()) break;
    if (!conn) {
      auto opened = open_checkpointer(file);
      if (!opened) {
        // The committing connection checkpoints by itself from inline_pages on.
        kLog.warn("checkpoint connection not opened: " + opened.error().message);
        return;
      }
      conn = std::move(*opened);
    }
    int log_pages = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(conn->raw(), "main", SQLITE_CHECKPOINT_PASSIVE, &log_pages, &copied);
    if (rc == SQLITE_OK && copied > 0) state->runs.fetch_add(1);
    else if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
      kLog.debug("checkpoint failed: " + conn->error_text());
  }
}

}  // namespace

Result<std::unique_ptr<WalCheckpoints>> WalCheckpoints::start(std::shared_ptr<PosApp> app, Options options) {
  auto state = std::make_shared<State>();
  state->options = options;
  const std::filesystem::path file = TRY(app->with_db([&](db::Connection& conn) -> Result<std::filesystem::path> {
    sqlite3_wal_hook(conn.raw(), &on_commit, state.get());
    return conn.file_path();
  }));
  std::unique_ptr<WalCheckpoints> out(new WalCheckpoints(std::move(app), state));
  out->thread_ = std::jthread([file, state](std::stop_token stop) { run_thread(stop, file, state); });
  return out;
}

WalCheckpoints::~WalCheckpoints() {
  // The hook points into `state_`: put SQLite's own back before anything
  // else, under the connection's lock so no commit is in flight.
  (void)app_->with_db([](db::Connection& conn) -> Result<void> {
    sqlite3_wal_autocheckpoint(conn.raw(), kSqliteAutoCheckpoint);
    return {};
  });
  thread_.request_stop();
  state_->wake.notify();
}

}  // namespace pos_core::app
