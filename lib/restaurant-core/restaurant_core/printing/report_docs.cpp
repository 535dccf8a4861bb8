/*
 * Lays out two kinds of printed report as bilingual documents: the report of a shift, open or
 * closed, and the sales reports over a range of business dates. Both entry points fill a local
 * `Lines` from top to bottom with shared helpers, so the order of calls is the order on paper, and
 * then move its blocks into the result. Amounts arrive as finished text and are printed, not
 * recomputed; the exception is the total under the item and category lists, which is summed here.
 * Rows that would show zero are often dropped, so a condition around a row is part of the layout.
 */
#include "restaurant_core/printing/report_docs.hpp"

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "restaurant_core/day/money_taken.hpp"

namespace restaurant_core::printing {

namespace {

using doc::bi;
using doc::BiText;
using doc::Block;
using doc::is_zero;

// Gathers the blocks of one document.
struct Lines {
  // Moved into the finished document at the end, so a `Lines` must not be added to after that.
  std::vector<Block> blocks;

  void row(BiText label, std::string value, bool bold = false) {
    blocks.push_back(doc::Row{std::move(label), std::move(value), bold});
  }
  void row(std::string en, std::string value, bool bold = false) {
    row(BiText{std::move(en), std::nullopt}, std::move(value), bold);
  }
  void text(BiText t) { blocks.push_back(doc::Text{std::move(t)}); }
  void rule() { blocks.push_back(doc::Rule{}); }
  // Draws the separating rule itself, so callers should not add one before a section.
  void section(BiText heading) {
    rule();
    blocks.push_back(doc::Title{std::move(heading), false, true});
  }
  void item(std::string name, std::optional<std::string> name_ar, std::string qty, std::string amount) {
    doc::Item it;
    it.name = std::move(name);
    it.name_ar = std::move(name_ar);
    it.qty = std::move(qty);
    it.amount = std::move(amount);
    blocks.push_back(std::move(it));
  }
};

bool filled(const std::optional<std::string>& s) { return s && doc::filled(*s); }

// Puts one value into both languages' patterns. The patterns are read at run time, so a malformed
// one throws while the report is being built instead of failing to compile.
BiText with_value(std::string_view en, std::string_view ar, std::string_view value) {
  return bi(fmt::format(fmt::runtime(en), value), fmt::format(fmt::runtime(ar), value));
}

// A label naming a payment mode: in the Arabic line by its Arabic name.
BiText with_mode(std::string_view en, std::string_view ar, const BiText& mode) {
  return bi(fmt::format(fmt::runtime(en), mode.en), fmt::format(fmt::runtime(ar), doc::ar_of(mode)));
}

void heading(Lines& out, const pos_core::types::CompanyView& company, const BiText& title,
             const std::string& from, const std::string& to, const std::string& day_start) {
  std::optional<std::string> ar;
  // An Arabic company name that `doc::filled` finds empty is dropped, leaving the title with its
  // English name alone.
  if (company.company_name_ar) ar = doc::filled(*company.company_name_ar);
  out.blocks.push_back(doc::Title{BiText{company.company_name, ar}, true, true});
  out.rule();
  out.blocks.push_back(doc::Title{title, false, true});
  out.rule();
  // A single day prints as one date, a range as "2026-12-29 - 2026-12-30".
  const std::string date = from == to ? from : fmt::format("{} - {}", from, to);
  out.row(bi("Business date", "يوم العمل"), date, true);
  // Midnight is the plain case and gets no row; another start is shown because sales after
  // midnight may then belong to the previous business date.
  if (day_start != "00:00") out.row(bi("Day starts at", "يبدأ اليوم الساعة"), day_start);
}

// One tax row for `net_rows`. The day report passes a row per tax, the daily sales report a single
// total.
struct TaxLine {
  BiText label;
  std::string amount;
};

// Net sales (total sales and refunds together), then, on a taxed outlet, what
// it is made of: the net before tax, each tax and the rounding, so that the
// lines under it add up to it.
void net_rows(Lines& out, const std::string& currency, const std::string& net_total, bool taxed,
              const std::string& net_sales, const std::vector<TaxLine>& taxes, const std::string& rounding,
              const doc::Wording& words) {
  out.row(with_value("Net sales {}", "صافي المبيعات {}", currency), net_total, true);
  if (taxed) {
    out.row(bi(fmt::format("  Net excl. {}", words.tax.en), fmt::format("الصافي قبل {}", doc::ar_of(words.tax))),
            net_sales);
    // The two leading spaces indent the English label under the net sales; the Arabic label, when
    // there is one, stays as it is.
    for (const TaxLine& t : taxes) out.row(BiText{"  " + t.label.en, t.label.ar}, t.amount);
  }
  // Outside the taxed branch, so an untaxed outlet also sees its rounding.
  if (!is_zero(rounding)) out.row(bi("  Rounding", "التقريب"), rounding);
}

std::string till_text(const std::string& profile, const std::string& device) {
  return fmt::format("{} · {}", profile, device);
}

// With 12 bills and `indent` set, the English label is "  2026-12-30 (12 bills)". The Arabic one
// is never indented.
BiText days_label(const std::string& date, std::uint32_t bills, bool indent) {
  return bi(fmt::format("{}{} ({} bills)", indent ? "  " : "", date, bills), fmt::format("{} ({} فواتير)", date, bills));
}

// Two rows per provider, its sales and then its commission; the commission prints even when it is
// zero. A provider without an Arabic label gets no Arabic line, not one holding just the count.
void provider_rows(Lines& out, const std::vector<provider_sales::ProviderSale>& providers) {
  for (const auto& p : providers) {
    BiText label{fmt::format("{} ({})", p.label, p.bills), std::nullopt};
    if (p.label_ar) label.ar = fmt::format("{} ({})", *p.label_ar, p.bills);
    out.row(std::move(label), p.amount);
    out.row(bi("Commission", "العمولة"), p.commission);
  }
}

// The House Account line wherever payment modes are listed.
BiText on_account_label(std::uint32_t bills) {
  return with_value("On account ({})", "على الحساب ({})", std::to_string(bills));
}

BiText bill_refunds_label(std::string_view indent, std::uint32_t count) {
  return bi(fmt::format("{}Bill payments refunded ({})", indent, count), fmt::format("مدفوعات فواتير مستردة ({})", count));
}

BiText numbered(int n, std::string_view en, std::string_view ar) {
  return bi(fmt::format("{}. {}", n, en), fmt::format("{}. {}", n, ar));
}

// Looks a mode up by its exact stored name. Null stands for a list that was not recorded as well
// as for a mode missing from it. The pointer refers into the report's own list and must not
// outlive it.
const pos_core::types::ShiftAmount* same_mode(const std::optional<std::vector<pos_core::types::ShiftAmount>>& list,
                                              const std::string& mode) {
  if (!list) return nullptr;
  for (const auto& a : *list)
    if (a.mode_of_payment == mode) return &a;
  return nullptr;
}

BiText override_label(const std::string& kind) {
  if (kind == "hold_bill") return bi("Held bills let through", "فواتير محجوزة سُمح بها");
  if (kind == "payment_hold") return bi("Payment holds released", "حجوزات دفع ملغاة");
  if (kind == "charge_check") return bi("Bill checks dismissed", "تنبيهات فواتير متجاهلة");
  if (kind == "void_approval") return bi("Voids a manager approved", "إلغاءات بموافقة المدير");
  if (kind == "bill_refund") return bi("Bill payments refunded", "مدفوعات فواتير مستردة");
  // A kind not listed above is printed by its stored name, in English only, so its count still
  // reaches the paper.
  return BiText{kind, std::nullopt};
}

void credit_rows(Lines& out, const day_report::CreditSection& c, const doc::ModeNames& modes) {
  // Rows are gathered apart first, because the section heading should appear only when at least
  // one of them does.
  Lines rows;
  // Either a count or an amount is enough, so sales that sum to zero are still reported.
  if (c.sold_count != 0 || !is_zero(c.sold))
    rows.row(with_value("House Account sales ({})", "مبيعات الحساب الآجل ({})", std::to_string(c.sold_count)), c.sold);
  if (!is_zero(c.cancelled_to_account))
    rows.row(with_value("Cancelled to the account ({})", "الملغى إلى الحساب الآجل ({})",
                        std::to_string(c.cancelled_count)),
             c.cancelled_to_account);
  bool first = true;
  for (const auto& a : c.collected) {
    // The count covers all modes together, so it goes on the first row alone. With a count of 3
    // over cash and card the labels are "House Account collected (3): Cash" and "House Account
    // collected: Card".
    const std::string suffix = first ? fmt::format(" ({})", c.collected_count) : std::string();
    first = false;
    // The doubled braces survive this first formatting as a plain {}, which `with_mode` then fills
    // with the mode's name.
    rows.row(with_mode(fmt::format("House Account collected{}: {{}}", suffix),
                       fmt::format("المحصّل من الحساب الآجل{}: {{}}", suffix), doc::mode_text(a.label, modes)),
             a.amount);
  }
  if (rows.blocks.empty()) return;
  out.section(bi("HOUSE ACCOUNT", "الحساب الآجل"));
  for (auto& b : rows.blocks) out.blocks.push_back(std::move(b));
}

void cash_section(Lines& out, const day_report::DayReport& r, const doc::ModeNames& modes) {
  out.section(bi("CASH AND CARD", "النقد والبطاقة"));
  out.row(bi("Opening float", "رصيد الافتتاح"), r.opening_float);
  // Cash handed back from the House Account. Like expenses, it makes the cash sales row below
  // necessary, since expected cash then no longer follows from float and sales alone.
  const bool refunded = r.credit && !is_zero(r.credit->refunded_cash);
  if (!r.expenses.empty() || refunded) {
    // The label shown for cash falls back to the name of the cash mode.
    const std::string cash = doc::filled(r.cash_label).value_or(r.cash_mode);
    out.row(with_mode("{} sales", "مبيعات {}", doc::modes_text(cash, modes)), r.cash_sales);
  }
  if (r.credit) {
    if (!is_zero(r.credit->collected_cash))
      out.row(bi("House Account collected (cash)", "المحصّل من الحساب الآجل (نقدًا)"), r.credit->collected_cash);
    if (refunded) out.row(bi("Refunded (cash)", "المسترد (نقدًا)"), r.credit->refunded_cash);
  }
  if (!r.expenses.empty()) {
    out.row(bi("Cash expenses", "المصروفات النقدية"), r.cash_expenses);
    if (doc::filled(r.expected_cash)) out.row(bi("Expected cash", "النقد المتوقع"), r.expected_cash);
  }
  for (const auto& e : r.expected) {
    // Counts and differences are optional. When they were not recorded, a mode prints its expected
    // amount alone.
    const auto* counted = same_mode(r.counted, e.mode_of_payment);
    const auto* diff = same_mode(r.difference, e.mode_of_payment);
    // Drops a mode that has nothing expected and nothing entered, except cash, which is always
    // listed. A card mode expecting 0.00 with 20.00 entered still prints, because that is a
    // difference someone has to explain.
    if (e.mode_of_payment != r.cash_mode && is_zero(e.amount) && (counted == nullptr || is_zero(counted->amount)))
      continue;
    const BiText mode = doc::mode_text(e.mode_of_payment, modes);
    out.row(with_mode("{} expected", "المتوقع {}", mode), e.amount);
    if (counted) out.row(with_mode("{} entered", "المُدخل {}", mode), counted->amount);
    if (diff) out.row(with_mode("{} difference", "الفرق {}", mode), diff->amount, true);
  }
}

// Tests whole Unicode blocks: Arabic, its Supplement and Extended-A, and the two ranges of
// presentation forms. Digits and punctuation inside those blocks count too, such as the Arabic
// comma.
bool arabic_letter(char32_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
         (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool holds_arabic(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = pos_core::utf8::next(text, i);
    if (arabic_letter(d.cp)) return true;
    // Steps by the length of the decoded character, because `i` is a byte offset and Arabic
    // letters take more than one byte in UTF-8.
    i += d.len;
  }
  return false;
}

// Whether a sentence reads right to left: its first letter is Arabic (a
// Latin one, or none, reads left to right), as the line's direction is
// found when it is drawn.
bool reads_right_to_left(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = pos_core::utf8::next(text, i);
    i += d.len;
    if (arabic_letter(d.cp)) return true;
    const char32_t c = d.cp;
    // Basic Latin letters and the accented range settle the direction as left to right. Digits,
    // spaces and signs match neither test and are passed over, so "12 Ali" is decided by its "A".
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0x00C0 && c <= 0x024F)) return false;
  }
  return false;
}

// The closing note as printed lines. A note in English is one line, as
// stored. A note that holds Arabic (a reason typed in Arabic, joined with
// the close's own English sentences by ". ") is cut at its sentences, and
// the sentences that read right to left (an Arabic reason) and those that
// read left to right (the close's sentences, an Arabic name in them or
// not) are printed apart, each run of them one line: an Arabic run is drawn
// and ordered right to left as the Arabic lines are, an English one left to
// right, instead of one line whose direction the Arabic sets for the
// English too.
std::vector<std::string> note_lines(const std::string& notes) {
  // A note without Arabic is returned whole, without cutting or trimming.
  if (!holds_arabic(notes)) return {notes};
  std::vector<std::pair<std::string, bool>> runs;
  for (std::size_t start = 0; start < notes.size();) {
    const std::size_t cut = notes.find(". ", start);
    // The full stop stays with its sentence and the space after it is dropped. In "Paid. Done" the
    // cut is at 4, so the first piece is the five characters "Paid." and the next one starts at 6.
    // The last piece runs to the end of the note.
    const std::size_t end = cut == std::string::npos ? notes.size() : cut + 1;
    std::string sentence(pos_core::text::trim(std::string_view(notes).substr(start, end - start)));
    start = cut == std::string::npos ? notes.size() : cut + 2;
    // Skipped before the direction is judged, since an empty piece would read as left to right and
    // split a run of Arabic sentences.
    if (sentence.empty()) continue;
    const bool rtl = reads_right_to_left(sentence);
    // Neighbouring sentences of one direction grow the same line: two English sentences followed
    // by an Arabic one give two lines. The sentences keep their order.
    if (!runs.empty() && runs.back().second == rtl) runs.back().first += " " + sentence;
    else runs.emplace_back(std::move(sentence), rtl);
  }
  std::vector<std::string> out;
  for (auto& run : runs) out.push_back(std::move(run.first));
  return out;
}

// Joins the parts that are present with " · ". Empty ones are skipped before the separator is
// added, so a missing payee or bill number leaves no double or leading dot.
std::string expense_label(const day_report::ExpenseLine& e) {
  std::string out;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!out.empty()) out += " · ";
    out += part;
  };
  add(e.expense_no);
  add(e.paid_to.value_or(""));
  add(e.bill_no.value_or(""));
  add(e.categories);
  add(e.mode_of_payment);
  return out;
}

}  // namespace

doc::Doc day_report_doc(const day_report::DayReport& r, const pos_core::types::CompanyView& company,
                        const doc::ModeNames& modes) {
  const doc::Wording words = doc::wording(company);
  // "Z" is the close of the day. Every other kind is headed as sales so far and ends by saying
  // that the day is still open.
  const bool z = r.kind == "Z";
  Lines out;
  heading(out, company,
          z ? bi("DAY CLOSE - SALES REPORT", "إغلاق اليوم - تقرير المبيعات")
            : bi("SALES SO FAR (DAY OPEN)", "المبيعات حتى الآن (اليوم مفتوح)"),
          r.business_date_from, r.business_date_to, r.business_day_start);
  out.row(bi("Shift", "الوردية"), r.shift_number);
  out.row(bi("Till", "نقطة البيع"), till_text(r.profile_name, r.device_short));
  out.row(bi("Opened", "الفتح"), r.opened_at);
  // Depends on the recorded closing time and not on the kind of report.
  if (r.closed_at) out.row(bi("Closed", "الإغلاق"), *r.closed_at);
  out.row(bi("Printed", "الطباعة"), r.printed_at);
  if (filled(r.closed_by)) out.row(bi("Closed by", "أغلقها"), *r.closed_by);
  if (filled(r.approved_by)) out.row(bi("Approved by", "وافق عليها"), *r.approved_by);

  out.section(bi("1. TOTAL SALES", "1. إجمالي المبيعات"));
  out.row(with_value("Total sales {}", "إجمالي المبيعات {}", r.currency), r.sales_total, true);
  out.row(bi("Bills", "عدد الفواتير"), std::to_string(r.bills));
  if (!is_zero(r.discounts)) out.row(bi("Discounts", "الخصومات"), doc::signed_amount(r.discounts));
  if (!is_zero(r.service_charge)) out.row(bi("Service charge", "رسوم الخدمة"), r.service_charge);
  if (!is_zero(r.tips)) out.row(bi("Tips", "الإكراميات"), r.tips);
  if (r.refunds_count != 0)
    out.row(with_value("Refunds ({})", "المرتجعات ({})", std::to_string(r.refunds_count)), r.refunds_total);
  // The report's tax labels have no Arabic form, so these rows print in English alone.
  std::vector<TaxLine> taxes;
  for (const auto& t : r.tax_rows) taxes.push_back({{t.label, std::nullopt}, t.amount});
  net_rows(out, r.currency, r.net_total, r.taxed, r.net_sales, taxes, r.rounding, words);
  // With a single business day this list would repeat the total, so it starts at two.
  if (r.business_days.size() >= 2)
    for (const auto& d : r.business_days) out.row(days_label(d.date, d.bills, true), d.total);

  out.section(bi("2. PAYMENT MODES", "2. طرق الدفع"));
  for (const auto& p : r.payments) out.row(doc::mode_text(p.label, modes), p.amount);
  // What went on House Accounts: with the modes it adds up to the net sales.
  if (r.on_account_bills != 0 || !is_zero(r.on_account)) out.row(on_account_label(r.on_account_bills), r.on_account);
  if (r.payments.empty() && r.on_account_bills == 0) out.text(bi("No payments", "لا مدفوعات"));
  // Money in the drawer that no accepted invoice shows, each kept apart.
  if (r.refused_count > 0)
    out.row(with_value("Refused by the server ({})", "رفضها الخادم ({})", std::to_string(r.refused_count)),
            r.refused_total);
  if (r.open_bills > 0)
    out.row(with_value("Taken on open bills ({})", "مدفوع على فواتير مفتوحة ({})", std::to_string(r.open_bills)),
            r.open_bills_total);

  // The House Account section carries no number, so the numbering below is not affected by it.
  if (r.credit) credit_rows(out, *r.credit, modes);

  // Sections 1 and 2 have fixed headings. From here a number is taken when a section is printed:
  // without provider sales, the channels become section 3 and the items 4, with no gap.
  int n = 3;
  if (!r.provider_sales.empty()) {
    out.section(numbered(n++, "SERVICE PROVIDER SALES", "مبيعات مزودي الخدمة"));
    provider_rows(out, r.provider_sales);
    out.row(with_value("Total ({})", "الإجمالي ({})", std::to_string(r.provider_sales_bills)), r.provider_sales_total,
            true);
  }
  // An outlet that sold at its tables alone gets no channel section, as its one row would say no
  // more than the total. A single takeaway channel is still shown.
  const bool only_dine_in = r.channels.size() == 1 && r.channels.front().order_type == "dine_in";
  if (!r.channels.empty() && !only_dine_in) {
    out.section(numbered(n++, "SALES BY CHANNEL", "المبيعات حسب القناة"));
    for (const auto& c : r.channels)
      out.row(doc::count_label(doc::channel_text(c.order_type, c.platform), c.bills), c.amount);
  }
  if (r.item_sales_shown && !r.items.empty()) {
    out.section(numbered(n++, "ITEM-WISE SALES", "المبيعات حسب الصنف"));
    for (const auto& i : r.items) out.item(i.name, i.name_ar, i.qty, fmt::format("{} {}", r.currency, i.amount));
  }

  cash_section(out, r, modes);

  out.section(bi("VOIDS AND REFUNDS", "الإلغاءات والمرتجعات"));
  // Voids and refunds print even at zero, so the section heading always has rows under it.
  out.row(with_value("Voided items ({})", "أصناف ملغاة ({})", std::to_string(r.voids_count)), r.voids_amount);
  out.row(with_value("Refunds ({})", "المرتجعات ({})", std::to_string(r.refunds_count)), r.refunds_total);
  // Shares of voided bills given back before their invoice: counted and
  // summed here, not only among the overrides.
  if (r.bill_refunds != 0) out.row(bill_refunds_label("", r.bill_refunds), r.bill_refunds_total);
  // What went back in each mode, returns (House Account credits included)
  // and bill payments together, adding up to the two lines above: under a
  // line of its own, never read as part of the line above.
  if (!r.refunds_by_mode.empty()) out.row(bi("All refunds by mode", "كل المسترد حسب طريقة الدفع"), "");
  // The account is not a payment mode the outlet configures, so it gets a fixed label here instead
  // of a lookup in `modes`.
  for (const auto& m : r.refunds_by_mode)
    out.row(m.label == money_taken::kAccountMode ? bi("  House Account", "الحساب الآجل")
                                                 : with_mode("  {}", "{}", doc::mode_text(m.label, modes)),
            m.amount);
  // Refunded bill payments already have a row with their amount above; listing the override count
  // as well would make them look like further refunds.
  for (const auto& o : r.overrides)
    if (o.count != 0 && !(o.kind == "bill_refund" && r.bill_refunds != 0))
      out.row(override_label(o.kind), std::to_string(o.count));
  if (r.carried_orders != 0)
    out.row(with_value("Carried to next day ({})", "مُرحّل لليوم التالي ({})", std::to_string(r.carried_orders)),
            r.carried_amount);

  if (!r.expenses.empty()) {
    out.section(bi("EXPENSES", "المصروفات"));
    for (const auto& e : r.expenses) out.row(expense_label(e), e.amount);
    for (const auto& m : r.expenses_by_mode)
      out.row(with_mode("{} expenses", "مصروفات {}", doc::mode_text(m.label, modes)), m.amount);
    out.row(bi("Total", "الإجمالي"), r.expenses_total);
  }

  if (r.notes)
    if (auto notes = doc::filled(*r.notes)) {
      out.rule();
      for (std::string& part : note_lines(*notes)) out.text(BiText{std::move(part), std::nullopt});
    }
  out.rule();
  out.text(z ? bi("End of day", "نهاية اليوم") : bi("The day is still open", "اليوم ما زال مفتوحاً"));
  return doc::Doc{std::move(out.blocks), doc::bilingual(company)};
}

namespace {

using sales_report::SalesReportKind;

// The return after the switch covers a value outside the enumerators. With no default case, a
// compiler that warns about unhandled enumerators can point here when a kind is added.
BiText sales_title(SalesReportKind kind) {
  switch (kind) {
    case SalesReportKind::Daily: return bi("DAILY SALES REPORT", "تقرير المبيعات اليومي");
    case SalesReportKind::Items: return bi("SALES BY ITEM", "المبيعات حسب الصنف");
    case SalesReportKind::Categories: return bi("SALES BY CATEGORY", "المبيعات حسب الفئة");
    case SalesReportKind::Providers: return bi("SALES BY SERVICE PROVIDER", "المبيعات حسب مزود الخدمة");
    case SalesReportKind::Payments: return bi("SALES BY PAYMENT MODE", "المبيعات حسب طريقة الدفع");
    case SalesReportKind::Cashiers: return bi("SALES BY CASHIER", "المبيعات حسب الكاشير");
  }
  return bi("SALES REPORT", "تقرير المبيعات");
}

void total_row(Lines& out, const std::string& currency, std::string value) {
  out.rule();
  out.row(with_value("Total {}", "الإجمالي {}", currency), std::move(value), true);
}

void no_sales(Lines& out) { out.text(bi("No sales", "لا مبيعات")); }

void daily_body(Lines& out, const sales_report::SalesReport& r, const doc::Wording& words) {
  const auto& t = r.total;
  out.row(with_value("Total sales {}", "إجمالي المبيعات {}", r.currency), t.sales_total, true);
  out.row(bi("Bills", "عدد الفواتير"), std::to_string(t.bills));
  // Without discounts the gross row is left out along with the discount row.
  if (!is_zero(t.discounts)) {
    out.row(bi("Gross", "الإجمالي قبل الخصم"), t.gross);
    out.row(bi("Discounts", "الخصومات"), doc::signed_amount(t.discounts));
  }
  if (!is_zero(t.service_charge)) out.row(bi("Service charge", "رسوم الخدمة"), t.service_charge);
  if (!is_zero(t.tips)) out.row(bi("Tips", "الإكراميات"), t.tips);
  out.row(doc::count_label(bi("Refunds", "المرتجعات"), t.refunds_count), t.refunds_total);
  // Shares of voided bills given back: in no sale, so apart from the net.
  if (t.bill_refunds != 0) out.row(bill_refunds_label("", t.bill_refunds), t.bill_refunds_total);
  // Passes all taxes as one combined row; `net_rows` skips it when the outlet is not taxed.
  net_rows(out, r.currency, t.net_total, r.taxed, t.net_sales,
           {{bi(fmt::format("Total {}", words.tax.en), fmt::format("إجمالي {}", doc::ar_of(words.tax))), t.tax_total}},
           t.rounding, words);
  out.row(doc::count_label(bi("Voided items", "أصناف ملغاة"), t.voids_count), t.voids_amount);
  if (r.days.size() >= 2) {
    out.section(bi("BY BUSINESS DATE", "حسب يوم العمل"));
    for (const auto& d : r.days) out.row(days_label(d.date, d.bills, false), d.net_total);
  }
}

// One Item per entry and the summed total row.
template <class List, class Name>
void item_body(Lines& out, const sales_report::SalesReport& r, const List& list, Name name_of) {
  // A decimal type keeps the sum exact, where binary floating point would drift over many amounts.
  pos_core::Decimal sum;
  for (const auto& e : list) {
    // `name_of` returns its pair by value, so both names can be moved into the row without
    // touching the report.
    auto [name, name_ar] = name_of(e);
    out.item(std::move(name), std::move(name_ar), e.qty, fmt::format("{} {}", r.currency, e.amount));
    sum += day_report::dec(e.amount);
  }
  if (list.empty()) no_sales(out);
  // The total comes from the rows just printed, not from the report's net total, so it matches the
  // list above it. An empty list prints "No sales" and still gets a total row.
  total_row(out, r.currency, doc::money(sum.to_string(), r.precision));
}

}  // namespace

doc::Doc sales_report_doc(const sales_report::SalesReport& r, SalesReportKind kind,
                          const pos_core::types::CompanyView& company, const doc::ModeNames& modes) {
  const doc::Wording words = doc::wording(company);
  Lines out;
  // All kinds share this heading, the till and the closing lines; the switch below supplies the
  // body alone.
  heading(out, company, sales_title(kind), r.business_date_from, r.business_date_to, r.business_day_start);
  out.row(bi("Till", "نقطة البيع"), till_text(r.profile_name, r.device_short));
  out.row(bi("Printed", "الطباعة"), r.printed_at);
  out.text(bi("This till's bills only", "فواتير نقطة البيع هذه فقط"));
  out.rule();

  switch (kind) {
    case SalesReportKind::Daily:
      daily_body(out, r, words);
      break;
    case SalesReportKind::Items:
      item_body(out, r, r.items, [](const sales_report::ItemSales& i) { return std::pair{i.name, i.name_ar}; });
      break;
    case SalesReportKind::Categories:
      item_body(out, r, r.categories, [](const sales_report::CategorySales& c) {
        // Sales without a category are grouped under an empty key, which needs a readable name on
        // paper.
        if (c.key.empty()) return std::pair{std::string("No category"), std::optional<std::string>("بدون فئة")};
        return std::pair{c.key, c.name_ar};
      });
      break;
    case SalesReportKind::Providers:
      for (const auto& p : r.providers) {
        // The platform names the row when there is one. Otherwise an empty key becomes "Other",
        // and a non-empty key is treated as the order type.
        BiText label = p.platform ? doc::channel_text("", p.platform)
                       : p.key.empty() ? bi("Other", "أخرى")
                                       : doc::channel_text(p.key, std::nullopt);
        out.row(doc::count_label(label, p.bills), p.amount);
      }
      if (r.providers.empty()) no_sales(out);
      // Taken from the report rather than summed from the rows above, as for payments and
      // cashiers.
      total_row(out, r.currency, r.total.net_total);
      // Filled independently of the rows above, so this section can follow even when "No sales"
      // was printed.
      if (!r.provider_sales.empty()) {
        out.section(bi("SERVICE PROVIDER SALES", "مبيعات مزودي الخدمة"));
        provider_rows(out, r.provider_sales);
      }
      break;
    case SalesReportKind::Payments:
      for (const auto& p : r.payments) {
        const BiText mode = doc::mode_text(p.mode_of_payment, modes);
        // Tested first, so an entry flagged both ways prints as House Account, without the mode's
        // name.
        if (p.on_account) {
          out.row(on_account_label(p.bills), p.amount);
        } else if (p.service_provider) {
          // The first formatting inserts the count and leaves {} for the mode: 4 bills give "{} -
          // service provider (4)".
          out.row(with_mode(fmt::format("{{}} - service provider ({})", p.bills),
                            fmt::format("{{}} - مزود خدمة ({})", p.bills), mode),
                  p.amount);
        } else {
          out.row(doc::count_label(mode, p.bills), p.amount);
        }
        // What went back in the mode; the amount above is after it.
        if (!is_zero(p.refunded)) out.row(bi("  Refunded", "المسترد"), p.refunded);
      }
      if (r.payments.empty()) out.text(bi("No payments", "لا مدفوعات"));
      total_row(out, r.currency, r.total.net_total);
      break;
    case SalesReportKind::Cashiers:
      for (const auto& c : r.cashiers) {
        // The cashier's sales, then what was given back: these lines add up to
        // the total; the shares of voided bills given back are in no sale and
        // add up to their own total under it.
        out.row(fmt::format("{} ({})", c.name, c.bills), c.sales);
        if (c.refunds_count != 0) out.row(doc::count_label(bi("  Refunds", "المرتجعات"), c.refunds_count), c.refunds);
        if (c.bill_refunds != 0) out.row(bill_refunds_label("  ", c.bill_refunds), c.bill_refunds_total);
      }
      if (r.cashiers.empty()) no_sales(out);
      total_row(out, r.currency, r.total.net_total);
      // Below the total on purpose: it sums the indented rows of the cashiers, which are not part
      // of the figure above.
      if (r.total.bill_refunds != 0) out.row(bill_refunds_label("", r.total.bill_refunds), r.total.bill_refunds_total);
      break;
  }
  out.rule();
  out.text(bi("End of report", "نهاية التقرير"));
  return doc::Doc{std::move(out.blocks), doc::bilingual(company)};
}

}  // namespace restaurant_core::printing
