// The composed shell and its start-up sequence.
//
// `Shell` is what exists before the start-up runs: the mode, the one task
// pool of the process (commands, one-shot tasks, the POS core's tasks), the
// shell state commands receive, the command dispatcher with the shell's own
// commands and the service's order, status and staff commands wired, and
// the events (hub and `UiEvents`) that the window or the
// headless core's event stream attach to.
//
// `start(shell, inputs)` turns it into the running till, step by step, on
// the calling thread; the first failure ends the start with its text:
//   1. the log folder (XDG), else the failure;
//   2. logging::init: "tavelo restaurant started" is the first line;
//   3. the log guard and the log folder registered (`log_folder`,
//      `open_log_folder` now work);
//   4. the application data folder, else the failure;
//   5. the application record (data folder, "0.11.2", "linux", the default
//      server address when it is not blank);
//   6. the service's inputs (production.hpp), with their warnings: the
//      addresses and extra authorities the environment gives first;
//   7. `open_service`: the restaurant service opens (`Setup::open`): the
//      data folder and the database "tavelo-restaurant.db", migrated, the
//      POS application object over it and the `Restaurant`, whose observer
//      sends its events through `UiEvents` (ui_sink.hpp); the core's
//      server-requested retries are the first pulled entity; its failure's
//      text ends the start; the commands' errors name sites by the
//      service's site names from here on;
//   8. the outlet hub's services as a one-shot task (PosApp::
//      start_branch_services_with on TAVELO_HUB_LISTEN, by default 0.0.0.0;
//      nothing on a till that is not the hub); the background loops, each
//      on a thread of its own: the sync loop
//      (over `sync_hooks_for`), then the session loop (idle lock), the
//      kitchen print retry loop (`Restaurant::run_kot_print_loop`), and the
//      database log's checkpoints (`WalCheckpoints`);
//   9. the update manager, registered, and its background check started;
//  10. the running core registered as the commands' state.
// The caller then opens the window (or the headless core's port).
//
// A failed start is reported by `fail_start`: "Failed to setup app: error
// encountered during setup hook: " + the text, logged at error as a panic
// when logging runs, written to standard error, and the process exits with
// status 101.
//
// `Running` lives until the process ends; destroying it stops the
// background threads one by one, the newest first (each wakes at once),
// joining each before the next: the loops above, the retries of the hub's
// port (PosApp::stop_listen_retries), the sync loop and the checkpoints.
//
// Thread safety: `start` runs once, on the thread that owns the event loop.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "pos_core/app/task_pool.hpp"
#include "pos_core/app/wal_checkpoints.hpp"
#include "pos_core/logging/init.hpp"
#include "pos_core/sync/supervisor.hpp"
#include "restaurant_core/hooks/event_sink.hpp"
#include "tavelo_restaurant_lib/app_state.hpp"
#include "tavelo_restaurant_lib/commands/dispatcher.hpp"
#include "tavelo_restaurant_lib/events.hpp"
#include "tavelo_restaurant_lib/folders.hpp"
#include "tavelo_restaurant_lib/mode.hpp"
#include "tavelo_restaurant_lib/production.hpp"
#include "tavelo_restaurant_lib/update_host.hpp"
#include "tavelo_restaurant_lib/updates/manager.hpp"

namespace tavelo_restaurant_lib {

inline constexpr std::size_t kTaskThreads = 8;
// The most workers the pool grows to while tasks wait (on the outlet hub,
// the tills' calls and their manager-PIN checks).
inline constexpr std::size_t kMaxTaskThreads = 64;

struct Shell {
  explicit Shell(Mode mode, std::size_t task_threads = kTaskThreads);

  Mode mode;
  std::shared_ptr<pos_core::app::TaskPool> tasks;
  std::shared_ptr<commands::Managed> managed;
  std::unique_ptr<commands::Dispatcher> dispatcher;
  std::shared_ptr<events::EventHub> events;
  std::shared_ptr<events::UiEvents> ui;
  // Keeps the log writer for the life of the process, a failed start too.
  pos_core::logging::LogGuard log_guard;
};

struct StartInputs {
  folders::Env env = folders::process_env();
  std::optional<std::filesystem::path> resources = folders::resource_folder();
  // This run's arguments, for the restart into a new version.
  std::vector<std::string> args;
  // The running program, to find its install folder.
  std::filesystem::path program = folders::running_program();
  std::string program_name = "bin/tavelo-restaurant";
  // None: the built-in ones as the environment changes them.
  std::optional<production::Addresses> addresses;
};

struct Running {
  Running() = default;
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running();

  std::filesystem::path log_dir;
  std::filesystem::path data_dir;
  std::shared_ptr<AppState> state;
  std::shared_ptr<ShellUpdateHost> update_host;
  std::shared_ptr<updates::UpdateManager> updates;
  std::vector<std::jthread> background;
  // The sync loop, stopped after the threads above.
  std::unique_ptr<pos_core::sync::SyncLoop> sync;
  // The database's log checkpoints, kept off the commands' path; stopped
  // after the loops.
  std::unique_ptr<pos_core::app::WalCheckpoints> checkpoints;
};

// The service the commands work through, opened over its inputs.
// `sink` receives the restaurant's interface events.
pos_core::Result<std::shared_ptr<AppState>> open_service(production::ServiceInputs inputs, pos_core::app::AppInfo info,
                                                         std::shared_ptr<const restaurant_core::hooks::EventSink> sink);

std::expected<std::unique_ptr<Running>, std::string> start(Shell& shell, StartInputs inputs);

// "Failed to setup app: error encountered during setup hook: " + text.
std::string setup_failure(std::string_view text);
[[noreturn]] void fail_start(std::string_view text);

}  // namespace tavelo_restaurant_lib
