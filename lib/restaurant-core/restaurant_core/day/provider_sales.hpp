// Sales per service provider (delivery platforms and the like) with each
// provider's commission, as the day and sales reports show and print them,
// and the outlet's service-provider mode of payment.
//
// - `provider_mode`: the restaurant setting "service_provider_mode" when it
//   is a JSON string not blank after trimming (trimmed); none otherwise.
// - `usable`: the profile has a payment method of exactly that mode whose
//   type is not "Cash", and the mode is not the till's cash mode.
// - `outlet_provider_mode`: the two above over the stored settings and
//   profile; none when either is missing or the mode is not usable.
// - `Tally`: the report builders add each provider sale or return; `finish`
//   sorts by amount (descending, decimal order), then key (byte order), reads
//   each provider's record once ("service_provider" master) and works out
//   the commission: fixed amount × distinct orders of the sales, or percent
//   of the net. Without a record: percent, commission 0, the key as label.
// - `totals`: the bills and the decimal sum of the rows' amount texts.
//
// Amounts in ProviderSale are money texts at the caller's precision. Plain
// values and functions over the caller's connection; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/wire/payments.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::provider_sales {

enum class CommissionType { Percent, Fixed };

struct Commission {
  CommissionType type = CommissionType::Percent;
  pos_core::Decimal percent;
  pos_core::Decimal amount;

  // A record that is not an object: percent, 0, 0.
  static Commission of(const pos_core::json::Value& record);
  bool operator==(const Commission&) const = default;
};

// A number's text or a trimmed string, parsed; 0 for anything else.
pos_core::Decimal decimal_of(const pos_core::json::Value* value);

struct ProviderSale {
  std::string label;
  std::optional<std::string> label_ar;
  std::uint32_t bills = 0;
  std::string amount;
  std::string commission;
  std::string provider{};  // the tally key
  std::uint32_t refunds_count = 0;
  std::string net_sales{};
  CommissionType commission_type = CommissionType::Percent;
  bool operator==(const ProviderSale&) const = default;
};

struct Acc {
  pos_core::Decimal amount;
  pos_core::Decimal net;
  std::set<std::string> orders;
  std::uint32_t bills = 0;
  std::uint32_t refunds = 0;
};

class Tally {
 public:
  void add(std::string_view provider, bool is_return, const pos_core::Decimal& amount, const pos_core::Decimal& net,
           std::string_view document_id);
  bool empty() const { return entries_.empty(); }
  const std::vector<std::pair<std::string, Acc>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, Acc>> entries_;
};

RestResult<std::vector<ProviderSale>> finish(Tally tally, pos_core::db::Connection& conn, std::uint32_t precision);

std::pair<std::uint32_t, pos_core::Decimal> totals(const std::vector<ProviderSale>& rows);

std::optional<std::string> provider_mode(const pos_core::json::Value& settings);
bool usable(const std::vector<pos_core::erp::wire::BootstrapPayment>& methods, std::string_view mode);
RestResult<std::optional<std::string>> outlet_provider_mode(pos_core::db::Connection& conn);

}  // namespace restaurant_core::provider_sales

namespace pos_core::json {

template <>
struct EnumText<restaurant_core::provider_sales::CommissionType> {
  using E = restaurant_core::provider_sales::CommissionType;
  static constexpr std::string_view name = "CommissionType";
  static constexpr std::array<std::pair<E, std::string_view>, 2> table{{{E::Percent, "percent"}, {E::Fixed, "fixed"}}};
};

template <>
struct Record<restaurant_core::provider_sales::ProviderSale> {
  using T = restaurant_core::provider_sales::ProviderSale;
  static constexpr std::string_view name = "ProviderSale";
  static constexpr auto fields = std::tuple{
      field("provider", &T::provider, Need::Required),
      field("label", &T::label, Need::Required),
      field("labelAr", &T::label_ar, Need::Optional),
      field("bills", &T::bills, Need::Required),
      field("refundsCount", &T::refunds_count, Need::Required),
      field("amount", &T::amount, Need::Required),
      field("netSales", &T::net_sales, Need::Required),
      field("commissionType", &T::commission_type, Need::Required),
      field("commission", &T::commission, Need::Required),
  };
};

}  // namespace pos_core::json
