// Write-ahead log checkpoints kept off the writers' path.
//
// Left to itself SQLite checkpoints on the committing thread: the commit
// that takes the log past 1,000 pages also copies the log into the database
// file and syncs both, with the connection's mutex held, and that one
// commit is many times slower than the others (most of the slowest order
// changes of a busy till). `WalCheckpoints` replaces that automatic
// checkpoint on the application's connection by a commit hook that only
// looks at the log's size:
//   - from `wake_pages` on, it wakes a thread of its own, which runs a
//     passive checkpoint over a second connection to the same file (a
//     passive checkpoint never blocks writers or readers, and copies only
//     what no reader still needs); the thread also checkpoints after
//     `idle` without a wake-up;
//   - from `inline_pages` on (the thread fell behind or cannot open its
//     connection), the committing connection checkpoints itself as SQLite
//     would, so the log stays bounded whatever happens to the thread.
// Durability is unchanged: a commit is in the log before it returns, and
// the log is synced by every checkpoint as before.
//
// `start` installs the hook under the connection's lock and starts the
// thread, which opens its connection at its first wake-up; the destructor puts SQLite's own automatic checkpoint (1,000
// pages) back under the same lock, then stops and joins the thread. The
// object holds the application until then.
//
// Thread safety: `runs` / `inline_runs` from any thread; the object itself
// belongs to its owner (start-up).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/app/wakeup.hpp"

namespace pos_core::app {

class WalCheckpoints {
 public:
  struct Options {
    int wake_pages = 200;
    int inline_pages = 4000;
    std::chrono::milliseconds idle{10'000};
  };

  static Result<std::unique_ptr<WalCheckpoints>> start(std::shared_ptr<PosApp> app, Options options);
  static Result<std::unique_ptr<WalCheckpoints>> start(std::shared_ptr<PosApp> app) {
    return start(std::move(app), Options{});
  }

  WalCheckpoints(const WalCheckpoints&) = delete;
  WalCheckpoints& operator=(const WalCheckpoints&) = delete;
  ~WalCheckpoints();

  // Checkpoints run by the thread that copied at least one page.
  std::uint64_t runs() const { return state_->runs.load(); }
  // Checkpoints the committing connection ran itself.
  std::uint64_t inline_runs() const { return state_->inline_runs.load(); }

  // What the commit hook and the thread share.
  struct State {
    Options options;
    Wakeup wake;
    std::atomic<std::uint64_t> runs{0};
    std::atomic<std::uint64_t> inline_runs{0};
  };

 private:
  WalCheckpoints(std::shared_ptr<PosApp> app, std::shared_ptr<State> state) : app_(std::move(app)), state_(std::move(state)) {}

  std::shared_ptr<PosApp> app_;
  std::shared_ptr<State> state_;
  std::jthread thread_;
};

}  // namespace pos_core::app
