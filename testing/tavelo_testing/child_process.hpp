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

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tavelo_testing {

std::vector<std::string> run_together(std::size_t count, const std::function<std::string(std::size_t)>& body);

// One child: `body`'s outcome text.
std::string run_in_child(const std::function<std::string()>& body);

}  // namespace tavelo_testing
