// The POS core's one application object.
//
// Every command, service operation, hub request and background loop reaches
// the database, the ERP transport, the secrets, the sync status and the
// extension registry through the one `PosApp`, created once at start-up by
// `from_connection` and held by std::shared_ptr for the life of the process.
//
// Construction, in order (only steps 1 to 9 can fail; the connection, the
// facts and the services are released on failure):
//   1. checks the extensions and builds the registry (registry.hpp);
//   2. brings the module migration sets up to date;
//   3-4. makes sure the device row exists;
//   5. puts outbox rows whose lease expired back to retry, logging
//      "reclaimed expired outbox leases" with their count;
//   6-9. reads the outbox counts, the PIN lock flag and builds the first
//      session view (nobody is signed in after a start);
//   10. opens the ERP transport from the key pair stored in the keychain
//      under the device's server address; a store failure, a missing or
//      malformed entry or a transport that cannot be built is logged as a
//      warning and leaves the till without a transport;
//   11. creates the sync status with the counts; a registered till without a
//      transport starts in NeedsAttention with "Server credentials are
//      missing; reconnect this till";
//   15. keeps the device gateway endpoint (none when it cannot be made).
// The outlet-hub discovery, push state and hub runtime, the PIN keys and
// their sealing, approvals and the caches of returns and loyalty join the
// object with the subsystems that own them.
//
// Database access: `with_db(f)` runs f(connection) on the calling thread
// with the one connection's mutex held and gives f's result; an exception
// escaping f is a bug, logged as a panic and answered Internal "database
// task failed: <what>". `enqueue_with(f)` does the same inside "BEGIN
// IMMEDIATE" with an EventTx (events checked against the registry) and
// commits when f succeeds; any failure rolls everything back. Nothing may
// wait on the network or a printer inside either, and neither may be called
// from inside the other (that is refused, never a deadlock).
//
// Thread safety: every method may be called from any thread. The transport
// sits behind a read-write lock (readers copy the handle, so a call in
// flight keeps the transport it started with); the session state behind its
// own mutex, held only for in-memory steps.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pos_core/app/event_tx.hpp"
#include "pos_core/app/task_pool.hpp"
#include "pos_core/clock.hpp"
#include "pos_core/credentials.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/error.hpp"
#include "pos_core/extension/registry.hpp"
#include "pos_core/gateway.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/sync/shared.hpp"
#include "pos_core/types/session_view.hpp"
#include "pos_core/update.hpp"

namespace pos_core::app {

// The application's own facts, fixed for the run.
struct AppInfo {
  std::filesystem::path data_dir;
  std::string app_version;
  std::string platform = "linux";
  // The server address the set-up screens offer first.
  std::optional<std::string> default_server_url;
};

// The injected services.
struct Deps {
  std::shared_ptr<const credentials::SecretStore> secrets;
  std::shared_ptr<const erp::TransportFactory> transports;
  std::shared_ptr<const clock::Clock> clock;
  std::shared_ptr<const sync::SyncObserver> observer;
  std::function<std::chrono::milliseconds(std::chrono::milliseconds)> jitter = sync::full_jitter;
  extension::Extensions extensions;
  // The pool of one-shot tasks; none: the application makes its own.
  std::shared_ptr<TaskPool> tasks;
};

// The staff session as the application keeps it in memory.
struct SessionState {
  clock::Moment last_activity;
  std::optional<std::string> user;
  std::optional<types::SessionView> view;
  bool lock_enabled = false;
};

inline constexpr std::string_view kCredentialsMissing = "Server credentials are missing; reconnect this till";
inline constexpr std::string_view kConnectFirst = "Connect this till to the tavelo erp server first";

class PosApp {
 public:
  static Result<std::shared_ptr<PosApp>> from_connection(db::Connection conn, AppInfo info, Deps deps);

  PosApp(const PosApp&) = delete;
  PosApp& operator=(const PosApp&) = delete;

  // ---- database ----

  template <class F>
  auto with_db(F&& f) -> std::invoke_result_t<F&, db::Connection&> {
    using R = std::invoke_result_t<F&, db::Connection&>;
    if (in_db_task()) return std::unexpected(nested_db_task());
    std::lock_guard lock(db_mu_);
    DbTaskMark mark;
    try {
      return f(conn_);
    } catch (...) {
      return R(std::unexpected(failed_db_task(std::current_exception())));
    }
  }

  template <class F>
  auto enqueue_with(F&& f) -> std::invoke_result_t<F&, EventTx&> {
    using R = std::invoke_result_t<F&, EventTx&>;
    return with_db([&](db::Connection& conn) -> R {
      auto tx = db::Tx::begin(conn);
      if (!tx) return std::unexpected(std::move(tx).error());
      EventTx events(conn, deps_.clock->now(), event_check());
      R r = f(events);
      if (!r) return r;  // the transaction rolls back as it goes
      if (auto c = tx->commit(); !c) return std::unexpected(std::move(c).error());
      return r;
    });
  }

  // ---- ERP transport ----

  std::shared_ptr<const erp::ErpTransport> transport() const;
  void set_transport(std::shared_ptr<const erp::ErpTransport> transport);
  // NotConfigured "Connect this till to the tavelo erp server first".
  Result<std::shared_ptr<const erp::ErpTransport>> require_transport() const;
  // A paired till (role terminal) speaks to its outlet hub over the link
  // pinned to the hub's fingerprint (BadResponse "the branch master's
  // certificate fingerprint is missing" without one); any other till uses
  // the transport factory.
  static erp::ErpResult<std::shared_ptr<const erp::ErpTransport>> make_transport(
      const Deps& deps, const repo::device::DeviceRow& device, std::string_view server_url,
      const erp::ApiCredentials& credentials);

  // True only when the server last answered; unknown counts as maybe.
  bool is_online() const;
  bool may_be_online() const;

  // ---- time, session, update ----

  clock::Moment moment() const;
  // (lock flag, signed-in user), copied under the session lock.
  std::pair<bool, std::optional<std::string>> session_snapshot() const;
  SessionState session_state() const;

  // The updater's endpoint: none for a till that is not registered or has no
  // usable stored credentials; database and store failures are returned.
  Result<std::optional<update::UpdateEndpoint>> update_endpoint();

  // ---- the parts it holds ----

  const AppInfo& info() const { return info_; }
  const Deps& deps() const { return deps_; }
  const clock::Clock& clock() const { return *deps_.clock; }
  const extension::Registry& registry() const { return *registry_; }
  std::shared_ptr<const extension::Registry> registry_handle() const { return registry_; }
  sync::SyncShared& sync() { return sync_; }
  const sync::SyncShared& sync() const { return sync_; }
  std::optional<gateway::GatewayEndpoint> gateway() const;
  TaskPool& tasks() const { return *tasks_; }
  // Queues a one-shot task (false once the pool is shutting down).
  bool spawn(std::string name, TaskPool::Task task) const { return tasks_->post(std::move(name), std::move(task)); }

 private:
  PosApp(db::Connection conn, AppInfo info, Deps deps, std::shared_ptr<const extension::Registry> registry);

  struct DbTaskMark {
    DbTaskMark();
    ~DbTaskMark();
  };
  static bool in_db_task();
  static CoreError nested_db_task();
  static CoreError failed_db_task(const std::exception_ptr& e);
  EventCheck event_check() const;

  // 1. the connection and its lock
  mutable std::mutex db_mu_;
  db::Connection conn_;
  AppInfo info_;
  Deps deps_;
  mutable std::shared_mutex transport_mu_;
  std::shared_ptr<const erp::ErpTransport> transport_;
  sync::SyncShared sync_;
  std::shared_ptr<const extension::Registry> registry_;
  mutable std::mutex session_mu_;
  SessionState session_;
  mutable std::shared_mutex gateway_mu_;
  std::optional<gateway::GatewayEndpoint> gateway_;
  std::shared_ptr<TaskPool> tasks_;
};

}  // namespace pos_core::app
