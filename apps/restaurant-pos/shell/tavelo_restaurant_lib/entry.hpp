// The process entry shared by the two programs: the window
// ("tavelo-restaurant") and the headless core ("tavelo-restaurant-core").
//
// `run(argc, argv, front)`:
//   1. the mode, from the arguments and TAVELO_MODE (before anything else);
//   2. the built-in configuration, on a thread with an 8 MiB stack
//      (failure: one line on standard error, exit 101);
//   3. the front end's own preparation (the window: GTK; failure: "error
//      while running Tavelo Restaurant: " + its text, exit 101);
//   4. the composed shell (task pool, shell state, dispatcher, events);
//   5. the start-up sequence (startup.hpp), then the front end's last step
//      (the window, or the loopback port); a failure of either is the
//      failed start: exit 101 with "Failed to setup app: …";
//   6. the front end's loop; its end is the process's end, status 0 unless
//      the loop says otherwise.
//
// Call once, from main.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "tavelo_restaurant_lib/startup.hpp"

namespace tavelo_restaurant_lib {

struct FrontEnd {
  // The program's path inside an installed release ("bin/tavelo-restaurant").
  std::string program_name;
  std::function<std::expected<void, std::string>()> prepare;
  std::function<std::expected<void, std::string>(Shell& shell, Running& running)> open;
  std::function<int()> loop;
  // After the loop: what must go before the shell does.
  std::function<void()> close;
};

int run(int argc, char** argv, FrontEnd front);

}  // namespace tavelo_restaurant_lib
