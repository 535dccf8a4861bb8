// One service provider's share of a period's sales (bills, amount and the
// provider's commission), as the day and sales reports show and print it.
//
// Amounts are decimal texts already formatted for printing. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace restaurant_core::provider_sales {

struct ProviderSale {
  std::string label;
  std::optional<std::string> label_ar;
  std::uint32_t bills = 0;
  std::string amount;
  std::string commission;
  bool operator==(const ProviderSale&) const = default;
};

}  // namespace restaurant_core::provider_sales
