/*
 * Builds the document and label for a closed shift, and reads figures back out of such a document.
 * Writing combines the shift row, its activity and the counted payments; money is formatted at the
 * shift's own precision. The on-account block has one source, the summary function, which the
 * builder uses and callers can also use directly. The two readers work on stored JSON and tolerate
 * missing or mistyped members, so their key names must stay in step with the builder's.
 */
#include "pos_core/service/payload/shift.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"

namespace pos_core::service::payload {

namespace {

using repo::shift::ShiftActivity;

Decimal receipts_total(const ShiftActivity& activity) {
  Decimal sum;
  for (const auto& [mode, amount] : activity.receipts) sum += amount;
  return sum;
}

// Clamps where a bare cast would wrap: 4294967296 becomes 4294967295 and not 0.
std::uint32_t count_of(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
}

// A missing member or any kind other than U64, such as a number held as text, reads as 0.
std::uint32_t stored_count(const json::Value* v) {
  if (!v) return 0;
  if (v->kind() == json::Kind::U64) return count_of(v->as_u64());
  return 0;
}

// The fallback is a bare "0" without the currency's decimals, unlike the text the builder writes.
std::string stored_text(const json::Value* v) {
  if (v && v->is_string()) return v->as_string();
  return "0";
}

}  // namespace

// Cuts at the first dot, without rounding: "2026-12-27T11:40:05.999Z" gives
// "2026-12-27T11:40:05Z". A stamp with no dot is returned unchanged. Whatever follows the fraction
// is replaced by "Z", so the input must already be in UTC.
std::string utc_seconds(std::string_view stamp) {
  const auto dot = stamp.find('.');
  if (dot == std::string_view::npos) return std::string(stamp);
  return std::string(stamp.substr(0, dot)) + "Z";
}

json::Value shift_payload(const repo::shift::ShiftRow& shift, std::string_view closed_at,
                          const std::optional<std::string>& notes, const ShiftActivity& activity,
                          const std::vector<repo::shift::ShiftPayment>& payments,
                          const std::vector<std::string>& cash_modes) {
  const std::uint32_t dp = shift.precision;
  auto money = [dp](const Decimal& d) { return json::Value(money::fmt(d, dp)); };
  const auto is_cash = [&](const std::string& mode) {
    return std::find(cash_modes.begin(), cash_modes.end(), mode) != cash_modes.end();
  };

  json::Value rows = json::Value::array();
  for (const auto& p : payments) {
    const bool cash = is_cash(p.mode_of_payment);
    const Decimal paid_out = repo::shift::sum_for(activity.paid_outs, p.mode_of_payment);
    const Decimal received = repo::shift::sum_for(activity.receipts, p.mode_of_payment);
    // The shift's own cash mode keeps its row even when all is zero; other modes need a figure to
    // report. A paid-out counts just for modes listed as cash, so one booked on another mode
    // neither keeps a row nor appears in it.
    const bool keep = p.mode_of_payment == shift.cash_mode || !p.expected.is_zero() || !p.counted.is_zero() ||
                      (cash && !paid_out.is_zero()) || !received.is_zero();
    if (!keep) continue;
    json::Value row = json::Value::object();
    row.push_member("counted", money(p.counted));
    // Negative means short: counted 95 against expected 100 gives -5.
    row.push_member("difference", money(p.counted - p.expected));
    row.push_member("expected", money(p.expected));
    row.push_member("mode_of_payment", json::Value(p.mode_of_payment));
    if (cash) row.push_member("paid_out", money(paid_out));
    if (!received.is_zero()) row.push_member("received", money(received));
    rows.push(std::move(row));
  }

  json::Value ids = json::Value::array();
  for (const auto& id : activity.invoices) ids.push(json::Value(id));

  // Members are pushed in alphabetical order of key, here and in the nested objects; a new one
  // belongs in its sorted place.
  json::Value doc = json::Value::object();
  doc.push_member("cashier", json::Value(shift.cashier));
  doc.push_member("closed_at", json::Value(utc_seconds(closed_at)));
  doc.push_member("company", json::Value(shift.company));
  doc.push_member("expense_count", json::Value(activity.paid_out_count));
  doc.push_member("invoice_local_ids", std::move(ids));
  doc.push_member("local_id", json::Value(shift.local_id));
  // Returns are added and not subtracted, so returns_total has to carry a negative sign: 100 and
  // -20 give 80.
  doc.push_member("net_total", money(activity.sales_total + activity.returns_total));
  doc.push_member("notes", notes ? json::Value(*notes) : json::Value());
  // A shift without on-account activity gets no "on_account" key at all, which the reader below
  // reports as nullopt.
  if (auto summary = on_account_summary(activity, dp)) {
    json::Value o = json::Value::object();
    o.push_member("received_amount", json::Value(summary->received_amount));
    o.push_member("received_count", json::Value(summary->received_count));
    o.push_member("returned_amount", json::Value(summary->returned_amount));
    o.push_member("sales_amount", json::Value(summary->sales_amount));
    o.push_member("sales_count", json::Value(summary->sales_count));
    doc.push_member("on_account", std::move(o));
  }
  doc.push_member("opened_at", json::Value(utc_seconds(shift.opened_at)));
  doc.push_member("opening_float", money(shift.opening_float));
  doc.push_member("payments", std::move(rows));
  doc.push_member("pos_profile", json::Value(shift.pos_profile));
  doc.push_member("returns_count", json::Value(activity.returns_count));
  doc.push_member("returns_total", money(activity.returns_total));
  doc.push_member("sales_count", json::Value(activity.sales_count));
  doc.push_member("sales_total", money(activity.sales_total));
  doc.push_member("shift_number", json::Value(shift.shift_number));
  doc.push_member("tax_total", money(activity.tax_total));
  return doc;
}

std::string shift_label(const repo::shift::ShiftRow& shift, const ShiftActivity& activity,
                        const types::CurrencyView& currency) {
  // Uses the same sum as the document's net_total, so the two must change together.
  return fmt::format("{} \u00b7 Shift \u00b7 {}", shift.shift_number,
                     money::format_money(activity.sales_total + activity.returns_total, currency));
}

std::vector<types::ShiftAmount> rows_with(const json::Value& document, std::string_view key) {
  std::vector<types::ShiftAmount> out;
  const json::Value* payments = document.find("payments");
  if (!payments || !payments->is_array()) return out;
  for (const auto& row : payments->as_array()) {
    const json::Value* mode = row.find("mode_of_payment");
    const json::Value* value = row.find(key);
    // A row without a text mode or without text under the key is skipped and the rest are still
    // read. That covers "paid_out" and "received", which the builder writes on some rows only.
    if (!mode || !mode->is_string() || !value || !value->is_string()) continue;
    // Parsed just to drop zero or unreadable amounts. The stored text itself is returned, so
    // "5.000" keeps its decimals.
    auto amount = Decimal::from_text(value->as_string());
    if (!amount || amount->is_zero()) continue;
    out.push_back({mode->as_string(), value->as_string()});
  }
  return out;
}

std::optional<types::OnAccountSummary> shift_on_account(const json::Value& document) {
  // Absence of the block stays distinct from a block of zeros; within a block, each missing member
  // falls back to its own default.
  const json::Value* o = document.find("on_account");
  if (!o || !o->is_object()) return std::nullopt;
  types::OnAccountSummary s;
  s.sales_count = stored_count(o->find("sales_count"));
  s.sales_amount = stored_text(o->find("sales_amount"));
  s.returned_amount = stored_text(o->find("returned_amount"));
  s.received_count = stored_count(o->find("received_count"));
  s.received_amount = stored_text(o->find("received_amount"));
  return s;
}

std::optional<types::OnAccountSummary> on_account_summary(const ShiftActivity& activity, std::uint32_t precision) {
  // Any one of the three is enough. A shift with nothing but a credit return still gets a summary,
  // with both counts at 0 and the returned amount filled.
  if (activity.on_account_count == 0 && activity.receipt_count == 0 && activity.on_account_returned.is_zero()) {
    return std::nullopt;
  }
  types::OnAccountSummary s;
  s.sales_count = count_of(activity.on_account_count);
  s.sales_amount = money::fmt(activity.on_account_total, precision);
  s.returned_amount = money::fmt(activity.on_account_returned, precision);
  s.received_count = count_of(activity.receipt_count);
  // One figure across all payment modes; the split by mode is in the "received" member of the
  // payment rows.
  s.received_amount = money::fmt(receipts_total(activity), precision);
  return s;
}

}  // namespace pos_core::service::payload
