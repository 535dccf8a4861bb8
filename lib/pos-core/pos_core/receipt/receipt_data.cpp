/*
 * Builds the printable form of one invoice and, when asked, logs the print. `receipt_from_view`
 * reads the device, profile and settings first, so a failure there returns before a row is
 * written. It then settles the QR code, picks the template, inserts the log row and last moves the
 * invoice and settings into the result. `template_for` ties the steps together: its output kind
 * decides which earlier prints count towards the copy number.
 */
#include "pos_core/receipt/receipt_data.hpp"

#include <fmt/format.h>

#include "pos_core/logging/log.hpp"
#include "pos_core/receipt/zatca.hpp"
#include "pos_core/repo/ids.hpp"
#include "pos_core/repo/settings.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::receipt {

namespace {

constexpr logging::Target kLog{"pos_core::receipt"};

bool is_link_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Copies are counted by output kind, not by template, so 58 and 80 wide receipts of one invoice
// share a sequence while A4 prints have their own. An empty local id returns before the query,
// since such invoices could not be told apart.
Result<std::int64_t> next_copy(db::Connection& conn, std::string_view local_id, std::string_view output_kind) {
  if (local_id.empty()) return 1;
  auto n = TRY(conn.query_int64(
      "SELECT COUNT(*) + 1 FROM print_job WHERE local_document_id = ?1 AND output_kind = ?2", local_id, output_kind));
  return n.value_or(1);
}

Result<void> record_print(db::Connection& conn, const clock::Clock& clock, const types::InvoiceView& invoice,
                          const repo::device::DeviceRow& device, const ReceiptTemplate& tpl, bool reprint,
                          std::string_view label) {
  const std::string now = clock::iso(clock.now());
  const std::string id = repo::new_id();
  const std::int64_t copy = TRY(next_copy(conn, invoice.summary.local_id, tpl.output_kind));
  // ?9 is used twice, so requested_at and submitted_at hold the same time.
  TRY(conn.execute(
      "INSERT INTO print_job (print_job_id, doctype, local_document_id, erp_name, template_id, template_version, "
      "printer_profile_id, output_kind, copy_number, is_reprint, requested_by, requested_at, submitted_at, status, "
      "label) VALUES (?1, 'Sales Invoice', ?2, ?3, ?4, '1', 'default', ?5, ?6, ?7, ?8, ?9, ?9, 'submitted', ?10)",
      id, invoice.summary.local_id, invoice.summary.erp_name, tpl.template_id, tpl.output_kind, copy, reprint,
      device.erp_user, now, label));
  return {};
}

}  // namespace

// A4 wins over the width. A width other than 58 gets the 80 template, so 57 gives "receipt-80".
ReceiptTemplate template_for(bool a4, std::uint16_t receipt_width) {
  if (a4) return {"a4-invoice", "a4", "A4 invoice"};
  if (receipt_width == 58) return {"receipt-58", "receipt", "Receipt"};
  return {"receipt-80", "receipt", "Receipt"};
}

std::string verify_link(std::string_view server_url, std::string_view local_id) {
  while (!server_url.empty() && server_url.back() == '/') server_url.remove_suffix(1);
  std::string out(server_url);
  out += "/fawtara/verify?id=";
  // Other characters are dropped, not escaped: "0193-ab_c" becomes "0193-abc".
  for (char c : local_id) {
    if (is_link_char(c)) out.push_back(c);
  }
  return out;
}

Result<types::ReceiptData> receipt_from_view(db::Connection& conn, const clock::Clock& clock,
                                             types::InvoiceView invoice, std::string_view till, bool reprint,
                                             bool a4, bool record) {
  const auto device = TRY(service::require_device(conn));
  const auto profile = TRY(service::require_profile(conn));
  auto settings = TRY(repo::settings::get(conn));

  types::ReceiptData out;
  out.company = profile.company_view();
  const std::string created = created_seconds(invoice.created_at);

  switch (out.company.receipt_qr) {
    case types::ReceiptQr::ZatcaTlv: {
      // Two levels to test: the outer result fails on an error, the inner optional is empty when
      // there is no code.
      auto qr = zatca_qr(profile, invoice);
      if (qr && *qr) {
        // Copy first, move second; the other order would hand the invoice a moved-from text.
        invoice.zatca_qr = **qr;
        out.qr = std::move(**qr);
        out.qr_kind = types::QrKind::Tlv;
      } else {
        // A ZATCA mode answers a text or an error; no text counts as none.
        if (!qr) {
          kLog.warn("receipt printed without its ZATCA QR", {logging::text("error", qr.error().message),
                                                             logging::text("invoice", invoice.summary.local_id)});
          out.qr_error = qr.error().message;
        }
        // The view may arrive with an older code, which must not travel on a receipt that has
        // none.
        invoice.zatca_qr.reset();
        out.qr_kind = types::QrKind::None;
      }
      break;
    }
    case types::ReceiptQr::None:
      invoice.zatca_qr.reset();
      out.qr_kind = types::QrKind::None;
      break;
    case types::ReceiptQr::Verify: {
      // A terminal links to erp_url, the other roles to server_url. Without an address or a
      // verification page the cut TLV text is used instead.
      const auto& address = device.role == types::TillRole::Terminal ? device.erp_url : device.server_url;
      if (address && device.verify_page) {
        out.qr = verify_link(*address, invoice.summary.local_id);
        out.qr_kind = types::QrKind::Link;
      } else {
        // This text takes the rounded total and keeps its minus sign, while `zatca_qr` uses the
        // grand total without one. Over-long values are shortened, so this path cannot fail.
        out.qr = tlv_cut(out.company.company_name, out.company.tax_id.value_or(std::string()), created,
                         invoice.totals.rounded_total, invoice.totals.total_taxes);
        out.qr_kind = types::QrKind::Tlv;
      }
      break;
    }
  }

  const ReceiptTemplate tpl = template_for(a4, settings.receipt_width);
  const std::string label = fmt::format("{} · {}", invoice.summary.offline_number, tpl.label_word);
  // Has to come before the moves below, because the label and the row read from `invoice`. A
  // failed insert fails the whole receipt.
  if (record) TRY(record_print(conn, clock, invoice, device, tpl, reprint, label));

  out.invoice = std::move(invoice);
  out.profile_name = profile.bootstrap.profile.name;
  out.till = std::string(till);
  out.settings = std::move(settings);
  out.reprint = reprint;
  return out;
}

}  // namespace pos_core::receipt
