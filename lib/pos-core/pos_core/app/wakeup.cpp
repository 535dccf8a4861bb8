/*
 * Keeps the permit in a flag under the mutex: `wait_for` checks it before sleeping, so an earlier
 * notify is not lost, then clears it on waking.
 */
#include "pos_core/app/wakeup.hpp"

namespace pos_core::app {

void Wakeup::notify() {
  {
    std::lock_guard lock(mu_);
    permit_ = true;
  }
  cv_.notify_all();
}

bool Wakeup::wait_for(std::chrono::nanoseconds timeout, std::stop_token stop) {
  std::unique_lock lock(mu_);
  ++waiters_;
  const bool woke = cv_.wait_for(lock, stop, timeout, [&] { return permit_; });
  --waiters_;
  if (!woke) return false;
  permit_ = false;
  return true;
}

bool Wakeup::waiting() const {
  std::lock_guard lock(mu_);
  return waiters_ > 0;
}

}  // namespace pos_core::app
