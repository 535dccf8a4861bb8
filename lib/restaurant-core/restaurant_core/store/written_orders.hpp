// Order records kept written, by each order's version, for the answers the
// outlet hub gives again and again: the kitchen screens' lists, read anew
// at every change of the outlet's orders, and the paired tills' reads of
// the orders a page of the hub's feed named.
//
// An entry holds an order's record as the hub sends it (its JSON value's
// compact text, keys sorted: json::to_sorted_value) at a currency precision,
// with what a kitchen list decides by (`KitchenFacts`), under the order's
// version (store/orders.hpp `list_versions`): a version is raised by every
// write of the order's row and never comes back, so an entry found under
// the version read now is the record the row gives now, and an order that
// changed is written again on its next read alone. `find` gives the entry
// of that order, version and precision (an older one is dropped); `put`
// keeps one in place of the order's other. At most kMaxBytes of text are
// kept, the least recently used going first.
//
// `KitchenFacts::kept(window)` is the kitchen list's rule: a live order is
// always listed; a void one while it has tickets and was saved at or after
// `window`; any other while one of its tickets is open, or one is cancelled
// and it was saved at or after `window` (the kitchen window's time text).
//
// Thread safety: every member may be called from any thread (one mutex);
// the texts handed out are shared and never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::store {

struct KitchenFacts {
  bool live = false;
  bool is_void = false;
  bool tickets = false;
  bool open_ticket = false;
  bool cancelled_ticket = false;
  std::string modified;

  static KitchenFacts of(const OrderRow& row);
  bool kept(std::string_view window) const;
  bool operator==(const KitchenFacts&) const = default;
};

struct WrittenOrder {
  std::int64_t version = 0;
  std::uint32_t places = 0;
  std::shared_ptr<const std::string> text;
  KitchenFacts kitchen;
};

class WrittenOrders {
 public:
  static constexpr std::size_t kMaxBytes = 96u << 20;

  std::optional<WrittenOrder> find(std::string_view local_id, std::int64_t version, std::uint32_t places);
  void put(const std::string& local_id, WrittenOrder order);

 private:
  struct Entry {
    std::string local_id;
    WrittenOrder order;
  };
  void drop_locked(std::list<Entry>::iterator it);

  std::mutex mu_;
  std::list<Entry> entries_;  // the most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> by_id_;
  std::size_t bytes_ = 0;
};

}  // namespace restaurant_core::store
