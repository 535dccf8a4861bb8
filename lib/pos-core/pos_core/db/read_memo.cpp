#include "pos_core/db/read_memo.hpp"

#include <sqlite3.h>

#include <mutex>

#include "pos_core/db/connection.hpp"

namespace pos_core::db {

namespace {

// The memos of open connections by handle. A handle's entry is removed
// before the handle closes, so a later connection given the same address
// starts with an empty memo.
struct Memos {
  std::mutex mutex;
  std::unordered_map<const void*, std::unique_ptr<ReadMemo>> by_handle;
};

Memos& memos() {
  static Memos* const all = new Memos();  // lives until the process ends
  return *all;
}

}  // namespace

std::optional<std::uint32_t> data_version(Connection& conn) {
  sqlite3* db = conn.raw();
  if (!db) return std::nullopt;
  unsigned int version = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return std::nullopt;
  return static_cast<std::uint32_t>(version);
}

ReadMemo* read_memo(Connection& conn) {
  const void* handle = conn.raw();
  if (!handle) return nullptr;
  Memos& all = memos();
  const std::lock_guard lock(all.mutex);
  std::unique_ptr<ReadMemo>& memo = all.by_handle[handle];
  if (!memo) memo = std::make_unique<ReadMemo>();
  return memo.get();
}

std::optional<MemoAt> memo_at(Connection& conn) {
  const auto version = data_version(conn);
  ReadMemo* memo = version ? read_memo(conn) : nullptr;
  if (!memo) return std::nullopt;
  return MemoAt{memo, *version};
}

namespace detail {

void forget_read_memo(const void* handle) {
  Memos& all = memos();
  std::unique_ptr<ReadMemo> dropped;
  {
    const std::lock_guard lock(all.mutex);
    const auto it = all.by_handle.find(handle);
    if (it == all.by_handle.end()) return;
    dropped = std::move(it->second);
    all.by_handle.erase(it);
  }
}

}  // namespace detail

}  // namespace pos_core::db
