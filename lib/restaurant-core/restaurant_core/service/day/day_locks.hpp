// The two locks that serialise the business day's work on one till. They
// guard no data of their own; they keep whole tasks apart:
//
// - the settlement lock: settling a bill, and the day close for the whole
//   close (its report and print included);
// - the day lock: opening the day, the day close until its shift is closed,
//   the day-open re-queue, and adding or deleting an expense.
//
// The one order, kept here and nowhere else: a task that needs both takes
// the settlement lock first. `settlement()` and `day()` take one lock,
// `both()` takes the two in that order; each hands back a guard that lets go
// when it ends. Asking for the settlement lock while this thread holds the
// day lock, or for a lock this thread already holds, is a bug (it would
// deadlock): std::logic_error, thrown before anything is taken.
//
// Thread safety: shared by every thread of the process; a guard belongs to
// the thread that took it (the held locks are noted per thread).
#pragma once

#include <mutex>

namespace restaurant_core::service {

class DayLocks {
 public:
  // Holds what it took; lets go in the reverse order when it ends.
  class [[nodiscard]] Held {
   public:
    Held(Held&& other) noexcept;
    Held& operator=(Held&&) = delete;
    Held(const Held&) = delete;
    ~Held();

   private:
    friend class DayLocks;
    Held(const DayLocks* owner, bool settlement, bool day);
    const DayLocks* owner_;
    bool settlement_;
    bool day_;
  };

  DayLocks() = default;
  DayLocks(const DayLocks&) = delete;
  DayLocks& operator=(const DayLocks&) = delete;

  Held settlement() const;
  Held day() const;
  Held both() const;

  // Whether the calling thread holds the lock (for checks and tests).
  bool holds_settlement() const;
  bool holds_day() const;

 private:
  Held take(bool settlement, bool day) const;
  void release(bool settlement, bool day) const;

  mutable std::mutex settlement_;
  mutable std::mutex day_;
};

}  // namespace restaurant_core::service
