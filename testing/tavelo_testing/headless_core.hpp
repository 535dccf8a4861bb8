// The till's headless core as a child process, for tests and benchmarks
// that drive the real program over its loopback port.
//
// `HeadlessCore::launch(program, options)` starts the program with a clean
// environment of its own (HOME, XDG_DATA_HOME and XDG_STATE_HOME inside a
// temporary folder unless given, PATH, no display, no session bus, plus the
// extra variables), reads its standard output until it prints the address
// to open (at most 20 s) and keeps the port and token. `call` posts one
// command and gives the reply's JSON; `request` sends any request. Stopping
// (or destroying) sends SIGTERM and waits for the exit, bounded; what the
// program wrote to standard error is kept.
//
// `http_request` is a one-shot HTTP/1.1 client for 127.0.0.1 only.
//
// Not shared between threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_testing {

struct HttpReply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// The failure's text when no answer came.
std::expected<HttpReply, std::string> http_request(std::uint16_t port, std::string method, std::string target,
                                                   std::string body = {},
                                                   std::vector<std::pair<std::string, std::string>> headers = {},
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

struct CoreOptions {
  std::vector<std::string> args{};                         // after the program's path
  std::vector<std::pair<std::string, std::string>> env{};  // added or replacing the defaults
  std::optional<std::filesystem::path> home{};             // none: a fresh temporary folder
};

class HeadlessCore {
 public:
  static std::expected<HeadlessCore, std::string> launch(const std::filesystem::path& program, CoreOptions options);
  // Runs the program to its end (for starts that fail): exit status and standard error.
  static std::pair<int, std::string> run_to_end(const std::filesystem::path& program, CoreOptions options);

  HeadlessCore(HeadlessCore&&) noexcept;
  HeadlessCore& operator=(HeadlessCore&&) = delete;
  ~HeadlessCore();

  std::uint16_t port() const { return port_; }
  // The program's process id.
  pid_t pid() const { return pid_; }
  const std::string& token() const { return token_; }
  // The folder that stands for the user's home.
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path log_dir() const;
  std::filesystem::path data_dir() const;

  std::expected<HttpReply, std::string> request(std::string method, std::string target, std::string body = {},
                                                bool with_token = true) const;
  // The reply to one command: {"ok":…,"value"|"error":…} as text.
  std::expected<std::string, std::string> call(std::string_view name, std::string_view args_json = "{}") const;

  // SIGTERM, then the exit status (or -1 when it did not end within 20 s and was killed).
  int stop();
  // SIGKILL at once (a crash or a pulled plug), then waits for the end.
  void kill_now();
  std::string stderr_text() const;

 private:
  HeadlessCore() = default;

  std::shared_ptr<TempDir> own_home_;
  std::filesystem::path home_;
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
  mutable std::string err_;
};

}  // namespace tavelo_testing
