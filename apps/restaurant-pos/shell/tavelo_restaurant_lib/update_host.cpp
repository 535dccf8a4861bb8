/*
 * Connects the update manager to the running program: most calls pass straight to the POS core,
 * the event sink or the log. Two parts hold logic of their own. The settlement test is stored
 * under a mutex and run outside it, and the restart builds its argument list, marks the
 * descriptors and replaces the process. When `restart` returns, no restart has happened.
 */
#include "tavelo_restaurant_lib/update_host.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pos_core/logging/log.hpp"

namespace tavelo_restaurant_lib {

namespace logging = pos_core::logging;

namespace {

constexpr logging::Target kLog{"tavelo_restaurant_lib::updates"};

// Every descriptor from 3 up closes when the new program starts.
void close_on_exec_from_3() {
  // The flag marks the descriptors instead of closing them now, so they are still usable if the
  // exec fails. The loop below does the same one by one where this call fails.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long max = ::sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (max > 0 ? max : 1024); ++fd) {
    // F_GETFD fails for a number that is not open, and such numbers are skipped.
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

// An empty list still yields one argument, the program's path, so the new process has an argv[0].
Relaunch relaunch_of(const updates::InstallLayout& layout, std::vector<std::string> args) {
  Relaunch r{.program = layout.root / updates::kCurrentLink / layout.program, .args = std::move(args)};
  if (r.args.empty())
    r.args.push_back(r.program.string());
  else
    r.args[0] = r.program.string();
  return r;
}

ShellUpdateHost::ShellUpdateHost(std::shared_ptr<pos_core::app::PosApp> pos,
                                 std::shared_ptr<const events::UiEvents> events, std::optional<Relaunch> relaunch)
    : pos_(std::move(pos)), events_(std::move(events)), relaunch_(std::move(relaunch)) {}

void ShellUpdateHost::use_settlement_test(std::function<bool()> running) {
  std::lock_guard lock(mu_);
  // Later calls are ignored once a non-empty test is stored.
  if (!settlement_running_) settlement_running_ = std::move(running);
}

pos_core::Result<std::optional<pos_core::device::update::UpdateEndpoint>> ShellUpdateHost::update_endpoint() const {
  return pos_->update_endpoint();
}

bool ShellUpdateHost::is_online() const { return pos_->is_online(); }

std::expected<void, std::string> ShellUpdateHost::emit(std::string_view event, const std::string& payload) const {
  return events_->emit(event, payload);
}

bool ShellUpdateHost::settlement_running() const {
  // The test is copied under the lock and called after its release, so whatever it locks or waits
  // for never happens while `mu_` is held.
  std::function<bool()> test;
  {
    std::lock_guard lock(mu_);
    test = settlement_running_;
  }
  return test && test();
}

void ShellUpdateHost::spawn(std::function<void()> task) const {
  if (!pos_->spawn("update download", [task = std::move(task)] { task(); }))
    kLog.warn("update download not started: the task pool is shutting down");
}

bool ShellUpdateHost::pause(std::chrono::seconds duration, std::stop_token stop) const {
  wakeup_.wait_for(duration, stop);
  // True means the loop goes on, whether the time ran out or a wake-up came; false means a stop
  // was requested.
  return !stop.stop_requested();
}

void ShellUpdateHost::restart() const {
  if (!relaunch_) {
    kLog.error("could not restart: this copy does not run from an install folder");
    return;
  }
  kLog.info("restarting", {logging::path("program", relaunch_->program)});
  // A successful execv runs no destructors or exit handlers, so log lines still buffered would be
  // lost.
  logging::flush();
  std::vector<char*> argv;
  // execv wants writable char pointers, so they point into this local copy, which must stay
  // unchanged until the call.
  std::vector<std::string> args = relaunch_->args;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  close_on_exec_from_3();
  ::execv(relaunch_->program.c_str(), argv.data());
  // Reached just when execv failed, since on success it does not return.
  kLog.error(std::string("could not restart: ") + std::strerror(errno), {logging::path("program", relaunch_->program)});
}

void ShellUpdateHost::log(updates::LogLevel level, std::string_view message,
                          const std::vector<updates::LogField>& fields) const {
  const logging::Level l = level == updates::LogLevel::Debug  ? logging::Level::Debug
                           : level == updates::LogLevel::Info ? logging::Level::Info
                           : level == updates::LogLevel::Warn ? logging::Level::Warn
                                                              : logging::Level::Error;
  // Asked before the line is built, so a disabled level costs no formatting.
  if (!logging::enabled(l)) return;
  // Written as text fields would be: name="value".
  std::string line(message);
  for (const updates::LogField& f : fields) line += " " + f.name + "=" + pos_core::debug_quoted(f.value);
  kLog.log(l, line);
}

}  // namespace tavelo_restaurant_lib
