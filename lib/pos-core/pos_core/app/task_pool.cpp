/*
 * Runs queued jobs on a fixed set of threads plus short-lived extras, with what they share kept in
 * one State behind a single mutex. post gives a job a root ticket and queues it; run takes jobs
 * from the front, releases the lock while the task works, then lowers that ticket's count, which
 * settle watches. The thread-locals carry the running task's pool and ticket, which is how post
 * recognises a follow-up. Workers hold their own reference to the State, so it can outlive the
 * TaskPool object.
 */
#include "pos_core/app/task_pool.hpp"

#include <chrono>
#include <exception>

#include "pos_core/logging/init.hpp"

namespace pos_core::app {

namespace {

constexpr auto kExtraIdle = std::chrono::seconds(30);

// Whether the calling thread is a worker started beyond the fixed ones.
thread_local bool t_extra_worker = false;
// The pool whose task the calling thread is running, and that task's root
// ticket; a task it posts to the same pool is a follow-up of that root.
thread_local const void* t_pool_state = nullptr;
thread_local std::uint64_t t_root = 0;

}  // namespace

TaskPool::TaskPool(std::size_t threads, std::size_t max_threads) {
  if (threads == 0) threads = 1;
  // With 2 threads and a max_threads of 5 there may be 3 extras; a max_threads of 0 gives none.
  state_->max_extras = max_threads > threads ? max_threads - threads : 0;
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([state = state_] { run(state, false); });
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
  std::unique_lock lock(state_->mu);
  const std::size_t self = t_extra_worker ? 1 : 0;
  state_->extras_done.wait(lock, [&] { return state_->extras <= self; });
}

bool TaskPool::post(std::string name, Task task) {
  bool more = false;
  {
    std::lock_guard lock(state_->mu);
    if (state_->stopping) return false;
    const bool follow_up = t_pool_state == state_.get() && t_root != 0;
    const std::uint64_t root = follow_up ? t_root : state_->next_ticket++;
    ++state_->unfinished[root];
    state_->queue.push_back(Job{std::move(name), std::move(task), root});
    // Starts an extra when more jobs are queued than workers are idle: with 1 idle and 2 queued,
    // one job would have to wait.
    if (state_->idle < state_->queue.size() && state_->extras < state_->max_extras) {
      ++state_->extras;
      ++state_->idle;  // counted idle until it takes its first task
      more = true;
    }
  }
  if (more) {
    try {
      std::thread([state = state_] { run(state, true); }).detach();
    } catch (...) {
      // No thread was started, so both counts go back. The job stays queued for the workers there
      // are.
      std::lock_guard lock(state_->mu);
      --state_->extras;
      --state_->idle;
    }
  }
  state_->ready.notify_one();
  return true;
}

bool TaskPool::settle(std::chrono::milliseconds timeout) {
  if (t_pool_state == state_.get()) return false;
  std::unique_lock lock(state_->mu);
  // If the next ticket is 7, the wait ends once the lowest unfinished root is 7 or more.
  const std::uint64_t fence = state_->next_ticket;
  return state_->settled.wait_for(lock, timeout, [&] {
    return state_->unfinished.empty() || state_->unfinished.begin()->first >= fence;
  });
}

void TaskPool::run(const std::shared_ptr<State>& state, bool extra) {
  t_extra_worker = extra;
  std::unique_lock lock(state->mu);
  if (!extra) ++state->idle;
  for (;;) {
    const auto has_work = [&] { return state->stopping || !state->queue.empty(); };
    if (extra) {
      if (!state->ready.wait_for(lock, kExtraIdle, has_work)) break;
    } else {
      state->ready.wait(lock, has_work);
    }
    if (state->queue.empty()) break;  // stopping and nothing left
    Job job = std::move(state->queue.front());
    state->queue.pop_front();
    --state->idle;
    lock.unlock();
    const std::uint64_t root = job.root;
    t_pool_state = state.get();
    t_root = root;
    try {
      job.task();
    } catch (...) {
      logging::panic_of("task " + job.name, std::current_exception());
    }
    job = Job{};  // what its captures post as they go is a follow-up too
    t_root = 0;
    t_pool_state = nullptr;
    lock.lock();
    ++state->idle;
    // Follow-ups raised this count while the task ran, so it reaches 0 only when the whole chain
    // is done.
    if (auto it = state->unfinished.find(root); it != state->unfinished.end() && --it->second == 0) {
      state->unfinished.erase(it);
      state->settled.notify_all();
    }
  }
  --state->idle;
  if (extra) {
    --state->extras;
    state->extras_done.notify_all();
  }
}

}  // namespace pos_core::app
