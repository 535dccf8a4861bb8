/*
 * Lays a settled invoice out as an ordered list of printable blocks: heading, who and where, item
 * rows, totals, payments, then the House Account part, the QR code and the footer.
 * `receipt_settings` first reduces the outlet's JSON settings to a few optional values, and
 * `receipt_doc` reads those beside the invoice, its recorded line notes and the order. Blocks are
 * appended in printing order, so moving a statement moves the line on paper. Notes, order and
 * cashier name may be absent, and the rows that depend on them are then left out or fall back to
 * the invoice.
 */
#include "restaurant_core/printing/receipt.hpp"

#include <fmt/format.h>

#include "pos_core/base/text.hpp"

#include "restaurant_core/orders/order_name.hpp"
#include "restaurant_core/views/outlet.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::printing {

namespace json = pos_core::json;
using doc::BiText;
using pos_core::types::QrKind;

namespace {

using pos_core::text::is_blank;

std::string trimmed(std::string_view s) { return std::string(pos_core::text::trim(s)); }

// Accepts null and gives null for a missing key or a value that is not an object, so lookups can
// be chained: with no "tips" object, asking for its "item" is simply null.
const json::Value* member(const json::Value* v, std::string_view key) {
  return v && v->is_object() ? v->find(key) : nullptr;
}

doc::Block receipt_heading(BiText text) { return doc::Title{std::move(text), false, true}; }

// Cuts recorded notes at "; ", so "no onion; extra rice" gives two modifiers. Text without the
// separator comes back as one entry, and an empty string gives one empty entry.
std::vector<std::string> split_notes(const std::string& notes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto at = notes.find("; ", start);
    if (at == std::string::npos) {
      out.push_back(notes.substr(start));
      return out;
    }
    out.push_back(notes.substr(start, at - start));
    // Skips both characters of the separator, so the next note starts at its first letter.
    start = at + 2;
  }
}

}  // namespace

ReceiptSettings receipt_settings(const json::Value& settings) {
  ReceiptSettings out;
  const json::Value* service = member(&settings, "service_charge");
  out.service_item = views::opt(member(service, "item"));
  // A percent that is missing, unreadable, zero or negative counts as not configured.
  if (auto percent = values::decimal_setting(member(service, "percent")); percent && percent->is_positive())
    out.service_percent = percent->normalize().to_string();
  // Item and percent are kept as a pair: if either is missing both are cleared. `receipt_doc` can
  // therefore take the percent whenever the service item is set.
  if (!out.service_item || !out.service_percent) out.service_item.reset(), out.service_percent.reset();
  out.tips_item = views::opt(member(member(&settings, "tips"), "item"));
  out.party_lines = values::check(member(&settings, "receipt_party_lines")).value_or(false);
  return out;
}

doc::Doc receipt_doc(const ReceiptParts& p) {
  const auto& inv = p.data.invoice;
  const auto& company = p.data.company;
  const doc::Wording wording = doc::wording(company);
  doc::Doc d;
  d.bilingual = doc::bilingual(company);
  auto& b = d.blocks;
  if (p.data.reprint) b.push_back(receipt_heading(doc::bi("REPRINT", "نسخة")));
  for (auto& block : doc::header(company, wording)) b.push_back(std::move(block));
  b.push_back(doc::Rule{});
  b.push_back(receipt_heading(wording.receipt));
  // A return never counts as charged to the account, whatever its amount there. This flag drives
  // the second heading, the customer row, the charged amount, and the balance and signature at the
  // end, so these appear or vanish together.
  const bool on_account = !inv.summary.is_return && !doc::is_zero(inv.on_account);
  const BiText charged = doc::bi("Charged to House Account", "على الحساب الآجل");
  if (on_account) b.push_back(receipt_heading(charged));
  b.push_back(doc::Rule{});
  b.push_back(doc::row(doc::bi("Invoice No.", "رقم الفاتورة"), inv.summary.offline_number, true));
  if (inv.summary.erp_name) b.push_back(doc::row(doc::bi("ERP No.", "رقم النظام"), *inv.summary.erp_name));
  b.push_back(doc::row(doc::bi("Date", "التاريخ"), inv.summary.posting_date + " " + inv.summary.posting_time));
  if (p.cashier_name && !is_blank(*p.cashier_name)) b.push_back(doc::row(doc::bi("Cashier", "الكاشير"), *p.cashier_name));
  if (p.settings.party_lines)
    b.push_back(doc::row(doc::bi("Till", "نقطة البيع"), p.data.profile_name + " · " + p.data.till));
  if (p.order) {
    // Whether the order has a table text decides its naming below: with one, the table row still
    // needs `party_lines`, while the plain order number prints regardless of that setting.
    const std::optional<std::string> table = order_name::table_text(*p.order, p.setup.table_label);
    if (p.settings.party_lines && table) b.push_back(doc::row(doc::bi("Table", "الطاولة"), *table));
    if (!table) {
      // Takeaway and delivery: the bag and the driver go by the number the
      // kitchen ticket shows and by the guest.
      for (auto& block : guest_rows(*p.order)) b.push_back(std::move(block));
    } else if (p.order->order_number) {
      b.push_back(doc::row(doc::bi("Order", "الطلب"), *p.order->order_number));
    }
    if (p.order->source_platform && !is_blank(*p.order->source_platform)) {
      // The provider's configured label is preferred; without one the platform text stored on the
      // order is printed as it stands. A blank Arabic label is turned into none.
      auto label = pricing::label_of(p.setup.providers, p.order->source_platform);
      BiText text = label ? BiText{label->label, label->label_ar && !is_blank(*label->label_ar) ? label->label_ar
                                                                                           : std::nullopt}
                          : BiText{*p.order->source_platform, std::nullopt};
      b.push_back(receipt_heading(std::move(text)));
    }
  }
  // An account sale names its customer even when `party_lines` is off. The name recorded with the
  // credit wins over the invoice's customer name.
  if (p.settings.party_lines || on_account) {
    const bool credit_name = on_account && p.lines && p.lines->credit;
    b.push_back(doc::row(doc::bi("Customer", "العميل"), credit_name ? p.lines->credit->customer : inv.summary.customer_name));
  }
  if (inv.customer_tax_id)
    b.push_back(doc::row(BiText{"Customer " + wording.tax_id.en, doc::ar_of(wording.tax_id) + " للعميل"},
                         *inv.customer_tax_id));
  b.push_back(doc::Rule{});

  // Finds the recorded note of an invoice row by line number, the first match winning. Null means
  // either that no notes were recorded at all or that this row has none, and the callers treat
  // both alike.
  const auto note_of = [&](std::uint32_t line_no) -> const settle::InvoiceLineNote* {
    if (!p.lines) return nullptr;
    for (const auto& n : p.lines->lines)
      if (n.line_no == line_no) return &n;
    return nullptr;
  };
  // One recorded percent is enough to switch the whole receipt to the recorded notes. The
  // configured service item is then ignored, so a change of settings after the sale does not
  // relabel rows on a reprint.
  bool recorded_percent = false;
  if (p.lines)
    for (const auto& n : p.lines->lines) recorded_percent = recorded_percent || n.service_percent.has_value();
  std::vector<doc::Block> aside;
  for (const auto& line : inv.lines) {
    const settle::InvoiceLineNote* note = note_of(line.line_no);
    std::optional<std::string> percent;
    if (recorded_percent) {
      if (note && note->service_percent) percent = note->service_percent;
    } else if (p.settings.service_item && line.item_code == *p.settings.service_item) {
      percent = p.settings.service_percent;
    }
    if (percent) {
      const std::string pc = doc::trim_zeros(*percent);
      aside.push_back(doc::row(doc::bi(fmt::format("Service charge {}%", pc), fmt::format("رسوم الخدمة {}%", pc)),
                               line.amount));
      // Leaves the loop early so that a service-charge row is not also printed as an item or
      // tested as a tip.
      continue;
    }
    if (p.settings.tips_item && line.item_code == *p.settings.tips_item) {
      aside.push_back(doc::row(doc::bi("Tip", "إكرامية"), line.amount));
      continue;
    }
    doc::Item item;
    item.name = line.item_name;
    if (line.item_name_ar && !is_blank(*line.item_name_ar)) item.name_ar = line.item_name_ar;
    // Quantity "1", unit "Nos" and rate "38.00" print as "1 Nos x 38.00".
    item.qty = fmt::format("{} {} x {}", doc::trim_zeros(line.qty), line.uom, line.rate);
    item.amount = line.amount;
    if (note && note->notes) item.modifiers = split_notes(*note->notes);
    // A row whose note names a parent line is marked as a child of another item.
    item.child = note && note->parent_line_no.has_value();
    b.push_back(std::move(item));
  }
  for (auto& block : aside) b.push_back(std::move(block));
  b.push_back(doc::Rule{});

  const std::string tax_ar = doc::ar_of(wording.tax);
  if (p.setup.taxed) {
    b.push_back(doc::row(doc::bi(fmt::format("Total excl. {}", wording.tax.en), fmt::format("الإجمالي قبل {}", tax_ar)),
                         inv.totals.net_total));
    // The two lists are alternatives: the breakdown is used when there are no tax rows. Printing
    // both could show the same tax twice.
    if (!inv.totals.tax_rows.empty()) {
      for (const auto& t : inv.totals.tax_rows)
        b.push_back(doc::row(BiText{fmt::format("{} on {}", t.label, t.taxable), std::nullopt}, t.tax));
    } else {
      for (const auto& t : inv.totals.tax_breakdown)
        b.push_back(doc::row(BiText{fmt::format("{} on {}", t.label, t.taxable), std::nullopt}, t.tax));
    }
    b.push_back(doc::row(doc::bi(fmt::format("Total {}", wording.tax.en), fmt::format("إجمالي {}", tax_ar)),
                         inv.totals.total_taxes));
  }
  if (!doc::is_zero(inv.totals.rounding_adjustment))
    b.push_back(doc::row(doc::bi("Rounding", "التقريب"), inv.totals.rounding_adjustment));
  // The total row takes the rounded total. With net 38.00, taxes 5.70 and an adjustment of 0.00 it
  // shows 43.70, and the rounding row above is left out.
  const std::string& cur = inv.summary.currency;
  b.push_back(doc::row(p.setup.taxed ? doc::bi(fmt::format("Total {} incl. {}", cur, wording.tax.en),
                                               fmt::format("الإجمالي {} شامل {}", cur, tax_ar))
                                     : doc::bi(fmt::format("Total {}", cur), fmt::format("الإجمالي {}", cur)),
                       inv.totals.rounded_total, true));
  b.push_back(doc::Rule{});
  for (const auto& pay : inv.payments) {
    b.push_back(doc::row(doc::mode_text(pay.mode_of_payment, p.setup.modes), pay.amount));
    if (pay.reference && !is_blank(*pay.reference))
      b.push_back(doc::row(doc::bi("  Ref", "مرجع"), trimmed(*pay.reference)));
  }
  if (on_account) b.push_back(doc::row(charged, inv.on_account));
  // The tendered amount is worth a row when it differs from what was paid: 50.00 handed over for
  // 43.70 prints here, followed by a change of 6.30. A card payment of 23.70 tendered as 23.70
  // adds nothing.
  for (const auto& pay : inv.payments)
    if (!doc::is_zero(pay.tendered) && pay.tendered != pay.amount)
      b.push_back(doc::row(doc::bi("Cash tendered", "النقد المستلم"), pay.tendered));
  b.push_back(doc::row(doc::bi("Change", "الباقي"), inv.change_amount, true));
  if (on_account) {
    b.push_back(doc::Rule{});
    // Null when no notes were recorded or when they hold no credit, so one test covers both cases.
    const auto* credit = p.lines && p.lines->credit ? &*p.lines->credit : nullptr;
    if (credit && credit->new_outstanding) {
      // For an invoice posted on 2026-12-30, a balance of "2026-12-30 00:55" is labelled "00:55",
      // while one of "2026-12-29 23:59" keeps its date. Without a time the brackets read "(as of
      // )".
      const std::string at = credit->as_of ? doc::as_of_text(*credit->as_of, inv.summary.posting_date) : std::string();
      b.push_back(doc::row(doc::bi(fmt::format("New outstanding (as of {})", at),
                                   fmt::format("الرصيد المستحق الجديد (حتى {})", at)),
                           *credit->new_outstanding, true));
    } else {
      b.push_back(doc::Text{doc::bi("Outstanding: see statement", "الرصيد: راجع كشف الحساب")});
    }
    // A line holding one space leaves room above the signature.
    b.push_back(doc::Text{BiText{" ", std::nullopt}});
    b.push_back(doc::row(doc::bi("Signature", "التوقيع"), std::string(20, '_')));
  }
  // The code needs the company's setting, a kind other than None and non-blank content together;
  // the rule before it is inside the condition, so no stray line is left when there is no code.
  if (company.receipt_qr != pos_core::types::ReceiptQr::None && p.data.qr_kind != QrKind::None && p.data.qr &&
      !is_blank(*p.data.qr)) {
    b.push_back(doc::Rule{});
    b.push_back(doc::Qr{*p.data.qr});
    if (p.data.qr_kind == QrKind::Link)
      b.push_back(doc::Text{doc::bi("Scan to verify this invoice", "امسح للتحقق من الفاتورة")});
  }
  if (p.data.settings.receipt_footer && !is_blank(*p.data.settings.receipt_footer))
    b.push_back(doc::Text{BiText{trimmed(*p.data.settings.receipt_footer), std::nullopt}});
  if (p.setup.taxed) b.push_back(doc::Text{doc::prices_note(wording.tax, p.setup.prices_include_tax)});
  return d;
}

}  // namespace restaurant_core::printing
