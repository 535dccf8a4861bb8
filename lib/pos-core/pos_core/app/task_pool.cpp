#include "pos_core/app/task_pool.hpp"

#include <exception>

#include "pos_core/logging/init.hpp"

namespace pos_core::app {

TaskPool::TaskPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([state = state_] { run(state); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->ready.notify_all();
  for (auto& w : workers_) {
    if (w.get_id() == std::this_thread::get_id())
      w.detach();
    else
      w.join();
  }
}

bool TaskPool::post(std::string name, Task task) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->stopping) return false;
    state_->queue.push_back(Job{std::move(name), std::move(task)});
  }
  state_->ready.notify_one();
  return true;
}

void TaskPool::run(const std::shared_ptr<State>& state) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(state->mu);
      state->ready.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
      if (state->queue.empty()) return;  // stopping and nothing left
      job = std::move(state->queue.front());
      state->queue.pop_front();
    }
    try {
      job.task();
    } catch (...) {
      logging::panic_of("task " + job.name, std::current_exception());
    }
  }
}

}  // namespace pos_core::app
