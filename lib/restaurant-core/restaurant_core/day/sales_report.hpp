// The date-range sales report of this till as one record, SalesReport: the
// totals per business day and overall, and the sales by item, category,
// service provider, payment mode and cashier; SalesReportKind says which of
// the six reports to print. The money beside the invoices (House Account
// parts, refunds of voided bills) is read and counted as money_taken says,
// as the day report counts it.
//
// Amounts are decimal texts already formatted for printing; counts are
// unsigned. The records are plain values, safe to copy between threads.
//
// `build` fills the report from this till's local database in one pass over
// the invoices of the range (assigned to business dates by their posting
// date and time and the outlet's day start) and the "order_voided" audit
// rows (by their UTC time stamps in the site's zone). An invoice counts under
// the channel of the order it settled; a return without a settlement link
// of its own (a void's refund) under that of the sale it returns, found by
// the sale's local id or server name (store/receipts.hpp). Invoices whose sync
// state is "refused" count nowhere. Unreadable stored values never fail the
// report: they count as zero or are left out. It must run with the
// connection held from the first read to the last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <date/date.h>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/day/provider_sales.hpp"

namespace restaurant_core::sales_report {

enum class SalesReportKind : std::uint8_t { Daily = 0, Items = 1, Categories = 2, Providers = 3, Payments = 4, Cashiers = 5 };

struct DaySales {
  std::string date;  // empty in the grand total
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
  // Shares of voided bills given back before any invoice held them
  // (money_taken::bill_refunds, by the time they were given back): how many
  // and how much, positive. They are in no sale: apart from refundsTotal and
  // netTotal.
  std::uint32_t bill_refunds = 0;
  std::string bill_refunds_total = "0";
  bool operator==(const DaySales&) const = default;
};

struct ItemSales {
  std::string key;  // the item code
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<std::string> item_group;
  std::string qty;
  std::string amount;
  bool operator==(const ItemSales&) const = default;
};

struct CategorySales {
  std::string key;  // empty: no category
  std::optional<std::string> name_ar;
  std::uint32_t items = 0;
  std::string qty;
  std::string amount;
  bool operator==(const CategorySales&) const = default;
};

// One sales channel: the platform when the order has one, else its order
// type, else the empty key.
struct ProviderSales {
  std::string key;
  std::optional<std::string> platform;
  std::vector<std::string> order_types;
  std::uint32_t bills = 0;
  std::uint32_t refunds_count = 0;
  std::string amount;
  bool operator==(const ProviderSales&) const = default;
};

// One mode of payment, or the House Account line (`on_account`, named "On
// account"): `amount` is what the mode kept (sales' payments less returns'),
// `refunded` what went back in it (returns' payments and refunds of voided
// bills; on the House Account line, what returns credited back), positive.
// `bills` counts the invoices with a row of the mode; on the House Account
// line the sales put on account (money_taken::on_account_bill, as the X and
// Z count them). The lines' amounts add up to the total's netTotal.
struct PaymentSales {
  std::string mode_of_payment;
  std::optional<std::string> service_provider;
  std::uint32_t bills = 0;
  std::string amount;
  std::string refunded = "0";
  bool on_account = false;
  bool operator==(const PaymentSales&) const = default;
};

// The name the House Account line of the payments carries.
inline constexpr std::string_view kOnAccountLine = "On account";

struct CashierSales {
  std::string user;
  std::string name;
  std::uint32_t bills = 0;
  std::string sales;
  std::uint32_t refunds_count = 0;
  std::string refunds;
  std::string net;
  // Shares of voided bills this member gave back (the actor of the void).
  std::uint32_t bill_refunds = 0;
  std::string bill_refunds_total = "0";
  bool operator==(const CashierSales&) const = default;
};

struct SalesReport {
  std::string business_date_from;
  std::string business_date_to;
  std::string business_day_start;
  std::string today;
  std::string printed_at;
  std::string profile_name;
  std::string device_name;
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

// The sums of one business date (or of several added together) while a
// report is built.
struct Day {
  pos_core::Decimal gross, discounts, service_charge, tips, net_sales, tax, rounding, sales_total, refunds_total,
      voids_amount, bill_refunds_total;
  std::uint32_t bills = 0;
  std::uint32_t refunds = 0;
  std::uint32_t voids = 0;
  std::uint32_t bill_refunds = 0;

  void add(const Day& other);
  DaySales view(std::string date, std::uint32_t precision) const;
};

// The most days one report covers.
inline constexpr int kMaxDays = 92;

// The order's platform: its source platform trimmed when any text is left,
// else "QR" for a source of exactly "qr", else none.
std::optional<std::string> platform_of(const std::optional<std::string>& source_platform,
                                       const std::optional<std::string>& source);

struct Channel {
  std::string key;
  std::optional<std::string> platform;
  std::optional<std::string> order_type;
  bool operator==(const Channel&) const = default;
};
Channel provider_of(const std::optional<std::string>& order_type, const std::optional<std::string>& source_platform,
                    const std::optional<std::string>& source);

// A date typed into the report screen: none when absent or blank, else
// "%Y-%m-%d" of the trimmed text or a validation refusal.
RestResult<std::optional<date::year_month_day>> parse_date(const std::optional<std::string>& text);

struct Device {
  std::string name;
  std::string short_code;
};

// How the report reads the lines, payments and order links of its invoices:
// a lookup per invoice, or one pass over each of those tables (fewer reads
// once the range holds a good share of the stored invoices). `Auto` picks by
// that share; the report is the same either way.
enum class Reads { Auto, ByBill, ByTable };

// The report of the business dates first..last (each optional: first
// defaults to last, then to today; last to first) from this till's stored
// invoices, returns and voids. Reads only; fails as a whole.
RestResult<SalesReport> build(pos_core::db::Connection& conn, const Device& device,
                              const pos_core::repo::profile::Profile& profile, const pos_core::clock::Clock& clock,
                              std::optional<date::year_month_day> first, std::optional<date::year_month_day> last,
                              Reads reads = Reads::Auto);

}  // namespace restaurant_core::sales_report

namespace pos_core::json {

TAVELO_ENUM_TEXT(restaurant_core::sales_report::SalesReportKind, "SalesReportKind",
                 {{E::Daily, "daily"},
                  {E::Items, "items"},
                  {E::Categories, "categories"},
                  {E::Providers, "providers"},
                  {E::Payments, "payments"},
                  {E::Cashiers, "cashiers"}});

template <>
struct Record<restaurant_core::sales_report::DaySales> {
  using T = restaurant_core::sales_report::DaySales;
  static constexpr std::string_view name = "DaySales";
  static constexpr auto fields = std::tuple{
      field("date", &T::date),
      field("bills", &T::bills),
      field("gross", &T::gross),
      field("discounts", &T::discounts),
      field("serviceCharge", &T::service_charge),
      field("tips", &T::tips),
      field("netSales", &T::net_sales),
      field("taxTotal", &T::tax_total),
      field("rounding", &T::rounding),
      field("salesTotal", &T::sales_total),
      field("refundsCount", &T::refunds_count),
      field("refundsTotal", &T::refunds_total),
      field("netTotal", &T::net_total),
      field("voidsCount", &T::voids_count),
      field("voidsAmount", &T::voids_amount),
      field("billRefunds", &T::bill_refunds),
      field("billRefundsTotal", &T::bill_refunds_total),
  };
};

template <>
struct Record<restaurant_core::sales_report::ItemSales> {
  using T = restaurant_core::sales_report::ItemSales;
  static constexpr std::string_view name = "ItemSales";
  static constexpr auto fields = std::tuple{
      field("key", &T::key),
      field("name", &T::name),
      field("nameAr", &T::name_ar),
      field("itemGroup", &T::item_group),
      field("qty", &T::qty),
      field("amount", &T::amount),
  };
};

template <>
struct Record<restaurant_core::sales_report::CategorySales> {
  using T = restaurant_core::sales_report::CategorySales;
  static constexpr std::string_view name = "CategorySales";
  static constexpr auto fields = std::tuple{
      field("key", &T::key),
      field("nameAr", &T::name_ar),
      field("items", &T::items),
      field("qty", &T::qty),
      field("amount", &T::amount),
  };
};

template <>
struct Record<restaurant_core::sales_report::ProviderSales> {
  using T = restaurant_core::sales_report::ProviderSales;
  static constexpr std::string_view name = "ProviderSales";
  static constexpr auto fields = std::tuple{
      field("key", &T::key),
      field("platform", &T::platform),
      field("orderTypes", &T::order_types),
      field("bills", &T::bills),
      field("refundsCount", &T::refunds_count),
      field("amount", &T::amount),
  };
};

template <>
struct Record<restaurant_core::sales_report::PaymentSales> {
  using T = restaurant_core::sales_report::PaymentSales;
  static constexpr std::string_view name = "PaymentSales";
  static constexpr auto fields = std::tuple{
      field("modeOfPayment", &T::mode_of_payment),
      field("serviceProvider", &T::service_provider),
      field("bills", &T::bills),
      field("amount", &T::amount),
      field("refunded", &T::refunded),
      field("onAccount", &T::on_account),
  };
};

template <>
struct Record<restaurant_core::sales_report::CashierSales> {
  using T = restaurant_core::sales_report::CashierSales;
  static constexpr std::string_view name = "CashierSales";
  static constexpr auto fields = std::tuple{
      field("user", &T::user),
      field("name", &T::name),
      field("bills", &T::bills),
      field("sales", &T::sales),
      field("refundsCount", &T::refunds_count),
      field("refunds", &T::refunds),
      field("net", &T::net),
      field("billRefunds", &T::bill_refunds),
      field("billRefundsTotal", &T::bill_refunds_total),
  };
};

template <>
struct Record<restaurant_core::sales_report::SalesReport> {
  using T = restaurant_core::sales_report::SalesReport;
  static constexpr std::string_view name = "SalesReport";
  static constexpr auto fields = std::tuple{
      field("businessDateFrom", &T::business_date_from),
      field("businessDateTo", &T::business_date_to),
      field("businessDayStart", &T::business_day_start),
      field("today", &T::today),
      field("printedAt", &T::printed_at),
      field("profileName", &T::profile_name),
      field("deviceName", &T::device_name),
      field("deviceShort", &T::device_short),
      field("currency", &T::currency),
      field("precision", &T::precision),
      field("taxed", &T::taxed),
      field("days", &T::days),
      field("total", &T::total),
      field("items", &T::items),
      field("categories", &T::categories),
      field("providers", &T::providers),
      field("payments", &T::payments),
      field("cashiers", &T::cashiers),
      field("providerSales", &T::provider_sales),
  };
};

}  // namespace pos_core::json
