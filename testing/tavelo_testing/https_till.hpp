// A till that speaks real HTTPS to a fake ERP server, for end-to-end sync
// runs, the sync benchmarks and the till process the crash test kills.
//
// `HttpsTill::prepare` makes a data folder's database (migrated, the device
// registered for the server) once. An `HttpsTill` opens the application over
// that folder with the production transport factory pinned to the server's
// certificate fingerprint (verification stays on), its key pair in an
// in-memory secret store, the given fake clock and the production jitter
// drawn from one seed (the same retry schedule on every run).
// `sync_until_idle` runs locked sync runs (what the worker does each time it
// wakes), moving the clock on after each so every retry falls due, until the
// status is Idle with nothing queued or blocked.
//
// One thread drives a till; the application itself is thread-safe.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/erp/http.hpp"
#include "pos_core/sync/context.hpp"
#include "pos_core/sync/shared.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/memory_secret_store.hpp"

namespace tavelo_testing {

class HttpsTill {
 public:
  static void prepare(const std::filesystem::path& dir, std::string_view server_url, const FakeClock& clock);

  HttpsTill(const std::filesystem::path& dir, std::string server_url, std::string fingerprint,
            std::shared_ptr<FakeClock> clock, pos_core::erp::http::Timeouts timeouts = {});

  pos_core::app::PosApp& app() { return *app_; }
  pos_core::sync::SyncCtx ctx() { return pos_core::sync::SyncCtx{*app_, hooks}; }
  FakeClock& clock() { return *clock_; }
  RecordingObserver& observer() { return *observer_; }

  // At most `max_runs` locked sync runs, `step` apart; the last status.
  pos_core::sync::SyncStatus sync_until_idle(int max_runs, std::chrono::seconds step = std::chrono::seconds(1000));

  pos_core::sync::SyncHooks hooks;

 private:
  std::shared_ptr<FakeClock> clock_;
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<RecordingObserver> observer_ = std::make_shared<RecordingObserver>();
  std::shared_ptr<pos_core::app::PosApp> app_;
};

}  // namespace tavelo_testing
