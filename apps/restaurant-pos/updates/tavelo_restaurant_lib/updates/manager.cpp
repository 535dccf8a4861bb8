/*
 * Drives an update from check to restart around a single mutex-guarded `Inner`, which holds the
 * status, the announced update and the verified package. A check fills in the update, a download
 * turns it into a package, and an install takes copies of both, so the calls only work in that
 * order. The state field doubles as the claim on the work: a check or download sets its busy state
 * under the lock, does the slow part unlocked, then locks again to record the result. `mutate`
 * makes these status changes and announces them, while the background step chains a check and a
 * download and leaves installing to a separate call.
 */
#include "tavelo_restaurant_lib/updates/manager.hpp"

#include <exception>
#include <limits>

#include "pos_core/erp/http.hpp"
#include "pos_core/base/text.hpp"

namespace tavelo_restaurant_lib::updates {
namespace {

constexpr std::string_view kNotRegistered = "Connect and register this device first";
constexpr std::string_view kNoUpdate = "No update is available; check for updates first";
constexpr std::string_view kNotReady = "No downloaded update is ready to install";
constexpr std::string_view kSettling = "A bill is being settled: install the update when it is done";

// `Ready` is deliberately not busy: a check may still run while a package is held, and
// `check_with` then decides whether that package stays.
bool busy(UpdateState s) { return s == UpdateState::Checking || s == UpdateState::Downloading; }

}  // namespace

bool check_due(UpdateState state, std::optional<std::chrono::milliseconds> since_last_start) {
  if (busy(state) || state == UpdateState::Ready) return false;
  if (!since_last_start) return true;
  // With the last check begun 3,700 s ago, `Error` is due (3,600 s) but `UpToDate` is not (21,600
  // s). The time counts from the start of the check, even when it was a later download that
  // failed.
  auto interval = state == UpdateState::Error ? kRetryInterval : kCheckInterval;
  return *since_last_start >= interval;
}

std::uint8_t progress_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Multiplying only below `max / 100` keeps the product from wrapping to a small number. For
  // example, 50 of 200 bytes gives 5000 / 200 = 25.
  std::uint64_t scaled = received > max / 100 ? max : received * 100;
  std::uint64_t pct = scaled / total;
  // 200 of 200 bytes gives 100 and is cut to 99; `run_download` sets 100 itself once the package
  // has been accepted. The cut also keeps the cast in range when more arrives than was announced.
  return static_cast<std::uint8_t>(pct > 99 ? 99 : pct);
}

pos_core::Result<std::string> normalize_fingerprint(std::string_view text) {
  std::string out;
  for (char c : text) {
    // "ab:cd" becomes "ABCD". Any other character, a line break included, is kept and so fails the
    // digit test below.
    if (c == '\t' || c == ' ' || c == '-' || c == ':') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out += c;
  }
  bool hex = out.size() == 64;
  for (char c : out)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) hex = false;
  if (!hex) return pos_core::error::fail(pos_core::error::validation("Enter the certificate fingerprint shown on the branch master"));
  return out;
}

// ---- the manager -----------------------------------------------------------------

UpdateManager::UpdateManager(std::shared_ptr<const UpdateHost> host,
                             std::shared_ptr<const pos_core::clock::Clock> clock, ManagerSettings settings)
    : host_(std::move(host)), clock_(std::move(clock)), settings_(std::move(settings)) {
  // Written without the lock, since no other thread can hold the object yet.
  inner_.status.current_version = settings_.current_version;
}

std::shared_ptr<UpdateManager> UpdateManager::create(std::shared_ptr<const UpdateHost> host,
                                                     std::shared_ptr<const pos_core::clock::Clock> clock,
                                                     ManagerSettings settings) {
  // The constructor is private, so `std::make_shared` cannot reach it. The object must be owned by
  // a `shared_ptr` because `download` calls `shared_from_this`.
  std::shared_ptr<UpdateManager> m(new UpdateManager(std::move(host), std::move(clock), std::move(settings)));
  if (auto warning = trusted_key_warning(m->settings_.public_key)) m->log(LogLevel::Warn, *warning);
  return m;
}

void UpdateManager::log(LogLevel level, std::string_view message, const std::vector<LogField>& fields) const {
  host_->log(level, message, fields);
}

UpdateStatus UpdateManager::status() const {
  std::lock_guard lock(mu_);
  return inner_.status;
}

void UpdateManager::emit(const UpdateStatus& status) const {
  if (auto sent = host_->emit(kStatusEvent, status.body()); !sent)
    log(LogLevel::Warn, "could not emit update status: " + sent.error());
}

// `change` runs with `mu_` held, and the mutex is not recursive: it must not call `status`,
// `mutate` or anything else that locks, and should do no slow work.
UpdateStatus UpdateManager::mutate(const std::function<void(Inner&)>& change) {
  std::unique_lock lock(mu_);
  UpdateStatus before = inner_.status;
  change(inner_);
  UpdateStatus after = inner_.status;
  // Unlocking first lets the host call back into the manager, for instance to read `status`,
  // without a deadlock.
  lock.unlock();
  if (!(before == after)) emit(after);
  return after;
}

// ---- check -----------------------------------------------------------------------

UpdateStatus UpdateManager::check() {
  auto endpoint = host_->update_endpoint();
  if (!endpoint) {
    log(LogLevel::Warn, "update endpoint unavailable: " + endpoint.error().message);
    return mutate([&](Inner& in) {
      // A failed lookup must not overwrite the state of a check or download that another thread
      // has running, since that state is what keeps a second one out.
      if (busy(in.status.state)) return;
      in.status.state = UpdateState::Error;
      in.status.error = endpoint.error().message;
    });
  }
  if (!*endpoint) {
    return mutate([](Inner& in) {
      if (busy(in.status.state)) return;
      in.status.state = UpdateState::Error;
      in.status.error = std::string(kNotRegistered);
    });
  }
  return check_with(**endpoint);
}

// Reads only settings and the endpoint, never `inner_`, so it can wait on the network without the
// lock.
std::expected<std::optional<Update>, std::string> UpdateManager::fetch(
    const pos_core::device::update::UpdateEndpoint& endpoint) const {
  if (!origin_of(endpoint.url_template)) return std::unexpected("The server URL is not valid for updates");
  if (!pos_core::erp::http::valid_header_value(endpoint.authorization))
    return std::unexpected("The stored API key contains invalid characters");

  UpdaterConfig config;
  config.endpoint = endpoint.url_template;
  config.headers = {{"Authorization", endpoint.authorization}};
  config.timeout = settings_.check_timeout;
  config.tls = settings_.unpinned_tls;
  if (endpoint.pinned_fingerprint) {
    auto fingerprint = normalize_fingerprint(*endpoint.pinned_fingerprint);
    if (!fingerprint) return std::unexpected("The branch master's certificate is not usable: " + fingerprint.error().message);
    // Exactly this configuration: no authorities, no proxy.
    config.tls = pos_core::erp::pinning::client_config(pos_core::erp::pinning::PinnedVerifier::pinned(*fingerprint));
  }
  config.current_version = settings_.current_version;
  config.public_key = settings_.public_key;
  config.max_package_bytes = settings_.max_package_bytes;

  // Building the updater and asking the server share one result, so either failure is logged in
  // full and returned in its short form.
  auto answer = [&]() -> std::expected<std::optional<Update>, UpdateFailure> {
    auto updater = Updater::build(std::move(config));
    if (!updater) return std::unexpected(std::move(updater).error());
    return updater->check();
  }();
  if (!answer) {
    log(LogLevel::Warn, "update check failed: " + answer.error().text);
    return std::unexpected(short_error(answer.error()));
  }
  return std::move(*answer);
}

UpdateStatus UpdateManager::check_with(const pos_core::device::update::UpdateEndpoint& endpoint) {
  // The returned status cannot tell whether this call or another one set `Checking`; the flag can.
  bool began = false;
  UpdateStatus now = mutate([&](Inner& in) {
    if (busy(in.status.state)) return;
    began = true;
    in.check_started = pos_core::clock::moment_of(*clock_);
    in.status.state = UpdateState::Checking;
    in.status.error = std::nullopt;
  });
  if (!began) return now;

  auto outcome = fetch(endpoint);
  // The request ran under `check_timeout`; the update found gets the longer download limit before
  // it is stored for `download`.
  if (outcome && *outcome) (*outcome)->timeout = settings_.download_timeout;

  const std::string checked_at = pos_core::clock::iso(clock_->now());
  return mutate([&](Inner& in) {
    UpdateStatus& s = in.status;
    s.last_checked_at = checked_at;
    if (!outcome) {
      // A failed check does not cost a package already held: the state returns to `Ready`, and the
      // failure appears only in the log.
      if (in.package) {
        s.state = UpdateState::Ready;
      } else {
        s.state = UpdateState::Error;
        s.error = outcome.error();
      }
      return;
    }
    if (!*outcome) {
      s.state = UpdateState::UpToDate;
      s.version = s.notes = s.pub_date = std::nullopt;
      s.progress = std::nullopt;
      in.update.reset();
      in.package.reset();
      return;
    }
    Update& u = **outcome;
    // Must be computed before `s.version` is overwritten. With 1.4.0 held, an answer of 1.4.0
    // keeps the package and `Ready`; an answer of 1.5.0 drops it and gives `Available`.
    bool held = in.package && s.version && *s.version == u.version;
    s.version = u.version;
    s.notes = (u.notes && !pos_core::text::is_blank(*u.notes)) ? u.notes : std::nullopt;
    const pos_core::json::Value* pub = u.answer.find("pub_date");
    s.pub_date = pub && pub->is_string() ? std::optional<std::string>(pub->as_string()) : std::nullopt;
    if (held) {
      s.state = UpdateState::Ready;
      s.progress = 100;
    } else {
      s.state = UpdateState::Available;
      s.progress = std::nullopt;
      in.package.reset();
    }
    // Moved last, because `u` is read above. A kept package is from now on verified by `install`
    // against this newer answer.
    in.update = std::move(u);
  });
}

// ---- download --------------------------------------------------------------------

pos_core::Result<UpdateStatus> UpdateManager::download() {
  std::optional<Update> handle;
  bool refused = false;
  UpdateStatus now = mutate([&](Inner& in) {
    UpdateState s = in.status.state;
    // Leaves both `handle` and `refused` unset, so the caller gets the current status and no task
    // starts.
    if (busy(s) || s == UpdateState::Ready) return;
    if (!in.update) {
      refused = true;
      return;
    }
    // Copied, not moved: the stored update is needed again by `install`, and by another `download`
    // after a failure.
    handle = in.update;
    in.status.state = UpdateState::Downloading;
    in.status.progress = 0;
    in.status.error = std::nullopt;
  });
  if (refused) return pos_core::error::fail(pos_core::error::validation(std::string(kNoUpdate)));
  if (handle) {
    // `self` keeps the manager alive until the task ends, even if every other owner has let go.
    host_->spawn([self = shared_from_this(), update = std::move(*handle)]() mutable {
      self->run_download(std::move(update));
    });
  }
  return now;
}

void UpdateManager::run_download(Update update) {
  std::uint64_t received = 0;
  auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
    received += length;
    // Without a known total the progress stays at 0 until the download ends.
    if (!total) return;
    std::uint8_t pct = progress_percent(received, *total);
    mutate([pct](Inner& in) {
      if (in.status.state == UpdateState::Downloading) in.status.progress = pct;
    });
  };
  std::expected<Package, UpdateFailure> result = [&]() -> std::expected<Package, UpdateFailure> {
    // An exception becomes an ordinary failure so that the state leaves `Downloading`; otherwise
    // every later check and download would be turned away as busy.
    try {
      return updates::download(update, on_chunk);
    } catch (const std::exception& e) {
      return std::unexpected(failure(FailureKind::Other, std::string("download task failed: ") + e.what()));
    }
  }();
  if (result) {
    log(LogLevel::Info, "update downloaded and verified", {{"version", update.version}});
    mutate([&](Inner& in) {
      // Package and `Ready` change in one locked section, as `install` requires both.
      in.package = std::move(*result);
      in.status.state = UpdateState::Ready;
      in.status.progress = 100;
    });
  } else {
    log(LogLevel::Warn, "update download failed: " + result.error().text);
    std::string text = short_error(result.error());
    mutate([&](Inner& in) {
      in.status.state = UpdateState::Error;
      in.status.progress = std::nullopt;
      in.status.error = text;
    });
  }
}

// ---- install ---------------------------------------------------------------------

pos_core::Result<void> UpdateManager::install_update() {
  // `install` does not test for a settlement itself, so a direct call to it skips this rule.
  if (host_->settlement_running()) return pos_core::error::fail(pos_core::error::validation(std::string(kSettling)));
  return install();
}

pos_core::Result<void> UpdateManager::install() {
  std::optional<Update> handle;
  Package package;
  {
    // The lock covers only the copies; verifying and installing work on them unlocked.
    std::lock_guard lock(mu_);
    if (!inner_.update || inner_.status.state != UpdateState::Ready || !inner_.package)
      return pos_core::error::fail(pos_core::error::validation(std::string(kNotReady)));
    handle = inner_.update;
    package = inner_.package;
  }
  log(LogLevel::Info, "installing update", {{"version", handle->version}});

  std::expected<void, UpdateFailure> done;
  try {
    done = [&]() -> std::expected<void, UpdateFailure> {
      if (auto ok = verify(*handle, *package); !ok) return ok;
      if (!settings_.install)
        return std::unexpected(failure(FailureKind::Other,
                                       "this copy of the till does not run from an install folder, so it cannot "
                                       "replace itself"));
      auto installed = install_package(*settings_.install, handle->version, *package);
      if (!installed) return std::unexpected(std::move(installed).error());
      return {};
    }();
  } catch (const std::exception& e) {
    return pos_core::error::fail(pos_core::error::internal(std::string("install task failed: ") + e.what()));
  }
  // The status is not touched on failure: it stays `Ready` with the package held, so the install
  // can be tried again.
  if (!done) {
    log(LogLevel::Error, "update install failed: " + done.error().text);
    return pos_core::error::fail(pos_core::error::internal("Could not install the update: " + short_error(done.error())));
  }
  log(LogLevel::Info, "update installed, restarting");
  host_->restart();
  return {};
}

// ---- background ------------------------------------------------------------------

void UpdateManager::background_step() {
  bool due = false;
  {
    std::lock_guard lock(mu_);
    std::optional<std::chrono::milliseconds> since;
    if (inner_.check_started)
      since = std::chrono::milliseconds(
          pos_core::clock::moment_of(*clock_).since(inner_.check_started->wall, inner_.check_started->boot_ms));
    due = check_due(inner_.status.state, since);
  }
  if (!due || !host_->is_online()) return;
  auto endpoint = host_->update_endpoint();
  // Unlike `check`, this leaves the status alone, and `check_started` is not set, so the next pass
  // tries again instead of waiting out an interval.
  if (!endpoint || !*endpoint) return;  // not registered, or the lookup failed: try again later
  UpdateStatus after = check_with(**endpoint);
  if (after.state != UpdateState::Available) return;
  if (auto started = download(); !started) log(LogLevel::Warn, "could not start update download: " + started.error().message);
}

void UpdateManager::run_background(std::stop_token stop) {
  // The wait comes first, so the first check happens one interval after the loop starts. An
  // exception in a step is logged and the loop carries on.
  while (host_->pause(kLoopInterval, stop)) {
    try {
      background_step();
    } catch (const std::exception& e) {
      log(LogLevel::Error, std::string("update check panicked: ") + e.what());
    }
  }
}

}  // namespace tavelo_restaurant_lib::updates
