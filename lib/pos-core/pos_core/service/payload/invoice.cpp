#include "pos_core/service/payload/invoice.hpp"

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::service::payload {

namespace {

using repo::invoice::NewInvoice;
using repo::invoice::NewInvoiceItem;

// An empty object with room for `members` (the documents are built member
// by member, once per stored invoice).
json::Value object_of(std::size_t members) {
  json::Value o = json::Value::object();
  o.as_object().reserve(members);
  return o;
}

json::Value array_of(std::size_t elements) {
  json::Value a = json::Value::array();
  a.as_array().reserve(elements);
  return a;
}

json::Value opt_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

json::Value opt_int(const std::optional<std::uint32_t>& n) { return n ? json::Value(*n) : json::Value(); }

bool sourceless_return(const NewInvoice& inv) {
  return inv.is_return && !inv.return_against_erp && !inv.return_against_local_id && !inv.return_against_branch_id;
}

json::Value line_object(const NewInvoiceItem& it, std::uint32_t dp, bool sourceless) {
  json::Value o = object_of(18);
  o.push_member("line_no", json::Value(it.line_no));
  o.push_member("item_code", json::Value(it.item_code));
  o.push_member("item_name", json::Value(it.item_name));
  o.push_member("qty", json::Value(money::fmt_plain(it.qty)));
  o.push_member("uom", json::Value(it.uom));
  o.push_member("conversion_factor", json::Value(money::fmt_plain(it.conversion_factor)));
  o.push_member("price_list_rate", json::Value(money::fmt(it.price_list_rate, dp)));
  o.push_member("discount_percentage", json::Value(money::fmt_plain(it.discount_percentage)));
  o.push_member("rate", json::Value(money::fmt(it.rate, dp)));
  o.push_member("amount", json::Value(money::fmt(it.amount, dp)));
  o.push_member("item_tax_template", opt_text(it.item_tax_template));
  if (!sourceless) {
    o.push_member("against_line_no", opt_int(it.against_line_no));
    o.push_member("against_row_name", opt_text(it.against_row_name));
  }
  json::Value rules = array_of(it.pricing_rules.size());
  for (const auto& r : it.pricing_rules) rules.push(json::Value(r));
  o.push_member("pricing_rules", std::move(rules));
  o.push_member("is_free_item", json::Value(it.is_free_item));
  if (it.batch_no) o.push_member("batch_no", json::Value(*it.batch_no));
  if (it.note && !it.note->empty()) o.push_member("notes", json::Value(*it.note));
  if (it.parent_line_no) o.push_member("parent_line_no", json::Value(*it.parent_line_no));
  return o;
}

}  // namespace

json::Value invoice_payload(const NewInvoice& inv, const std::optional<std::string>& customer_local_id) {
  const std::uint32_t dp = inv.currency_precision;
  const bool sourceless = sourceless_return(inv);
  auto money = [dp](const Decimal& d) { return json::Value(money::fmt(d, dp)); };

  json::Value items = array_of(inv.items.size());
  for (const auto& it : inv.items) items.push(line_object(it, dp, sourceless));

  json::Value payments = array_of(inv.payments.size());
  for (const auto& p : inv.payments) {
    if (p.amount.is_zero()) continue;
    json::Value o = object_of(3);
    o.push_member("mode_of_payment", json::Value(p.mode_of_payment));
    o.push_member("amount", money(p.amount));
    if (p.reference) o.push_member("reference_no", json::Value(*p.reference));
    payments.push(std::move(o));
  }

  json::Value totals = object_of(6);
  totals.push_member("net_total", money(inv.totals.net_total));
  totals.push_member("total_taxes", money(inv.totals.total_taxes));
  totals.push_member("grand_total", money(inv.totals.grand_total));
  totals.push_member("rounding_adjustment", money(inv.totals.rounding_adjustment));
  totals.push_member("rounded_total", money(inv.totals.rounded_total));
  totals.push_member("paid_amount", money(inv.paid_amount));

  json::Value doc = object_of(26);
  doc.push_member("local_id", json::Value(inv.local_id));
  doc.push_member("offline_number", json::Value(inv.offline_number));
  doc.push_member("pos_profile", json::Value(inv.pos_profile));
  doc.push_member("company", json::Value(inv.company));
  doc.push_member("customer", customer_local_id ? json::Value() : opt_text(inv.customer));
  doc.push_member("customer_local_id", opt_text(customer_local_id));
  doc.push_member("posting_date", json::Value(inv.posting_date));
  doc.push_member("posting_time", json::Value(inv.posting_time));
  doc.push_member("currency", json::Value(inv.currency));
  doc.push_member("is_return", json::Value(inv.is_return));
  if (!sourceless) {
    doc.push_member("return_against", opt_text(inv.return_against_erp));
    doc.push_member("return_against_local_id",
                    opt_text(inv.return_against_local_id ? inv.return_against_local_id : inv.return_against_branch_id));
  }
  doc.push_member("taxes_and_charges", opt_text(inv.taxes_and_charges));
  doc.push_member("buyer_vatin", opt_text(inv.customer_tax_id));
  doc.push_member("cashier", json::Value(inv.cashier));
  doc.push_member("remarks", opt_text(inv.remarks));
  doc.push_member("shift_local_id", opt_text(inv.shift_local_id));
  doc.push_member("items", std::move(items));
  doc.push_member("payments", std::move(payments));
  doc.push_member("client_totals", std::move(totals));
  if (inv.loyalty) {
    json::Value l = json::Value::object();
    l.push_member("points", json::Value(static_cast<long long>(inv.loyalty->points)));
    l.push_member("amount", money(inv.loyalty->amount));
    doc.push_member("loyalty", std::move(l));
  }
  if (inv.on_account > Decimal(0)) {
    doc.push_member(inv.is_return ? "credit_offset" : "on_account", money(inv.on_account));
  }
  if (!inv.extensions.empty()) {
    json::Value ext = json::Value::object();
    for (const auto& [name, value] : inv.extensions) ext.push_member(name, value);
    doc.push_member("extensions", std::move(ext));
  }
  return doc;
}

void add_credit_customer_as_of(json::Value& document, const NewInvoice& invoice,
                               const std::optional<std::string>& as_of) {
  if (invoice.is_return || !(invoice.on_account > Decimal(0)) || !as_of) return;
  const std::string_view trimmed = text::trim(*as_of);
  if (trimmed.empty()) return;
  document.set("credit_customer_as_of", json::Value(trimmed));
}

void add_return_approval(json::Value& document, const std::optional<approvals::Approval>& approval) {
  if (!approval || approval->action != approvals::ApprovalAction::Return) return;
  json::Value o = json::Value::object();
  o.push_member("action", json::Value("return"));
  o.push_member("approved_by", json::Value(approval->approver));
  o.push_member("approved_at", json::Value(approval->at));
  document.set("approval", std::move(o));
}

std::string invoice_label(const NewInvoice& invoice, const types::CurrencyView& currency) {
  return fmt::format("{} \u00b7 {} \u00b7 {}", invoice.offline_number, invoice.is_return ? "Return" : "Sale",
                     money::format_money(invoice.totals.rounded_total, currency));
}

}  // namespace pos_core::service::payload
