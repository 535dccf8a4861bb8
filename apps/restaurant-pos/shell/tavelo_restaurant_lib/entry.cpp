/*
 * Carries the process from its arguments to its exit status, calling the front end's optional
 * prepare, loop and close callbacks around the start and end of the shell.
 */
#include "tavelo_restaurant_lib/entry.hpp"

#include <csignal>
#include <iostream>

#include "pos_core/logging/log.hpp"
#include "tavelo_restaurant_lib/identity.hpp"

namespace tavelo_restaurant_lib {

int run(int argc, char** argv, FrontEnd front) {
  const Mode mode = mode_of_process(argc, argv);
  // A peer that goes away mid-write is an error to handle, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  auto config = build_config_on_large_stack();
  if (!config) {
    std::cerr << config.error() << std::endl;
    return 101;
  }

  if (front.prepare) {
    if (auto ready = front.prepare(); !ready) {
      std::cerr << "error while running " << kProductName << ": " << ready.error() << std::endl;
      return 101;
    }
  }

  Shell shell(mode);
  StartInputs inputs;
  inputs.args.assign(argv, argv + argc);
  inputs.program_name = front.program_name;
  auto running = start(shell, std::move(inputs));
  // fail_start must not return: the next line dereferences running.
  if (!running) fail_start(running.error());
  if (auto opened = front.open(shell, **running); !opened) fail_start(opened.error());

  const int status = front.loop ? front.loop() : 0;
  if (front.close) front.close();
  // Destroyed here, ahead of shell and of the flush, so that log lines written during its teardown
  // are flushed too.
  running->reset();
  pos_core::logging::flush();
  return status;
}

}  // namespace tavelo_restaurant_lib
