// The update manager: the till's update status, the background schedule of
// checks, the check against the till's own server, the download with its
// progress, and when an install may run.
//
// Everything it needs from the rest of the program comes through
// `UpdateHost`: the endpoint and the online state of the POS core, the
// event to the windows, the settlement test, a task of its own for the
// download, the wait of the background loop, the restart and the log. The
// signed mechanism itself is updater.hpp; the install is install.hpp.
//
// Status. `UpdateStatus` (pos_core/types/status.hpp) is what the interface
// sees. Every change happens in one locked section that copies the status
// before and after; when the two differ, the event "update://status" with
// the whole status is sent once, after the lock is released. A request that
// changes nothing sends nothing. Nothing is persisted: a new run starts idle.
//
// Overlap is ruled out by the state: a check begins only when no check or
// download runs, a download only when none of checking, downloading and
// ready holds, and the test and the change happen in the same locked
// section. Progress moves in whole per cent, at most 99 until the package is
// verified; the package is then held in memory as one shared, immutable
// buffer until it is installed.
//
// Background schedule (`check_due`, `background_step`): every 60 s, a check
// is due when none ran in this run, or 6 h after the last check began (1 h
// when the state is error), never while checking, downloading or ready, and
// only while the till is online with an endpoint; a check that announces an
// update starts its download at once. Times come from the injected clock
// (its boot clock when it has one).
//
// Thread safety: all methods may be called from any thread at once; the lock
// is held only for short sections that never wait on input or output, and
// the host is never called while it is held.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/types/status.hpp"
#include "pos_core/device/update.hpp"
#include "tavelo_restaurant_lib/updates/install.hpp"
#include "tavelo_restaurant_lib/updates/settings.hpp"
#include "tavelo_restaurant_lib/updates/updater.hpp"

namespace tavelo_restaurant_lib::updates {

using pos_core::types::UpdateState;
using pos_core::types::UpdateStatus;

inline constexpr std::string_view kStatusEvent = "update://status";
inline constexpr std::string_view kUpdateCheckMethod = "tavelo_restaurant.api.update.check";

inline constexpr std::chrono::seconds kLoopInterval{60};
inline constexpr std::chrono::seconds kCheckInterval{21'600};
inline constexpr std::chrono::seconds kRetryInterval{3'600};
inline constexpr std::chrono::seconds kCheckTimeout{30};
inline constexpr std::chrono::seconds kDownloadTimeout{1'800};

enum class LogLevel { Debug, Info, Warn, Error };

struct LogField {
  std::string name;
  std::string value;
};

class UpdateHost {
 public:
  virtual ~UpdateHost() = default;
  // The endpoint of PosApp: none for a till that is not registered or has
  // no key pair.
  virtual pos_core::Result<std::optional<pos_core::device::update::UpdateEndpoint>> update_endpoint() const = 0;
  virtual bool is_online() const = 0;
  // Sends the event to every window; the failure's text when it could not.
  virtual std::expected<void, std::string> emit(std::string_view event, const std::string& payload) const = 0;
  // Whether a settlement holds the settle lock right now (tried without
  // waiting and released at once).
  virtual bool settlement_running() const = 0;
  // Runs the task on a thread of its own (the download).
  virtual void spawn(std::function<void()> task) const = 0;
  // Waits for `duration`; false when the loop is to stop instead.
  virtual bool pause(std::chrono::seconds duration, std::stop_token stop) const = 0;
  // Starts the program again (in the version "current" now names).
  virtual void restart() const = 0;
  virtual void log(LogLevel level, std::string_view message, const std::vector<LogField>& fields) const = 0;
};

struct ManagerSettings {
  std::string current_version;
  TrustedKey public_key = std::unexpected(std::string("no public key is set"));
  // Where this copy runs from; none when it cannot replace itself.
  std::optional<InstallLayout> install;
  // The TLS client set-up for endpoints without a pinned fingerprint; none:
  // the system's authorities.
  std::optional<pos_core::erp::pinning::TlsClientConfig> unpinned_tls;
  std::chrono::milliseconds check_timeout = kCheckTimeout;
  std::chrono::milliseconds download_timeout = kDownloadTimeout;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
};

// Whether the background loop runs a check now: `since_last_start` is the
// time since the last check began, none before the first one.
bool check_due(UpdateState state, std::optional<std::chrono::milliseconds> since_last_start);

// The download's progress: received × 100 ÷ total (the product saturating),
// never above 99.
std::uint8_t progress_percent(std::uint64_t received, std::uint64_t total);

// The fingerprint with tabs, blanks, "-" and ":" removed and letters
// upper-cased, when that leaves 64 hexadecimal digits; otherwise
// Validation "Enter the certificate fingerprint shown on the branch master".
pos_core::Result<std::string> normalize_fingerprint(std::string_view text);

class UpdateManager : public std::enable_shared_from_this<UpdateManager> {
 public:
  // Logs a warning when the public key is not usable.
  static std::shared_ptr<UpdateManager> create(std::shared_ptr<const UpdateHost> host,
                                               std::shared_ptr<const pos_core::clock::Clock> clock,
                                               ManagerSettings settings);

  // A copy of the status (the `update_status` command's answer).
  UpdateStatus status() const;
  // Sends the status to the windows; a failure is logged as a warning.
  void emit(const UpdateStatus& status) const;

  // `check_for_update`: the endpoint, then `check_with`. Failures are
  // reported in the status.
  UpdateStatus check();
  UpdateStatus check_with(const pos_core::device::update::UpdateEndpoint& endpoint);
  // The request part of a check: the announced update, none when nothing is
  // newer, or the short text for staff.
  std::expected<std::optional<Update>, std::string> fetch(const pos_core::device::update::UpdateEndpoint& endpoint) const;

  // `download_update`: starts the download task and answers the status, or
  // the unchanged status when a check, a download or a ready package is in
  // the way; Validation when nothing was announced.
  pos_core::Result<UpdateStatus> download();

  // `install_update`: refused while a settlement runs, then `install`.
  pos_core::Result<void> install_update();
  // Verifies the held package again, installs it and restarts; returns only
  // with a refusal (Validation) or a failure (Internal), or after the host's
  // restart when that returns.
  pos_core::Result<void> install();

  // One pass of the background loop after its wait.
  void background_step();
  // The background loop: waits 60 s, runs a step, and again, until stopped.
  void run_background(std::stop_token stop);

 private:
  struct Inner {
    std::optional<Update> update;
    UpdateStatus status;
    std::optional<pos_core::clock::Moment> check_started;
    Package package;
  };

  UpdateManager(std::shared_ptr<const UpdateHost> host, std::shared_ptr<const pos_core::clock::Clock> clock,
                ManagerSettings settings);

  // Runs `change` under the lock and sends the status when it changed.
  UpdateStatus mutate(const std::function<void(Inner&)>& change);
  void run_download(Update update);
  void log(LogLevel level, std::string_view message, const std::vector<LogField>& fields = {}) const;

  std::shared_ptr<const UpdateHost> host_;
  std::shared_ptr<const pos_core::clock::Clock> clock_;
  ManagerSettings settings_;
  mutable std::mutex mu_;
  Inner inner_;
};

}  // namespace tavelo_restaurant_lib::updates
