#include "tavelo_testing/memory_secret_store.hpp"

namespace tavelo_testing {

using pos_core::Result;

std::optional<pos_core::CoreError> MemorySecretStore::failure(Op op) const {
  ++calls_[op];
  if (auto it = once_.find(op); it != once_.end()) {
    auto e = pos_core::device::credentials::store_error(it->second);
    once_.erase(it);
    return e;
  }
  if (auto it = always_.find(op); it != always_.end()) return pos_core::device::credentials::store_error(it->second);
  return std::nullopt;
}

Result<std::optional<std::string>> MemorySecretStore::get(std::string_view account) const {
  std::lock_guard lock(mu_);
  if (auto e = failure(Op::Get)) return std::unexpected(*e);
  auto it = entries_.find(account);
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

Result<void> MemorySecretStore::set(std::string_view account, std::string_view value) const {
  std::lock_guard lock(mu_);
  if (auto e = failure(Op::Set)) return std::unexpected(*e);
  entries_[std::string(account)] = std::string(value);
  return {};
}

Result<void> MemorySecretStore::remove(std::string_view account) const {
  std::lock_guard lock(mu_);
  if (auto e = failure(Op::Remove)) return std::unexpected(*e);
  if (auto it = entries_.find(account); it != entries_.end()) entries_.erase(it);
  return {};
}

void MemorySecretStore::fail_next(Op op, std::string text) {
  std::lock_guard lock(mu_);
  once_[op] = std::move(text);
}

void MemorySecretStore::fail_always(Op op, std::string text) {
  std::lock_guard lock(mu_);
  always_[op] = std::move(text);
}

void MemorySecretStore::heal() {
  std::lock_guard lock(mu_);
  once_.clear();
  always_.clear();
}

int MemorySecretStore::calls(Op op) const {
  std::lock_guard lock(mu_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

std::map<std::string, std::string> MemorySecretStore::entries() const {
  std::lock_guard lock(mu_);
  return {entries_.begin(), entries_.end()};
}

}  // namespace tavelo_testing
