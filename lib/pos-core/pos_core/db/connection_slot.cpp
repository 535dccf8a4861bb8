#include "pos_core/db/connection_slot.hpp"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pos_core/db/connection.hpp"

namespace pos_core::db::detail {

namespace {

struct Slots {
  std::mutex mutex;
  std::unordered_map<const void*, std::unordered_map<std::type_index, std::shared_ptr<void>>> by_handle;
};

Slots& slots() {
  static Slots* const all = new Slots();  // lives until the process ends
  return *all;
}

}  // namespace

std::shared_ptr<void>& slot_entry(const void* handle, std::type_index type, void (*make)(std::shared_ptr<void>&)) {
  Slots& all = slots();
  const std::lock_guard lock(all.mutex);
  // Entries of other handles may be added meanwhile, but a map's elements
  // stay where they are, so the reference holds until this handle closes.
  std::shared_ptr<void>& entry = all.by_handle[handle][type];
  if (!entry) make(entry);
  return entry;
}

void forget_slots(const void* handle) {
  Slots& all = slots();
  std::unordered_map<std::type_index, std::shared_ptr<void>> dropped;  // destroyed outside the lock
  {
    const std::lock_guard lock(all.mutex);
    const auto it = all.by_handle.find(handle);
    if (it == all.by_handle.end()) return;
    dropped = std::move(it->second);
    all.by_handle.erase(it);
  }
}

const void* handle_of(Connection& conn) { return conn.raw(); }

}  // namespace pos_core::db::detail
