// The one way the commands of one order keep out of each other's way on
// this process: each takes its order's turn (`OrderTurns::take`) before it
// reads what it decides from, and keeps it until what it decided is
// committed. So two screens of one till, or the outlet hub's own screens
// and the changes its paired tills send it, never interleave inside one
// order's command: a payment prices its part, a void works out what goes
// back, a change checks what is paid, each from the rows as they stand
// when it commits. Printing, the card slip, publishing and the sync worker
// come after the turn is given back.
//
// Between tills the outlet hub decides: a paired till holds the part it is
// paying on the hub before it prices it (bill holds), and the hub's own
// commands and the changes its tills send take the hub's turns.
//
// A turn names one or more orders (a merge names both) and is taken for
// all of them at once, so two commands naming the same orders in any order
// never wait on each other for ever. A thread that holds an order's turn
// takes it again at once (a settlement's split update, a void's change):
// a turn is given back when the outermost taker lets it go. A command never
// takes a turn while it holds the database connection, and a command that
// holds a turn never waits for another thread that would take it.
//
// Before a command waits for a turn another command holds, it passes the
// test pause `hooks::kOrderTurnWaits`, so that a test knows the second
// command is queued behind the first.
//
// Thread safety: any thread; `Turn` is moved, never shared, and is given
// back on the thread that took it.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace restaurant_core::service {

class OrderTurns {
 public:
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&& other) noexcept;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();
    // Gives the turn back now (the destructor then does nothing).
    void release();

   private:
    friend class OrderTurns;
    Turn(const OrderTurns* turns, std::vector<std::string> orders) : turns_(turns), orders_(std::move(orders)) {}
    const OrderTurns* turns_ = nullptr;
    std::vector<std::string> orders_;
  };

  // Waits until no other thread holds the turn of any of `orders` (blank
  // ids are left out, repeats count once), then holds them all.
  Turn take(std::vector<std::string> orders) const;

  // Whether the calling thread holds this order's turn.
  bool held_here(const std::string& order) const;

 private:
  struct Holder {
    std::thread::id thread;
    int depth = 0;
  };
  void give_back(const std::vector<std::string>& orders) const;

  mutable std::mutex mu_;
  mutable std::condition_variable freed_;
  mutable std::map<std::string, Holder, std::less<>> held_;
};

}  // namespace restaurant_core::service
