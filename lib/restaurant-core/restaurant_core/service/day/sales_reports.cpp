/*
 * Answers the sales report command. The role check comes first, then both dates are parsed, then
 * the device is read from the app status, and a single database call builds the report along with
 * the company view and mode names. Printing comes last and works on what that call handed back, so
 * its outcome is stored beside a report that is already complete.
 */
#include "restaurant_core/service/day/sales_reports.hpp"

#include "pos_core/repo/profile.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/printing/kitchen_printers.hpp"
#include "restaurant_core/printing/report_docs.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

using pos_core::db::Connection;
using namespace sales_reports;

RestResult<SalesReportResult> Restaurant::sales_report(const SalesReportInput& input) const {
  TRY(require_manager());
  const auto first = TRY(sales_report::parse_date(input.date_from));
  const auto last = TRY(sales_report::parse_date(input.date_to));

  auto status = app_->app_status();
  if (!status) return error::fail(RestError(status.error()));
  if (!status->device) return error::fail(RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)));
  const sales_report::Device device{status->device->device_name.value_or(""), status->device->device_short};

  // Carries the company view and mode names out of the callback, because the profile they are
  // taken from is local to it.
  struct Built {
    sales_report::SalesReport report;
    pos_core::types::CompanyView company;
    printing::doc::ModeNames modes;
  };
  auto built = TRY(db([&](Connection& conn) -> RestResult<Built> {
    auto profile = pos_core::repo::profile::load(conn);
    if (!profile) return error::fail(RestError(profile.error()));
    if (!*profile) return error::fail(RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)));
    auto report = TRY(sales_report::build(conn, device, **profile, clock(), first, last));
    return Built{std::move(report), (*profile)->company_view(),
                 printing::doc::mode_names((*profile)->bootstrap.payment_methods)};
  }));

  // The report is moved out of `built`, so the print below reads it from `out`; the company and
  // modes are still taken from `built`.
  SalesReportResult out{std::move(built.report), std::nullopt};
  if (!input.print) return out;
  const auto printer = TRY(db([](Connection& conn) { return printing::bill_printer(conn); }));
  out.print = print_docs_with(printer, {printing::sales_report_doc(out.report, *input.print, built.company, built.modes)},
                              false,
                              printing::kAgainFromTheReport);
  return out;
}

}  // namespace restaurant_core::service
