/*
 * Decides from an order row whether a kitchen list shows it, and keeps written order texts in a
 * bounded cache. A list holds the entries by recency and a map finds them by id; a change to one
 * must be matched in the other and in the byte count, all under the mutex.
 */
#include "restaurant_core/store/written_orders.hpp"

#include <algorithm>

#include "restaurant_core/engine/statuses.hpp"

namespace restaurant_core::store {

KitchenFacts KitchenFacts::of(const OrderRow& row) {
  const auto& s = row.state;
  auto any = [&](std::string_view status) {
    return std::any_of(s.kots.begin(), s.kots.end(), [&](const auto& k) { return k.status == status; });
  };
  KitchenFacts f;
  f.live = is_live_status(s.status);
  f.is_void = s.status == "void";
  f.tickets = !s.kots.empty();
  f.open_ticket = any("open");
  f.cancelled_ticket = any("cancelled");
  f.modified = row.modified;
  return f;
}

bool KitchenFacts::kept(std::string_view window) const {
  if (live) return true;
  const bool recent = modified >= window;
  if (is_void) return tickets && recent;
  return open_ticket || (cancelled_ticket && recent);
}

void WrittenOrders::drop_locked(std::list<Entry>::iterator it) {
  bytes_ -= it->order.text ? it->order.text->size() : 0;
  // The map's key is a view into the entry's own local_id, so it goes before the list node that
  // owns the text.
  by_id_.erase(std::string_view(it->local_id));
  entries_.erase(it);
}

std::optional<WrittenOrder> WrittenOrders::find(std::string_view local_id, std::int64_t version,
                                                std::uint32_t places) {
  std::lock_guard lock(mu_);
  auto at = by_id_.find(local_id);
  if (at == by_id_.end()) return std::nullopt;
  auto it = at->second;
  // With version 7 kept, a read for 8 drops it, while a read for 6 or at another precision misses
  // and leaves it.
  if (it->order.version != version || it->order.places != places) {
    // Versions only rise: the kept one is of no further use.
    if (it->order.version < version) drop_locked(it);
    return std::nullopt;
  }
  // splice relinks the node without moving it, so the map's iterator and key stay valid.
  entries_.splice(entries_.begin(), entries_, it);
  return it->order;
}

void WrittenOrders::put(const std::string& local_id, WrittenOrder order) {
  std::lock_guard lock(mu_);
  if (auto at = by_id_.find(local_id); at != by_id_.end()) {
    // A reader that loaded the row before a later one kept its newer copy
    // does not put the older one back.
    if (at->second->order.version > order.version) return;
    drop_locked(at->second);
  }
  const std::size_t size = order.text ? order.text->size() : 0;
  // A text over the whole limit would push out every other entry and then itself.
  if (size > kMaxBytes) return;
  entries_.push_front(Entry{local_id, std::move(order)});
  by_id_.emplace(std::string_view(entries_.front().local_id), entries_.begin());
  bytes_ += size;
  while (bytes_ > kMaxBytes) drop_locked(std::prev(entries_.end()));
}

}  // namespace restaurant_core::store
