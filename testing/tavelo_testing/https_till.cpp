/*
 * Sets up a registered till database and opens the application on it with real HTTPS transports,
 * then runs sync cycles against a fake clock. The folder must be prepared before a till is built
 * on it, and with the same server URL, because the key pair is stored under that URL. Clock,
 * secrets and observer are shared between the till and the application, so a test that moves the
 * clock moves the application's time. A failed setup step aborts the test program with a message.
 */
#include "tavelo_testing/https_till.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "pos_core/db/open.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/sync/worker.hpp"
#include "tavelo_testing/test_db.hpp"
#include "tavelo_testing/cashiers.hpp"

namespace tavelo_testing {

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "HttpsTill: %s\n", what.c_str());
  std::abort();
}

}  // namespace

void HttpsTill::prepare(const std::filesystem::path& dir, std::string_view server_url, const FakeClock& clock) {
  auto conn = open_migrated(dir, clock);
  const auto now = clock.now();
  // The chain stops at the first step that fails, so a registration is not attempted without the
  // device row and the connection.
  if (!pos_core::repo::device::ensure(conn, now) ||
      !pos_core::repo::device::save_connection(conn, server_url, "till@example.com", "15.0", false, false, now) ||
      !pos_core::repo::device::save_registration(conn, {"DEV-1", "T01", "Main POS", "T01-"}, "Till 1", now))
    die("cannot register the device");
  cashiers_pulled(conn);
}

HttpsTill::HttpsTill(const std::filesystem::path& dir, std::string server_url, std::string fingerprint,
                     std::shared_ptr<FakeClock> clock, pos_core::erp::http::Timeouts timeouts)
    : clock_(std::move(clock)) {
  if (!secrets_->set(server_url, "KEY:SECRET")) die("cannot store the key pair");
  pos_core::app::Deps deps;
  deps.secrets = secrets_;
  // The factory's TLS settings accept the server by its certificate's fingerprint, so it must
  // belong to the server this till talks to.
  deps.transports = std::make_shared<pos_core::erp::http::HttpTransportFactory>(
      pos_core::erp::MethodPrefixes{}, timeouts,
      pos_core::erp::pinning::client_config(pos_core::erp::pinning::PinnedVerifier::pinned(fingerprint)));
  deps.clock = clock_;
  deps.observer = observer_;
  // The retry delays are spread as the till spreads them, from one seed: a
  // run's schedule is the same every time, so a bound on its runs holds or
  // fails alike on every run.
  deps.jitter = [gen = std::make_shared<std::mt19937_64>(20260105)](std::chrono::milliseconds base) {
    // The distribution needs an upper bound that is not below 0; this return also leaves the
    // generator where it was.
    if (base.count() <= 0) return std::chrono::milliseconds(0);
    // Both ends are included: a base of 1000 ms gives a delay from 0 to 1000 ms.
    std::uniform_int_distribution<std::int64_t> dist(0, base.count());
    return std::chrono::milliseconds(dist(*gen));
  };
  auto conn = pos_core::db::open_file(dir / "tavelo-pos.db");
  if (!conn) die(conn.error().message);
  pos_core::app::AppInfo info;
  info.data_dir = dir;
  info.app_version = "0.11.2";
  auto app = pos_core::app::PosApp::from_connection(std::move(*conn), info, std::move(deps));
  if (!app) die(app.error().message);
  app_ = *app;
  // Stops here when the application has no transport, rather than letting the first sync run fail
  // less clearly.
  if (!app_->transport()) die("no transport");
}

pos_core::sync::SyncStatus HttpsTill::sync_until_idle(int max_runs, std::chrono::seconds step) {
  // With max_runs of 0 the caller gets this snapshot and nothing is run.
  pos_core::sync::SyncStatus status = app_->sync().snapshot();
  for (int run = 0; run < max_runs; ++run) {
    status = pos_core::sync::sync_cycle(ctx());
    if (status.phase == pos_core::types::SyncPhase::Idle && status.pending == 0 && status.blocked == 0) break;
    // The clock does not move after the run that reaches idle. Three runs that all leave work move
    // it 3 * 1000 s at the default step; the caller must look at the status, since running out of
    // runs is not reported otherwise.
    clock_->advance(step);
  }
  return status;
}

}  // namespace tavelo_testing
