// tavelo-restaurant-core: the same till without a window, serving its
// commands, events and pages on a loopback port with a token.
//
//   tavelo-restaurant-core [--kds] [--port N]
//
// Prints the address to open (with its token) on standard output, then runs
// until SIGINT or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "tavelo_restaurant_lib/entry.hpp"
#include "tavelo_restaurant_lib/headless/server.hpp"
#include "tavelo_restaurant_lib/identity.hpp"

namespace trl = tavelo_restaurant_lib;

namespace {

std::optional<std::uint16_t> port_argument(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) != "--port") continue;
    char* end = nullptr;
    const long p = std::strtol(argv[i + 1], &end, 10);
    if (end && *end == '\0' && p >= 0 && p <= 65535) return static_cast<std::uint16_t>(p);
    return std::nullopt;
  }
  return std::uint16_t{0};
}

}  // namespace

int main(int argc, char** argv) {
  const auto port = port_argument(argc, argv);
  if (!port) {
    std::cerr << "--port takes a number from 0 to 65535" << std::endl;
    return 2;
  }
  // SIGINT and SIGTERM end the run; they are taken by sigwait on this thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::unique_ptr<trl::headless::Server> server;
  trl::FrontEnd front;
  front.program_name = "bin/" + std::string(trl::kHeadlessProgramName);
  front.open = [&](trl::Shell& shell, trl::Running&) -> std::expected<void, std::string> {
    auto started = trl::headless::Server::start(*shell.dispatcher, *shell.events,
                                                trl::headless::ServerOptions{.mode = shell.mode, .port = *port, .token = {}});
    if (!started) return std::unexpected(started.error());
    server = std::move(*started);
    std::cout << "Tavelo Restaurant " << trl::mode_text(shell.mode) << " core: open " << server->address()
              << std::endl;
    return {};
  };
  front.loop = [&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    return 0;
  };
  front.close = [&] { server.reset(); };
  return trl::run(argc, argv, std::move(front));
}
