// The receipt of one sales invoice as the printing takes it (ReceiptData),
// and the print log row of each recorded print.
//
// `receipt_from_view` loads the registered device, the cached profile and the
// till's settings (their failures come back unchanged), chooses the QR code
// by the company's QR mode (the e-invoice code, none, or by default the
// verification link when the device has a verification page and a server
// address, else a cut TLV text), and with `record` stores one `print_job`
// row whose copy number is one more than the rows already stored for that
// invoice and output kind (1 for an invoice without a local id). A failing
// e-invoice QR never fails the receipt: it is logged and its text travels in
// `qr_error`. Database failures are Internal "database error: ".
//
// Runs on the caller's connection inside its database step, so the copy
// count and the insert of one print do not interleave with another print.
#pragma once

#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/receipt_data.hpp"

namespace pos_core::receipt {

// The template, output kind and label word of one print.
struct ReceiptTemplate {
  std::string_view template_id;
  std::string_view output_kind;
  std::string_view label_word;
};

ReceiptTemplate template_for(bool a4, std::uint16_t receipt_width);

// The verification link: the address without its trailing "/", then
// "/fawtara/verify?id=" and the local id keeping only ASCII letters, digits
// and "-".
std::string verify_link(std::string_view server_url, std::string_view local_id);

Result<types::ReceiptData> receipt_from_view(db::Connection& conn, const clock::Clock& clock,
                                             types::InvoiceView invoice, std::string_view till, bool reprint,
                                             bool a4, bool record);

}  // namespace pos_core::receipt
