/*
 * Holds the shell's start-up state behind one mutex: a setter keeps the first value it is given,
 * and a getter hands out a copy, so callers go on using it after the lock is released.
 */
#include "tavelo_restaurant_lib/commands/managed.hpp"

namespace tavelo_restaurant_lib::commands {

void Managed::manage_log_dir(std::filesystem::path dir) {
  std::lock_guard lock(mu_);
  if (!log_dir_) log_dir_ = std::move(dir);
}

void Managed::manage_updates(std::shared_ptr<updates::UpdateManager> updates) {
  std::lock_guard lock(mu_);
  if (!updates_) updates_ = std::move(updates);
}

void Managed::manage_state(std::shared_ptr<const AppState> state) {
  std::lock_guard lock(mu_);
  if (!state_) state_ = std::move(state);
}

void Managed::use_site_names(std::shared_ptr<const restaurant_core::sites::SiteNames> names) {
  std::lock_guard lock(mu_);
  // A null table is passed over, so hide always has one to use. The flag marks the shell's own
  // table, which only the first real one replaces.
  if (own_site_names_ && names) {
    site_names_ = std::move(names);
    own_site_names_ = false;
  }
}

std::optional<std::filesystem::path> Managed::log_dir() const {
  std::lock_guard lock(mu_);
  return log_dir_;
}

std::shared_ptr<updates::UpdateManager> Managed::updates() const {
  std::lock_guard lock(mu_);
  return updates_;
}

std::shared_ptr<const AppState> Managed::state() const {
  std::lock_guard lock(mu_);
  return state_;
}

std::string Managed::hide(std::string_view text) const {
  std::shared_ptr<const restaurant_core::sites::SiteNames> names;
  {
    // Only the handle is copied under the lock; the rewriting runs outside it and holds up no
    // other thread.
    std::lock_guard lock(mu_);
    names = site_names_;
  }
  return names->hide(text);
}

}  // namespace tavelo_restaurant_lib::commands
