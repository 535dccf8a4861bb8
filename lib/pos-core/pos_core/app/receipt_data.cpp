// PosApp's receipt data and invoice view of any invoice of the outlet: this
// till's tables first, then the outlet hub's copy of another till's invoice,
// each database read a step of its own and the hub call between them.
#include "pos_core/app/event_tx.hpp"
#include "pos_core/app/pos_app.hpp"
#include "pos_core/receipt/receipt_data.hpp"
#include "pos_core/receipt/zatca.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/receipt_data.hpp"

namespace pos_core::app {

namespace {

constexpr std::string_view kInvoiceNotFound = "Invoice not found";

// Tells only whether the sale was made on this till. It runs as a step of its own, so that a hub
// call for another till's invoice starts with no database step open.
Result<bool> is_own_invoice(db::Connection& conn, std::string_view local_id) {
  auto row = TRY(conn.query_int64("SELECT 1 FROM sales_invoice WHERE local_id = ?1", local_id));
  return row.has_value();
}

}  // namespace

// With `record` false the receipt is built without adding a print job, as for an A4 view; with it
// true, every successful call stores one more.
Result<types::ReceiptData> PosApp::get_receipt_with(std::string_view local_id, bool reprint, bool a4, bool record) {
  TRY(session_gate(true));
  const std::string id = TRY(validate_id(local_id, "invoice id"));
  if (TRY(with_db([&](db::Connection& conn) { return is_own_invoice(conn, id); }))) {
    return with_db([&](db::Connection& conn) -> Result<types::ReceiptData> {
      const auto device = TRY(service::require_device(conn));
      // The row was seen in an earlier step, so its absence is still answered here as not found.
      auto view = TRY(repo::invoice::load_view(conn, id));
      if (!view) return error::fail(error::not_found(std::string(kInvoiceNotFound)));
      return receipt::receipt_from_view(conn, clock(), std::move(*view), device.device_short.value_or(std::string()),
                                        reprint, a4, record);
    });
  }
  // On a stand-alone till this comes back empty without any network call, which then reads as
  // "Invoice not found".
  auto other = TRY(branch_invoice(id));
  if (!other) return error::fail(error::not_found(std::string(kInvoiceNotFound)));
  return with_db([&](db::Connection& conn) {
    // The second member is the short name of the till that made the sale, so the receipt shows
    // that till and not this one; it is left empty when the hub sent none.
    return receipt::receipt_from_view(conn, clock(), std::move(other->first), other->second.value_or(std::string()),
                                      reprint, a4, record);
  });
}

Result<types::ReceiptData> PosApp::get_receipt(std::string_view local_id, bool reprint) {
  return get_receipt_with(local_id, reprint, false, true);
}

Result<types::InvoiceView> PosApp::get_invoice(std::string_view local_id) {
  TRY(session_gate(true));
  const std::string id = TRY(validate_id(local_id, "invoice id"));
  auto own = TRY(with_db([&](db::Connection& conn) -> Result<std::optional<types::InvoiceView>> {
    auto profile = TRY(repo::profile::load(conn));
    repo::invoice::ViewOptions options;
    if (profile) {
      // The profile moves into the callback, which load_view gets with the options to finish the
      // view with its ZATCA QR. With no profile cached the view is loaded without that step.
      options.finish = [p = std::move(*profile)](types::InvoiceView v) {
        return receipt::with_zatca_qr(p, std::move(v));
      };
    }
    return repo::invoice::load_view(conn, id, options);
  }));
  if (own) return std::move(*own);
  auto other = TRY(branch_invoice(id));
  if (!other) return error::fail(error::not_found(std::string(kInvoiceNotFound)));
  // The hub's view is passed on as it came; the finishing step above is given only to this till's
  // own invoices.
  return std::move(other->first);
}

}  // namespace pos_core::app
