// Where a crash test's child stops to be killed: at one window of one of its
// numbered steps (its first write, its commit, or its answer), chosen by the
// test rather than by a timer, so a busy machine kills it at the same places
// as an idle one.
//
// In the child: make a `StepStop` for the step and window the parent picked,
// `hook` it on the connection the steps write on, then call `begin(n)` before
// step n and `answered(n)` once it has answered (before reporting it). When
// the step's window comes, on the thread that called `begin`, the child
// writes `stopped_line(n)` and a newline to the report pipe and waits to be
// killed; writes and commits of other threads, or of other steps, pass. The
// parent reads up to that line (`kill_after_lines` with step + 1 lines when
// the child reports one line for each step before it) and kills.
//
// The object must outlive the connection's use (a child never returns, so a
// local of its body will do). Thread safety: `begin` and `answered` on the
// stepping thread; the hooks on any.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>

struct sqlite3;

namespace tavelo_testing {

enum class StepWindow {
  FirstWrite,  // the step's first row written, nothing of it committed
  Commit,      // its first transaction about to commit
  Answered,    // committed and answered, the answer not yet reported
};
inline constexpr std::array kStepWindows{StepWindow::FirstWrite, StepWindow::Commit, StepWindow::Answered};

std::string_view name_of(StepWindow window);

class StepStop {
 public:
  // `step` -1 never stops. `fd` is the report pipe.
  StepStop(int fd, int step, StepWindow window);
  StepStop(const StepStop&) = delete;
  StepStop& operator=(const StepStop&) = delete;

  void hook(sqlite3* db);
  void begin(int n);
  void answered(int n);

  static std::string stopped_line(int n);

 private:
  static void on_update(void* self, int, const char*, const char*, long long);
  static int on_commit(void* self);
  bool stops_now(StepWindow window) const;
  [[noreturn]] void stop_here() const;

  const int fd_;
  const int step_;
  const StepWindow window_;
  std::atomic<int> current_{-1};
  std::atomic<std::thread::id> stepper_{};
};

}  // namespace tavelo_testing
