// The pool of threads that runs the core's one-shot tasks (commands, hub
// handlers, publications) on blocking code.
//
// `post(name, task)` queues the task and returns at once; a worker runs it on
// its own thread. A task that throws is a bug: the exception is caught at
// this boundary and logged as "panic: task <name>: <what>" at error, and the
// worker goes on with the next task. Destroying the pool lets the running
// tasks finish and runs what is still queued, then joins the workers; `post`
// after that point refuses the task (returns false). The last owner may
// drop the pool from inside one of its own tasks: that worker is then let go
// instead of joined and ends by itself.
//
// `max_threads` above `threads`: when a task is posted while every worker is
// busy (a task that waits on a lock, a hash or a peer), a further worker is
// started for it, up to `max_threads`, so tasks that block do not hold up
// the others; such a worker ends after 30 s without work. The destructor
// waits for them too.
//
// `settle(timeout)` is a fence: it waits until every task posted before the
// call has finished, together with every task those tasks posted, however
// late (a task's follow-ups count as part of it, so a chain of tasks started
// before the fence is waited for to its end). Tasks posted afterwards from
// outside the pool's tasks are not waited for. It answers false when the
// time ran out first, and at once when called from one of the pool's own
// tasks, which could otherwise wait for itself.
//
// Thread safety: `post` and `settle` from any thread, `post` also from a task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pos_core::app {

class TaskPool {
 public:
  using Task = std::move_only_function<void()>;

  explicit TaskPool(std::size_t threads, std::size_t max_threads = 0);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // False once the pool is shutting down.
  bool post(std::string name, Task task);
  std::size_t size() const { return workers_.size(); }

  // Waits for the tasks posted before this call and their follow-ups.
  bool settle(std::chrono::milliseconds timeout);

 private:
  struct Job {
    std::string name;
    Task task;
    std::uint64_t root = 0;  // the ticket of the task posted from outside that led to this one
  };
  // Shared with the workers, so a worker let go still has it.
  struct State {
    std::mutex mu;
    std::condition_variable ready;
    std::condition_variable extras_done;
    std::deque<Job> queue;
    bool stopping = false;
    std::size_t idle = 0;
    std::size_t extras = 0;  // workers started beyond the fixed ones, still running
    std::size_t max_extras = 0;
    std::condition_variable settled;
    std::uint64_t next_ticket = 1;
    std::map<std::uint64_t, std::size_t> unfinished;  // root ticket -> tasks of it queued or running
  };
  static void run(const std::shared_ptr<State>& state, bool extra);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<std::thread> workers_;
};

}  // namespace pos_core::app
