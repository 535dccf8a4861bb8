// Objects kept with one connection (a cache of what it read, a watch it set
// up): made on first use and destroyed when the connection closes, before
// its handle does, so a later connection given the same address starts
// without them. Like the connection, an object is used by one thread at a
// time; the table of them is guarded by a mutex.
#pragma once

#include <memory>
#include <typeindex>

namespace pos_core::db {

class Connection;

namespace detail {
// The entry of this type for the handle, empty until made.
std::shared_ptr<void>& slot_entry(const void* handle, std::type_index type, void (*make)(std::shared_ptr<void>&));
// Drops every object of a handle about to close (called by the connection).
void forget_slots(const void* handle);
const void* handle_of(Connection& conn);
}  // namespace detail

// The connection's object of type T (default-made on first use); none for a
// closed connection.
template <class T>
T* slot_of(Connection& conn) {
  const void* handle = detail::handle_of(conn);
  if (!handle) return nullptr;
  std::shared_ptr<void>& entry =
      detail::slot_entry(handle, typeid(T), [](std::shared_ptr<void>& e) { e = std::make_shared<T>(); });
  return static_cast<T*>(entry.get());
}

}  // namespace pos_core::db
