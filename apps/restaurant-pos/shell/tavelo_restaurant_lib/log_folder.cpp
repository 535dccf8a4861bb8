/*
 * Makes sure the folder exists, spawns the program on it and leaves a detached thread to collect
 * the child, so the caller returns at once and no zombie stays behind.
 */
#include "tavelo_restaurant_lib/log_folder.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "pos_core/base/private_files.hpp"

extern char** environ;

namespace tavelo_restaurant_lib::log_folder {

std::expected<void, std::string> open_folder(std::string_view program, const std::filesystem::path& folder) {
  if (auto ec = pos_core::private_files::make_private_folder(folder)) return std::unexpected(ec.message());

  // The argument vector needs writable, null-terminated strings, which a string_view does not
  // promise, hence the two named copies.
  std::string prog(program);
  std::string arg = folder.string();
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (int e = posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ); e != 0)
    return std::unexpected(std::string(std::strerror(e)));
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tavelo_restaurant_lib::log_folder
