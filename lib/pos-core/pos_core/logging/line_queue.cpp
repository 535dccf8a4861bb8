/*
 * Passes lines through a ring in which a slot's sequence number says whose turn it is: equal to a
 * position, the slot is free for that push; one more, it holds that position's line. With 3 slots,
 * slot 0 goes from 0 to 1 after a push and to 3 after the pop, ready for position 3. The release
 * store of the number hands the slot over, so it comes after the line is moved.
 */
#include "pos_core/logging/line_queue.hpp"

#include <utility>

namespace pos_core::logging {

LineQueue::LineQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity), slots_(new Slot[capacity_]) {
  for (std::size_t i = 0; i < capacity_; ++i) slots_[i].seq.store(i, std::memory_order_relaxed);
}

bool LineQueue::try_push(std::string& line) noexcept {
  std::uint64_t pos = head_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[pos % capacity_];
    const std::uint64_t seq = slot.seq.load(std::memory_order_acquire);
    const auto diff = static_cast<std::int64_t>(seq - pos);
    if (diff == 0) {
      if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        slot.line = std::move(line);
        slot.seq.store(pos + 1, std::memory_order_release);
        return true;
      }
    } else if (diff < 0) {
      return false;  // the slot still holds a line from one lap before: full
    } else {
      pos = head_.load(std::memory_order_relaxed);
    }
  }
}

std::optional<std::string> LineQueue::try_pop() noexcept {
  Slot& slot = slots_[tail_ % capacity_];
  const std::uint64_t seq = slot.seq.load(std::memory_order_acquire);
  // Also the result when a producer has claimed this position but not yet stored its line, even if
  // later ones are ready.
  if (seq != tail_ + 1) return std::nullopt;
  std::string line = std::move(slot.line);
  slot.line = std::string();
  slot.seq.store(tail_ + capacity_, std::memory_order_release);
  ++tail_;
  return line;
}

bool LineQueue::empty() const noexcept {
  const Slot& slot = slots_[tail_ % capacity_];
  return slot.seq.load(std::memory_order_acquire) != tail_ + 1;
}

}  // namespace pos_core::logging
