/*
 * Freezes a child process inside SQLite's own callbacks, or in `answered`, at the step and window
 * given to the constructor. The two hooks get this object as their argument and ask `stops_now`,
 * which also compares the thread recorded by `begin`; `answered` checks step and window itself.
 */
#include "tavelo_testing/step_stop.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>

namespace tavelo_testing {

std::string_view name_of(StepWindow window) {
  switch (window) {
    case StepWindow::FirstWrite: return "first write";
    case StepWindow::Commit: return "commit";
    case StepWindow::Answered: return "answer";
  }
  return "?";
}

StepStop::StepStop(int fd, int step, StepWindow window) : fd_(fd), step_(step), window_(window) {}

void StepStop::hook(sqlite3* db) {
  sqlite3_update_hook(db, &StepStop::on_update, this);
  sqlite3_commit_hook(db, &StepStop::on_commit, this);
}

void StepStop::begin(int n) {
  // Stored before the step number, so a hook that sees the new step also sees its thread.
  stepper_ = std::this_thread::get_id();
  current_ = n;
}

void StepStop::answered(int n) {
  if (n == step_ && window_ == StepWindow::Answered) stop_here();
  current_ = -1;
}

std::string StepStop::stopped_line(int n) { return "stopped " + std::to_string(n); }

bool StepStop::stops_now(StepWindow window) const {
  return step_ >= 0 && window_ == window && current_.load() == step_ && stepper_.load() == std::this_thread::get_id();
}

void StepStop::stop_here() const {
  const std::string line = stopped_line(step_) + "\n";
  // A pipe may take part of the line or be interrupted, so the rest is retried.
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(5);
    done += static_cast<std::size_t>(n);
  }
  for (;;) pause();  // until the parent's SIGKILL
}

void StepStop::on_update(void* self, int, const char*, const char*, long long) {
  const auto& stop = *static_cast<const StepStop*>(self);
  if (stop.stops_now(StepWindow::FirstWrite)) stop.stop_here();
}

int StepStop::on_commit(void* self) {
  const auto& stop = *static_cast<const StepStop*>(self);
  if (stop.stops_now(StepWindow::Commit)) stop.stop_here();
  // Zero lets the commit proceed; any other value would make SQLite roll back.
  return 0;
}

}  // namespace tavelo_testing
