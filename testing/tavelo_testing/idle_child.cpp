/*
 * Starts the child and inspects it from outside through Linux's /proc. Socket inodes found in the
 * kernel's TCP tables are matched with the links in the child's fd directory, which tells the
 * sockets it really holds from those it can merely see.
 */
#include "tavelo_testing/idle_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

namespace tavelo_testing {

IdleChild::IdleChild() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only 0 to 2 are replaced; any other descriptor without close-on-exec passes to the child,
  // which is what the tests look for.
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  char arg0[] = "sleep";
  char arg1[] = "60";
  char* argv[] = {arg0, arg1, nullptr};
  if (::posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

IdleChild::~IdleChild() {
  // Without this guard a failed spawn would lead to `kill(-1, SIGKILL)`, which signals every
  // process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::vector<std::string> IdleChild::descriptors() const {
  std::vector<std::string> out;
  std::error_code ec;
  const std::filesystem::path dir = "/proc/" + std::to_string(pid_) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec) out.push_back(target.string());
  }
  return out;
}

std::vector<std::string> IdleChild::sockets_on_port(std::uint16_t port) const {
  // Rows of /proc/PID/net/tcp: "sl local_address(hex ip:hex port) rem_address
  // st tx:rx tr:when retrnsmt uid timeout inode ...".
  std::set<std::string> on_port;
  // These tables cover the child's whole network namespace, the test process's sockets included,
  // so a match here does not yet mean the child holds the socket.
  for (const char* table : {"tcp", "tcp6"}) {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/net/" + table);
    std::string row;
    std::getline(in, row);
    while (std::getline(in, row)) {
      std::istringstream fields(row);
      std::string sl, local, remote, st, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> sl >> local >> remote >> st >> queues >> timer >> retransmits >> uid >> timeout >> inode)) continue;
      const auto colon = local.rfind(':');
      // The port is hexadecimal: `0100007F:1F90` is port 8080. Inode 0 marks entries no descriptor
      // refers to, such as those in TIME_WAIT.
      if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port && inode != "0")
        on_port.insert(inode);
    }
  }
  std::vector<std::string> held;
  // Cuts the inode out of the link: `socket:[1234]` has 13 characters, so 4 are taken from
  // position 8.
  for (const auto& d : descriptors())
    if (d.starts_with("socket:[") && d.ends_with("]") && on_port.contains(d.substr(8, d.size() - 9))) held.push_back(d);
  return held;
}

}  // namespace tavelo_testing
