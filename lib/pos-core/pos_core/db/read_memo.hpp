// Values worked out from what a connection reads (pricing rules, catalogue
// rows), kept with the connection for as long as the database's content is
// what they were read from.
//
// The content is told by SQLite's data version of the main database: it
// changes with every commit of this connection and, from the next read
// transaction on, with every commit of another connection or process. It
// does not change for this connection's uncommitted writes, so a memo is
// only read or filled inside a read transaction of its own (after its first
// read), never inside a caller's write transaction.
//
// A memo belongs to one connection (a slot of it, connection_slot.hpp) and,
// like the connection, is used by one thread at a time. It is dropped when
// the connection closes.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pos_core::db {

class Connection;

class ReadMemo {
 public:
  // Entries kept at most; beyond this the memo starts again empty.
  static constexpr std::size_t kMaxEntries = 64;

  // The value kept under `key` at this data version, of this type; none
  // otherwise. A different version drops every entry first.
  template <class T>
  std::shared_ptr<T> find(std::uint32_t version, std::string_view key) {
    if (version != version_) {
      entries_.clear();
      version_ = version;
      return nullptr;
    }
    const auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    const auto* held = std::any_cast<std::shared_ptr<T>>(&it->second);
    return held ? *held : nullptr;
  }

  // Keeps `value` under `key` as read at this data version.
  template <class T>
  void keep(std::uint32_t version, std::string key, std::shared_ptr<T> value) {
    if (version != version_ || entries_.size() >= kMaxEntries) {
      entries_.clear();
      version_ = version;
    }
    entries_.insert_or_assign(std::move(key), std::any(std::move(value)));
  }

  std::size_t size() const { return entries_.size(); }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  std::uint32_t version_ = 0;
  std::unordered_map<std::string, std::any, TextHash, std::equal_to<>> entries_;
};

// A memo at the data version of the read transaction under way.
struct MemoAt {
  ReadMemo* memo = nullptr;
  std::uint32_t version = 0;

  template <class T>
  std::shared_ptr<T> find(std::string_view key) const {
    return memo->find<T>(version, key);
  }
  template <class T>
  void keep(std::string key, std::shared_ptr<T> value) const {
    memo->keep<T>(version, std::move(key), std::move(value));
  }
};

// The connection's memo at its data version, for a read transaction the
// caller began itself and has already read in (see above); none for a
// closed connection or when the version cannot be told.
std::optional<MemoAt> memo_at(Connection& conn);

// The data version of the connection's main database, as seen by its
// current read transaction; none for a closed connection or when SQLite
// cannot tell it.
std::optional<std::uint32_t> data_version(Connection& conn);

// The connection's memo; none for a closed connection.
ReadMemo* read_memo(Connection& conn);

}  // namespace pos_core::db
