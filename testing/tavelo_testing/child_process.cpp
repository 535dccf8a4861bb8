/*
 * Runs test bodies in forked children and brings their outcome back over pipes. run_together holds
 * its children on a shared pipe whose closing is the start signal, then collects a report and an
 * exit status per child in slot order. kill_after_lines counts the lines a child writes and ends
 * it with SIGKILL. Both depend on end of file, which a pipe gives once no process holds its write
 * end, so unused ends are closed on both sides of a fork.
 */
#include "tavelo_testing/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <thread>

namespace tavelo_testing {
namespace {

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  // A pipe may take part of the text, so the rest is offered again from `done`.
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string read_all(int fd) {
  std::string out;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

[[noreturn]] void run_child(int barrier, int report, std::size_t index,
                            const std::function<std::string(std::size_t)>& body) {
  char c;
  // Nobody writes to the barrier: read returns 0 once the parent and the children have closed
  // their write ends.
  while (read(barrier, &c, 1) < 0 && errno == EINTR) {
  }
  close(barrier);
  std::string text;
  try {
    text = body(index);
  } catch (const std::exception& e) {
    text = std::string("exception: ") + e.what();
  } catch (...) {
    text = "unknown exception";
  }
  // A marker first, so an empty outcome is told from a child that died.
  bool ok = write_all(report, "+" + text);
  close(report);
  _exit(ok ? 0 : 1);
}

}  // namespace

std::vector<std::string> run_together(std::size_t count, const std::function<std::string(std::size_t)>& body) {
  std::vector<std::string> out(count, "child was not started");
  int barrier[2];
  if (pipe(barrier) != 0) return out;
  std::vector<pid_t> pids(count, -1);
  std::vector<int> reports(count, -1);
  for (std::size_t i = 0; i < count; ++i) {
    int report[2];
    if (pipe(report) != 0) break;
    pid_t pid = fork();
    if (pid == 0) {
      close(barrier[1]);
      close(report[0]);
      for (std::size_t j = 0; j < i; ++j) close(reports[j]);
      run_child(barrier[0], report[1], i, body);
    }
    // Kept open here, this write end would hold off the end of file that read_all waits for.
    close(report[1]);
    if (pid < 0) {
      close(report[0]);
      break;
    }
    pids[i] = pid;
    reports[i] = report[0];
  }
  close(barrier[0]);
  close(barrier[1]);  // releases every child at once
  for (std::size_t i = 0; i < count; ++i) {
    if (pids[i] < 0) continue;
    // Read before waiting: a child whose report overfills the pipe cannot exit until someone
    // drains it.
    std::string text = read_all(reports[i]);
    close(reports[i]);
    int status = 0;
    while (waitpid(pids[i], &status, 0) < 0 && errno == EINTR) {
    }
    if (!text.empty() && text.front() == '+')
      out[i] = text.substr(1);
    else if (WIFSIGNALED(status))
      out[i] = "child killed by signal " + std::to_string(WTERMSIG(status));
    else
      out[i] = "child ended without a report, status " + std::to_string(WEXITSTATUS(status));
  }
  return out;
}

std::string run_in_child(const std::function<std::string()>& body) {
  return run_together(1, [&body](std::size_t) { return body(); })[0];
}

std::string KilledChild::end() const {
  if (killed) return "killed";
  if (exit_code >= 0) return "exit " + std::to_string(exit_code);
  return "signal";
}

KilledChild kill_after_lines(int lines, std::chrono::microseconds grace, const std::function<void(int fd)>& body) {
  KilledChild out;
  int fds[2];
  if (pipe(fds) != 0) return out;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return out;
  }
  if (pid == 0) {
    close(fds[0]);
    body(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string buffer;
  char chunk[4096];
  const auto take = [&] {
    // Whole lines leave the buffer and a partial one stays: "a\nb" gives "a" and keeps "b" for the
    // next read.
    for (std::size_t pos; (pos = buffer.find('\n')) != std::string::npos; buffer.erase(0, pos + 1))
      out.lines.push_back(buffer.substr(0, pos));
  };
  while (static_cast<int>(out.lines.size()) < lines) {
    ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // all written, or the child died on its own
    buffer.append(chunk, static_cast<std::size_t>(n));
    take();
  }
  // One read can bring several lines, so this may exceed `lines`.
  out.lines_before_kill = static_cast<int>(out.lines.size());
  if (grace.count() > 0) std::this_thread::sleep_for(grace);
  // The child is not reaped yet, so its pid cannot belong to another process; if it has already
  // exited, its own status survives the kill.
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) out.exit_code = WEXITSTATUS(status);
  // What was written before the kill is still in the pipe; a last line without its newline is
  // dropped.
  buffer += read_all(fds[0]);
  take();
  close(fds[0]);
  return out;
}

}  // namespace tavelo_testing
