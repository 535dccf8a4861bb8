// Everything a printed sales receipt needs, gathered in one record: the
// invoice as shown, the company header, the POS profile's name, the short id
// of the till that made the sale, this till's settings and the QR code the
// receipt carries (or why the e-invoice QR is missing).
//
// Built by receipt::receipt_from_view; the receipt layout reads it. It has no
// JSON form. Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pos_core/types/invoice.hpp"
#include "pos_core/types/profile_view.hpp"
#include "pos_core/types/settings.hpp"

namespace pos_core::types {

// What the receipt's QR text is.
enum class QrKind : std::uint8_t {
  Link = 0,  // the invoice's verification link
  Tlv = 1,   // a tag-length-value text in Base64
  None = 2,  // no QR code
};

struct ReceiptData {
  InvoiceView invoice;
  CompanyView company;
  std::string profile_name;
  std::string till;  // the short id of the till that made the sale; may be empty
  Settings settings;
  std::optional<std::string> qr;
  std::optional<std::string> qr_error;
  bool reprint = false;
  QrKind qr_kind = QrKind::None;
  bool operator==(const ReceiptData&) const = default;
};

}  // namespace pos_core::types
