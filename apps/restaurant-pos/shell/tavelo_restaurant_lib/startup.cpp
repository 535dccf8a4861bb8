#include "tavelo_restaurant_lib/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "pos_core/db/open.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/text.hpp"
#include "tavelo_restaurant_lib/commands/shell_commands.hpp"
#include "tavelo_restaurant_lib/identity.hpp"
#include "tavelo_restaurant_lib/updates/settings.hpp"

namespace tavelo_restaurant_lib {

namespace logging = pos_core::logging;

namespace {

constexpr logging::Target kLog{"tavelo_restaurant_lib"};

// The core's reports before the restaurant's observer takes them: the
// sync status, session and branch link are read by commands when asked;
// nothing is pushed to the pages from here.
class QuietObserver final : public pos_core::sync::SyncObserver {
 public:
  void on_status(const pos_core::sync::SyncStatus&) const override {}
  void on_session(const pos_core::types::SessionView&) const override {}
  void on_branch(const pos_core::types::BranchStatus&) const override {}
};

}  // namespace

Shell::Shell(Mode m, std::size_t task_threads)
    : mode(m),
      tasks(std::make_shared<pos_core::app::TaskPool>(task_threads)),
      managed(std::make_shared<commands::Managed>(m, std::string(kVersion))),
      events(std::make_shared<events::EventHub>()),
      ui(std::make_shared<events::UiEvents>(events)) {
  dispatcher = std::make_unique<commands::Dispatcher>(
      managed, [pool = tasks](std::string name, std::move_only_function<void()> task) {
        return pool->post(std::move(name), std::move(task));
      });
  commands::wire_shell_commands(*dispatcher);
}

Running::~Running() {
  for (auto& t : background) t.request_stop();
  if (update_host) update_host->wakeup().notify();
  background.clear();  // joins
}

pos_core::Result<std::shared_ptr<AppState>> open_service(production::ServiceInputs inputs,
                                                         pos_core::app::AppInfo info) {
  auto conn = TRY(pos_core::db::open_with(info.data_dir, inputs.extensions.identifiers, inputs.extensions,
                                          *inputs.deps.clock));
  auto pos = TRY(pos_core::app::PosApp::from_connection(std::move(conn), std::move(info), std::move(inputs.deps)));
  auto state = std::make_shared<AppState>();
  state->pos = std::move(pos);
  return state;
}

std::expected<std::unique_ptr<Running>, std::string> start(Shell& shell, StartInputs in) {
  auto running = std::make_unique<Running>();

  // 1-3. The log.
  auto log_dir = folders::log_folder(in.env);
  if (!log_dir) return std::unexpected(log_dir.error());
  shell.log_guard = logging::init(*log_dir, kVersion);
  running->log_dir = *log_dir;
  shell.managed->manage_log_dir(*log_dir);

  // 4-5. The data folder and the application record.
  auto data_dir = folders::data_folder(in.env);
  if (!data_dir) return std::unexpected(data_dir.error());
  running->data_dir = *data_dir;
  pos_core::app::AppInfo info;
  info.data_dir = *data_dir;
  info.app_version = std::string(kVersion);
  info.platform = std::string(kPlatform);
  if (const std::string_view url = pos_core::text::trim(production::default_server_url()); !url.empty())
    info.default_server_url = std::string(url);

  // 6. The service's inputs.
  auto inputs = production::gather(in.resources, std::make_shared<QuietObserver>(), shell.tasks, in.addresses);

  // 7. The restaurant service opens.
  auto state = open_service(std::move(inputs), std::move(info));
  if (!state) return std::unexpected(state.error().display());
  running->state = std::move(*state);

  // 8. The service's background loops belong here, each on a thread of its
  //    own in `running->background`, in this order: the outlet-hub services,
  //    the sync loop, the session loop, the hub-events loop, the kitchen
  //    print retry loop and the QR feed loop. The service opened above has
  //    none of them yet.

  // 9. The update manager and its background check.
  std::optional<Relaunch> relaunch;
  updates::ManagerSettings settings;
  settings.current_version = std::string(kVersion);
  settings.public_key = updates::trusted_key(updates::builtin_public_key());
  settings.install = updates::locate_install(in.program, in.program_name);
  if (settings.install) relaunch = relaunch_of(*settings.install, in.args);
  running->update_host = std::make_shared<ShellUpdateHost>(running->state->pos, shell.ui, std::move(relaunch));
  running->updates = updates::UpdateManager::create(running->update_host, running->state->pos->deps().clock,
                                                    std::move(settings));
  shell.managed->manage_updates(running->updates);
  running->background.emplace_back([manager = running->updates](std::stop_token stop) {
    manager->run_background(stop);
  });

  // 10. The commands' state.
  shell.managed->manage_state(running->state);
  kLog.debug("start-up done", {logging::text("mode", mode_text(shell.mode))});
  return running;
}

std::string setup_failure(std::string_view text) {
  return "Failed to setup app: error encountered during setup hook: " + std::string(text);
}

void fail_start(std::string_view text) {
  const std::string message = setup_failure(text);
  if (logging::enabled(logging::Level::Error)) {
    logging::panic(message);
    logging::flush();
  }
  std::cerr << message << std::endl;
  std::_Exit(101);
}

}  // namespace tavelo_restaurant_lib
