// An in-memory SecretStore for tests, with failures on demand.
//
// Entries live in a map. `fail_next(op, text)` makes the next call of that
// operation fail with "credential store: " + text; `fail_always(op, text)`
// makes every call fail until `heal()`. Calls are counted per operation.
//
// Thread safety: every method may be called from any thread (one mutex).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/device/credentials.hpp"

namespace tavelo_testing {

class MemorySecretStore final : public pos_core::device::credentials::SecretStore {
 public:
  enum class Op { Get, Set, Remove };

  pos_core::Result<std::optional<std::string>> get(std::string_view account) const override;
  pos_core::Result<void> set(std::string_view account, std::string_view value) const override;
  pos_core::Result<void> remove(std::string_view account) const override;

  void fail_next(Op op, std::string text);
  void fail_always(Op op, std::string text);
  void heal();
  int calls(Op op) const;
  // The stored entries, for checks.
  std::map<std::string, std::string> entries() const;

 private:
  std::optional<pos_core::CoreError> failure(Op op) const;

  mutable std::mutex mu_;
  mutable std::map<std::string, std::string, std::less<>> entries_;
  mutable std::map<Op, std::string> once_;
  std::map<Op, std::string> always_;
  mutable std::map<Op, int> calls_;
};

}  // namespace tavelo_testing
