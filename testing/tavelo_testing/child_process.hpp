// Forked child processes for tests that need a second process: two tills
// opening one data folder, a process without write access, a process inside
// a namespace of its own.
//
// `run_together(n, body)` forks `n` children that wait at one barrier and are
// released at the same moment; child i runs `body(i)` and its returned text
// (empty for success) comes back in slot i. A child that dies or exits
// without reporting gives a text saying so. Children leave with _exit, so no
// destructor or test framework code of the parent runs twice. `body` must
// not wait without bound.
//
// Call from the test's own thread while no other thread of the test runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tavelo_testing {

std::vector<std::string> run_together(std::size_t count, const std::function<std::string(std::size_t)>& body);

// One child: `body`'s outcome text.
std::string run_in_child(const std::function<std::string()>& body);

// A child killed part-way through its work, for crash tests: the child runs
// `body(fd)`, which writes one line to `fd` for each step it has made
// durable and leaves with _exit (it never returns). The parent reads lines
// until `lines` have come or the child closed its end, waits `grace` (so the
// kill lands inside a later step), kills it with SIGKILL, reaps it and reads
// the lines still in the pipe.
struct KilledChild {
  bool killed = false;  // SIGKILL ended it
  int exit_code = -1;   // else its exit status (-1: another signal)
  int lines_before_kill = 0;
  std::vector<std::string> lines;  // every line it wrote, in order
  bool finished() const { return !killed && exit_code == 0; }
  std::string end() const;  // "killed", "exit 3", "signal"
};
KilledChild kill_after_lines(int lines, std::chrono::microseconds grace, const std::function<void(int fd)>& body);

}  // namespace tavelo_testing
