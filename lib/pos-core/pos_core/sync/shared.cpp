#include "pos_core/sync/shared.hpp"

#include <random>

#include "pos_core/repo/device.hpp"

namespace pos_core::sync {

SyncShared::SyncShared(std::shared_ptr<const SyncObserver> observer)
    : run_id_("till-" + repo::device::new_uuid_v4()), observer_(std::move(observer)) {}

SyncStatus SyncShared::snapshot() const {
  std::lock_guard lock(status_mu_);
  return status_;
}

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

void SyncShared::set_online(bool online) {
  {
    std::lock_guard lock(online_mu_);
    online_known_ = online;
  }
  update([&](SyncStatus& s) {
    s.online = online;
    if (!online) s.stalled = false;
  });
}

std::optional<bool> SyncShared::online_known() const {
  std::lock_guard lock(online_mu_);
  return online_known_;
}

void SyncShared::forget_server() {
  {
    std::lock_guard lock(online_mu_);
    online_known_.reset();
  }
  update([](SyncStatus& s) {
    s.phase = types::SyncPhase::Idle;
    s.online = false;
    s.last_error.reset();
    s.stalled = false;
  });
}

std::chrono::milliseconds full_jitter(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return std::chrono::milliseconds(0);
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uniform_int_distribution<std::int64_t> dist(0, delay.count() - 1);
  return std::chrono::milliseconds(dist(gen));
}

}  // namespace pos_core::sync
