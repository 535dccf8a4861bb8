/*
 * Builds and prints two slips: the credit note of a cancelled House Account bill, and the receipt
 * of a payment towards the account. A cancel is printed from its KeptCancel; on a reprint that
 * record is looked up by bill or, when none was kept, rebuilt from the return invoice, and both
 * ways then run through print_cancel, cancel_doc and build. Database reads are done inside r.db
 * callbacks and handed on as plain structs, so the layout step touches no connection. The payment
 * receipt takes its own path, which is mostly about finding the number to show for each bill.
 */
#include "restaurant_core/service/credit_cancel/slip.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <chrono>
#include <map>
#include <vector>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/service/receipt_views.hpp"
#include "pos_core/types/receipt_data.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "restaurant_core/printing/kitchen_printers.hpp"
#include "restaurant_core/printing/settlement_slip.hpp"
#include "restaurant_core/service/credit/gates.hpp"
#include "restaurant_core/service/credit_cancel/cancel.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

namespace {

namespace doc = printing::doc;
using credit_cancel::KeptCancel;
using doc::bi;
using doc::BiText;
using doc::Block;
using pos_core::Decimal;
using pos_core::db::Connection;
using pos_core::repo::profile::Profile;
using pos_core::text::is_blank;
using pos_core::text::trim;

constexpr pos_core::logging::Target kSlipLog{"restaurant_core::credit_cancel::slip"};
constexpr std::string_view kLocalPrefix = "local:";

std::uint32_t precision_of(const Profile& profile) {
  return pos_core::service::shifts::shift_precision(profile.bootstrap.profile.currency_precision);
}

// The outlet's local time of an RFC 3339 text, else the text as stored.
std::string local_date(const Restaurant& r, const Profile& profile, std::string_view stored) {
  const auto at = credit_cancel::rfc3339(stored);
  // A text that does not parse is shown as it is, so a slip still carries some date.
  if (!at) return std::string(stored);
  const auto local = r.clock().local_at(*at, profile.time_zone());
  // Seconds are cut and not rounded: 14:32:59 prints as 14:32.
  return date::format("%Y-%m-%d %H:%M", date::floor<std::chrono::minutes>(local.local));
}

Block heading(BiText text) { return doc::Title{std::move(text), false, true}; }

// Gives the tax rows to print. The invoice's own rows are used when there are any; otherwise the
// breakdown is turned into rows with label, taxable amount and tax, the other members keeping
// their defaults.
std::vector<pos_core::types::TaxRowTotal> tax_lines(const pos_core::types::InvoiceView& inv) {
  if (!inv.totals.tax_rows.empty()) return inv.totals.tax_rows;
  std::vector<pos_core::types::TaxRowTotal> out;
  for (const auto& t : inv.totals.tax_breakdown) {
    pos_core::types::TaxRowTotal row;
    row.label = t.label;
    row.taxable = t.taxable;
    row.tax = t.tax;
    out.push_back(std::move(row));
  }
  return out;
}

// What this till's own sale row can add to a kept bill that lacks it.
struct SoldRow {
  std::optional<std::string> erp_name;
  std::string posting_date;
};

// The results of cancel_doc's database callback. Each may be absent: without a sold row the kept
// bill stands as it is, and without an approver name the stored user id is printed.
struct SlipReads {
  std::optional<SoldRow> sold;
  std::optional<printing::PrinterConfig> printer;
  std::optional<std::string> approver;
};

// Lays out the cancel slip from values already read. The view and the slip are copied first,
// because gaps are filled in for printing and the kept record must stay as it was stored.
doc::Doc build(const Profile& profile, const KeptCancel& kept, const std::optional<pos_core::types::ReceiptData>& data,
               const SlipReads& reads) {
  const std::uint32_t p = precision_of(profile);
  credit_cancel::CancelView view = kept.view;
  if (reads.approver) view.approver = *reads.approver;
  credit_cancel::SlipInfo slip;
  if (kept.slip) {
    slip = *kept.slip;
  } else {
    // With no slip kept, an empty bill stands in. Its date, customer and total are blank, and the
    // rows for them test for that and are left out.
    slip.bill.cancellable = false;
    slip.bill.cancelled = true;
  }
  // Fills gaps and never overwrites: a bill cancelled before it had a server name shows the name
  // its row has been given since, while a name that was kept stays.
  if (reads.sold) {
    if (!slip.bill.name) slip.bill.name = reads.sold->erp_name;
    if (is_blank(slip.bill.posting_date)) slip.bill.posting_date = reads.sold->posting_date;
  }
  const pos_core::types::CompanyView company = profile.company_view();
  const doc::Wording wording = doc::wording(company);
  // Applied to the amounts of the kept view; the invoice totals further down are printed as the
  // texts they already are.
  const auto money = [&](std::string_view t) { return doc::money(t, p); };

  doc::Doc d;
  d.bilingual = doc::bilingual(company);
  auto& b = d.blocks;
  if (data && data->reprint) b.push_back(heading(bi("REPRINT", "نسخة")));
  for (auto& h : doc::header(company, wording)) b.push_back(std::move(h));
  b.push_back(doc::Rule{});
  // Each language falls back by itself, so a company that set one title still gets the standard
  // wording for the other.
  BiText title{is_blank(company.receipt_credit_note_title) ? "Credit Note" : company.receipt_credit_note_title,
               company.receipt_credit_note_title_ar && !is_blank(*company.receipt_credit_note_title_ar)
                   ? company.receipt_credit_note_title_ar
                   : std::optional<std::string>("إشعار دائن")};
  b.push_back(heading(std::move(title)));
  b.push_back(heading(bi("CANCELLED – HOUSE ACCOUNT BILL", "إلغاء فاتورة – الحساب الآجل")));
  b.push_back(doc::Rule{});
  if (data) {
    b.push_back(doc::row(bi("Credit note No.", "رقم الإشعار"), data->invoice.summary.offline_number, true));
    if (data->invoice.summary.erp_name)
      b.push_back(doc::row(bi("ERP No.", "رقم النظام"), *data->invoice.summary.erp_name));
  }
  // The server name leads when there is one, and the till's number then gets a row of its own.
  // With the name SINV-9 and the number T1-000009 both are printed; without a name, the number
  // stands as the original bill.
  const bool named = slip.bill.name && !is_blank(*slip.bill.name);
  b.push_back(doc::row(bi("Original bill", "الفاتورة الأصلية"),
                       named ? std::string(trim(*slip.bill.name)) : slip.bill.number, true));
  // Both sides are trimmed, so a name and a number that differ in outer spaces alone are not
  // printed twice.
  if (named && !is_blank(slip.bill.number) && trim(slip.bill.number) != trim(*slip.bill.name))
    b.push_back(doc::row(bi("Invoice No.", "رقم الفاتورة"), std::string(trim(slip.bill.number))));
  if (!is_blank(slip.bill.posting_date))
    b.push_back(doc::row(bi("Original date", "تاريخ الفاتورة الأصلية"), std::string(trim(slip.bill.posting_date))));
  if (!is_blank(slip.date)) b.push_back(doc::row(bi("Date", "التاريخ"), slip.date));
  if (!is_blank(slip.customer)) b.push_back(doc::row(bi("Customer", "العميل"), slip.customer));
  if (!is_blank(view.reason)) b.push_back(doc::row(bi("Reason", "السبب"), std::string(trim(view.reason))));
  if (!is_blank(view.approver)) b.push_back(doc::row(bi("Approved by", "بموافقة"), std::string(trim(view.approver))));
  b.push_back(doc::Rule{});

  if (data) {
    const auto& inv = data->invoice;
    const auto taxes = tax_lines(inv);
    const std::string tax_ar = doc::ar_of(wording.tax);
    const std::string& cur = inv.summary.currency;
    // Tax rows that add up to zero still get the full breakdown. The single total line is for an
    // invoice with no tax and no rows.
    if (!doc::is_zero(inv.totals.total_taxes) || !taxes.empty()) {
      b.push_back(doc::row(bi(fmt::format("Total excl. {}", wording.tax.en), fmt::format("الإجمالي قبل {}", tax_ar)),
                           inv.totals.net_total));
      // The label comes from the tax data in one language, so the second text is left empty.
      for (const auto& t : taxes) b.push_back(doc::row(BiText{fmt::format("{} on {}", t.label, t.taxable), {}}, t.tax));
      b.push_back(doc::row(bi(fmt::format("Total {}", wording.tax.en), fmt::format("إجمالي {}", tax_ar)),
                           inv.totals.total_taxes));
      b.push_back(doc::row(bi(fmt::format("Total {} incl. {}", cur, wording.tax.en),
                              fmt::format("الإجمالي {} شامل {}", cur, tax_ar)),
                           inv.totals.rounded_total, true));
    } else {
      b.push_back(doc::row(bi(fmt::format("Total {}", cur), fmt::format("الإجمالي {}", cur)), inv.totals.rounded_total,
                           true));
    }
  } else if (!is_blank(slip.bill.total)) {
    b.push_back(doc::row(bi("Total", "الإجمالي"), slip.bill.total, true));
  }
  b.push_back(doc::Rule{});
  b.push_back(doc::row(bi("Credited to House Account", "أُضيف إلى الحساب الآجل"), money(view.credited_to_account), true));
  const bool nothing_back = doc::is_zero(view.refunded);
  // The row is dropped when an offline cancel gave nothing back, since the closing line then says
  // that the whole bill went to the account. An online cancel that refunded 0.00 still prints the
  // row, without a mode; a refund of 40.00 with a known mode names the mode in brackets.
  if (!(view.offline && nothing_back)) {
    const BiText mode = doc::mode_text(view.refund_mode.value_or(""), doc::mode_names(profile.bootstrap.payment_methods));
    const BiText label = (!view.refund_mode || nothing_back)
                             ? bi("Refunded", "المبلغ المسترد")
                             : bi(fmt::format("Refunded ({})", mode.en),
                                  fmt::format("المبلغ المسترد ({})", doc::ar_of(mode)));
    b.push_back(doc::row(label, money(view.refunded), true));
  }
  // An unknown balance points to the statement instead of printing a zero, which would read as
  // nothing owed.
  if (view.new_outstanding) {
    const std::string at = view.as_of ? doc::as_of_text(*view.as_of, slip.date) : std::string();
    b.push_back(doc::row(bi(fmt::format("New outstanding (as of {})", at),
                            fmt::format("الرصيد المستحق الجديد (حتى {})", at)),
                         money(*view.new_outstanding), true));
  } else {
    b.push_back(doc::Text{bi("Outstanding: see statement", "الرصيد: راجع كشف الحساب")});
  }
  if (view.offline)
    b.push_back(doc::Text{bi("Made offline: the whole bill went to the House Account",
                             "تم دون اتصال: أُضيفت الفاتورة كاملة إلى الحساب الآجل")});
  // Needs the company setting, the receipt's kind and a text that is not blank; when one of them
  // is missing, the separating rule is left out as well.
  if (data && company.receipt_qr != pos_core::types::ReceiptQr::None &&
      data->qr_kind != pos_core::types::QrKind::None && data->qr && !is_blank(*data->qr)) {
    b.push_back(doc::Rule{});
    b.push_back(doc::Qr{*data->qr});
  }
  return d;
}

// The key after its "local:" prefix, when it has one.
std::optional<std::string> local_part(std::string_view key) {
  // "local:abc" gives "abc" and "SINV-9" gives nothing. The bare prefix gives an empty text, which
  // is still a value.
  if (key.starts_with(kLocalPrefix))
    return std::string(key.substr(kLocalPrefix.size()));
  return std::nullopt;
}

struct Sale {
  std::string local_id;
  std::optional<std::string> erp_name;
  std::string offline_number;
};

// What a search for a cancelled bill found. The return id is looked for after no kept record
// turned up, so the two are not set together; when both are empty, this till knows of no cancel.
// The sale is filled in independently of them.
struct Reprint {
  std::optional<Sale> sale;
  std::optional<KeptCancel> kept;
  std::optional<std::string> return_id;
};

// Finds the sale first, then a kept cancel under any key the bill may have been stored by, and
// last the newest return made against it. A kept record is preferred because it holds the answer
// as it was given, while a return has to be turned back into one.
pos_core::Result<Reprint> find_reprint(Connection& conn, const std::string& key) {
  Reprint out;
  const std::string bare = local_part(key).value_or(key);
  {
    // The stripped key is tried as local id and as server name, so either form finds the row. The
    // braces end this statement before the next ones run.
    auto st = TRY(conn.prepare(
        "SELECT local_id, erp_name, offline_number FROM sales_invoice WHERE is_return = 0 "
        "AND (local_id = ?1 OR erp_name = ?1) LIMIT 1"));
    TRY(st.bind(1, bare));
    if (TRY(st.step())) out.sale = Sale{st.text(0), st.opt_text(1), st.text(2)};
  }
  // A cancel is kept under the key used at the time, which may not be the one asked for now.
  // Asking for SINV-9 also tries local:abc when that is the sale's id, and the other way round.
  // The key as given goes first; a repeated candidate costs one more lookup and changes nothing.
  std::vector<std::string> candidates{key};
  if (out.sale) {
    candidates.push_back(std::string(kLocalPrefix) + out.sale->local_id);
    if (out.sale->erp_name) candidates.push_back(*out.sale->erp_name);
  }
  for (const auto& c : candidates)
    if ((out.kept = TRY(credit_cancel::kept_for_bill(conn, c)))) return out;
  // A parameter left null switches its half of the query off. Without a sale row there is one key
  // to go by, and its prefix decides which column it belongs to.
  std::optional<std::string> p1, p2;
  if (out.sale) {
    p1 = out.sale->local_id;
    p2 = out.sale->erp_name;
  } else if (auto local = local_part(key)) {
    p1 = std::move(local);
  } else {
    p2 = key;
  }
  // The rowid settles returns created at the same time, so the later insert wins.
  auto st = TRY(conn.prepare(
      "SELECT local_id FROM sales_invoice WHERE is_return = 1 AND ((?1 IS NOT NULL AND return_against_local_id = ?1) "
      "OR (?2 IS NOT NULL AND return_against_erp = ?2)) ORDER BY created_at DESC, rowid DESC LIMIT 1"));
  TRY(st.bind(1, p1));
  TRY(st.bind(2, p2));
  if (TRY(st.step())) out.return_id = st.text(0);
  return out;
}

// The approver named in the return's newest outbox document, if any.
pos_core::Result<std::optional<std::string>> approver_of(Connection& conn, const std::string& return_id) {
  const auto payload = TRY(conn.query_text(
      "SELECT payload_json FROM sync_outbox WHERE aggregate_local_id = ?1 ORDER BY sequence_no DESC LIMIT 1",
      return_id));
  if (!payload) return std::optional<std::string>{};
  // A payload that does not parse or lacks the expected members means no approver, so a reprint
  // goes on without that row. Database failures are still returned.
  auto value = pos_core::json::parse(*payload);
  if (!value || !value->is_object()) return std::optional<std::string>{};
  const auto* approval = value->find("approval");
  const auto* by = approval && approval->is_object() ? approval->find("approved_by") : nullptr;
  if (!by || !by->is_string()) return std::optional<std::string>{};
  return std::optional<std::string>(by->as_string());
}

}  // namespace

// Turns a user id into the name to print. A blank id, an unknown user and a blank name each give
// no value, and build then keeps the id it has.
RestResult<std::optional<std::string>> staff_name(Connection& conn, std::string_view user) {
  const std::string_view who = trim(user);
  if (who.empty()) return std::optional<std::string>{};
  const auto name = TRY(conn.query_text("SELECT full_name FROM cashier WHERE user = ?1", who));
  if (!name || is_blank(*name)) return std::optional<std::string>{};
  return name;
}

// Gathers what build needs and returns the slip together with its printer, which print_cancel
// takes apart again as first and second.
RestResult<CancelSlip> cancel_doc(const Restaurant& r, const KeptCancel& kept, bool reprint) {
  const Profile profile = TRY(credit_profile(r));
  std::optional<pos_core::types::ReceiptData> data;
  // A failed receipt read is passed over on purpose: the slip can still be made from the kept
  // record, with the bill's total in place of the tax breakdown and without a QR code.
  if (auto got = r.app().get_receipt(kept.view.return_local_id, reprint)) data = std::move(*got);
  std::optional<std::string> sold_key;
  // The local id is preferred and the server name used when there is none. With neither, or with
  // no slip, the sale lookup is skipped.
  if (kept.slip) sold_key = kept.slip->bill.local_id ? kept.slip->bill.local_id : kept.slip->bill.name;
  const SlipReads reads = TRY(r.db([&](Connection& conn) -> RestResult<SlipReads> {
    SlipReads out;
    if (sold_key) {
      auto st = TRY(conn.prepare(
          "SELECT erp_name, posting_date FROM sales_invoice WHERE is_return = 0 AND (local_id = ?1 OR erp_name = ?1) "
          "LIMIT 1"));
      TRY(st.bind(1, *sold_key));
      if (TRY(st.step())) out.sold = SoldRow{st.opt_text(0), st.text(1)};
    }
    out.printer = TRY(printing::bill_printer(conn));
    out.approver = TRY(staff_name(conn, kept.view.approver));
    return out;
  }));
  return CancelSlip{reads.printer, build(profile, kept, data, reads)};
}

// Does not fail: when the slip cannot be made, the reason is logged and returned as an outcome
// that is not ok. The result therefore has the form that CancelView::print holds.
printing::PrintOutcome print_cancel(const Restaurant& r, const KeptCancel& kept, bool reprint) {
  auto slip = cancel_doc(r, kept, reprint);
  if (!slip) {
    kSlipLog.warn("cancel slip not printed: " + slip.error().message);
    return printing::PrintOutcome{false, std::nullopt, slip.error().message, false};
  }
  return r.print_docs_with(slip->first, {std::move(slip->second)}, false);
}

// Prints a cancelled bill's slip again, marked as a reprint. The actor and the profile are checked
// before the key is looked at, so their errors come first.
RestResult<printing::PrintOutcome> print_credit_cancel(const Restaurant& r, std::string_view bill_key) {
  TRY(r.actor());
  const Profile profile = TRY(credit_profile(r));
  const std::string key = TRY(credit_cancel::bill_key(bill_key));
  const Reprint found = TRY(r.db([&](Connection& conn) -> RestResult<Reprint> { return TRY(find_reprint(conn, key)); }));
  if (found.kept) return print_cancel(r, *found.kept, true);
  // Neither a kept record nor a return exists, so there is nothing to print from.
  if (!found.return_id) return error::fail(RestError(ErrorCode::NotFound, std::string(kNotCancelledHere)));

  const auto inv = r.app().get_invoice(*found.return_id);
  if (!inv) return error::fail(RestError(inv.error()));
  const auto approver = TRY(r.db([&](Connection& conn) -> RestResult<std::optional<std::string>> {
    return TRY(approver_of(conn, *found.return_id));
  }));
  const std::uint32_t p = precision_of(profile);
  // From here a record is rebuilt from the return. The offline flag stays false and no new
  // outstanding is set, so the slip prints the refund row even at 0.00 and refers to the statement
  // for the balance.
  KeptCancel kept;
  auto& v = kept.view;
  v.return_local_id = *found.return_id;
  // The slip shows sizes and not directions, so the sign is dropped here and for the payments
  // below. Text that does not read as a decimal counts as 0.
  const Decimal credited = credit_cancel::dec(inv->on_account).abs();
  Decimal refunded(0);
  for (const auto& pay : inv->payments) {
    const Decimal amount = credit_cancel::dec(pay.amount);
    refunded = refunded + amount.abs();
    // The first payment that is not zero names the mode, even if later ones differ. With Card 0,
    // Cash -30 and Card -10, the refund is 40 and the mode is Cash.
    if (!v.refund_mode && !amount.is_zero()) v.refund_mode = pay.mode_of_payment;
  }
  v.credited_to_account = pos_core::money::fmt(credited, p);
  v.refunded = pos_core::money::fmt(refunded, p);
  // An approver or a reason that was not found becomes empty text, and build leaves its row out.
  v.approver = approver.value_or("");
  v.reason = inv->remarks.value_or("");
  credit_cancel::SlipInfo slip;
  slip.bill.key = key;
  // Without a sale row the key itself is shown as the bill's number.
  slip.bill.number = found.sale ? found.sale->offline_number : key;
  // The bill's total is taken as what went to the account plus what was paid back, for example
  // 60.00 + 40.00 = 100.00.
  slip.bill.total = pos_core::money::fmt(credited + refunded, p);
  // These ids are also what cancel_doc looks the sale up by. The posting date is left blank here
  // and filled in from that row in build.
  if (found.sale) {
    slip.bill.local_id = found.sale->local_id;
    slip.bill.name = found.sale->erp_name;
  }
  slip.bill.cancellable = false;
  slip.bill.cancelled = true;
  slip.customer = inv->summary.customer_name;
  // The date of the cancel is when the return was created, not when the slip is printed again.
  slip.date = local_date(r, profile, inv->created_at);
  kept.slip = std::move(slip);
  return print_cancel(r, kept, true);
}

// Prints the slip of an account payment. The work is in naming its bills: numbers kept in the plan
// come first, then this till's sales, then the cached list of open bills.
RestResult<printing::PrintOutcome> print_credit_receipt(const Restaurant& r, std::string_view local_id) {
  TRY(r.actor());
  const Profile profile = TRY(credit_profile(r));
  const std::string id(trim(local_id));
  // A blank id is refused before the database is asked.
  if (id.empty()) return error::fail(RestError(ErrorCode::Validation, std::string(kReceiptMissing)));
  const auto receipt = TRY(r.db([&](Connection& conn) -> RestResult<pos_core::types::ReceiptView> {
    return TRY(pos_core::service::receipts::view_of(conn, id));
  }));

  // Each bill is named by the number the bill list showed for it, as the
  // plan kept it when the payment was taken: the list read the server's
  // open bills, numbered by whichever till of the outlet made them, and may
  // no longer hold a bill the payment cleared. A bill the plan did not
  // number (a plan kept before numbers were) is looked up as below.
  std::vector<std::string> names;
  std::map<std::string, std::string, std::less<>> kept;
  if (receipt.planned)
    for (const auto& row : receipt.planned->rows) {
      names.push_back(row.key);
      if (row.number && !is_blank(*row.number)) kept.emplace(row.key, std::string(trim(*row.number)));
    }
  // Bills the allocation skipped are collected as well as those it paid, so both can be shown by
  // number. Members that are not lists and entries that are not text are ignored.
  if (receipt.allocation && receipt.allocation->is_object())
    for (const std::string_view member : {"invoices", "skipped"})
      if (const auto* list = receipt.allocation->find(member); list && list->is_array())
        for (const auto& e : list->as_array())
          if (e.is_string()) names.push_back(e.as_string());

  struct Reads {
    std::optional<printing::PrinterConfig> printer;
    std::map<std::string, std::string, std::less<>> numbers;
  };
  const Reads reads = TRY(r.db([&](Connection& conn) -> RestResult<Reads> {
    Reads out;
    out.printer = TRY(printing::bill_printer(conn));
    // Starting from the plan's numbers lets them win over the lookups below. If the plan has
    // local:abc as T1-000009 and that sale is now SINV-9, both keys lead to T1-000009.
    out.numbers = kept;
    // A bill of this till planned before it was synced: the server names it
    // by the name it has been given since.
    for (const auto& [key, number] : kept)
      if (auto local = local_part(key))
        if (auto name = TRY(conn.query_text("SELECT erp_name FROM sales_invoice WHERE local_id = ?1", *local));
            name && !is_blank(*name))
          out.numbers.emplace(*name, number);
    for (const auto& name : names) {
      // Skips bills already numbered by the plan or earlier in this loop, which also takes care of
      // repeated names.
      if (out.numbers.contains(name)) continue;
      std::optional<std::string> number;
      if (name.size() >= kLocalPrefix.size() && name.starts_with(kLocalPrefix)) {
        number = TRY(conn.query_text("SELECT offline_number FROM sales_invoice WHERE local_id = ?1",
                                     name.substr(kLocalPrefix.size())));
      } else {
        // The till's own sale is asked first. The cached open bills are the fallback, for a bill
        // with no row here or a row without a number, and they match on either key or name.
        auto st = TRY(conn.prepare("SELECT offline_number FROM sales_invoice WHERE erp_name = ?1"));
        TRY(st.bind(1, name));
        const bool row = TRY(st.step());
        if (row) number = st.opt_text(0);
        if (!row || !number)
          number = TRY(conn.query_text(
              "SELECT offline_number FROM customer_open_invoice WHERE (key = ?1 OR name = ?1) "
              "AND offline_number IS NOT NULL AND offline_number <> '' LIMIT 1",
              name));
      }
      // A bill with no usable number is left out of the map instead of being entered with a blank
      // one.
      if (number && !is_blank(*number)) out.numbers.emplace(name, *number);
    }
    return out;
  }));

  printing::SlipContext context;
  context.company = profile.company_view();
  // The slip is dated by when the payment was taken, in the outlet's time zone.
  context.date = local_date(r, profile, receipt.created_at);
  context.bill_names = reads.numbers;
  context.precision = precision_of(profile);
  doc::Doc slip = printing::settlement_slip(receipt, receipt.customer_name, context);
  // A missing printer is passed on as it is; the outcome of the print call is the answer here,
  // while errors come from the reads above.
  return r.print_docs_with(reads.printer, {std::move(slip)}, false);
}

}  // namespace restaurant_core::service
