/*
 * Encodes five invoice values as tag, length and value records in Base64 and works out the
 * timestamp that goes into them. `zatca_tlv` and `tlv_cut` both write through `append_record` and
 * differ in how they treat an over-long value: the first fails, the second shortens it. `zatca_qr`
 * picks and cleans the values of an invoice and passes them to `zatca_tlv`; `with_zatca_qr` wraps
 * it for callers that want the invoice back whatever happens.
 */
#include "pos_core/receipt/zatca.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "pos_core/base/base64.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"

namespace pos_core::receipt {

namespace {

constexpr logging::Target kLog{"pos_core::receipt"};

// In the order of the values array: index i names the field and its tag is i + 1.
constexpr std::array<std::string_view, 5> kFieldNames = {"seller name", "VAT number", "timestamp", "invoice total",
                                                         "VAT total"};

// The caller must keep the value within 255 bytes. A size of 256 would be written as length 0, and
// a reader would take the value's bytes for further records.
void append_record(std::string& out, std::size_t tag, std::string_view value) {
  out.push_back(static_cast<char>(tag));
  out.push_back(static_cast<char>(value.size()));
  out.append(value);
}

// The longest start of `s` of at most kMaxFieldBytes bytes that ends where a
// character starts.
std::string_view cut_at_boundary(std::string_view s) {
  if (s.size() <= kMaxFieldBytes) return s;
  // `end` is the index of the first byte left out; while that is a UTF-8 continuation byte the cut
  // would split a character, so it moves back. With 254 letters and C3 A9, index 255 holds A9, so
  // `end` drops to 254, where C3 starts a character. Index 255 exists because shorter values have
  // already returned.
  std::size_t end = kMaxFieldBytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// Trims first, so that a minus after blanks is found as well: " -114.98" gives "114.98". The
// result is a view into the caller's text.
std::string_view without_minus(std::string_view s) {
  s = text::trim(s);
  while (!s.empty() && s.front() == '-') s.remove_prefix(1);
  return s;
}

// Reads n digits from `at` without checking the length, so the caller must make sure that at + n
// lies within the text. Signs and blanks are refused, and `out` may hold a partial number after a
// failure.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

Result<std::string> zatca_tlv(std::string_view seller, std::string_view vat, std::string_view timestamp,
                              std::string_view total, std::string_view vat_total) {
  const std::array<std::string_view, 5> values = {seller, vat, timestamp, total, vat_total};
  std::string bytes;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The first value that is too long ends the call, so no partial code is returned.
    if (values[i].size() > kMaxFieldBytes) {
      return error::fail(error::validation(fmt::format("ZATCA QR: the {} is {} bytes long; a QR field holds at most {}",
                                                       kFieldNames[i], values[i].size(), kMaxFieldBytes)));
    }
    append_record(bytes, i + 1, values[i]);
  }
  return base64::encode(bytes);
}

std::string tlv_cut(std::string_view seller, std::string_view vat, std::string_view timestamp,
                    std::string_view total, std::string_view vat_total) {
  const std::array<std::string_view, 5> values = {seller, vat, timestamp, total, vat_total};
  std::string bytes;
  for (std::size_t i = 0; i < values.size(); ++i) append_record(bytes, i + 1, cut_at_boundary(values[i]));
  return base64::encode(bytes);
}

std::string created_seconds(std::string_view created_at) {
  const auto dot = created_at.find('.');
  if (dot == std::string_view::npos) return std::string(created_at);
  // The cut also removes the original "Z", so it is put back.
  return std::string(created_at.substr(0, dot)) + "Z";
}

std::optional<std::string> posting_with_offset(std::string_view date, std::string_view time,
                                               const std::optional<clock::Zone>& zone) {
  if (!zone || zone->tz == nullptr) return std::nullopt;
  // The parts are trimmed before the length check, so blanks around them do no harm, while
  // "14:05:09.5" makes 21 characters instead of 19 and is refused below.
  const std::string joined = fmt::format("{} {}", text::trim(date), text::trim(time));
  // "%Y-%m-%d %H:%M:%S", the whole text.
  if (joined.size() != 19 || joined[4] != '-' || joined[7] != '-' || joined[10] != ' ' || joined[13] != ':' ||
      joined[16] != ':') {
    return std::nullopt;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!digits(joined, 0, 4, y) || !digits(joined, 5, 2, mo) || !digits(joined, 8, 2, d) ||
      !digits(joined, 11, 2, h) || !digits(joined, 14, 2, mi) || !digits(joined, 17, 2, s)) {
    return std::nullopt;
  }
  const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)},
                                 date::day{static_cast<unsigned>(d)}};
  // Must pass before the conversion to local days: "2025-02-30" has the right shape but is no
  // date. A second of 60 is refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const auto local = date::local_days{ymd} + std::chrono::hours{h} + std::chrono::minutes{mi} +
                     std::chrono::seconds{s};
  // The offset is looked up for this local time, so summer and winter dates in one zone differ.
  const date::local_info info = zone->tz->get_info(local);
  if (info.result == date::local_info::nonexistent) return std::nullopt;
  // Unique, or the earlier of two instants: the first offset.
  const auto offset = std::chrono::duration_cast<std::chrono::minutes>(info.first.offset).count();
  // The sign is taken off first because division and remainder of a negative number would both be
  // negative: -210 minutes has to print as "-03:30".
  const char sign = offset < 0 ? '-' : '+';
  const auto magnitude = offset < 0 ? -offset : offset;
  return fmt::format("{}-{}-{}T{}:{}:{}{}{:02}:{:02}", joined.substr(0, 4), joined.substr(5, 2), joined.substr(8, 2),
                     joined.substr(11, 2), joined.substr(14, 2), joined.substr(17, 2), sign, magnitude / 60,
                     magnitude % 60);
}

Result<std::optional<std::string>> zatca_qr(const repo::profile::Profile& profile,
                                            const types::InvoiceView& invoice) {
  const types::CompanyView company = profile.company_view();
  // Another QR mode is not a failure; the answer is an empty optional.
  if (company.receipt_qr != types::ReceiptQr::ZatcaTlv) return std::optional<std::string>{};
  // A view into the local `company`, which therefore has to outlive the encoding below. A missing
  // and a blank tax id end up the same.
  const std::string_view tax_id = company.tax_id ? text::trim(*company.tax_id) : std::string_view{};
  if (tax_id.empty()) {
    return error::fail(error::validation(fmt::format("ZATCA QR: company {} has no {} (VAT registration number)",
                                                     company.name, company.tax_id_label)));
  }
  const std::string timestamp =
      posting_with_offset(invoice.summary.posting_date, invoice.summary.posting_time, profile.time_zone())
          .value_or(created_seconds(invoice.created_at));
  // The seller name is trimmed before the length check, so surrounding blanks do not count towards
  // the 255 bytes.
  auto tlv = TRY(zatca_tlv(text::trim(company.company_name), tax_id, timestamp,
                           without_minus(invoice.totals.grand_total), without_minus(invoice.totals.total_taxes)));
  return std::optional<std::string>(std::move(tlv));
}

types::InvoiceView with_zatca_qr(const repo::profile::Profile& profile, types::InvoiceView invoice) {
  auto qr = zatca_qr(profile, invoice);
  if (qr) {
    // An empty answer is assigned as well, so a code that came with the invoice is cleared when
    // the company does not use ZATCA mode.
    invoice.zatca_qr = std::move(*qr);
  } else {
    kLog.warn("no ZATCA QR",
              {logging::text("error", qr.error().message), logging::text("invoice", invoice.summary.local_id)});
    invoice.zatca_qr.reset();
  }
  return invoice;
}

}  // namespace pos_core::receipt
