/*
 * Keeps parsed states in a list searched by order id, and sums the sizes of their texts in bytes_
 * so the bound is checked without walking the list. Public members take the mutex and then call
 * the _locked helpers, which must not lock again because std::mutex is not recursive.
 */
#include "restaurant_core/store/order_cache.hpp"

#include <algorithm>

namespace restaurant_core::store {

void OrderCache::drop_locked(std::list<Entry>::iterator it) {
  // Subtracted first, because the erase destroys the text being counted.
  bytes_ -= it->text.size();
  entries_.erase(it);
}

std::list<OrderCache::Entry>::iterator OrderCache::find_locked(std::string_view local_id,
                                                               std::string_view stored_text) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.state.local_id == local_id; });
  if (it == entries_.end() || it->text == stored_text) return it;
  drop_locked(it);
  return entries_.end();
}

std::optional<engine::model::OrderState> OrderCache::take(std::string_view local_id, std::string_view stored_text) {
  std::lock_guard lock(mu_);
  auto it = find_locked(local_id, stored_text);
  if (it == entries_.end()) return std::nullopt;
  // The entry now holds a moved-from state, so it must be dropped before the lock is released.
  std::optional<engine::model::OrderState> out = std::move(it->state);
  drop_locked(it);
  return out;
}

std::optional<engine::model::OrderState> OrderCache::copy(std::string_view local_id, std::string_view stored_text) {
  std::lock_guard lock(mu_);
  auto it = find_locked(local_id, stored_text);
  if (it == entries_.end()) return std::nullopt;
  return it->state;
}

void OrderCache::put(std::string text, engine::model::OrderState state) {
  std::lock_guard lock(mu_);
  auto same = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.state.local_id == state.local_id; });
  if (same != entries_.end()) drop_locked(same);
  // Checked after the old entry is gone: an oversized text leaves no entry for its order and does
  // not push out the others.
  if (text.size() > kMaxBytes) return;
  bytes_ += text.size();
  entries_.push_front(Entry{std::move(text), std::move(state)});
  while (entries_.size() > kMaxOrders || bytes_ > kMaxBytes) drop_locked(std::prev(entries_.end()));
}

void OrderCache::clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
  bytes_ = 0;
}

std::size_t OrderCache::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace restaurant_core::store
