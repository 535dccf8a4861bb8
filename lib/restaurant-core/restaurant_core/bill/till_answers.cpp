/*
 * Carries a question from the hub to one till and back, and on the till keeps a local payment and
 * the hub's taking of the same order apart. In Questions, ask, answer and wait meet in one map of
 * open entries, and answer wakes the waiters. In CopyRoad, begin and asked read and write two maps
 * under one mutex, so whichever comes first decides the other.
 */
#include "restaurant_core/bill/till_answers.hpp"

#include <algorithm>

#include "pos_core/repo/device.hpp"
#include "restaurant_core/bill/hold_bill.hpp"

namespace restaurant_core::till_answers {

using pos_core::clock::Instant;

std::string Questions::ask(std::string_view device_id, std::string_view order_local_id) {
  std::string id = pos_core::repo::device::new_uuid_v4();
  std::lock_guard lock(mu_);
  if (open_.size() >= kMaxOpen) {
    auto oldest = std::ranges::min_element(open_, {}, [](const auto& entry) { return entry.second.seq; });
    open_.erase(oldest);
  }
  open_.insert_or_assign(id, Open{hold_bill::device_key(device_id), std::string(order_local_id), std::nullopt, ++next_});
  return id;
}

bool Questions::answer(std::string_view question, std::string_view device_id, Answer answer) {
  {
    std::lock_guard lock(mu_);
    auto it = open_.find(question);
    // Both ids go through device_key, so "DEV-A " and " dev-a" match; a second answer is refused.
    if (it == open_.end() || it->second.device_key != hold_bill::device_key(device_id) || it->second.answer)
      return false;
    it->second.answer = std::move(answer);
  }
  answered_.notify_all();
  return true;
}

std::optional<Answer> Questions::wait(std::string_view question, std::chrono::milliseconds bound) {
  std::unique_lock lock(mu_);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Looks the entry up afresh on each wake, since the map may change while the mutex is released.
  const auto found = [&] {
    auto it = open_.find(question);
    return it == open_.end() || it->second.answer.has_value();
  };
  answered_.wait_until(lock, deadline, found);
  auto it = open_.find(question);
  if (it == open_.end()) return std::nullopt;
  std::optional<Answer> out = std::move(it->second.answer);
  // Closed even when unanswered, so a late answer returns false.
  open_.erase(it);
  return out;
}

// The constructor marks nothing: begin must have returned true first.
UnderWay::~UnderWay() { road_.end(order_); }

bool CopyRoad::begin(std::string_view order_local_id, Instant now) {
  std::lock_guard lock(mu_);
  if (auto it = hub_takes_.find(order_local_id); it != hub_takes_.end()) {
    // At exactly 60 seconds the payment is allowed again.
    if (now < it->second + kHubTakesFor) return false;
    hub_takes_.erase(it);
  }
  under_way_.insert_or_assign(std::string(order_local_id), now);
  return true;
}

void CopyRoad::end(std::string_view order_local_id) {
  std::lock_guard lock(mu_);
  if (auto it = under_way_.find(order_local_id); it != under_way_.end()) under_way_.erase(it);
}

bool CopyRoad::asked(std::string_view order_local_id, Instant now, bool held_here) {
  std::lock_guard lock(mu_);
  if (auto it = under_way_.find(order_local_id); it != under_way_.end()) {
    if (now < it->second + kMarkLife) return true;
    under_way_.erase(it);
  }
  // Returns before the hub's taking is recorded, so begin stays open for this order.
  if (held_here) return true;
  hub_takes_.insert_or_assign(std::string(order_local_id), now);
  return false;
}

}  // namespace restaurant_core::till_answers
