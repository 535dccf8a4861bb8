// Parsed order states kept between changes, so that a change to a stored
// order does not parse the order's whole state text again.
//
// An entry holds an order's state text exactly as it was last written,
// with the state it was written from. `take` hands the state over (and
// forgets the entry) only when the text now stored equals the entry's byte
// for byte: the text itself is the version stamp, so a write of the row by
// any other path (a pull, a merge, another order function, a change rolled
// back after it was kept, another process) leaves a different text and the
// entry is dropped unused. `copy` gives a copy of the kept state under the
// same check and leaves the entry for the next change (a reader, such as a
// bill, that does not write the order). `put` keeps the state a change just wrote. At
// most kMaxOrders entries and kMaxBytes of text are kept, the least recently
// kept going first.
//
// Thread safety: every member may be called from any thread (one mutex).
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "restaurant_core/engine/model.hpp"

namespace restaurant_core::store {

class OrderCache {
 public:
  static constexpr std::size_t kMaxOrders = 64;
  static constexpr std::size_t kMaxBytes = 32u << 20;

  // The kept state of the order whose stored text is `stored_text`, or
  // none (a stale entry of that order is dropped).
  std::optional<engine::model::OrderState> take(std::string_view local_id, std::string_view stored_text);
  // A copy of the kept state of that order, the entry kept; none (and a
  // stale entry dropped) as `take`.
  std::optional<engine::model::OrderState> copy(std::string_view local_id, std::string_view stored_text);
  // Keeps `state`, written as `text`, in place of any entry of its order.
  void put(std::string text, engine::model::OrderState state);
  void clear();
  std::size_t size() const;

 private:
  struct Entry {
    std::string text;
    engine::model::OrderState state;
  };
  void drop_locked(std::list<Entry>::iterator it);
  // The entry of `local_id`, when its text is `stored_text`; a stale one is
  // dropped.
  std::list<Entry>::iterator find_locked(std::string_view local_id, std::string_view stored_text);

  mutable std::mutex mu_;
  std::list<Entry> entries_;  // newest first
  std::size_t bytes_ = 0;
};

}  // namespace restaurant_core::store
