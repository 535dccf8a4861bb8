/*
 * Runs queued tasks one at a time on a single thread. One mutex guards the queue and the stop
 * flag, and either a new task or a stop wakes the thread.
 */
#include "pos_core/hub/body_reader.hpp"

#include <utility>

#include "pos_core/logging/init.hpp"

namespace pos_core::hub::server {

// The header declares `thread_` last, so the members run() uses exist before it starts.
BodyReader::BodyReader() : thread_([this] { run(); }) {}

BodyReader::~BodyReader() { stop(); }

bool BodyReader::post(std::move_only_function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void BodyReader::stop() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    // Swapped out, so dropped tasks are destroyed after the lock is released.
    dropped.swap(tasks_);
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void BodyReader::run() {
  while (true) {
    std::move_only_function<void()> task;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
      if (stopped_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      logging::panic_of("hub body reader", std::current_exception());
    }
  }
}

}  // namespace pos_core::hub::server
