// The date-range sales report of this till as one record, SalesReport: the
// totals per business day and overall, and the sales by item, category,
// service provider, payment mode and cashier; SalesReportKind says which of
// the six reports to print.
//
// Amounts are decimal texts already formatted for printing; counts are
// unsigned. Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "restaurant_core/provider_sales.hpp"

namespace restaurant_core::sales_report {

enum class SalesReportKind : std::uint8_t { Daily = 0, Items = 1, Categories = 2, Providers = 3, Payments = 4, Cashiers = 5 };

struct DaySales {
  std::string date;
  std::uint32_t bills = 0;
  std::string gross;
  std::string discounts;
  std::string service_charge;
  std::string tips;
  std::string net_sales;
  std::string tax_total;
  std::string rounding;
  std::string sales_total;
  std::uint32_t refunds_count = 0;
  std::string refunds_total;
  std::string net_total;
  std::uint32_t voids_count = 0;
  std::string voids_amount;
  bool operator==(const DaySales&) const = default;
};

struct ItemSales {
  std::string name;
  std::optional<std::string> name_ar;
  std::string qty;
  std::string amount;
  bool operator==(const ItemSales&) const = default;
};

struct CategorySales {
  std::string key;  // empty: no category
  std::optional<std::string> name_ar;
  std::string qty;
  std::string amount;
  bool operator==(const CategorySales&) const = default;
};

struct ProviderSales {
  std::string key;
  std::optional<std::string> platform;
  std::uint32_t bills = 0;
  std::string amount;
  bool operator==(const ProviderSales&) const = default;
};

struct PaymentSales {
  std::string mode_of_payment;
  std::optional<std::string> service_provider;
  std::uint32_t bills = 0;
  std::string amount;
  bool operator==(const PaymentSales&) const = default;
};

struct CashierSales {
  std::string name;
  std::uint32_t bills = 0;
  std::string net;
  std::uint32_t refunds_count = 0;
  std::string refunds;
  bool operator==(const CashierSales&) const = default;
};

struct SalesReport {
  std::string business_date_from;
  std::string business_date_to;
  std::string business_day_start;
  std::string printed_at;
  std::string profile_name;
  std::string device_short;
  std::string currency;
  std::uint32_t precision = 2;
  bool taxed = false;
  std::vector<DaySales> days;
  DaySales total;
  std::vector<ItemSales> items;
  std::vector<CategorySales> categories;
  std::vector<ProviderSales> providers;
  std::vector<PaymentSales> payments;
  std::vector<CashierSales> cashiers;
  std::vector<provider_sales::ProviderSale> provider_sales;
  bool operator==(const SalesReport&) const = default;
};

// The sales platform of an order: its source platform trimmed when that
// leaves any text, else "QR" for an order whose source is exactly "qr",
// else none.
std::optional<std::string> platform_of(const std::optional<std::string>& source_platform,
                                       const std::optional<std::string>& source);

}  // namespace restaurant_core::sales_report
