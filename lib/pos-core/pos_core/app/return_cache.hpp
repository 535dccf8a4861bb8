// The server invoices this process looked up for returns, by the name the
// server gave them (compared byte for byte). A newer copy under a name
// replaces the older one; past `capacity` names the one stored longest ago
// is dropped, so a return against it must look it up again.
//
// Thread safety: every method may be called from any thread (one mutex, held
// for an insert or a look-up and copy only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pos_core/erp/wire/server_invoice.hpp"

namespace pos_core::app {

inline constexpr std::size_t kReturnCacheSize = 256;

class ReturnCache {
 public:
  explicit ReturnCache(std::size_t capacity = kReturnCacheSize) : capacity_(capacity) {}

  void put(erp::wire::ServerInvoice invoice);
  std::optional<erp::wire::ServerInvoice> get(std::string_view name) const;
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::size_t capacity_;
  std::uint64_t next_ = 0;
  std::map<std::string, std::pair<std::uint64_t, erp::wire::ServerInvoice>, std::less<>> entries_;
};

}  // namespace pos_core::app
