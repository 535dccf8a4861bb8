// The sales report command's argument and reply. `sales_report` reads an
// optional first and last business date ("%Y-%m-%d", blanks as absent) and
// an optional section to print; the reply carries the report and, when a
// section was asked for, the outcome of printing it on the bill printer
// (null otherwise). A print problem never fails the command.
//
// Plain values; safe to copy between threads.
#pragma once

#include <optional>
#include <string>

#include "pos_core/json/record.hpp"
#include "restaurant_core/printing/test_page.hpp"
#include "restaurant_core/day/sales_report.hpp"

namespace restaurant_core::service::sales_reports {

struct SalesReportInput {
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::optional<sales_report::SalesReportKind> print;
  bool operator==(const SalesReportInput&) const = default;
};

struct SalesReportResult {
  sales_report::SalesReport report;
  std::optional<printing::PrintOutcome> print;
  bool operator==(const SalesReportResult&) const = default;
};

}  // namespace restaurant_core::service::sales_reports

template <>
struct pos_core::json::Record<restaurant_core::service::sales_reports::SalesReportInput> {
  using T = restaurant_core::service::sales_reports::SalesReportInput;
  static constexpr std::string_view name = "SalesReportInput";
  static constexpr auto fields = std::tuple{
      field("dateFrom", &T::date_from, Need::Default),
      field("dateTo", &T::date_to, Need::Default),
      field("print", &T::print, Need::Default),
  };
};

template <>
struct pos_core::json::Record<restaurant_core::service::sales_reports::SalesReportResult> {
  using T = restaurant_core::service::sales_reports::SalesReportResult;
  static constexpr std::string_view name = "SalesReportResult";
  static constexpr auto fields = std::tuple{
      field("report", &T::report),
      field("print", &T::print),
  };
};
