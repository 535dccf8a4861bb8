/*
 * Turns a stored invoice record into the JSON document for the outbox, formatting each figure as
 * text on the way. The main builder decides once whether the return names a source, passes that to
 * the line builder, then assembles items, payments and totals before moving them into the
 * document. The two add functions run afterwards on the finished document and leave it untouched
 * when their condition fails. Nothing here recalculates or cross-checks amounts: they are written
 * as the record holds them.
 */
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

// An absent value becomes an explicit null member. Keys that must be missing altogether are
// guarded by an if at the call instead.
json::Value opt_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

json::Value opt_int(const std::optional<std::uint32_t>& n) { return n ? json::Value(*n) : json::Value(); }

// One of the three ids is enough to give a return a source. A sale yields false, and that is why
// it keeps the return keys, as null.
bool sourceless_return(const NewInvoice& inv) {
  return inv.is_return && !inv.return_against_erp && !inv.return_against_local_id && !inv.return_against_branch_id;
}

// Appends a member made in its place in the object (no member or value is
// built aside and moved in).
template <class V>
void put(json::Object& o, std::string_view key, V&& value) {
  // Appends without looking for an existing key, so calling it twice with one key would write a
  // duplicate member. The reference is used before the next append, which could move the members.
  json::Member& m = o.emplace_back();
  m.key.assign(key);
  m.value = json::Value(std::forward<V>(value));
}

json::Value line_object(const NewInvoiceItem& it, std::uint32_t dp, bool sourceless) {
  // 18 is the full count: 15 members for a line with its against keys, plus batch_no, notes and
  // parent_line_no.
  json::Value line = object_of(18);
  json::Object& o = line.as_object();
  put(o, "line_no", it.line_no);
  put(o, "item_code", std::string_view(it.item_code));
  put(o, "item_name", std::string_view(it.item_name));
  put(o, "qty", money::fmt_plain(it.qty));
  put(o, "uom", std::string_view(it.uom));
  put(o, "conversion_factor", money::fmt_plain(it.conversion_factor));
  // Money takes the invoice's precision, so a rate of 1.25 at precision 3 is written "1.250"; qty
  // and the percentage ignore dp.
  put(o, "price_list_rate", money::fmt(it.price_list_rate, dp));
  put(o, "discount_percentage", money::fmt_plain(it.discount_percentage));
  put(o, "rate", money::fmt(it.rate, dp));
  put(o, "amount", money::fmt(it.amount, dp));
  put(o, "item_tax_template", opt_text(it.item_tax_template));
  if (!sourceless) {
    put(o, "against_line_no", opt_int(it.against_line_no));
    put(o, "against_row_name", opt_text(it.against_row_name));
  }
  json::Value rules = array_of(it.pricing_rules.size());
  for (const auto& r : it.pricing_rules) rules.as_array().emplace_back(std::string_view(r));
  put(o, "pricing_rules", std::move(rules));
  put(o, "is_free_item", it.is_free_item);
  // An empty batch number is still written, as empty text, while an empty note is dropped.
  if (it.batch_no) put(o, "batch_no", std::string_view(*it.batch_no));
  if (it.note && !it.note->empty()) put(o, "notes", std::string_view(*it.note));
  if (it.parent_line_no) put(o, "parent_line_no", *it.parent_line_no);
  return line;
}

}  // namespace

json::Value invoice_payload(const NewInvoice& inv, const std::optional<std::string>& customer_local_id) {
  const std::uint32_t dp = inv.currency_precision;
  const bool sourceless = sourceless_return(inv);
  // The lambda shares its name with the namespace. money::fmt still resolves, because lookup of a
  // name before :: ignores variables.
  auto money = [dp](const Decimal& d) { return json::Value(money::fmt(d, dp)); };

  json::Value items = array_of(inv.items.size());
  for (const auto& it : inv.items) items.push(line_object(it, dp, sourceless));

  json::Value payments = array_of(inv.payments.size());
  for (const auto& p : inv.payments) {
    // Tests for zero and not for sign, so the negative rows of a refund stay in.
    if (p.amount.is_zero()) continue;
    json::Value o = object_of(3);
    o.push_member("mode_of_payment", json::Value(p.mode_of_payment));
    o.push_member("amount", money(p.amount));
    if (p.reference) o.push_member("reference_no", json::Value(*p.reference));
    payments.push(std::move(o));
  }

  json::Value totals = object_of(6);
  json::Object& t = totals.as_object();
  put(t, "net_total", money(inv.totals.net_total));
  put(t, "total_taxes", money(inv.totals.total_taxes));
  put(t, "grand_total", money(inv.totals.grand_total));
  put(t, "rounding_adjustment", money(inv.totals.rounding_adjustment));
  put(t, "rounded_total", money(inv.totals.rounded_total));
  put(t, "paid_amount", money(inv.paid_amount));

  // At most 23 members are written below, which leaves room for the ones the add functions append
  // later.
  json::Value doc = object_of(26);
  json::Object& d = doc.as_object();
  put(d, "local_id", json::Value(inv.local_id));
  put(d, "offline_number", json::Value(inv.offline_number));
  put(d, "pos_profile", json::Value(inv.pos_profile));
  put(d, "company", json::Value(inv.company));
  // A local id overrides inv.customer even when the record has one.
  put(d, "customer", customer_local_id ? json::Value() : opt_text(inv.customer));
  put(d, "customer_local_id", opt_text(customer_local_id));
  put(d, "posting_date", json::Value(inv.posting_date));
  put(d, "posting_time", json::Value(inv.posting_time));
  put(d, "currency", json::Value(inv.currency));
  put(d, "is_return", json::Value(inv.is_return));
  if (!sourceless) {
    put(d, "return_against", opt_text(inv.return_against_erp));
    // The branch id is a fallback: with both "local-9" and "branch-9" set, "local-9" is written
    // and the branch id appears nowhere.
    put(d, "return_against_local_id",
        opt_text(inv.return_against_local_id ? inv.return_against_local_id : inv.return_against_branch_id));
  }
  put(d, "taxes_and_charges", opt_text(inv.taxes_and_charges));
  put(d, "buyer_vatin", opt_text(inv.customer_tax_id));
  put(d, "cashier", json::Value(inv.cashier));
  put(d, "remarks", opt_text(inv.remarks));
  put(d, "shift_local_id", opt_text(inv.shift_local_id));
  put(d, "items", std::move(items));
  put(d, "payments", std::move(payments));
  put(d, "client_totals", std::move(totals));
  if (inv.loyalty) {
    json::Value l = json::Value::object();
    l.push_member("points", json::Value(static_cast<long long>(inv.loyalty->points)));
    l.push_member("amount", money(inv.loyalty->amount));
    put(d, "loyalty", std::move(l));
  }
  // The amount is positive in both directions, and the key carries the meaning. A return with a
  // total of -2.5 and on_account 1 writes credit_offset "1.000" at precision 3.
  if (inv.on_account > Decimal(0)) {
    put(d, inv.is_return ? "credit_offset" : "on_account", money(inv.on_account));
  }
  if (!inv.extensions.empty()) {
    // Extension values are nested under one key, so an extension's name cannot collide with a
    // member of the document.
    json::Value ext = json::Value::object();
    for (const auto& [name, value] : inv.extensions) ext.push_member(name, value);
    put(d, "extensions", std::move(ext));
  }
  return doc;
}

void add_credit_customer_as_of(json::Value& document, const NewInvoice& invoice,
                               const std::optional<std::string>& as_of) {
  if (invoice.is_return || !(invoice.on_account > Decimal(0)) || !as_of) return;
  // The trimmed view points into as_of, so it must be turned into a JSON value while that string
  // is alive.
  const std::string_view trimmed = text::trim(*as_of);
  if (trimmed.empty()) return;
  document.set("credit_customer_as_of", json::Value(trimmed));
}

void add_return_approval(json::Value& document, const std::optional<approvals::Approval>& approval) {
  // An OpenReturn approval also stops here, so a return made under one carries no "approval"
  // member.
  if (!approval || approval->action != approvals::ApprovalAction::Return) return;
  json::Value o = json::Value::object();
  o.push_member("action", json::Value("return"));
  o.push_member("approved_by", json::Value(approval->approver));
  o.push_member("approved_at", json::Value(approval->at));
  document.set("approval", std::move(o));
}

// The total keeps its sign, so a return reads "T1-000002 · Return · -2.500 SR" at precision 3.
std::string invoice_label(const NewInvoice& invoice, const types::CurrencyView& currency) {
  return fmt::format("{} \u00b7 {} \u00b7 {}", invoice.offline_number, invoice.is_return ? "Return" : "Sale",
                     money::format_money(invoice.totals.rounded_total, currency));
}

}  // namespace pos_core::service::payload
