/*
 * Carries out a sale from the typed input to a stored invoice and an outbox event.
 * submit_sale_approved checks the device, profile and simple input first, then opens one
 * transaction in which it finds the shift and customer, prices the cart, takes loyalty and the
 * on-account part off the total, applies the payments and writes the invoice, its event and the
 * audit rows. Nothing is written to the invoice table until every amount is settled, and a failure
 * before the commit ends the sale. After the commit the answer is read back, or built by
 * written_view from the same invoice data if that read gives nothing.
 */
#include "pos_core/service/sales/submit.hpp"

#include <fmt/format.h>

#include <date/date.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/domain/payments.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/counter.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/ids.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/service/batches.hpp"
#include "pos_core/service/credit/standing.hpp"
#include "pos_core/service/payload/invoice.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/sales/items.hpp"
#include "pos_core/service/sales/payments.hpp"
#include "pos_core/service/sales/price_cart.hpp"
#include "pos_core/service/shifts/open.hpp"

namespace pos_core::service::sales {

namespace {

constexpr std::string_view kCustomerFacility = "Customer Credit Facility";

std::unexpected<CoreError> refuse(std::string text) { return error::fail(error::validation(std::move(text))); }

// The newest event of the aggregate unless it is done.
Result<std::optional<std::string>> waits_for(db::Connection& conn, std::string_view aggregate, std::string_view id) {
  // Any state other than Done counts as waiting. The id returned ends up as the new event's
  // depends_on_event_id, which ties the sale to that earlier event.
  auto latest = TRY(repo::outbox::latest_for(conn, aggregate, id));
  if (!latest || latest->state == types::OutboxState::Done) return std::optional<std::string>{};
  return std::optional<std::string>(latest->event_id);
}

// The part put on the customer's account as typed: zero when absent or
// blank; never negative.
Result<Decimal> on_account_amount(const types::SaleInput& sale, std::uint32_t p) {
  if (!sale.on_account || text::is_blank(*sale.on_account)) return Decimal();
  const Decimal amount = TRY(money::parse_money(*sale.on_account, "On account", p));
  // Refused here because a negative part would raise the amount due when it is subtracted from the
  // total.
  if (amount.is_negative()) return refuse("On account: the amount must not be negative");
  return amount;
}

json::Value text_or_null(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

// The "sale_on_account" row: the credit figures the sale was let through on
// and who approved it.
json::Value on_account_detail(const types::CreditView& view, const Decimal& amount, std::uint32_t p,
                              const std::vector<approvals::Approval>& used) {
  json::Value d = json::Value::object();
  d.push_member("customer", view.customer_key);
  d.push_member("amount", money::fmt(amount, p));
  d.push_member("limit", text_or_null(view.limit));
  d.push_member("available_before", text_or_null(view.available));
  // Tells a missing balance from a balance of zero, which the amounts alone would not show.
  d.push_member("balance_unknown", !view.outstanding.has_value());
  d.push_member("as_of", text_or_null(view.as_of));
  json::Value by = json::Value::array();
  // Approvals used for discounts or rates are left out, since this row is about credit only. Each
  // matching approval adds an entry, so one approver can appear twice.
  for (const auto& a : used)
    if (a.action == approvals::ApprovalAction::CreditSale || a.action == approvals::ApprovalAction::CreditOverLimit)
      by.push(a.approver);
  d.push_member("approved_by", std::move(by));
  return d;
}

// Amounts are written as text at the currency's precision. A missing tax template or loyalty
// redemption is written as null, so the row has the same members for every sale.
json::Value submitted_detail(const repo::invoice::NewInvoice& inv, const PricedCart& priced,
                             std::string_view event_id, std::uint32_t p) {
  json::Value d = json::Value::object();
  d.push_member("offline_number", inv.offline_number);
  d.push_member("event_id", std::string(event_id));
  d.push_member("total", money::fmt(inv.totals.rounded_total, p));
  d.push_member("bill_discount", money::fmt(priced.bill_discount, p));
  d.push_member("promotion_discount", money::fmt(priced.promotion_discount, p));
  d.push_member("tax_template", priced.tax_template.name ? json::Value(*priced.tax_template.name) : json::Value());
  d.push_member("loyalty_points", inv.loyalty ? json::Value(inv.loyalty->points) : json::Value());
  return d;
}

// A value that is not an object gives an empty map, and for a repeated key the last value wins.
std::map<std::string, json::Value, std::less<>> as_map(json::Value object) {
  std::map<std::string, json::Value, std::less<>> out;
  if (auto* members = object.if_object())
    for (const auto& m : *members) out.insert_or_assign(m.key, m.value);
  return out;
}

}  // namespace

// Works in two ways: a given id must match an enabled customer, while a blank or absent one falls
// back to the profile's default customer, which need not have a row here.
Result<SaleCustomer> choose_customer(db::Connection& conn, const repo::profile::Profile& profile,
                                     std::optional<std::string_view> customer) {
  SaleCustomer out;
  const std::string_view id = text::trim(customer.value_or(""));
  if (!id.empty()) {
    auto row = TRY(repo::customer::get(conn, id));
    if (!row) return error::fail(error::not_found("Customer not found"));
    if (row->disabled) return refuse("Customer is disabled");
    // A customer with an ERP name is referred to by that name, and the sale waits only for an
    // unfinished credit facility event. One without it has no such name yet, so its local id is
    // passed on for the payload and the sale waits for the customer's own event.
    if (row->erp_name) {
      out.customer = row->erp_name;
      out.depends_on_event_id = TRY(waits_for(conn, kCustomerFacility, "credit-facility:" + *row->erp_name));
    } else {
      out.unsynced_local_id = row->local_id;
      out.depends_on_event_id = TRY(waits_for(conn, payload::kCustomerAggregate, row->local_id));
    }
    out.customer_name = row->customer_name;
    out.customer_local_id = row->local_id;
    out.customer_tax_id = row->tax_id;
    out.server_modified = row->modified_server;
    return out;
  }
  const auto& name = profile.bootstrap.profile.customer;
  if (!name || text::is_blank(*name)) return refuse("POS Profile has no default customer; select a customer");
  auto row = TRY(repo::customer::get_by_erp_name(conn, *name));
  out.customer = *name;
  // Without a local row the configured name doubles as the display name and the tax id stays
  // empty. Nothing is set for the sale to wait on in this branch.
  out.customer_name = row ? row->customer_name : *name;
  if (row) out.customer_tax_id = row->tax_id;
  return out;
}

Result<std::string> next_offline_number(db::Connection& conn, const repo::device::DeviceRow& device) {
  const std::int64_t n = TRY(repo::counter::next(conn, kInvoiceSeq));
  // Pads to at least six digits: prefix "A-" and 42 give "A-000042". A counter above 999999 just
  // makes the number longer, it is not cut.
  return fmt::format("{}{:06}", device.offline_prefix.value_or(""), n);
}

// The steps depend on each other: the discount and payment amounts need the priced total, the
// invoice needs the applied payments, and the event needs the finished invoice.
Result<SubmittedSale> submit_sale_approved(db::Connection& conn, const SaleContext& ctx, const types::SaleInput& sale,
                                           const std::vector<approvals::Approval>& approvals) {
  const repo::device::DeviceRow device = TRY(require_device(conn));
  const std::string cashier = shifts::resolve_cashier(device, ctx.cashier);
  const repo::profile::Profile profile = TRY(require_profile(conn));
  const std::uint32_t p = precision_of(profile);
  const auto remarks = TRY(clean_text(sale.remarks, kMaxRemarkChars, "Remarks"));
  if (sale.payments.size() > kMaxPaymentRows) return refuse("Too many payment rows");
  // Read once and used throughout, so the shift lookup, loyalty and credit checks, posting time
  // and stored rows all speak of the same instant.
  const clock::Instant now = ctx.clock.now();
  const clock::LocalDateTime local = ctx.clock.local_at(now, profile.time_zone());
  // The posting date is the day in the profile's time zone, which near midnight can differ from
  // the UTC day. It is also the date the cart is priced on.
  const std::string posting_date = date::format("%Y-%m-%d", date::floor<date::days>(local.local));
  const std::string posting_time = date::format("%H:%M:%S", date::floor<std::chrono::seconds>(local.local));

  // From here each early return leaves before tx.commit(), so the reads that decide the sale and
  // the writes that record it belong to one transaction.
  auto tx = TRY(db::Tx::begin(conn));
  const repo::shift::ShiftRow shift = TRY(shifts::shift_for_sale(conn, cashier, ctx.shift_rule, device, profile, now));
  const SaleCustomer customer = TRY(choose_customer(conn, profile, sale.customer));
  const PromoParty party = TRY(promo_party(conn, profile, sale.customer));
  // One gate serves both the cart's prices and the credit check, so gate.used() later holds the
  // approvals of both for the audit row and the answer.
  approvals::PriceGate gate(profile, approvals, sale.cart);
  const PricedCart priced =
      TRY(price_cart_gated(conn, profile, sale.cart, posting_date, party, gate, {.allocate_batches = allocate_batches}));
  // A refusal of the whole cart comes back inside a successful result, so TRY above does not catch
  // it and it has to be tested separately.
  if (priced.refusal) return refuse(*priced.refusal);
  if (priced.priced.empty()) return refuse("Cart is empty");
  const Decimal total = priced.totals.rounded_total;

  std::optional<loyalty::Redeemed> redeemed;
  if (sale.loyalty)
    redeemed = TRY(loyalty::validate_redemption(*sale.loyalty, ctx.loyalty_balance, customer.customer_local_id,
                                                customer.customer, profile, total, now));
  // The deductions go in order: a total of 100 with 10 paid by loyalty leaves 90, and 30 put on
  // account leaves 60 due. The credit check is given the 90, since loyalty has already covered the
  // rest.
  const Decimal after_loyalty = TRY(Decimal::checked_sub(total, redeemed ? redeemed->amount : Decimal()));
  const Decimal account = TRY(on_account_amount(sale, p));
  std::optional<types::CreditView> credit_view;
  // `credit_view` stays empty when nothing goes on account, and that is what later decides whether
  // the second audit row is written.
  if (!account.is_zero())
    credit_view = TRY(credit::check_sale_on_account(conn, profile, sale.customer, account, after_loyalty, now, gate));
  const Decimal due = TRY(Decimal::checked_sub(after_loyalty, account));

  SalePayments payments;
  // Fills `payments` besides returning the tendered amounts. The same object is needed again for
  // the terminal check, the payment rows and mark_terminal_payments.
  const auto tendered = TRY(tenders(conn, sale.payments, profile, p, payments));
  TRY(check_terminal_amounts(due, tendered, payments));
  const domain::AppliedPayments applied = TRY(domain::apply_payments(due, tendered, profile.currency_view()));

  repo::invoice::NewInvoice inv;
  inv.local_id = repo::new_id();
  // Drawn only after the cart, customer, credit and payments have passed, so a sale refused by any
  // of those does not reach the counter.
  inv.offline_number = TRY(next_offline_number(conn, device));
  inv.pos_profile = profile.bootstrap.profile.name;
  inv.company = profile.bootstrap.profile.company;
  inv.customer = customer.customer;
  inv.customer_local_id = customer.customer_local_id;
  inv.customer_name = customer.customer_name;
  inv.customer_tax_id = customer.customer_tax_id;
  inv.posting_date = posting_date;
  inv.posting_time = posting_time;
  inv.currency = profile.bootstrap.profile.currency;
  inv.currency_precision = p;
  inv.taxes_and_charges = priced.tax_template.name;
  inv.totals = priced.totals;
  // The amount due, not the money handed over: it leaves out the loyalty and on-account parts, and
  // the change is kept in its own field.
  inv.paid_amount = due;
  inv.change_amount = applied.change;
  inv.cashier = cashier;
  inv.remarks = remarks;
  inv.shift_local_id = shift.local_id;
  inv.bill_discount = priced.bill_discount;
  if (redeemed) inv.loyalty = repo::invoice::Loyalty{redeemed->points, redeemed->amount};
  inv.promotion_discount = priced.promotion_discount;
  inv.on_account = account;
  inv.items = build_items(priced, profile.bootstrap.profile.warehouse);
  std::vector<domain::TaxRule> rules = priced.tax_template.rules;
  inv.taxes = tax_rows(rules, priced.totals.rule_totals);
  inv.payments = payment_rows(applied.payments, profile, payments);
  // Comes last among the fields because the extenders are given the invoice as filled in so far,
  // and before the insert so that their values are stored and sent with it.
  inv.extensions = as_map(TRY(extension::invoice_extensions(conn, ctx.extenders, ctx.invoice_data, inv)));

  // The invoice row goes in before the terminal payments are marked with its local id.
  TRY(repo::invoice::insert(conn, inv, now));
  TRY(mark_terminal_payments(conn, payments, inv.local_id, now));
  // Made from the same `inv` that was stored, so the document and the row agree. The second
  // argument is set only for a customer that has no ERP name.
  json::Value document = payload::invoice_payload(inv, customer.unsynced_local_id);
  if (profile.feature("credit_customer_flag"))
    payload::add_credit_customer_as_of(document, inv, customer.server_modified);
  repo::outbox::NewEvent event;
  event.label = payload::invoice_label(inv, profile.currency_for(inv.currency, p));
  event.depends_on_event_id = customer.depends_on_event_id;
  event.aggregate_type = std::string(payload::kInvoiceAggregate);
  event.operation = std::string(payload::kSubmit);
  event.aggregate_local_id = inv.local_id;
  event.payload = std::move(document);
  // The event id is needed by both the branch record and the audit row below, so the event is
  // inserted before them.
  const std::string event_id = TRY(repo::outbox::insert(conn, event, now));
  TRY(repo::branch::record_own_invoice(conn, device, event_id, customer.customer_name, event.payload, now));
  TRY(repo::audit::record(conn, kSaleSubmitted, payload::kInvoiceAggregate, inv.local_id,
                          submitted_detail(inv, priced, event_id, p), cashier, now));
  if (credit_view)
    TRY(repo::audit::record(conn, kSaleOnAccount, payload::kInvoiceAggregate, inv.local_id,
                            on_account_detail(*credit_view, account, p, gate.used()), cashier, now));
  TRY(tx.commit());

  // The sale is stored: a failed read-back must not answer it as refused
  // (the cashier would ring it again). The answer is then made from what
  // was written.
  repo::invoice::ViewOptions shown;
  // Set after the commit, where an error can no longer undo the sale, so nothing below is wrapped
  // in TRY.
  shown.currency = profile.currency_for(inv.currency, p);  // the profile is not read again
  auto view = repo::invoice::load_view(conn, inv.local_id, shown);
  // Two tests, because the read can fail outright or succeed and find no invoice. Both lead to the
  // answer built from memory.
  if (view && *view) return SubmittedSale{std::move(**view), gate.used()};
  return SubmittedSale{written_view(inv, clock::iso(now)), gate.used()};
}

// Builds the view from the invoice in memory without touching the database, so it cannot fail the
// way the read-back can. Each item is first put in the form of a stored row, so that it passes
// through the same conversion as a row that was read.
types::InvoiceView written_view(const repo::invoice::NewInvoice& inv, std::string_view created_at) {
  const std::uint32_t p = inv.currency_precision;
  types::InvoiceView v;
  v.summary.shift_local_id = inv.shift_local_id;
  v.summary.local_id = inv.local_id;
  v.summary.offline_number = inv.offline_number;
  v.summary.is_return = inv.is_return;
  v.summary.return_against = inv.return_against_display;
  v.summary.customer_name = inv.customer_name;
  v.summary.posting_date = inv.posting_date;
  v.summary.posting_time = inv.posting_time;
  v.summary.grand_total = money::fmt(inv.totals.rounded_total, p);
  v.summary.currency = inv.currency;
  // Fixed, because the event for this invoice was inserted moments ago in the same transaction.
  v.summary.sync_state = types::DocSyncState::Queued;
  v.customer_local_id = inv.customer_local_id;
  v.customer_tax_id = inv.customer_tax_id;
  v.cashier = inv.cashier;
  std::vector<types::QuotedLine> lines;
  Decimal subtotal;
  for (const auto& item : inv.items) {
    repo::invoice::InvoiceItemRow row;
    row.line_no = item.line_no;
    row.item_code = item.item_code;
    row.item_name = item.item_name;
    row.uom = item.uom;
    row.item_name_ar = item.item_name_ar;
    row.item_tax_template = item.item_tax_template;
    row.batch_no = item.batch_no;
    row.batch_expiry = item.batch_expiry;
    row.tax_code = item.tax_code;
    row.against_line_no = item.against_line_no;
    row.pricing_rules = item.pricing_rules;
    row.is_free_item = item.is_free_item;
    row.qty = item.qty;
    row.conversion_factor = item.conversion_factor;
    row.discount_percentage = item.discount_percentage;
    row.tax_rate = item.tax_rate;
    row.price_list_rate = item.price_list_rate;
    row.rate = item.rate;
    row.amount = item.amount;
    row.net_amount = item.net_amount;
    row.tax_amount = item.tax_amount;
    row.bill_discount = item.bill_discount;
    // Adds each row's share of the bill discount back to its amount: rows of 18 and 27 with shares
    // of 2 and 3 give a subtotal of 50. Summed as exact decimals and formatted once at the end.
    subtotal += item.amount + item.bill_discount;
    lines.push_back(repo::invoice::item_to_quoted(row, {}, p, inv.posting_date, 0));
  }
  // Runs after the loop because it works on the full list of rows; the subtotal was taken from the
  // rows before merging.
  v.lines = repo::invoice::merge_batch_rows(std::move(lines), p);
  auto& t = v.totals;
  t.total_qty = inv.totals.total_qty.normalize().to_string();
  t.net_total = money::fmt(inv.totals.net_total, p);
  t.total_taxes = money::fmt(inv.totals.total_taxes, p);
  t.grand_total = money::fmt(inv.totals.grand_total, p);
  t.rounding_adjustment = money::fmt(inv.totals.rounding_adjustment, p);
  t.rounded_total = money::fmt(inv.totals.rounded_total, p);
  t.subtotal = money::fmt(subtotal, p);
  t.bill_discount = money::fmt(inv.bill_discount, p);
  t.line_discount = money::fmt(Decimal(), p);
  t.promotion_discount = money::fmt(inv.promotion_discount, p);
  t.tax_template = inv.taxes_and_charges;
  for (const auto& pay : inv.payments)
    v.payments.push_back({pay.mode_of_payment, money::fmt(pay.amount, p), money::fmt(pay.tendered, p), pay.reference,
                          pay.card_last4});
  // Loyalty is not among the invoice's payments, so it is shown as a payment row of its own. The
  // amount serves as tendered too, since points give no change, and a redemption worth zero adds
  // no row.
  if (inv.loyalty && !inv.loyalty->amount.is_zero()) {
    const std::string amount = money::fmt(inv.loyalty->amount, p);
    v.payments.push_back({"Loyalty points", amount, amount, std::nullopt, std::nullopt});
  }
  v.change_amount = money::fmt(inv.change_amount, p);
  v.remarks = inv.remarks;
  v.created_at = std::string(created_at);
  v.on_account = money::fmt(inv.on_account, p);
  return v;
}

}  // namespace pos_core::service::sales
