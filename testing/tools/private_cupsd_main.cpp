// A private CUPS scheduler for browser runs: starts cupsd as this process's
// child (the test fixture's way), adds the raw queues given as NAME=DEVICE_URI
// arguments (capture:PATH, stall:SECONDS, fault:REASON), prints its socket on
// one line ("CUPS_SERVER=<path>") and runs until its standard input closes or
// it is told to stop, then stops cupsd.
//   private_cupsd NAME=URI [NAME=URI...]
#include <cerrno>
#include <csignal>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "restaurant_testing/private_cupsd.hpp"

namespace {
volatile std::sig_atomic_t stop_asked = 0;
void ask_stop(int) { stop_asked = 1; }
}  // namespace

int main(int argc, char** argv) {
  restaurant_testing::PrivateCupsd cupsd;
  if (!cupsd.up()) {
    std::fprintf(stderr, "cupsd did not start: %s\n", cupsd.log().c_str());
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto eq = a.find('=');
    if (eq == std::string::npos || eq == 0 || !cupsd.queue(a.substr(0, eq), a.substr(eq + 1))) {
      std::fprintf(stderr, "the queue %s was not added: %s\n", a.c_str(), cupsd.log().c_str());
      return 1;
    }
  }
  // Without SA_RESTART, so that a signal ends the read below.
  struct sigaction stop {};
  stop.sa_handler = ask_stop;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGINT, &stop, nullptr);
  const char* server = std::getenv("CUPS_SERVER");
  std::printf("CUPS_SERVER=%s\n", server ? server : "");
  std::fflush(stdout);
  char buf[64];
  while (!stop_asked) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0 || (n < 0 && !stop_asked && errno != EINTR)) break;
  }
  return 0;
}
