/*
 * Runs a command-line tool with given input and collects its output, error text and exit status
 * within one time limit. The caller's thread does all the work: it spawns the child on three
 * pipes, serves them in a poll loop until all are closed, then waits for the exit. Once the child
 * runs, the deadline and poll or write errors end it through `stop`, so it is killed and reaped
 * before the error is returned.
 */
#include "restaurant_core/printing/cups_tools.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "pos_core/base/utf8.hpp"

extern char** environ;

namespace restaurant_core::printing {

namespace {

using spooler::ToolError;
using spooler::ToolFailure;
using spooler::ToolRun;
using Clock = std::chrono::steady_clock;

// Owns both ends of a pipe, so every early return closes them. A closed end is set to -1, which
// makes closing it again harmless and makes poll skip it.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() { close_both(); }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  void close_both() {
    close_end(0);
    close_end(1);
  }
};

// The inherited LANG and LC_ALL are dropped before the C values are added, so neither name appears
// twice and the tool's messages come untranslated.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view kv(*e);
    if (kv.starts_with("LANG=") || kv.starts_with("LC_ALL=")) continue;
    env.emplace_back(kv);
  }
  env.emplace_back("LANG=C");
  env.emplace_back("LC_ALL=C");
  return env;
}

// The pointers borrow from the strings, which must stay alive and unchanged until the spawn is
// done. The closing null marks the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Waiting after the kill reaps the child, which would otherwise stay as a zombie.
void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// This applies to the whole process. Without it, writing to a tool that has closed its input would
// end the application; now the write fails with EPIPE, which `run` handles.
CupsTools::CupsTools() { std::signal(SIGPIPE, SIG_IGN); }

// A non-zero exit status is not an error here: it comes back in the result for the caller to
// judge.
std::expected<ToolRun, ToolError> CupsTools::run(std::string_view program, const std::vector<std::string>& args,
                                                 std::span<const std::uint8_t> input,
                                                 std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  Pipe in, out, err;
  // Close-on-exec keeps the original descriptors out of the tool; the copies made by dup2 below do
  // not carry the flag. A tool that inherited the write end of its own input would never see it
  // end.
  if (::pipe2(in.fd, O_CLOEXEC) != 0 || ::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0)
    return std::unexpected(ToolError{ToolFailure::Failed, std::strerror(errno)});

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);

  std::vector<std::string> argv_s;
  argv_s.emplace_back(program);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = child_environment();
  auto argv = pointers(argv_s);
  auto envp = pointers(env_s);
  const std::string name(program);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, name.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (rc == ENOENT) return std::unexpected(ToolError{ToolFailure::NotFound, std::strerror(rc)});
    return std::unexpected(ToolError{ToolFailure::Failed, std::strerror(rc)});
  }
  // The parent must give up the child's ends, or its own copy of the write ends would keep the
  // output reads from ever reaching end of file.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  // A blocking write of large input could hang while the tool itself waits for its output to be
  // read.
  for (int fd : {in.fd[1], out.fd[0], err.fd[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (input.empty()) in.close_end(1);

  std::string captured[2];
  std::size_t written = 0;
  int unread = 0;
  char buf[65536];
  while (in.fd[1] >= 0 || out.fd[0] >= 0 || err.fd[0] >= 0) {
    // Rounding up turns a last 0.4 ms into 1, so poll still waits instead of spinning with a zero
    // timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      stop(pid);
      return std::unexpected(ToolError{ToolFailure::TimedOut, "timed out"});
    }
    pollfd p[3] = {{in.fd[1], POLLOUT, 0}, {out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    const int n = ::poll(p, 3, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      stop(pid);
      return std::unexpected(ToolError{ToolFailure::Failed, std::strerror(e)});
    }
    // Any event leads to a write, including an error event, so a closed reader shows up as EPIPE.
    if (in.fd[1] >= 0 && p[0].revents) {
      const ssize_t w = ::write(in.fd[1], input.data() + written, input.size() - written);
      if (w > 0) {
        written += static_cast<std::size_t>(w);
        if (written == input.size()) in.close_end(1);
      } else if (w < 0 && errno == EPIPE) {
        // The tool stopped reading; its exit status and message (read
        // below) say why when it failed.
        unread = EPIPE;
        in.close_end(1);
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        const int e = errno;
        stop(pid);
        return std::unexpected(ToolError{ToolFailure::Failed, std::strerror(e)});
      }
    }
    for (int i = 0; i < 2; ++i) {
      Pipe& pipe = i == 0 ? out : err;
      if (pipe.fd[0] < 0 || !p[i + 1].revents) continue;
      const ssize_t r = ::read(pipe.fd[0], buf, sizeof(buf));
      if (r > 0) captured[i].append(buf, static_cast<std::size_t>(r));
      else if (r == 0 || (errno != EAGAIN && errno != EINTR)) pipe.close_end(0);
    }
  }
  int status = 0;
  // A tool can close its pipes and go on running, so the exit is polled about every millisecond
  // under the same deadline.
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return std::unexpected(ToolError{ToolFailure::Failed, std::strerror(errno)});
    if (Clock::now() >= deadline) {
      stop(pid);
      return std::unexpected(ToolError{ToolFailure::TimedOut, "timed out"});
    }
    ::usleep(1000);
  }
  ToolRun run;
  // Death by a signal is reported the way shells do it: signal 9 gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // A tool that took only part of its input and still answered success did
  // not do the job.
  if (unread != 0 && run.status == 0) return std::unexpected(ToolError{ToolFailure::Failed, std::strerror(unread)});
  // Converted only once complete, since a single read may end in the middle of a multi-byte
  // character.
  run.out = pos_core::utf8::valid(captured[0]);
  run.err = pos_core::utf8::valid(captured[1]);
  return run;
}

}  // namespace restaurant_core::printing
