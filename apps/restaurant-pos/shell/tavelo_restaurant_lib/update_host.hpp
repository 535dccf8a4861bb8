// What the update manager needs of the running program, in production:
// the endpoint and online state of the POS core, the "update://status"
// event to the windows, the settlement test, a task for the download, the
// background loop's wait, the restart and the log.
//
// - The settlement test is a predicate set once at start-up (the
//   restaurant's settle lock, tried without waiting); until one is set no
//   settlement can be running, so none is reported.
// - Downloads run as tasks of the POS core's task pool.
// - The background loop waits on its own `Wakeup` (a wake-up ends the wait
//   early, a stop request ends the loop).
// - The restart replaces this process by the installed program ("current"
//   in the install folder, then the program's path inside it) with the same
//   arguments: the log is flushed, every descriptor but the standard three
//   is marked close-on-exec, then execv. When there is no installed program
//   or exec fails the failure is logged and the till runs on.
// - Log lines go to target tavelo_restaurant_lib::updates.
//
// Thread safety: every method may be called from any thread at once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/app/wakeup.hpp"
#include "tavelo_restaurant_lib/events.hpp"
#include "tavelo_restaurant_lib/updates/install.hpp"
#include "tavelo_restaurant_lib/updates/manager.hpp"

namespace tavelo_restaurant_lib {

// The program a restart runs and its arguments (the first is its path).
struct Relaunch {
  std::filesystem::path program;
  std::vector<std::string> args;
  bool operator==(const Relaunch&) const = default;
};

// The installed program of `layout` with this run's arguments, the first
// replaced by that program's path.
Relaunch relaunch_of(const updates::InstallLayout& layout, std::vector<std::string> args);

class ShellUpdateHost final : public updates::UpdateHost {
 public:
  ShellUpdateHost(std::shared_ptr<pos_core::app::PosApp> pos, std::shared_ptr<const events::UiEvents> events,
                  std::optional<Relaunch> relaunch);

  // Connects the settlement test (once; later calls are ignored).
  void use_settlement_test(std::function<bool()> running);
  pos_core::app::Wakeup& wakeup() const { return wakeup_; }

  pos_core::Result<std::optional<pos_core::device::update::UpdateEndpoint>> update_endpoint() const override;
  bool is_online() const override;
  std::expected<void, std::string> emit(std::string_view event, const std::string& payload) const override;
  bool settlement_running() const override;
  void spawn(std::function<void()> task) const override;
  bool pause(std::chrono::seconds duration, std::stop_token stop) const override;
  void restart() const override;
  void log(updates::LogLevel level, std::string_view message,
           const std::vector<updates::LogField>& fields) const override;

 private:
  std::shared_ptr<pos_core::app::PosApp> pos_;
  std::shared_ptr<const events::UiEvents> events_;
  std::optional<Relaunch> relaunch_;
  mutable std::mutex mu_;
  std::function<bool()> settlement_running_;
  mutable pos_core::app::Wakeup wakeup_;
};

}  // namespace tavelo_restaurant_lib
