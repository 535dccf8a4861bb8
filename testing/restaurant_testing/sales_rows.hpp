// Stored sales for report tests: a migrated restaurant database with an
// outlet, and invoices, returns, their lines, payments, order links, items,
// item groups, cashiers and void audit rows written straight into the
// tables, as the till would have left them. `build` runs the sales report
// over them with the outlet's profile (site zone Asia/Riyadh).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

#include "pos_core/repo/profile.hpp"
#include "restaurant_core/day/sales_report.hpp"
#include "restaurant_testing/outlet.hpp"

namespace restaurant_testing {

struct SaleRow {
  std::string id = {};
  std::string date = {};
  std::string time = "12:00:00";
  std::int64_t total = 0;  // rounded total, minor units
  std::int64_t net = 0;
  std::int64_t tax = 0;
  std::int64_t rounding = 0;
  std::int64_t bill_discount = 0;
  std::string cashier = "amal";
  bool is_return = false;
  std::optional<std::string> against = std::nullopt;      // the returned sale's local id
  std::optional<std::string> erp_name = std::nullopt;     // the server's name of the invoice
  std::optional<std::string> against_erp = std::nullopt;  // the returned sale's server name
  std::string sync = "synced";
  int precision = 2;
};

struct LineRow {
  std::string code = {};
  std::optional<std::string> name = std::nullopt;  // "<code> item" when none
  std::string qty = "1";
  std::int64_t list_rate = 0;
  std::int64_t rate = 0;
  std::int64_t amount = 0;
  std::string discount = "0";
  std::int64_t bill_share = 0;  // the share of the bill discount spread on the line
};

class SalesRows {
 public:
  explicit SalesRows(std::string_view restaurant_settings);

  void sale(const SaleRow& row);
  void line(std::string_view invoice, const LineRow& row);
  void pay(std::string_view invoice, std::string_view mode, std::int64_t amount);
  // Saves the order and links the invoice to it.
  void order_link(std::string_view invoice, std::string_view order, std::string_view order_type,
                  const std::optional<std::string>& platform, std::string_view source = "pos");
  void item(std::string_view code, const std::optional<std::string>& group);
  void group(std::string_view name, const std::optional<std::string>& name_ar);
  void cashier(std::string_view user, std::string_view full_name);
  void void_row(std::string_view created_at, std::string_view detail);

  restaurant_core::RestResult<restaurant_core::sales_report::SalesReport> build(
      std::optional<date::year_month_day> first, std::optional<date::year_month_day> last,
      restaurant_core::sales_report::Reads reads = restaurant_core::sales_report::Reads::Auto);

  pos_core::db::Connection& conn() { return db_.conn(); }
  tavelo_testing::FakeClock& clock() { return db_.clock(); }
  const pos_core::repo::profile::Profile& profile() const { return profile_; }

 private:
  RestaurantDb db_;
  pos_core::repo::profile::Profile profile_;
  int lines_ = 0;
  int payments_ = 0;
};

}  // namespace restaurant_testing
