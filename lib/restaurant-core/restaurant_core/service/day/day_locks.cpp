/*
 * Hands out the business-day locks as guards and keeps a per-thread list of which owner's locks
 * are held. Every way of taking goes through one function, which checks that list first, then
 * locks each mutex and notes it. The guard's destructor removes the note and unlocks. Because the
 * list is thread-local, a guard must end on the thread that took it.
 */
#include "restaurant_core/service/day/day_locks.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace restaurant_core::service {

namespace {

enum class Kind { Settlement, Day };

// The locks this thread holds, by owner.
thread_local std::vector<std::pair<const DayLocks*, Kind>> held_here;

bool held(const DayLocks* owner, Kind kind) {
  return std::find(held_here.begin(), held_here.end(), std::pair{owner, kind}) != held_here.end();
}

void forget(const DayLocks* owner, Kind kind) {
  auto it = std::find(held_here.begin(), held_here.end(), std::pair{owner, kind});
  if (it != held_here.end()) held_here.erase(it);
}

}  // namespace

DayLocks::Held::Held(const DayLocks* owner, bool settlement, bool day)
    : owner_(owner), settlement_(settlement), day_(day) {}

// The moved-from guard is left with a null owner, so its destructor lets go of nothing and each
// lock is released once.
DayLocks::Held::Held(Held&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), settlement_(other.settlement_), day_(other.day_) {}

DayLocks::Held::~Held() {
  if (owner_) owner_->release(settlement_, day_);
}

DayLocks::Held DayLocks::settlement() const { return take(true, false); }
DayLocks::Held DayLocks::day() const { return take(false, true); }
DayLocks::Held DayLocks::both() const { return take(true, true); }

bool DayLocks::holds_settlement() const { return held(this, Kind::Settlement); }
bool DayLocks::holds_day() const { return held(this, Kind::Day); }

DayLocks::Held DayLocks::take(bool settlement, bool day) const {
  // Checked before any lock() call, since locking a std::mutex its own thread already holds is
  // undefined behaviour. With the day lock held, both() ends here, not at the check for taking
  // twice.
  if (settlement && holds_day())
    throw std::logic_error("the settlement lock is taken before the day lock, never while holding it");
  if ((settlement && holds_settlement()) || (day && holds_day()))
    throw std::logic_error("a business-day lock is taken twice by one thread");
  // Settlement first, always.
  if (settlement) {
    settlement_.lock();
    held_here.emplace_back(this, Kind::Settlement);
  }
  if (day) {
    day_.lock();
    held_here.emplace_back(this, Kind::Day);
  }
  return Held(this, settlement, day);
}

void DayLocks::release(bool settlement, bool day) const {
  if (day) {
    forget(this, Kind::Day);
    day_.unlock();
  }
  if (settlement) {
    forget(this, Kind::Settlement);
    settlement_.unlock();
  }
}

}  // namespace restaurant_core::service
