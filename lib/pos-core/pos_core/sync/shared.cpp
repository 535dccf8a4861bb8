/*
 * Keeps the state that the parts of the sync share: the status shown to the user, whether the
 * server is reachable, refused pulls, and times. Each group has its own mutex, and no method holds
 * two of them at once, so their order cannot deadlock. Status changes go through `update`, which
 * tells the observer. `on_transport_error` turns a failed request into a phase, an online flag
 * and, where one applies, a wait, while the free functions at the end do the time arithmetic for
 * such waits.
 */
#include "pos_core/sync/shared.hpp"

#include <algorithm>
#include <limits>
#include <random>

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::sync {

namespace {

constexpr logging::Target kLog{"pos_core::sync"};
// Used when a rate limit comes without a wait of its own.
constexpr std::chrono::seconds kDefaultRateLimitWait{60};

}  // namespace

std::string_view name(SyncHealth health) {
  switch (health) {
    case SyncHealth::Ok:
      return "Ok";
    case SyncHealth::Stalled:
      return "Stalled";
    case SyncHealth::Hung:
      return "Hung";
  }
  // Reached only by a value outside the enumeration.
  return "Ok";
}

SyncShared::SyncShared(std::shared_ptr<const SyncObserver> observer)
    : run_id_("till-" + repo::device::new_uuid_v4()), observer_(std::move(observer)) {}

SyncStatus SyncShared::snapshot() const {
  std::lock_guard lock(status_mu_);
  return status_;
}

// `change` works on a copy while the status lock is held, so it must not call `snapshot` or
// `update`. The observer is called after the lock is released and only if something differs, so it
// may read the status itself. Two threads' notifications can therefore arrive in another order
// than their changes.
void SyncShared::update(const std::function<void(SyncStatus&)>& change) {
  std::optional<SyncStatus> changed;
  {
    std::lock_guard lock(status_mu_);
    SyncStatus next = status_;
    change(next);
    if (!(next == status_)) {
      status_ = next;
      changed = std::move(next);
    }
  }
  if (changed && observer_) observer_->on_status(*changed);
}

// Reaching Idle also ends a demand for new credentials; the other phases leave `auth_required` as
// it was.
void SyncShared::set_phase(types::SyncPhase phase) {
  update([&](SyncStatus& s) {
    s.phase = phase;
    if (phase == types::SyncPhase::Idle) s.auth_required = false;
  });
}

void SyncShared::stop(types::SyncPhase phase, std::string_view message) {
  // A failure can quote what the server sent (a pulled record's value, an
  // answer's text): bounded before it is logged, shown and kept.
  const std::string text = text::clip(std::string(message), erp::kMaxErrorTextChars);
  kLog.warn("sync stopped: " + text, {logging::display("phase", types::name(phase))});
  update([&](SyncStatus& s) {
    s.phase = phase;
    s.last_error = text;
  });
}

// The wait the server asked for, limited to `kMaxRateLimitWait`, or nothing. It counts only for a
// rate limit or a 503: a 500 that names a wait gives nothing. With the limit at 300 seconds, 1000
// becomes 300 and 120 stays 120.
std::optional<std::chrono::seconds> requested_wait(const erp::ErpError& error) {
  if (!error.retry_after) return std::nullopt;
  if (error.kind != erp::ErpError::RateLimited && !(error.kind == erp::ErpError::Server && error.status == 503))
    return std::nullopt;
  // Compared while still unsigned, so a huge value is cut to the limit before the cast could make
  // it negative.
  if (*error.retry_after >= static_cast<std::uint64_t>(kMaxRateLimitWait.count())) return kMaxRateLimitWait;
  return std::chrono::seconds(static_cast<std::int64_t>(*error.retry_after));
}

void SyncShared::on_transport_error(const erp::ErpError& error, clock::Instant now) {
  using erp::ErpError;
  const std::string text = error.display();
  // Noted before the online flag changes: an error that proves the server reachable leads to
  // `set_online(true)`, which clears the trouble again.
  note_unreached(error);
  // Comes before the switch because the flag decides, whatever the error's kind.
  if (error.untrusted_certificate) {
    // Nothing was sent: the handshake stopped at the certificate. Waiting
    // does not mend that, so it is not an outage but a state for a person.
    kLog.warn("server certificate refused: " + text);
    set_online(false);
    update_times([&](SyncTimes& t) { t.offline_seen = now; });
    stop(types::SyncPhase::NeedsAttention, kUntrustedCertificate);
    return;
  }
  switch (error.kind) {
    case ErpError::Unreachable:
    case ErpError::Timeout:
      if (error.kind == ErpError::Timeout) set_silent();
      else set_online(false);
      update_times([&](SyncTimes& t) { t.offline_seen = now; });
      stop(types::SyncPhase::Offline, text);
      return;
    case ErpError::Unauthorized:
      set_online(true);
      // Only a 403 is remembered here; `touch_contact` reports it once at the next contact.
      if (error.http_status() == 403) refused_credentials_.store(true);
      stop(types::SyncPhase::NeedsAttention, text);
      // `stop` does not touch this flag, so it takes a second update, and the observer can be told
      // twice.
      update([](SyncStatus& s) { s.auth_required = true; });
      return;
    case ErpError::RateLimited:
      set_online(true);
      set_not_before(add(now, requested_wait(error).value_or(kDefaultRateLimitWait)));
      stop(types::SyncPhase::Backoff, text);
      return;
    case ErpError::Server:
      set_online(true);
      // Without a requested wait an earlier `not_before` stays in force.
      if (auto wait = requested_wait(error)) set_not_before(add(now, *wait));
      stop(types::SyncPhase::Backoff, text);
      return;
    case ErpError::Rejected:
    case ErpError::NotFound:
    case ErpError::BadResponse:
    case ErpError::RekeyRequired:
      set_online(true);
      stop(types::SyncPhase::Backoff, text);
      return;
  }
}

void SyncShared::set_online(bool online) {
  {
    std::lock_guard lock(online_mu_);
    // Counts changes to offline, not reports of it; the first report after an unknown state counts
    // too. Unknown, offline, offline, online, offline makes two spells.
    if (!online && online_known_ != false) ++offline_spells_;
    online_known_ = online;
    if (online) {
      silent_ = false;
      trouble_.reset();
    }
  }
  if (!online) went_offline_.store(true);
  update([&](SyncStatus& s) {
    s.online = online;
    if (!online) s.stalled = false;
  });
}

std::optional<bool> SyncShared::online_known() const {
  std::lock_guard lock(online_mu_);
  return online_known_;
}

// Offline because the server did not answer, as opposed to not being reachable. `set_online` takes
// the same lock, so it has to run first and the lock is taken again afterwards; in between,
// another thread may have reported the server online.
void SyncShared::set_silent() {
  set_online(false);
  std::lock_guard lock(online_mu_);
  // Unless a request reached the server since.
  if (online_known_ == false) silent_ = true;
}

bool SyncShared::silent() const {
  std::lock_guard lock(online_mu_);
  return silent_;
}

void SyncShared::note_unreached(const erp::ErpError& error) {
  std::optional<types::HubTrouble> seen;
  if (error.untrusted_certificate) seen = types::HubTrouble::Certificate;
  else if (error.kind == erp::ErpError::Timeout) seen = types::HubTrouble::NoAnswer;
  else if (error.kind == erp::ErpError::Unreachable) seen = types::HubTrouble::Unreachable;
  // Other errors leave an earlier trouble in place; `set_online(true)` is what clears it.
  if (!seen) return;
  std::lock_guard lock(online_mu_);
  trouble_ = seen;
}

std::optional<types::HubTrouble> SyncShared::trouble() const {
  std::lock_guard lock(online_mu_);
  return trouble_;
}

std::uint64_t SyncShared::offline_spells() const {
  std::lock_guard lock(online_mu_);
  return offline_spells_;
}

// Records the contact and returns whether a 403 was seen since the last call. The flag is read and
// cleared in one step, so only one caller gets true for it.
bool SyncShared::touch_contact(clock::Instant at) {
  {
    std::lock_guard lock(online_mu_);
    last_contact_ = at;
  }
  return refused_credentials_.exchange(false);
}

std::optional<std::string> SyncShared::last_contact() const {
  std::lock_guard lock(online_mu_);
  if (!last_contact_) return std::nullopt;
  return clock::iso(*last_contact_);
}

std::optional<clock::Instant> SyncShared::not_before() const {
  std::lock_guard lock(online_mu_);
  return not_before_;
}

void SyncShared::set_not_before(std::optional<clock::Instant> at) {
  std::lock_guard lock(online_mu_);
  not_before_ = at;
}

std::optional<clock::Instant> SyncShared::last_rekey_attempt() const {
  std::lock_guard lock(online_mu_);
  return last_rekey_attempt_;
}

void SyncShared::set_last_rekey_attempt(clock::Instant at) {
  std::lock_guard lock(online_mu_);
  last_rekey_attempt_ = at;
}

void SyncShared::note_pull_refused(std::string_view entity, std::string_view text) {
  {
    std::lock_guard lock(refused_mu_);
    // A repeated refusal replaces the text but keeps its place, so `pull_refusal` goes on
    // reporting the entity that has been refused longest.
    auto it = std::find_if(pull_refused_.begin(), pull_refused_.end(), [&](const auto& r) { return r.first == entity; });
    if (it == pull_refused_.end())
      pull_refused_.emplace_back(std::string(entity), std::string(text));
    else
      it->second = std::string(text);
  }
  update([&](SyncStatus& s) { s.last_error = std::string(text); });
}

// Forgets the entity's refusal only; the `last_error` already shown in the status is not taken
// back.
void SyncShared::clear_pull_refused(std::string_view entity) {
  std::lock_guard lock(refused_mu_);
  std::erase_if(pull_refused_, [&](const auto& r) { return r.first == entity; });
}

std::optional<std::string> SyncShared::pull_refusal() const {
  std::lock_guard lock(refused_mu_);
  if (pull_refused_.empty()) return std::nullopt;
  return pull_refused_.front().second;
}

SyncTimes SyncShared::times() const {
  std::lock_guard lock(times_mu_);
  return times_;
}

// `change` runs under the lock, so it must not call `times`.
void SyncShared::update_times(const std::function<void(SyncTimes&)>& change) {
  std::lock_guard lock(times_mu_);
  change(times_);
}

// Clears what was learned about the server. The run id, the count of offline spells and the last
// rekey attempt are kept. The locks are taken one after another, so another thread can see a state
// that is only partly reset.
void SyncShared::reset() {
  caps_refreshed_.store(false);
  fawtara_unsupported_.store(false);
  refused_credentials_.store(false);
  went_offline_.store(false);
  {
    std::lock_guard lock(online_mu_);
    online_known_.reset();
    silent_ = false;
    trouble_.reset();
    last_contact_.reset();
    not_before_.reset();
  }
  {
    std::lock_guard lock(refused_mu_);
    pull_refused_.clear();
  }
  update_times([](SyncTimes& t) { t = SyncTimes{}; });
  update([](SyncStatus& s) {
    s.phase = types::SyncPhase::Idle;
    s.online = false;
    s.last_error.reset();
    s.stalled = false;
  });
}

// Adds without overflowing: a sum that cannot be represented gives `time` back unchanged.
clock::Instant add(clock::Instant time, std::chrono::milliseconds duration) {
  using namespace std::chrono;
  // Half the nanosecond range, in milliseconds. This check protects the conversion to nanoseconds,
  // the next one the addition.
  constexpr auto kLimit = duration_cast<milliseconds>(nanoseconds::max()) / 2;
  if (duration > kLimit || duration < -kLimit) return time;
  const auto span = duration_cast<nanoseconds>(duration);
  const auto since_epoch = time.time_since_epoch();
  if ((span.count() > 0 && since_epoch > nanoseconds::max() - span) ||
      (span.count() < 0 && since_epoch < nanoseconds::min() - span))
    return time;
  return time + span;
}

// False for a missing time and for one in the future, such as after the clock was set back. The
// age must exceed the limit: with 60 seconds, exactly 60 is not older, 61 is.
bool older_than(clock::Instant now, std::optional<clock::Instant> time, std::int64_t seconds) {
  if (!time || *time > now) return false;
  return now - *time > std::chrono::seconds(seconds);
}

// A random wait from 0 up to and including `base`, so 2000 ms gives anything from 0 to 2000; zero
// or less gives 0. Each thread has its own generator, so no lock is needed.
std::chrono::milliseconds full_jitter(std::chrono::milliseconds base) {
  if (base.count() <= 0) return std::chrono::milliseconds(0);
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uniform_int_distribution<std::int64_t> dist(0, base.count());
  return std::chrono::milliseconds(dist(gen));
}

}  // namespace pos_core::sync
