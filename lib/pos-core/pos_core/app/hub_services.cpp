// PosApp's outlet-hub services: the HTTPS server and its announcement,
// started on a till that already is the hub, and the running addresses.
#include <algorithm>
#include <thread>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/tls.hpp"
#include "pos_core/logging/init.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/branch.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::hub::admin"};

const hub::SilentDiscovery kSilent;

}  // namespace

const hub::HubDiscovery& PosApp::hub_discovery() const {
  return deps_.discovery ? *deps_.discovery : static_cast<const hub::HubDiscovery&>(kSilent);
}

// The background retries of a port that could not be opened, on a thread of
// their own that the application owns and joins: whoever takes the control
// out of `listen_retry_` once it is stopped (the next retries, the shutdown's
// `stop_listen_retries`, the destructor). Between attempts the thread holds
// only a weak reference to the application; an attempt holds a strong one
// from its start to its end, so when every other reference goes during an
// attempt the application ends on this thread after the attempt, never in
// the middle of it. The destructor then finds itself on the thread it would
// join and lets it go instead: the thread keeps the control alive by its own
// reference, sees the stop and ends without touching the application again.
// `stop` is asked by the switch, the shutdown, or the thread itself once the
// port opened or is no longer wanted.
struct PosApp::ListenRetry {
  std::stop_source stop;
  Wakeup wake;
  std::thread thread;
};

PosApp::~PosApp() { stop_listen_retries(); }

void PosApp::start_branch_services_with(const hub::IpAddress& listen, bool advertise, hub::server::Limits limits) {
  if (serve_branch(listen, advertise, limits, nullptr) == Serving::Failed) retry_listening(listen, advertise, limits);
}

PosApp::Serving PosApp::serve_branch(const hub::IpAddress& listen, bool advertise, const hub::server::Limits& limits,
                                     const std::stop_token* retry) {
  const bool retrying = retry != nullptr;
  std::lock_guard switching(hub_switch_mu_);
  // A retry the switch or the shutdown ended while it waited here.
  if (retry && retry->stop_requested()) return Serving::NotWanted;
  // 1-2. The role and the stored configuration.
  auto stored = with_db([](db::Connection& conn)
                            -> Result<std::pair<types::TillRole, std::optional<repo::branch::HubConfig>>> {
    const auto role = TRY(repo::device::role(conn));
    return std::make_pair(role, TRY(repo::branch::load_config(conn)));
  });
  if (!stored) {
    kLog.warn("branch master settings unreadable: " + stored.error().message);
    return Serving::NotWanted;
  }
  auto not_wanted = [&] {
    bool had = false;
    {
      std::lock_guard lock(listen_mu_);
      had = listen_problem_.has_value();
      listen_problem_.reset();
    }
    if (had) publish_branch();
    return Serving::NotWanted;
  };
  if (stored->first != types::TillRole::Hub || !stored->second) return not_wanted();
  const repo::branch::HubConfig& config = *stored->second;
  // 3. Already running.
  {
    std::lock_guard lock(hub_runtime_mu_);
    if (hub_runtime_) return not_wanted();
  }
  // 4. The TLS configuration from the stored certificate and key.
  auto tls = hub::tls::server_config(config.cert_pem, config.key_pem);
  if (!tls) {
    kLog.error("branch master certificate unusable: " + tls.error().message);
    return not_wanted();
  }
  // 5. The server. A port that cannot be opened now may be free later (a
  // program that took it ends, the old hub process is gone at last).
  auto server = hub::server::start(weak_from_this(), *tls, listen, config.port, limits);
  if (!server) {
    types::ListenProblem problem{config.port, hub::server::says_port_in_use(server.error().message),
                                 server.error().message};
    bool changed = false;
    {
      std::lock_guard lock(listen_mu_);
      changed = listen_problem_ != problem;
      listen_problem_ = problem;
    }
    if (!retrying) kLog.error("branch master could not listen: " + server.error().message);
    else kLog.debug("branch master still cannot listen: " + server.error().message);
    if (changed) publish_branch();
    return Serving::Failed;
  }
  hub::HubRuntime runtime;
  runtime.port = (*server)->port();
  runtime.server = std::move(*server);
  // 6. The announcement, under the device's name.
  if (advertise) {
    auto device = with_db([](db::Connection& conn) { return repo::device::load(conn); });
    std::string name;
    if (device && *device && (*device)->device_name) name = *(*device)->device_name;
    auto advert = hub_discovery().advertise(
        hub::Announcement{deps_.extensions.identifiers.mdns_service, name, runtime.port, config.fingerprint});
    if (!advert) kLog.warn("branch master not advertised on the LAN: " + advert.error().message);
    else runtime.advertisement = std::move(*advert);
  }
  // 7-8. The addresses, and the running services kept.
  runtime.addresses = hub::lan_addresses(listen, runtime.port, hub::interface_ipv4_addresses());
  const std::uint16_t port = runtime.port;
  // The problem is gone and the log says so before the port is seen: who
  // finds the hub serving finds no problem beside it.
  {
    std::lock_guard lock(listen_mu_);
    listen_problem_.reset();
  }
  kLog.info("branch master listening", {logging::num("port", port)});
  {
    std::lock_guard lock(hub_runtime_mu_);
    hub_runtime_ = std::move(runtime);
  }
  // 9. The push log pruned once.
  if (!registry_->hub_extensions.empty())
    if (auto pruned = hub_prune_events(); !pruned) kLog.warn("pushed events not pruned: " + pruned.error().message);
  if (retrying) {
    // Paired tills that found no hub go on at once; the interface learns it serves.
    sync_now();
    publish_branch();
  }
  return Serving::Served;
}

void PosApp::retry_listening(const hub::IpAddress& listen, bool advertise, const hub::server::Limits& limits) {
  std::shared_ptr<ListenRetry> ended;
  {
    std::lock_guard lock(listen_mu_);
    if (retries_closed_) return;
    if (listen_retry_ && !listen_retry_->stop.stop_requested()) return;
    ended = std::move(listen_retry_);
    auto control = std::make_shared<ListenRetry>();
    try {
      // The thread takes listen_mu_ only in an attempt, after its first wait.
      control->thread = std::thread([weak = weak_from_this(), control, listen, advertise, limits] {
        std::chrono::seconds wait = kListenRetryFirst;
        const std::stop_token stop = control->stop.get_token();
        while (!stop.stop_requested()) {
          try {
            (void)control->wake.wait_for(wait, stop);
            if (stop.stop_requested()) return;
            auto app = weak.lock();
            if (!app) return;
            kLog.debug("branch master tries its port again");
            const Serving served = app->serve_branch(listen, advertise, limits, &stop);
            if (served != Serving::Failed) control->stop.request_stop();
            // May be the last reference: the application then ends here and
            // has asked this loop to stop.
            app.reset();
            if (served != Serving::Failed) return;
          } catch (...) {
            // A bug or a failed allocation in one attempt; the next one may serve.
            logging::panic_of("task branch master port retry", std::current_exception());
          }
          wait = std::min(wait * 2, kListenRetryMost);
        }
      });
    } catch (const std::exception& e) {
      // No thread to be had now: the port is not tried again (a stopped
      // retry stays to be joined).
      listen_retry_ = std::move(ended);
      kLog.error(std::string("branch master port not retried: ") + e.what());
      return;
    }
    listen_retry_ = std::move(control);
  }
  // A retry that ended is joined outside the lock (an attempt takes it).
  if (ended && ended->thread.joinable()) ended->thread.join();
}

void PosApp::end_listen_retry() {
  std::shared_ptr<ListenRetry> running;
  {
    std::lock_guard lock(listen_mu_);
    running = listen_retry_;
    listen_problem_.reset();
  }
  // Stopped, not joined: the switch holds the lock an attempt waits for. It
  // stays in `listen_retry_` to be joined later.
  if (running) {
    running->stop.request_stop();
    running->wake.notify();
  }
}

void PosApp::stop_listen_retries() {
  std::shared_ptr<ListenRetry> running;
  {
    std::lock_guard lock(listen_mu_);
    retries_closed_ = true;
    running = std::move(listen_retry_);
  }
  if (!running) return;
  running->stop.request_stop();
  running->wake.notify();
  if (!running->thread.joinable()) return;
  // The last reference went at the end of an attempt and the application is
  // ending on the retry thread itself: it ends by itself once this returns.
  if (running->thread.get_id() == std::this_thread::get_id()) running->thread.detach();
  else running->thread.join();
}

std::optional<types::ListenProblem> PosApp::hub_listen_problem() const {
  std::lock_guard lock(listen_mu_);
  return listen_problem_;
}

std::optional<std::vector<std::string>> PosApp::hub_addresses() const {
  std::lock_guard lock(hub_runtime_mu_);
  if (!hub_runtime_) return std::nullopt;
  return hub_runtime_->addresses;
}

std::optional<std::uint16_t> PosApp::hub_port() const {
  std::lock_guard lock(hub_runtime_mu_);
  if (!hub_runtime_) return std::nullopt;
  return hub_runtime_->port;
}

void PosApp::stop_branch_services() {
  std::optional<hub::HubRuntime> running;
  {
    std::lock_guard lock(hub_runtime_mu_);
    running.swap(hub_runtime_);
  }
}

}  // namespace pos_core::app
