// The Saudi e-invoice QR code of simplified tax invoices: five
// tag-length-value fields (seller name, VAT number, time, invoice total, VAT
// total), each a one-byte tag, a one-byte length and the value's UTF-8
// bytes, the whole in standard Base64 with padding.
//
// `zatca_tlv` encodes five values and refuses a value over 255 bytes.
// `zatca_qr` builds the code of one invoice from the profile's company when
// its QR mode is the e-invoice mode (none otherwise); the time is the
// posting date and time in the site's zone with its offset, falling back to
// the creation time in UTC when the posting time does not read or does not
// exist in the zone. Totals are written without a leading "-", so a return
// carries positive amounts. `with_zatca_qr` fills the invoice's `zatca_qr`
// and never fails (a failure is logged and clears it).
//
// `tlv_cut` lays out the same five records without checks, each value cut to
// its longest start of at most 255 bytes that ends on a character boundary.
//
// Pure functions apart from the log line; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/types/invoice.hpp"

namespace pos_core::receipt {

// The most bytes one field value may hold.
inline constexpr std::size_t kMaxFieldBytes = 255;

Result<std::string> zatca_tlv(std::string_view seller, std::string_view vat, std::string_view timestamp,
                              std::string_view total, std::string_view vat_total);

std::string tlv_cut(std::string_view seller, std::string_view vat, std::string_view timestamp,
                    std::string_view total, std::string_view vat_total);

Result<std::optional<std::string>> zatca_qr(const repo::profile::Profile& profile,
                                            const types::InvoiceView& invoice);

types::InvoiceView with_zatca_qr(const repo::profile::Profile& profile, types::InvoiceView invoice);

// The invoice's creation time to whole seconds: `created_at` cut before its
// first "." and followed by "Z", or unchanged when it has no ".".
std::string created_seconds(std::string_view created_at);

// The posting date and time ("YYYY-MM-DD" and "HH:MM:SS", each trimmed)
// written with the zone's offset ("2025-03-01T14:05:09+03:00"); none when
// the text does not read whole, there is no zone, or the local time does not
// exist in it (of two instants the earlier is taken).
std::optional<std::string> posting_with_offset(std::string_view date, std::string_view time,
                                               const std::optional<clock::Zone>& zone);

}  // namespace pos_core::receipt
