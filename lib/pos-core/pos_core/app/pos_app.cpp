/*
 * Starts the application object from an open connection and its injected services, and gives other
 * code guarded access to the parts it holds. Start-up does all its fallible database work on local
 * values first and makes the object only afterwards, so a failure never leaves a half-built
 * application. A missing transport is not such a failure: the till starts without one, and a
 * registered till shows that it needs attention. A thread-local mark backs the refusal of nested
 * database steps, and the transport, session and gateway are copied out under their own locks.
 */
#include "pos_core/app/pos_app.hpp"

#include "pos_core/db/migration.hpp"
#include "pos_core/erp/pinned_link.hpp"
#include "pos_core/logging/init.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/staff/session.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::app"};
constexpr std::size_t kDefaultTaskThreads = 4;

// Non-null while this thread is inside a database step; the address serves only as a flag. Locking
// a std::mutex twice on one thread is undefined, so with_db looks here before it locks. Other
// threads see their own null and simply wait for the mutex.
thread_local const void* t_db_task = nullptr;

// Names only the first missing service in this order: with both secrets and clock absent, the text
// says secrets. It must run before from_connection dereferences the clock or the store. The task
// pool, drawer, branch and discovery may be absent and are not checked.
Result<void> check_deps(const Deps& d) {
  const char* missing = !d.secrets      ? "secrets"
                        : !d.transports ? "transports"
                        : !d.clock      ? "clock"
                        : !d.observer   ? "observer"
                        : !d.jitter     ? "jitter"
                                        : nullptr;
  if (missing) return error::fail(error::internal(std::string("the application needs its ") + missing));
  return {};
}

// Step 10: the transport from the stored key pair, or none with a warning.
std::shared_ptr<const erp::ErpTransport> stored_transport(const Deps& deps, const repo::device::DeviceRow& device) {
  // Every failure here ends in null, not an error, so that a till with a broken keychain can still
  // start. A till without a server address has nothing to look up and gets no warning.
  if (!device.server_url) return nullptr;
  auto stored = deps.secrets->get(*device.server_url);
  if (!stored) {
    kLog.warn("credential store unavailable: " + stored.error().message);
    return nullptr;
  }
  // The outer result says whether the store could be read, the inner optional whether it holds an
  // entry; each case has its own warning.
  if (!*stored) {
    kLog.warn("no stored credentials for the configured server");
    return nullptr;
  }
  auto credentials = device::credentials::decode_credentials(**stored);
  if (!credentials) {
    kLog.warn("stored credentials are malformed");
    return nullptr;
  }
  auto t = PosApp::make_transport(deps, device, *device.server_url, *credentials);
  if (!t) {
    kLog.warn("could not build transport: " + t.error().display());
    return nullptr;
  }
  return *t;
}

}  // namespace

PosApp::DbTaskMark::DbTaskMark() { t_db_task = this; }
// Resetting to null instead of to an earlier mark is enough because with_db and try_with_db refuse
// to start inside a marked step, so their marks never nest on a thread.
PosApp::DbTaskMark::~DbTaskMark() { t_db_task = nullptr; }
bool PosApp::in_db_task() { return t_db_task != nullptr; }

CoreError PosApp::nested_db_task() {
  return error::internal("database task failed: a database step was started inside another one");
}

CoreError PosApp::failed_db_task(const std::exception_ptr& e) {
  logging::panic_of("database task", e);
  return error::internal("database task failed: " + logging::describe(e));
}

EventCheck PosApp::event_check() const {
  // The check holds its own reference to the registry and not to this object, so it stays valid
  // wherever it is kept.
  return [registry = registry_](const repo::outbox::NewEvent& e) { return registry->check_event(e); };
}

// Members are initialised in the order the class declares them. The sync status reads the observer
// from the member deps_, which is declared earlier; the parameter has already been moved from by
// then.
PosApp::PosApp(db::Connection conn, AppInfo info, Deps deps, std::shared_ptr<const extension::Registry> registry)
    : conn_(std::move(conn)),
      info_(std::move(info)),
      deps_(std::move(deps)),
      sync_(deps_.observer),
      registry_(std::move(registry)) {
  tasks_ = deps_.tasks ? deps_.tasks : std::make_shared<TaskPool>(kDefaultTaskThreads);
}

Result<std::shared_ptr<PosApp>> PosApp::from_connection(db::Connection conn, AppInfo info, Deps deps) {
  TRY(check_deps(deps));
  // 1. The extensions and the registry.
  auto registry = TRY(extension::Registry::build(deps.extensions));
  // 2. The module migration sets.
  for (const auto& set : deps.extensions.migration_sets()) TRY(db::migrate_module(conn, set, {}, *deps.clock));
  // 3-4. The device row.
  const clock::Instant now = deps.clock->now();
  const auto device = TRY(repo::device::ensure(conn, now));
  // 5. Leases of an earlier run: one process holds the data folder, so an
  // earlier run that left leases behind has ended (it crashed or was
  // killed); its push lease and its leased rows are taken over at once
  // instead of waiting for them to expire.
  const std::int64_t reclaimed = TRY(repo::outbox::take_over_leases(conn, now));
  if (reclaimed > 0) kLog.info("took over the outbox leases of an earlier run", {logging::num("reclaimed", reclaimed)});
  // 6-9. Counts, the activity moment, the lock flag and the first view.
  const auto counts = TRY(repo::outbox::counts(conn));
  std::optional<repo::outbox::RefusedSummary> refused;
  // The refused summary is read only when something is blocked; otherwise the status keeps no
  // refusal text.
  if (counts.blocked > 0) refused = TRY(repo::outbox::refused(conn));
  const clock::Moment moment = clock::moment_of(*deps.clock);
  // Read before the view, which is built with this flag and nobody signed in; the same flag goes
  // into the session below so that the two agree.
  const bool lock_enabled = TRY(staff::session::lock_on(conn));
  auto view = TRY(staff::session::build_view(conn, lock_enabled, std::nullopt));
  // 10. The transport.
  auto transport = stored_transport(deps, device);

  // From here the connection, facts and services belong to the object and the locals are moved
  // from, so the transport had to be built above. The constructor is private, which rules out
  // std::make_shared.
  std::shared_ptr<PosApp> app(new PosApp(std::move(conn), std::move(info), std::move(deps), std::move(registry)));
  // 11. The sync status.
  const bool registered = device.view().has_value();
  app->sync_.update([&](sync::SyncStatus& s) {
    s.pending = counts.queued;
    s.blocked = counts.blocked;
    if (refused) s.refused = repo::outbox::refused_text(*refused);
    // An unregistered till without a transport is normal before set-up and keeps its default
    // phase.
    if (registered && !transport) {
      s.phase = types::SyncPhase::NeedsAttention;
      s.last_error = std::string(kCredentialsMissing);
    }
  });
  app->transport_ = std::move(transport);
  // No lock is taken for these fields because no other thread has the object yet.
  app->session_.last_activity = moment;
  app->session_.view = std::move(view);
  app->session_.lock_enabled = lock_enabled;
  // 15. The device gateway.
  if (auto g = device::gateway::GatewayEndpoint::make()) app->gateway_ = std::move(*g);
  // 17. The stored PIN hashes under the current key.
  app->seal_stored_pins();
  return app;
}

std::shared_ptr<const erp::ErpTransport> PosApp::transport() const {
  std::shared_lock lock(transport_mu_);
  return transport_;
}

void PosApp::set_transport(std::shared_ptr<const erp::ErpTransport> transport) {
  // Declared outside the locked block so that, if this was the last reference, the old transport
  // is destroyed after the lock is released and its clean-up can't hold up readers.
  std::shared_ptr<const erp::ErpTransport> old;
  {
    std::unique_lock lock(transport_mu_);
    old = std::exchange(transport_, std::move(transport));
  }
}

Result<std::shared_ptr<const erp::ErpTransport>> PosApp::require_transport() const {
  auto t = transport();
  if (!t) return error::fail(error::not_configured(std::string(kConnectFirst)));
  return t;
}

erp::ErpResult<std::shared_ptr<const erp::ErpTransport>> PosApp::make_transport(
    const Deps& deps, const repo::device::DeviceRow& device, std::string_view server_url,
    const erp::ApiCredentials& credentials) {
  if (device.role == types::TillRole::Terminal) {
    // There is no fallback to the factory: a paired till without a pinned fingerprint gets no
    // transport at all.
    if (!device.hub_fingerprint)
      return erp::fail(erp::ErpError::bad_response("the branch master's certificate fingerprint is missing"));
    auto link = erp::lan_link_with(server_url, *device.hub_fingerprint,
                                   erp::TerminalCredentials{credentials.key, credentials.secret},
                                   deps.extensions.identifiers.method_prefixes);
    if (!link) return erp::fail(std::move(link).error());
    return link->transport;
  }
  return deps.transports->create(server_url, credentials);
}

// The known state is an optional: when empty it equals neither true nor false, so is_online gives
// false and may_be_online gives true. Don't replace one with the negation of the other.
bool PosApp::is_online() const { return sync_.online_known() == true; }
bool PosApp::may_be_online() const { return sync_.online_known() != false; }

clock::Moment PosApp::moment() const { return clock::moment_of(*deps_.clock); }

std::pair<bool, std::optional<std::string>> PosApp::session_snapshot() const {
  std::lock_guard lock(session_mu_);
  // Both values are copied under one lock, so the flag and the user belong to the same moment.
  return {session_.lock_enabled, session_.user};
}

SessionState PosApp::session_state() const {
  std::lock_guard lock(session_mu_);
  return session_;
}

std::optional<device::gateway::GatewayEndpoint> PosApp::gateway() const {
  std::shared_lock lock(gateway_mu_);
  return gateway_;
}

Result<std::optional<device::update::UpdateEndpoint>> PosApp::update_endpoint() {
  using Out = std::optional<device::update::UpdateEndpoint>;
  // The database step ends before the keychain is read, so a slow store doesn't hold the
  // connection.
  auto device = TRY(with_db([](db::Connection& c) { return repo::device::load(c); }));
  if (!device || !device->view()) return Out{};
  // Relies on a device that has a view also having a server address.
  const std::string& server = *device->server_url;
  Result<std::optional<std::string>> stored = std::optional<std::string>{};
  try {
    // An exception thrown by the store is logged and returned as an Internal error, as with_db
    // does for its steps.
    stored = deps_.secrets->get(server);
  } catch (...) {
    logging::panic_of("credential task", std::current_exception());
    return error::fail(error::internal("credential task failed: " + logging::describe(std::current_exception())));
  }
  // Unlike the start-up path, a store failure is returned to the caller; a missing or malformed
  // entry just means no endpoint.
  if (!stored) return std::unexpected(std::move(stored).error());
  if (!*stored) return Out{};
  auto credentials = device::credentials::decode_credentials(**stored);
  if (!credentials) return Out{};
  return device::update::endpoint_for(device, *credentials, deps_.extensions.identifiers.update_check_method);
}

}  // namespace pos_core::app
