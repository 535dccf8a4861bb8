// One service provider's share of a period's sales (bills, amount and the
// provider's commission), as the day and sales reports show and print it.
//
// Amounts are decimal texts already formatted for printing. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pos_core/json/record.hpp"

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

template <>
struct pos_core::json::Record<restaurant_core::provider_sales::ProviderSale> {
  using T = restaurant_core::provider_sales::ProviderSale;
  static constexpr std::string_view name = "ProviderSale";
  static constexpr auto fields = std::tuple{
      field("label", &T::label),
      field("labelAr", &T::label_ar),
      field("bills", &T::bills),
      field("amount", &T::amount),
      field("commission", &T::commission),
  };
};
