/*
 * Starts a program with its output on pipes, finds the port and token in what it prints, and talks
 * to it over HTTP on the loopback address. A HeadlessCore owns the process and the reading end of
 * its standard error from the spawn on, so the early returns of a launch also end the child
 * through the destructor. Requests need the port and token that launch found. Stopping and killing
 * both reap the child and set the process id to -1, which marks that there is nothing left to
 * signal.
 */
#include "tavelo_testing/headless_core.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <regex>
#include <thread>

namespace tavelo_testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The child gets these variables and nothing from the test's own environment, so a developer's
// settings or display cannot change a run.
std::vector<std::string> environment_of(const fs::path& home, const CoreOptions& options) {
  std::vector<std::pair<std::string, std::string>> vars = {
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_STATE_HOME", (home / "state").string()},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavelo-test-bus"},
      // No system bus either: a hub started by a test never reaches the
      // computer's mDNS responder, so nothing is announced on the LAN.
      {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavelo-test-system-bus"},
      {"LANG", "C.UTF-8"},
  };
  // A given variable replaces the default of the same name, so the child never sees a name twice;
  // when options.env repeats a name, its last value wins.
  for (const auto& [k, v] : options.env) {
    bool replaced = false;
    for (auto& [k2, v2] : vars)
      if (k2 == k) {
        v2 = v;
        replaced = true;
      }
    if (!replaced) vars.emplace_back(k, v);
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

struct Spawned {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};

// Starts the program with its standard output and error on two pipes and hands the reading ends to
// the caller, who must close them and reap the process.
std::expected<Spawned, std::string> spawn(const fs::path& program, const fs::path& home, const CoreOptions& options) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed"));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe ends are close-on-exec, but the copies that dup2 makes as 1 and 2 are not, so the
  // child keeps just those two.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> args = {program.string()};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // The pointers are taken once args is complete: a later insertion could move the strings and
  // leave argv dangling. The same holds for env and envp below.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment_of(home, options);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int e = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent lets go of the writing ends; while it held them, a read would never report the end
  // of output after the child had exited.
  close(out[1]);
  close(err[1]);
  if (e != 0) {
    close(out[0]);
    close(err[0]);
    return std::unexpected(std::string("could not start ") + program.string() + ": " + std::strerror(e));
  }
  return Spawned{pid, out[0], err[0]};
}

// Takes what is in the pipe now without waiting for more. The descriptor is left non-blocking, so
// the loop ends with an error from read when the pipe is empty, or with 0 when the writers are
// gone. A negative descriptor gives an empty text.
std::string drain(int fd) {
  std::string out;
  if (fd < 0) return out;
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Polls every 5 ms until the child is reaped or the limit passes. A child ended by a signal gives
// 128 plus its number, so an unhandled SIGTERM (15) gives 143; -1 means that it had to be killed
// here. Either way the process id must not be used again.
int wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace

// One connection for one exchange; exceptions from Asio and Beast become the error text, so
// callers need no try block.
std::expected<HttpReply, std::string> http_request(std::uint16_t port, std::string method, std::string target,
                                                   std::string body,
                                                   std::vector<std::pair<std::string, std::string>> headers,
                                                   std::chrono::milliseconds timeout) {
  try {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(timeout);
    stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
    req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
    // Set replaces a field of the same name, so a "Host" among the headers takes the place of the
    // default above.
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = std::move(body);
    // Fills in Content-Length from the body, so it has to come after the body is in place.
    req.prepare_payload();
    bhttp::write(stream, req);
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    bhttp::read(stream, buffer, res);
    HttpReply out;
    out.status = res.result_int();
    // A field that the reply repeats keeps its last value here.
    for (const auto& f : res) out.headers[lower(std::string(f.name_string()))] = std::string(f.value());
    out.body = std::move(res.body());
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<HeadlessCore, std::string> HeadlessCore::launch(const fs::path& program, CoreOptions options) {
  HeadlessCore core;
  if (options.home) {
    core.home_ = *options.home;
  } else {
    core.own_home_ = std::make_shared<TempDir>();
    core.home_ = core.own_home_->path();
  }
  auto spawned = spawn(program, core.home_, options);
  if (!spawned) return std::unexpected(spawned.error());
  // From here on the destructor of `core` stops the child and closes the error pipe, whichever way
  // this function returns.
  core.pid_ = spawned->pid;
  core.err_fd_ = spawned->err_fd;

  static const std::regex kAddress(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
  std::string seen;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{spawned->out_fd, POLLIN, 0};
    // The wait is cut into 100 ms steps so that the 20 s limit is checked even when the program
    // prints nothing.
    if (poll(&p, 1, 100) > 0) {
      char buf[512];
      const ssize_t n = read(spawned->out_fd, buf, sizeof buf);
      if (n <= 0) break;
      // The address may arrive split over several reads, so the search runs over all the text seen
      // so far, not over the last piece.
      seen.append(buf, static_cast<std::size_t>(n));
      std::smatch m;
      if (std::regex_search(seen, m, kAddress)) {
        core.port_ = static_cast<std::uint16_t>(std::stoi(m[1].str()));
        core.token_ = m[2].str();
        close(spawned->out_fd);
        // The return moves `core`; the emptied local holds -1 for the process and the pipe, so its
        // destructor does not stop the program just launched.
        return core;
      }
    }
  }
  close(spawned->out_fd);
  // Read before returning, while the pipe is still open; the destructor then ends the child.
  const std::string err = core.stderr_text();
  return std::unexpected("the core printed no address (output: " + seen + ", errors: " + err + ")");
}

std::pair<int, std::string> HeadlessCore::run_to_end(const fs::path& program, CoreOptions options) {
  // Declared at function level so that the temporary home outlives the child that runs in it.
  std::optional<TempDir> own;
  fs::path home;
  if (options.home) {
    home = *options.home;
  } else {
    own.emplace();
    home = own->path();
  }
  auto spawned = spawn(program, home, options);
  // A program that cannot be started also gives -1, as one killed at the limit does; the text
  // tells them apart.
  if (!spawned) return {-1, spawned.error()};
  const int status = wait_for_exit(spawned->pid, std::chrono::seconds(20));
  std::string err = drain(spawned->err_fd);
  close(spawned->out_fd);
  close(spawned->err_fd);
  return {status, err};
}

// The process id and descriptor are exchanged for -1, so the moved-from object neither signals the
// child nor closes the pipe.
HeadlessCore::HeadlessCore(HeadlessCore&& o) noexcept
    : own_home_(std::move(o.own_home_)),
      home_(std::move(o.home_)),
      pid_(std::exchange(o.pid_, -1)),
      err_fd_(std::exchange(o.err_fd_, -1)),
      port_(o.port_),
      token_(std::move(o.token_)),
      err_(std::move(o.err_)) {}

HeadlessCore::~HeadlessCore() {
  // The child is stopped first, so it still has a reader for its standard error while it shuts
  // down.
  stop();
  if (err_fd_ >= 0) close(err_fd_);
}

// Both folders follow the default XDG variables set for the child; replacing those through
// options.env moves the program's files but not these paths.
fs::path HeadlessCore::log_dir() const { return home_ / "state" / "com.tavelo.restaurant" / "logs"; }
fs::path HeadlessCore::data_dir() const { return home_ / "data" / "com.tavelo.restaurant"; }

std::expected<HttpReply, std::string> HeadlessCore::request(std::string method, std::string target, std::string body,
                                                            bool with_token) const {
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
  if (with_token) headers.emplace_back("Authorization", "Bearer " + token_);
  return http_request(port_, std::move(method), std::move(target), std::move(body), std::move(headers));
}

std::expected<std::string, std::string> HeadlessCore::call(std::string_view name, std::string_view args_json) const {
  // Name and arguments are pasted in as they are: the name must need no JSON escaping and
  // args_json must be a complete JSON value. With the default arguments, a name "x" posts
  // {"name":"x","args":{}}.
  std::string body = "{\"name\":\"" + std::string(name) + "\",\"args\":" + std::string(args_json) + "}";
  auto r = request("POST", "/__tavelo__/invoke", std::move(body));
  if (!r) return std::unexpected(r.error());
  // Any other status is an error; a command that fails with status 200 still comes back as text
  // for the caller to examine.
  if (r->status != 200) return std::unexpected("status " + std::to_string(r->status) + ": " + r->body);
  return r->body;
}

int HeadlessCore::stop() {
  // A second call, or one after kill_now, sends nothing and gives -1, so the destructor can call
  // this freely.
  if (pid_ < 0) return -1;
  kill(pid_, SIGTERM);
  const int status = wait_for_exit(pid_, std::chrono::seconds(20));
  pid_ = -1;
  return status;
}

void HeadlessCore::kill_now() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  // SIGKILL leaves a zombie until it is waited for; this reaps it.
  wait_for_exit(pid_, std::chrono::seconds(20));
  pid_ = -1;
}

std::string HeadlessCore::stderr_text() const {
  // Draining empties the pipe, so the text is added to what earlier calls took and each call gives
  // everything so far.
  err_ += drain(err_fd_);
  return err_;
}

}  // namespace tavelo_testing
