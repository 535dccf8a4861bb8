// The business day's X report (the day so far) and Z report (the day
// closed) as one record, DayReport, with its parts.
//
// Amounts are decimal texts already formatted for printing; counts are
// unsigned. `dec` reads such a text back: trimmed and parsed, zero when it
// is empty or does not parse; it never fails. Plain values; safe to copy
// between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/types/views.hpp"
#include "restaurant_core/provider_sales.hpp"

namespace restaurant_core::day_report {

struct Amount {
  std::string label;
  std::string amount;
  bool operator==(const Amount&) const = default;
};

struct OverrideCount {
  std::string kind;
  std::uint32_t count = 0;
  bool operator==(const OverrideCount&) const = default;
};

struct ChannelTotal {
  std::string order_type;
  std::optional<std::string> platform;
  std::uint32_t bills = 0;
  std::string amount;
  bool operator==(const ChannelTotal&) const = default;
};

struct ItemTotal {
  std::string name;
  std::optional<std::string> name_ar;
  std::string qty;
  std::string amount;
  bool operator==(const ItemTotal&) const = default;
};

struct BusinessDayTotal {
  std::string date;  // "YYYY-MM-DD"
  std::uint32_t bills = 0;
  std::string total;
  bool operator==(const BusinessDayTotal&) const = default;
};

struct ExpenseLine {
  std::string expense_no;
  std::optional<std::string> paid_to;
  std::optional<std::string> bill_no;
  std::string categories;
  std::string mode_of_payment;
  std::string amount;
  bool operator==(const ExpenseLine&) const = default;
};

struct CreditSection {
  std::uint32_t sold_count = 0;
  std::string sold;
  std::uint32_t collected_count = 0;
  std::vector<Amount> collected;  // label: the mode of payment
  std::string collected_cash;
  std::uint32_t cancelled_count = 0;
  std::string cancelled_to_account;
  std::string refunded_cash;
  bool operator==(const CreditSection&) const = default;
};

using pos_core::types::ShiftAmount;
using provider_sales::ProviderSale;

struct DayReport {
  std::string kind;  // "X" or "Z"
  std::string shift_number;
  std::string business_date_from;
  std::string business_date_to;
  std::string business_day_start;  // "HH:MM"
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::string printed_at;
  std::string profile_name;
  std::string device_short;
  std::optional<std::string> closed_by;
  std::optional<std::string> approved_by;
  std::string currency;
  bool taxed = false;
  std::uint32_t bills = 0;
  std::string discounts;
  std::string service_charge;
  std::string tips;
  std::string net_sales;
  std::vector<Amount> tax_rows;
  std::string rounding;
  std::string sales_total;
  std::uint32_t refunds_count = 0;
  std::string refunds_total;
  std::string net_total;
  std::vector<Amount> payments;
  std::vector<ProviderSale> provider_sales;
  std::uint32_t provider_sales_bills = 0;
  std::string provider_sales_total;
  std::uint32_t voids_count = 0;
  std::string voids_amount;
  std::vector<OverrideCount> overrides;
  std::vector<ChannelTotal> channels;
  std::vector<ItemTotal> items;
  bool item_sales_shown = false;
  std::vector<BusinessDayTotal> business_days;
  std::string cash_mode;
  std::string cash_label;
  std::string opening_float;
  std::vector<ShiftAmount> expected;
  std::optional<std::vector<ShiftAmount>> counted;
  std::optional<std::vector<ShiftAmount>> difference;
  std::uint32_t carried_orders = 0;
  std::string carried_amount;
  std::optional<std::string> notes;
  std::vector<ExpenseLine> expenses;
  std::vector<Amount> expenses_by_mode;
  std::string expenses_total;
  std::string expected_cash;
  std::string cash_sales;
  std::string cash_expenses;
  std::optional<CreditSection> credit;
  bool operator==(const DayReport&) const = default;
};

pos_core::Decimal dec(std::string_view text);

}  // namespace restaurant_core::day_report
