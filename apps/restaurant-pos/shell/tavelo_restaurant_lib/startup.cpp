#include "tavelo_restaurant_lib/startup.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "pos_core/app/app_sync_hooks.hpp"
#include "pos_core/erp/http.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/sync/retry_entity.hpp"
#include "pos_core/sync/supervisor.hpp"
#include "pos_core/base/text.hpp"
#include "restaurant_core/service/live/events_loop.hpp"
#include "restaurant_core/service/setup.hpp"
#include "restaurant_core/printing/cups_tools.hpp"
#include "tavelo_restaurant_lib/commands/every_command.hpp"
#include "tavelo_restaurant_lib/identity.hpp"
#include "tavelo_restaurant_lib/ui_sink.hpp"
#include "tavelo_restaurant_lib/updates/settings.hpp"

namespace tavelo_restaurant_lib {

namespace logging = pos_core::logging;

namespace {

constexpr logging::Target kLog{"tavelo_restaurant_lib"};

std::string url_text(const pos_core::url::Url& url) {
  std::string out = url.scheme + "://" + url.host;
  if (url.port) {
    out += ':';
    out += std::to_string(*url.port);
  }
  return out + url.path;
}

// What first sign-in asks outside the till, from the start-up's endpoints.
restaurant_core::service::SignInParts sign_in_parts(const AppState& state) {
  restaurant_core::service::SignInParts parts;
  if (state.gateway)
    if (auto g = restaurant_core::gateway::GatewayEndpoint::make(url_text(state.gateway->url)))
      parts.gateway = std::move(*g);
  if (state.server_directory)
    parts.directory = restaurant_core::directory::DirectoryEndpoint{url_text(state.server_directory->url),
                                                                    state.server_directory->timeout, true, {}};
  parts.probe = std::make_shared<restaurant_core::sites::HttpSiteProbe>(true);
  return parts;
}

}  // namespace

Shell::Shell(Mode m, std::size_t task_threads)
    : mode(m),
      tasks(std::make_shared<pos_core::app::TaskPool>(task_threads, std::max(task_threads, kMaxTaskThreads))),
      managed(std::make_shared<commands::Managed>(m, std::string(kVersion))),
      events(std::make_shared<events::EventHub>()),
      ui(std::make_shared<events::UiEvents>(events)) {
  dispatcher = std::make_unique<commands::Dispatcher>(
      managed, [pool = tasks](std::string name, std::move_only_function<void()> task) {
        return pool->post(std::move(name), std::move(task));
      });
  commands::wire_every_command(*dispatcher);
}

Running::~Running() {
  // Calls under way (the hub's long poll, a sync exchange) end now rather
  // than at their time-outs. The newest first: the update check, then the
  // session loop; then the retries of the hub's port (an attempt under way
  // ends first), the sync loop (its worker and supervisor) and the
  // checkpoints.
  pos_core::erp::http::stop_transfers();
  for (auto it = background.rbegin(); it != background.rend(); ++it) {
    it->request_stop();
    if (update_host) update_host->wakeup().notify();
    if (it->joinable()) it->join();
  }
  background.clear();
  if (state && state->pos) state->pos->stop_listen_retries();
  sync.reset();
  checkpoints.reset();
}

pos_core::Result<std::shared_ptr<AppState>> open_service(production::ServiceInputs inputs, pos_core::app::AppInfo info,
                                                         std::shared_ptr<const restaurant_core::hooks::EventSink> sink) {
  auto setup = restaurant_core::service::Setup::make(std::move(sink));
  // The server's requested retries come first among the pulled entities.
  setup.extensions.entities.insert(setup.extensions.entities.begin(),
                                   std::make_shared<pos_core::sync::SyncRetryEntity>());
  for (auto& route : inputs.extensions.hub_statics) setup.extensions.hub_statics.push_back(std::move(route));
  // Every job reaches its printer through one connector, one job at a time
  // per printer: network printers over TCP, installed ones through the
  // computer's print queues.
  setup.connector = std::make_shared<restaurant_core::printing::OneJobAtATime>(
      std::make_shared<restaurant_core::printing::SystemConnector>(
          std::make_shared<restaurant_core::printing::CupsTools>()));
  setup.fonts = std::make_shared<restaurant_core::printing::PrintFonts>(inputs.fonts);

  auto deps = std::make_shared<pos_core::app::Deps>(std::move(inputs.deps));
  auto restaurant = TRY(restaurant_core::service::Setup::open(
      std::move(setup), std::move(info),
      [deps](const pos_core::extension::Extensions&) -> pos_core::Result<pos_core::app::Deps> { return *deps; }));

  auto state = std::make_shared<AppState>();
  state->pos = restaurant->app().shared_from_this();
  state->restaurant = std::move(restaurant);
  state->fonts = std::move(inputs.fonts);
  state->server_directory = std::move(inputs.server_directory);
  state->gateway = std::move(inputs.gateway);
  state->restaurant->set_sign_in(sign_in_parts(*state));
  return state;
}

std::expected<std::unique_ptr<Running>, std::string> start(Shell& shell, StartInputs in) {
  auto running = std::make_unique<Running>();

  // 1-3. The log.
  auto log_dir = folders::log_folder(in.env);
  if (!log_dir) return std::unexpected(log_dir.error());
  // The state folder and the application's folder in it are the user's
  // alone, as the data folder is. A folder that cannot be made leaves the
  // log off (logging::init), not the start.
  (void)folders::make_app_folder(log_dir->parent_path());
  shell.log_guard = logging::init(*log_dir, kVersion);
  running->log_dir = *log_dir;
  shell.managed->manage_log_dir(*log_dir);

  // 4-5. The data folder and the application record.
  auto data_dir = folders::data_folder(in.env);
  if (!data_dir) return std::unexpected(data_dir.error());
  // A folder that cannot be made fails the opening of the database, which
  // says why.
  (void)folders::make_app_folder(*data_dir);
  running->data_dir = *data_dir;
  pos_core::app::AppInfo info;
  info.data_dir = *data_dir;
  info.app_version = std::string(kVersion);
  info.platform = std::string(kPlatform);
  if (const std::string_view url = pos_core::text::trim(production::default_server_url()); !url.empty())
    info.default_server_url = std::string(url);
  // The hub's server listens where TAVELO_HUB_LISTEN says, both when it
  // starts with the program and when a manager turns it on.
  const pos_core::hub::IpAddress listen = production::hub_listen(in.env);
  info.hub_listen = listen;

  // 6. The service's inputs.
  //    The restaurant's observer takes the core's reports (set by the
  //    service's start-up).
  production::trust_extra_authorities(in.env);
  const production::Addresses addresses = in.addresses.value_or(production::addresses_from(in.env));
  auto inputs = production::gather(in.resources, nullptr, shell.tasks, addresses);

  // 7. The restaurant service opens, its events going to the pages.
  auto state = open_service(std::move(inputs), std::move(info), std::make_shared<UiSink>(shell.ui));
  if (!state) return std::unexpected(state.error().display());
  running->state = std::move(*state);
  shell.managed->use_site_names(std::shared_ptr<const restaurant_core::sites::SiteNames>(
      running->state->restaurant, &running->state->restaurant->site_names()));

  // 8. The service's background loops, each on a thread of its own: the
  //    sync loop (its supervisor and worker run threads of their own) and
  //    the session loop (idle lock), the kitchen print retries, the
  //    guest-QR feed and the outlet hub's event feed.
  const auto app = running->state->pos;
  // The outlet hub's own services, once, when this till is the hub.
  app->spawn("branch services", [app, listen] {
    app->start_branch_services_with(listen, true);
  });
  running->sync = std::make_unique<pos_core::sync::SyncLoop>(app, pos_core::app::sync_hooks_for(app));
  running->background.emplace_back([app](std::stop_token stop) { app->run_session_loop(stop); });
  // The kitchen print queue's retries, every 20 s while it holds rows.
  running->background.emplace_back(
      [restaurant = running->state->restaurant](std::stop_token stop) { restaurant->run_kot_print_loop(stop); });
  // The guest-QR feed, on the outlet hub or a till that stands alone.
  running->background.emplace_back(
      [restaurant = running->state->restaurant](std::stop_token stop) { restaurant->run_qr_feed_loop(stop); });
  // The outlet hub's event feed, followed by a paired till; on a till on its
  // own or on the hub the loop only pauses. Asked to stop, it ends once the
  // poll under way has its answer (at most the hub's 15 s wait).
  running->background.emplace_back([restaurant = running->state->restaurant](std::stop_token stop) {
    restaurant_core::service::live::run_hub_events_loop(*restaurant, stop);
  });
  // The log's checkpoints run on a thread of their own; without it the
  // committing connection checkpoints as SQLite does.
  if (auto checkpoints = pos_core::app::WalCheckpoints::start(app)) running->checkpoints = std::move(*checkpoints);
  else kLog.warn("checkpoints stay with the writers: " + checkpoints.error().message);

  // 9. The update manager and its background check.
  std::optional<Relaunch> relaunch;
  updates::ManagerSettings settings;
  settings.current_version = std::string(kVersion);
  settings.public_key = updates::trusted_key(updates::builtin_public_key());
  settings.install = updates::locate_install(in.program, in.program_name);
  if (settings.install) relaunch = relaunch_of(*settings.install, in.args);
  running->update_host = std::make_shared<ShellUpdateHost>(running->state->pos, shell.ui, std::move(relaunch));
  running->update_host->use_settlement_test(
      [restaurant = std::weak_ptr(running->state->restaurant)] {
        auto r = restaurant.lock();
        return r && r->settlement_running();
      });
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
