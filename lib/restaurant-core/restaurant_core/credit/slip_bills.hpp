// The label under which the House Account payment slip names a bill: the
// bill's offline number when the slip's preparation found one, else the
// bill key itself (a server name, or "local:" and the sale's local id).
//
// Pure; safe from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace restaurant_core::credit {

inline std::string slip_bills_with(const std::map<std::string, std::string, std::less<>>& labels,
                                   std::string_view bill_key) {
  const auto it = labels.find(bill_key);
  return it != labels.end() ? it->second : std::string(bill_key);
}

}  // namespace restaurant_core::credit
