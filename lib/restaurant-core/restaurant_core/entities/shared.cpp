/*
 * Collects ids from one caller and hands them to another under short locks. The two lists are
 * emptied by their take methods, while the live and asking sets hold an id until it is switched
 * off.
 */
#include "restaurant_core/entities/shared.hpp"

#include <algorithm>

namespace restaurant_core::entities {

void Shared::mark_changed(const std::vector<std::string>& ids) {
  std::lock_guard lock(changed_mu_);
  // The search is linear, but a vector keeps the ids in the order they were added.
  for (const auto& id : ids)
    if (std::find(changed_.begin(), changed_.end(), id) == changed_.end()) changed_.push_back(id);
}

void Shared::append_changed(const std::vector<std::string>& ids) {
  std::lock_guard lock(changed_mu_);
  changed_.insert(changed_.end(), ids.begin(), ids.end());
}

std::vector<std::string> Shared::take_changed() {
  std::lock_guard lock(changed_mu_);
  // Reading and emptying happen under one lock, so an id added meanwhile falls into this list or
  // the next, never between them.
  return std::exchange(changed_, {});
}

void Shared::mark_refresh(std::string_view order_local_id) {
  std::lock_guard lock(refresh_mu_);
  if (std::find(refresh_.begin(), refresh_.end(), order_local_id) == refresh_.end())
    refresh_.emplace_back(order_local_id);
}

std::vector<std::string> Shared::take_refresh() {
  std::lock_guard lock(refresh_mu_);
  return std::exchange(refresh_, {});
}

void Shared::set_live(std::string_view event_id, bool live) {
  std::lock_guard lock(live_mu_);
  if (live) {
    live_.emplace(event_id);
  } else if (auto it = live_.find(event_id); it != live_.end()) {
    // Erased through the iterator, as `std::set` takes a `string_view` key in `erase` only from
    // C++23. Switching off an unknown id does nothing.
    live_.erase(it);
  }
}

bool Shared::is_live(std::string_view event_id) const {
  std::lock_guard lock(live_mu_);
  return live_.find(event_id) != live_.end();
}

void Shared::set_asking(std::string_view sale_id, bool asking) {
  std::lock_guard lock(asking_mu_);
  if (asking)
    asking_.emplace(sale_id);
  else if (auto it = asking_.find(sale_id); it != asking_.end())
    asking_.erase(it);
}

bool Shared::is_asking(std::string_view sale_id) const {
  std::lock_guard lock(asking_mu_);
  return asking_.find(sale_id) != asking_.end();
}

void Shared::set_kitchen_stations(std::set<std::string> names) {
  std::lock_guard lock(stations_mu_);
  stations_ = std::move(names);
}

std::optional<std::set<std::string>> Shared::kitchen_stations() const {
  std::lock_guard lock(stations_mu_);
  // Returns a copy, which a later replacement does not touch.
  return stations_;
}

}  // namespace restaurant_core::entities
