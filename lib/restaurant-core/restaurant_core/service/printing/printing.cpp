// The restaurant service's printing settings and checks: the printer list,
// the print options, a printer's paper state, the computer's queues and the
// test page. Settings are read and written in one database step each;
// nothing waits on a printer while the connection is held.
#include <fmt/format.h>

#include "pos_core/logging/log.hpp"
#include "pos_core/service/approvals.hpp"
#include "restaurant_core/printing/spooler.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

namespace {
constexpr pos_core::logging::Target kSettingsLog{"restaurant_core::service::settings"};
}

RestResult<std::vector<printing::PrinterConfig>> Restaurant::printer_settings() const {
  return db([](pos_core::db::Connection& conn) { return printing::load_printers(conn); });
}

// The manager check comes before the database is touched. The answer is the list read back after
// the save and not the argument, so the caller sees what was really stored.
RestResult<std::vector<printing::PrinterConfig>> Restaurant::save_printer_settings(
    const std::vector<printing::PrinterConfig>& printers) const {
  TRY(require_manager());
  return db([&](pos_core::db::Connection& conn) -> RestResult<std::vector<printing::PrinterConfig>> {
    TRY(printing::save_printers(conn, printers));
    return printing::load_printers(conn);
  });
}

RestResult<printing::PrintOptions> Restaurant::print_options() const {
  return db([](pos_core::db::Connection& conn) { return printing::load_print_options(conn); });
}

RestResult<printing::PrintOptions> Restaurant::save_print_options(const printing::PrintOptions& options) const {
  TRY(require_manager());
  return db([&](pos_core::db::Connection& conn) { return printing::save_print_options(conn, options); });
}

// The printer comes from the caller and is not looked up in the saved list, so a printer can be
// checked before it is saved. That is why it is validated here before the connector gets it.
RestResult<printing::PaperStatusView> Restaurant::printer_paper_status(const printing::PrinterConfig& printer) const {
  TRY(actor());
  TRY(printing::validate_printer(printer));
  return printing::paper_view(printer, connector_->paper_status(printer));
}

RestResult<std::vector<std::string>> Restaurant::installed_printers() const {
  TRY(actor());
  return connector_->installed_printers();
}

// A failed send is not an error of this call: it comes back as an outcome whose first field is
// false, with a text for the user. Errors are left for a refused user, an invalid printer, a
// failed read or a job that could not be built.
RestResult<printing::PrintOutcome> Restaurant::test_print(const printing::PrinterConfig& printer) const {
  TRY(actor());
  TRY(printing::validate_printer(printer));
  const auto samples = TRY(db([&](pos_core::db::Connection& conn) {
    return printing::test_samples(conn, clock(), printer);
  }));
  // The fonts may give no raster, and test_job then gets a null pointer. The local variable keeps
  // the raster alive while the job is built from it.
  const auto raster = fonts_->raster();
  const auto job = TRY(printing::test_job(printer, samples, raster ? &*raster : nullptr));
  auto sent = connector_->send(printer, job);
  if (!sent) {
    kSettingsLog.warn(fmt::format("test print on {}: {}", printer.name, sent.error().message));
    return printing::PrintOutcome{false, printer.name,
                                  printing::spooler::not_resent(sent.error().message, printing::kAgainTestPage), false};
  }
  // An unconfirmed delivery still counts as printed; the last field tells the caller that the
  // printer did not confirm it.
  return printing::PrintOutcome{true, printer.name, std::nullopt, *sent == printing::Delivery::Unconfirmed};
}

}  // namespace restaurant_core::service
