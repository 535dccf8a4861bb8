// A program started by the test process that does nothing for a while
// (`sleep`), with its standard streams on /dev/null, to see which of the
// test process's descriptors a program started now inherits. Killed and
// reaped when destroyed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavelo_testing {

class IdleChild {
 public:
  IdleChild();
  ~IdleChild();
  IdleChild(const IdleChild&) = delete;
  IdleChild& operator=(const IdleChild&) = delete;

  bool running() const { return pid_ > 0; }
  // What each of its open descriptors names ("socket:[1234]", "/dev/null", …),
  // from /proc/PID/fd.
  std::vector<std::string> descriptors() const;
  // The TCP sockets (listening or connected, IPv4 or IPv6) whose local port
  // is `port` that it holds, by inode; none is the answer wanted of a
  // server's sockets.
  std::vector<std::string> sockets_on_port(std::uint16_t port) const;

 private:
  pid_t pid_ = -1;
};

}  // namespace tavelo_testing
