// The wake-up signal of one background loop.
//
// A loop waits with `wait_for(timeout, stop)`; `notify()` wakes it. The
// signal is a sticky permit: a notify sent while the loop is busy is kept
// and ends its next wait at once, and several notifies before a wait count
// once. `wait_for` gives true when a permit was taken, false after the
// time-out or when stop was requested. `waiting` tells whether a loop is in
// its wait now (for diagnostics, and for tests that must see a loop paused).
//
// Thread safety: `notify` and `waiting` from any thread; one loop waits at a
// time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace pos_core::app {

class Wakeup {
 public:
  void notify();
  bool wait_for(std::chrono::nanoseconds timeout, std::stop_token stop);
  bool waiting() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  bool permit_ = false;
  int waiters_ = 0;
};

}  // namespace pos_core::app
