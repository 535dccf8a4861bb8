/*
 * Builds the printable papers a guest checks before paying, one for each unpaid part of a bill.
 * `load_setup` first gathers from the database what the papers share: company, currency, tax
 * flags, printer, table label, waiter and providers. `guest_bills` then picks the parts to print
 * and `guest_bill` lays each out as a list of blocks, from the header through the items to the
 * totals. Layout reads only its arguments, so the setup must be loaded beforehand. `guest_rows`,
 * which identifies an order without a table, can also be called from outside.
 */
#include "restaurant_core/printing/bill_docs.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include "pos_core/base/text.hpp"

#include "pos_core/repo/cashier.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/orders/order_name.hpp"
#include "restaurant_core/printing/kitchen_printers.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/views/outlet.hpp"

namespace restaurant_core::printing {

namespace json = pos_core::json;
using doc::BiText;
using doc::Block;

namespace {

using pos_core::text::is_blank;

// Blank text counts as missing, but text that passes is returned as it was, untrimmed.
std::optional<std::string> filled_text(const std::optional<std::string>& s) {
  if (!s || is_blank(*s)) return std::nullopt;
  return s;
}

Block title(BiText text, bool big) { return doc::Title{std::move(text), big, true}; }

// The provider's heading: its label (and Arabic label) or the raw text.
std::optional<Block> provider_heading(const std::optional<std::string>& platform,
                                      const std::vector<pricing::ServiceProviderView>& providers) {
  // An order without a platform gets no heading. A platform that matches no provider still prints,
  // under its raw text.
  if (!filled_text(platform)) return std::nullopt;
  auto label = pricing::label_of(providers, platform);
  BiText text = label ? BiText{label->label, filled_text(label->label_ar)} : BiText{*platform, std::nullopt};
  return title(std::move(text), false);
}

// A modifier with a blank name falls back to its option. The quantity is shown only when it is not
// "1", so "2" of Cheese prints as "2 x Cheese".
std::string sub_line(const record::LineModifierRecord& m) {
  const std::string name = m.name && !is_blank(*m.name) ? *m.name : m.option;
  if (m.qty == "1") return name;
  return fmt::format("{} x {}", doc::trim_zeros(m.qty), name);
}

// `position` counts from 1 and `papers` is the number of papers being printed, not the number of
// parts in the bill. `money` is handed to `doc::money` to format the item rates.
doc::Doc guest_bill(const bill::PartView& part, std::size_t position, std::size_t papers,
                    const record::OrderRecord& order, const PrintSetup& setup, std::uint32_t money) {
  const doc::Wording wording = doc::wording(setup.company);
  const std::string receipt_ar = doc::ar_of(wording.receipt);
  std::string receipt_upper = wording.receipt.en;
  // The cast to unsigned char is required: `toupper` is undefined for negative values, which a
  // plain char can hold for bytes outside ASCII.
  for (char& c : receipt_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  doc::Doc d;
  d.bilingual = doc::bilingual(setup.company);
  d.blocks = doc::header(setup.company, wording);
  d.blocks.push_back(doc::Rule{});
  d.blocks.push_back(title(doc::bi("Bill", "فاتورة مبدئية"), true));
  d.blocks.push_back(doc::Text{doc::bi(fmt::format("NOT A {} - for checking before payment", receipt_upper),
                                       fmt::format("ليست {} - للمراجعة قبل الدفع", receipt_ar))});
  // A seat number takes precedence over the numbering, and a lone paper without a seat gets
  // neither title.
  if (part.seat)
    d.blocks.push_back(title(BiText{fmt::format("Seat {}", *part.seat), std::nullopt}, false));
  else if (papers >= 2)
    d.blocks.push_back(title(BiText{fmt::format("Bill {} of {}", position, papers), std::nullopt}, false));
  d.blocks.push_back(doc::Rule{});

  // An order with a table is identified by the table, plus its order number if there is one.
  // Without a table the guest rows take over, since staff need the order code and guest name to
  // find it.
  if (auto table = order_name::table_text(order, setup.table_label)) {
    d.blocks.push_back(doc::row(doc::bi("Table", "الطاولة"), *table));
    if (auto number = filled_text(order.order_number)) d.blocks.push_back(doc::row(doc::bi("Order", "الطلب"), *number));
  } else {
    for (auto& block : guest_rows(order)) d.blocks.push_back(std::move(block));
  }
  if (auto heading = provider_heading(order.source_platform, setup.providers)) d.blocks.push_back(*heading);
  if (order.covers > 0) d.blocks.push_back(doc::row(doc::bi("Guests", "الضيوف"), std::to_string(order.covers)));
  if (setup.cashier_name) d.blocks.push_back(doc::row(doc::bi("Waiter", "النادل"), *setup.cashier_name));
  d.blocks.push_back(doc::row(doc::bi("Printed", "وقت الطباعة"), setup.printed_at));
  d.blocks.push_back(doc::Rule{});

  for (const bill::LineView& line : part.lines) {
    doc::Item item;
    item.name = line.item_name;
    // A split item shows which share this paper carries, for example "Pizza (1/3)" for the first
    // of three.
    if (line.share) item.name += fmt::format(" ({}/{})", line.share->index, line.share->count);
    item.qty = fmt::format("{} x {}", doc::trim_zeros(line.qty), doc::money(line.rate, money));
    item.amount = line.amount;
    // The bill's line is matched by id to the order's line, which supplies the modifiers and
    // notes. The first match ends the search, and a line without a match prints with no modifiers.
    for (const auto& l : order.lines) {
      if (l.line_id != line.line_id) continue;
      for (const auto& m : l.modifiers) item.modifiers.push_back(sub_line(m));
      if (l.notes && !l.notes->empty()) item.modifiers.push_back(*l.notes);
      break;
    }
    d.blocks.push_back(std::move(item));
  }
  d.blocks.push_back(doc::Rule{});

  const bill::BillQuote& q = part.quote;
  const auto& service = q.service_charge;
  // The mode decides where the service charge appears: "tax_row" puts it among the tax rows below,
  // and another mode puts it between the subtotal and the tip.
  const bool tax_row_service = service && service->mode == "tax_row";
  // The label is built even when there is no service charge, so the percent must be guarded here.
  // The rows that use it appear only when a charge exists.
  const BiText service_label = doc::bi(fmt::format("Service charge {}%", service ? doc::trim_zeros(service->percent) : ""),
                                       fmt::format("رسوم الخدمة {}%", service ? doc::trim_zeros(service->percent) : ""));
  // The subtotal is printed only when a service charge or a tip follows it.
  if ((service && !tax_row_service) || q.tip) {
    d.blocks.push_back(doc::row(doc::bi("Subtotal", "المجموع الفرعي"), q.items_total));
    if (service && !tax_row_service) d.blocks.push_back(doc::row(service_label, service->amount));
    if (q.tip) d.blocks.push_back(doc::row(doc::bi("Tip", "إكرامية"), *q.tip));
  }
  const std::string tax_ar = doc::ar_of(wording.tax);
  if (setup.taxed)
    d.blocks.push_back(doc::row(doc::bi(fmt::format("Total excl. {}", wording.tax.en),
                                        fmt::format("الإجمالي قبل {}", tax_ar)),
                                q.totals.net_total));
  // Stands outside the taxed blocks so that the charge is still shown when the outlet has no tax
  // rules.
  if (tax_row_service) d.blocks.push_back(doc::row(service_label, service->amount));
  if (setup.taxed) {
    // Taxes that come to zero are left out one by one, but the total tax row is printed even if
    // none remain.
    for (const auto& tax : q.totals.taxes)
      if (!doc::is_zero(tax.amount)) d.blocks.push_back(doc::row(BiText{tax.description, std::nullopt}, tax.amount));
    d.blocks.push_back(doc::row(doc::bi(fmt::format("Total {}", wording.tax.en), fmt::format("إجمالي {}", tax_ar)),
                                q.totals.total_taxes));
  }
  if (!doc::is_zero(q.totals.rounding_adjustment))
    d.blocks.push_back(doc::row(doc::bi("Rounding", "التقريب"), q.totals.rounding_adjustment));
  // The amount due comes from the quote's own `payable`, not from adding up the rows above.
  d.blocks.push_back(doc::row(doc::bi(fmt::format("To pay {}", setup.currency), "المبلغ المستحق"), q.payable, true));
  d.blocks.push_back(doc::Rule{});
  if (setup.taxed) d.blocks.push_back(doc::Text{doc::prices_note(wording.tax, setup.prices_include_tax)});
  d.blocks.push_back(doc::Text{doc::bi(fmt::format("The {} is printed after payment", wording.receipt.en),
                                       fmt::format("تُطبع {} بعد الدفع", receipt_ar))});
  return d;
}

std::optional<std::string> given(const std::optional<std::string>& s) {
  return s ? doc::filled(*s) : std::nullopt;
}

}  // namespace

// Code and guest name suit any order type; phone and address are added for delivery orders only.
// Each optional row is left out when its text is not given.
std::vector<Block> guest_rows(const record::OrderRecord& order) {
  std::vector<Block> out;
  out.push_back(doc::row(doc::bi("Order", "الطلب"), "#" + order_name::code(order), true));
  if (auto guest = order_name::guest(order)) out.push_back(doc::row(doc::bi("Guest", "الضيف"), *guest, true));
  if (order.order_type != "delivery") return out;
  if (auto phone = given(order.customer_phone)) out.push_back(doc::row(doc::bi("Phone", "الهاتف"), *phone));
  // The address as typed; the address record's name says nothing to a driver.
  if (auto address = order.delivery ? given(order.delivery->address_text) : std::nullopt)
    out.push_back(doc::row(doc::bi("Address", "العنوان"), *address));
  return out;
}

PrintOutcome failed(std::optional<std::string> printer, std::string problem) {
  return PrintOutcome{false, std::move(printer), std::move(problem), false};
}

// A `TRY` that fails returns its error at once, so the caller gets either a full setup or none.
RestResult<PrintSetup> load_setup(pos_core::db::Connection& conn, const pos_core::clock::Clock& clock,
                                  const std::optional<std::string>& table_id,
                                  const std::optional<std::string>& cashier) {
  const env::Ctx ctx = TRY(env::Ctx::load(conn, std::nullopt, clock));
  PrintSetup out;
  if (table_id) {
    // A table that cannot be read or found leaves the label empty and does not stop the printing.
    // The cashier lookup below differs: a database error there is returned.
    if (auto record = store::master(conn, "restaurant_table", *table_id); record && *record)
      out.table_label = views::opt((*record)->is_object() ? (*record)->find("table_label") : nullptr);
  }
  const auto tax = ctx.profile.tax_template_or_default(std::nullopt);
  // Having at least one tax rule is what makes the bill taxed, and a single rule included in the
  // printed rate is enough to mark the prices as including tax.
  out.taxed = !tax.rules.empty();
  for (const auto& rule : tax.rules) out.prices_include_tax = out.prices_include_tax || rule.included_in_print_rate;
  if (cashier) {
    auto row = pos_core::repo::cashier::get(conn, *cashier);
    if (!row) return error::fail(RestError(row.error()));
    // An unknown cashier or a blank full name leaves the field empty, and the waiter row is then
    // skipped.
    if (*row && !is_blank((*row)->full_name)) out.cashier_name = (*row)->full_name;
  }
  out.company = ctx.profile.company_view();
  out.currency = ctx.profile.currency_view().code;
  out.printer = TRY(bill_printer(conn));
  // The time is shown in the profile's time zone and cut to the minute, not rounded, so 14:05:59
  // prints as 14:05.
  const auto local = clock.local_at(clock.now(), ctx.profile.time_zone());
  out.printed_at = date::format("%Y-%m-%d %H:%M", date::floor<std::chrono::minutes>(local.local));
  out.print_options = TRY(load_print_options(conn));
  out.providers = TRY(pricing::providers(conn));
  out.modes = doc::mode_names(ctx.profile.bootstrap.payment_methods);
  return out;
}

std::vector<doc::Doc> guest_bills(const bill::BillView& view, const record::OrderRecord& order,
                                  const PrintSetup& setup, std::uint32_t money) {
  // The parts are chosen before any paper is built because each needs the final count. With three
  // parts and the second paid, the papers read "Bill 1 of 2" and "Bill 2 of 2". The pointers refer
  // into `view`, which outlives this call. If every part is paid or empty, the result is empty.
  std::vector<const bill::PartView*> chosen;
  for (const auto& part : view.parts)
    if (!part.paid && !part.lines.empty()) chosen.push_back(&part);
  std::vector<doc::Doc> out;
  for (std::size_t i = 0; i < chosen.size(); ++i)
    out.push_back(guest_bill(*chosen[i], i + 1, chosen.size(), order, setup, money));
  return out;
}

}  // namespace restaurant_core::printing
