/*
 * Keeps a count per order of how often its holding thread has taken it, in one map under one
 * mutex. take() waits until each named order is free or already its own, then raises the counts;
 * the Turn it returns lowers them again through give_back(), which wakes the waiting threads. A
 * Turn points back at its OrderTurns, so that object must outlive it.
 */
#include "restaurant_core/service/order_turns.hpp"

#include <algorithm>

#include "pos_core/base/text.hpp"
#include "restaurant_core/hooks/pause.hpp"

namespace restaurant_core::service {

OrderTurns::Turn::Turn(Turn&& other) noexcept : turns_(other.turns_), orders_(std::move(other.orders_)) {
  other.turns_ = nullptr;
  other.orders_.clear();
}

OrderTurns::Turn& OrderTurns::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    // The turn held so far is given back first; overwriting it would leave its orders held for
    // good.
    release();
    turns_ = other.turns_;
    orders_ = std::move(other.orders_);
    other.turns_ = nullptr;
    other.orders_.clear();
  }
  return *this;
}

OrderTurns::Turn::~Turn() { release(); }

void OrderTurns::Turn::release() {
  if (turns_) turns_->give_back(orders_);
  turns_ = nullptr;
  orders_.clear();
}

OrderTurns::Turn OrderTurns::take(std::vector<std::string> orders) const {
  std::erase_if(orders, [](const std::string& id) { return pos_core::text::is_blank(id); });
  std::sort(orders.begin(), orders.end());
  orders.erase(std::unique(orders.begin(), orders.end()), orders.end());
  if (orders.empty()) return Turn{};
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock lock(mu_);
  const auto free_here = [&] {
    return std::all_of(orders.begin(), orders.end(), [&](const std::string& id) {
      auto it = held_.find(id);
      return it == held_.end() || it->second.thread == me;
    });
  };
  if (!free_here()) {
    // The test pause runs with nothing of this object held.
    lock.unlock();
    hooks::pause_point(hooks::kOrderTurnWaits);
    lock.lock();
    // The orders are checked again under the lock, since they may have been freed or taken during
    // the pause.
    freed_.wait(lock, free_here);
  }
  for (const std::string& id : orders) {
    Holder& h = held_[id];
    h.thread = me;
    ++h.depth;
  }
  return Turn(this, std::move(orders));
}

bool OrderTurns::held_here(const std::string& order) const {
  std::lock_guard lock(mu_);
  auto it = held_.find(order);
  return it != held_.end() && it->second.thread == std::this_thread::get_id();
}

void OrderTurns::give_back(const std::vector<std::string>& orders) const {
  {
    std::lock_guard lock(mu_);
    for (const std::string& id : orders) {
      auto it = held_.find(id);
      if (it == held_.end()) continue;
      if (--it->second.depth <= 0) held_.erase(it);
    }
  }
  // Wakes all waiters, because each waits for its own set of orders and a single wake could reach
  // one that still cannot go on.
  freed_.notify_all();
}

}  // namespace restaurant_core::service
