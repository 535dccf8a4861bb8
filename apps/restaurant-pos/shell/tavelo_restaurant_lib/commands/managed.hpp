// The shell state that command handlers receive, registered during the
// start-up: the mode and version (from the start), the log folder, the
// update manager and the running core. Each is registered once; a second
// registration keeps the first value. A command that arrives before its
// state is registered is refused by the dispatcher with the shell's text.
//
// `hide` rewrites an error text for the interface: every server address
// shown as its site's name, with the site names the running core keeps
// (until it hands its own, the shell's empty table, which still names an
// unknown site's "/api/" address "the ERPNext site").
//
// Thread safety: every method may be called from any thread; values are
// published under one mutex and read as shared handles.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "restaurant_core/site/sites.hpp"
#include "tavelo_restaurant_lib/app_state.hpp"
#include "tavelo_restaurant_lib/mode.hpp"
#include "tavelo_restaurant_lib/updates/manager.hpp"

namespace tavelo_restaurant_lib::commands {

class Managed {
 public:
  Managed(Mode mode, std::string version) : mode_(mode), version_(std::move(version)) {}

  Mode mode() const { return mode_; }
  const std::string& version() const { return version_; }

  void manage_log_dir(std::filesystem::path dir);
  void manage_updates(std::shared_ptr<updates::UpdateManager> updates);
  void manage_state(std::shared_ptr<const AppState> state);
  void use_site_names(std::shared_ptr<const restaurant_core::sites::SiteNames> names);

  std::optional<std::filesystem::path> log_dir() const;
  std::shared_ptr<updates::UpdateManager> updates() const;
  std::shared_ptr<const AppState> state() const;
  std::string hide(std::string_view text) const;

 private:
  const Mode mode_;
  const std::string version_;
  mutable std::mutex mu_;
  std::optional<std::filesystem::path> log_dir_;
  std::shared_ptr<updates::UpdateManager> updates_;
  std::shared_ptr<const AppState> state_;
  std::shared_ptr<const restaurant_core::sites::SiteNames> site_names_ =
      std::make_shared<const restaurant_core::sites::SiteNames>();
  bool own_site_names_ = true;
};

}  // namespace tavelo_restaurant_lib::commands
