/*
 * Works out what can still be returned from an invoice and how the refund divides between the
 * customer's account and other payment. `plan_return` resolves the source, from local rows or from
 * a looked-up server invoice, into one ResolvedSource, checks the requested lines against it and
 * prices them as negative quantities. `credit_split` then takes that source and the return total.
 * Quantities and credits known both here and on the server are merged so that neither side's
 * returns are missed and none is counted twice. The functions read the database but write nothing.
 */
#include "pos_core/service/returns/plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/repo/batch.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/service/payload/names.hpp"

namespace pos_core::service::returns {

namespace {

using erp::wire::ServerInvoice;
using erp::wire::ServerInvoiceItem;

// Returns the bare error, which converts to whatever Result type the calling function has.
std::unexpected<CoreError> refuse(std::string text) { return error::fail(error::validation(std::move(text))); }

// Blank text becomes none, so a batch number is either real text or absent.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& s) {
  if (!s || text::is_blank(*s)) return std::nullopt;
  return std::string(text::trim(*s));
}

// The server line of a local line: same number and item, else the one line
// with that item.
const ServerInvoiceItem* server_line_for(const ServerInvoice& copy, std::uint32_t line_no,
                                         std::string_view item_code) {
  const ServerInvoiceItem* only = nullptr;
  int with_code = 0;
  for (const auto& it : copy.items) {
    if (it.item_code != item_code) continue;
    // The sign is tested before the cast; a negative index would turn into a huge unsigned number.
    if (it.idx >= 0 && static_cast<std::uint64_t>(it.idx) == line_no) return &it;
    only = &it;
    ++with_code;
  }
  return with_code == 1 ? only : nullptr;
}

repo::invoice::ReturnedQty returned_of(const std::map<std::uint32_t, repo::invoice::ReturnedQty>& all,
                                       std::uint32_t line_no) {
  auto it = all.find(line_no);
  return it == all.end() ? repo::invoice::ReturnedQty{} : it->second;
}

Result<std::int64_t> minor_of(const Decimal& d, std::uint32_t precision) { return money::to_minor(d, precision); }

// A copy normally has to carry the invoice's ERP name. The local id is accepted just for a
// branch-only copy.
bool belongs_to(const ServerInvoice& copy, const repo::invoice::InvoiceHeader& header) {
  if (header.erp_name && copy.name == *header.erp_name) return true;
  return copy.branch_only && copy.tavelo_local_id && *copy.tavelo_local_id == header.local_id;
}

}  // namespace

// Held at zero when more was returned than sold: 3 sold and 4 returned gives 0, not -1.
Decimal SourceLine::returnable() const {
  const Decimal left = sold_qty - returned_qty;
  return left.is_negative() ? Decimal() : left;
}

// The server's figure does not include returns still waiting here, so those are added to it before
// the larger figure wins. With 3 returned locally, 1 of them unsynced, and 2 on the server, the
// result is max(3, 2 + 1) = 3. If the server says 4, because of returns made elsewhere, it is 5;
// if its copy is old and says 0, the local 3 stands.
Decimal combine(const repo::invoice::ReturnedQty& local, const std::optional<Decimal>& server_figure) {
  if (!server_figure) return local.total;
  return std::max(local.total, *server_figure + local.unsynced);
}

// An item that is not in the local catalog gives none instead of an error, so its invoice can
// still be returned.
Result<std::optional<std::string>> item_tax_code(db::Connection& conn, std::string_view item_code) {
  auto item = TRY(repo::catalog::get_item(conn, item_code));
  if (!item) return std::optional<std::string>{};
  return item->tax_code;
}

Result<ResolvedSource> resolve_local(db::Connection& conn, std::string_view local_id,
                                     const std::optional<ServerInvoice>& server_copy) {
  auto header = TRY(repo::invoice::load_header(conn, local_id));
  if (!header) return error::fail(error::not_found("Invoice not found"));
  if (header->is_return) return refuse("A return cannot be made against another return");
  // A copy of some other invoice is set aside without an error, and the local rows are then used
  // alone. The pointer refers to the caller's copy.
  const ServerInvoice* copy = server_copy && belongs_to(*server_copy, *header) ? &*server_copy : nullptr;
  // Either side knowing of loyalty points is enough to refuse.
  if ((copy && !copy->loyalty_amount.is_zero()) || header->loyalty_points != 0) return refuse(std::string(kLoyaltyPaid));

  // The invoice's own precision is used throughout, since its stored minor units were written with
  // it.
  const std::uint32_t p = header->currency_precision;
  ResolvedSource src;
  src.local_id = header->local_id;
  src.server_name = header->erp_name;
  src.offline_number = header->offline_number;
  src.posting_date = header->posting_date;
  src.currency = header->currency;
  src.taxes_and_charges = header->taxes_and_charges;
  src.grand_total = Decimal::from_minor(header->rounded_total_minor, p);

  const auto items = TRY(repo::invoice::load_items(conn, header->local_id, p));
  const auto returned = TRY(repo::invoice::local_returned(conn, header->local_id, header->erp_name));
  for (const auto& row : items) {
    SourceLine line;
    line.line_no = row.line_no;
    line.item_code = row.item_code;
    line.item_name = row.item_name;
    line.item_name_ar = row.item_name_ar;
    line.uom = row.uom;
    line.pricing_rules = row.pricing_rules;
    line.item_tax_template = row.item_tax_template;
    line.batch_no = trimmed_or_none(row.batch_no);
    line.batch_expiry = repo::batch::clean_date(row.batch_expiry);
    line.tax_code = row.tax_code;
    // Sold and returned quantities are kept as magnitudes, so that `returnable` can simply
    // subtract them.
    line.sold_qty = row.qty.abs();
    line.conversion_factor = row.conversion_factor;
    line.price_list_rate = row.price_list_rate;
    line.discount_percentage = row.discount_percentage;
    line.rate = row.rate;
    line.is_free_item = row.is_free_item;
    // Stays empty when there is no copy or no matching server line, and `combine` then relies on
    // local returns alone.
    std::optional<Decimal> figure;
    if (copy)
      if (const auto* s = server_line_for(*copy, row.line_no, row.item_code)) {
        figure = s->returned_qty.abs();
        line.row_name = s->row_name;
      }
    line.returned_qty = combine(returned_of(returned, row.line_no), figure);
    src.lines.push_back(std::move(line));
  }

  std::optional<repo::customer::CustomerRow> record;
  if (header->customer_local_id) record = TRY(repo::customer::get(conn, *header->customer_local_id));
  // What the invoice itself says about its customer comes first; the customer record just fills
  // gaps, such as an ERP name given after the sale.
  src.customer = header->customer ? header->customer : (record ? record->erp_name : std::nullopt);
  src.customer_local_id = header->customer_local_id;
  src.customer_name = !header->customer_name.empty() ? header->customer_name
                                                     : (record ? record->customer_name : std::string());
  // Set only while no ERP name is known, so the server can be told of the customer by local id
  // instead.
  if (!src.customer) src.customer_local_id_for_server = src.customer_local_id;
  src.customer_tax_id = header->customer_tax_id;

  // A sale without an ERP name may still be queued. The return then has to wait for that event, or
  // it would reach the server before the invoice it refers to.
  if (!header->erp_name) {
    auto latest = TRY(repo::outbox::latest_for(conn, payload::kInvoiceAggregate, header->local_id));
    if (latest && latest->state != types::OutboxState::Done) src.depends_on = latest->event_id;
  }

  // Amounts are compared as text. This works because zero is formatted with the same precision the
  // payments are loaded with, for example "0.00" at two decimals.
  const std::string zero = money::fmt(Decimal(), p);
  for (auto& pay : TRY(repo::invoice::load_payments(conn, header->local_id, p)))
    if (pay.amount != zero) src.payments.push_back({std::move(pay.mode_of_payment), std::move(pay.amount)});

  // These figures can describe the same credits as seen from different places, so the largest is
  // taken and they are not added up: 5.00 here, 8.00 from the branch and 6.00 on the server give
  // 8.00. A negative result is held at zero.
  std::int64_t credited = TRY(repo::invoice::credited_by_returns(conn, header->local_id, header->erp_name));
  const Decimal branch = TRY(repo::credit::branch_credited(conn, header->local_id, header->erp_name));
  credited = std::max(credited, TRY(minor_of(branch, p)));
  if (copy && copy->credited) credited = std::max(credited, TRY(minor_of(*copy->credited, p)));
  src.credited_minor = std::max<std::int64_t>(credited, 0);
  src.on_account_minor = header->on_account_minor;
  src.server_source = false;
  // Needs a matching copy that is neither branch-only nor marked as settled by credit, and an ERP
  // name on the local invoice. `credit_split` relies on this before it lets a sale on account be
  // returned without credit.
  src.server_confirmed = copy && !copy->branch_only && !copy->credit_settled && header->erp_name.has_value();
  return src;
}

Result<ResolvedSource> resolve_server(db::Connection& conn, const ServerInvoice& invoice, std::uint32_t precision) {
  if (!invoice.loyalty_amount.is_zero()) return refuse(std::string(kLoyaltyPaid));
  bool held_here = false;
  // If the sale is also stored here, the local rows are preferred, with the server copy passed
  // along for its figures. They are used just when they resolve and carry the same server name;
  // otherwise the work goes on below from the server copy alone.
  if (invoice.tavelo_local_id && TRY(repo::invoice::find_by_local_id(conn, *invoice.tavelo_local_id))) {
    held_here = true;
    auto local = resolve_local(conn, *invoice.tavelo_local_id, invoice);
    if (local && local->server_name == invoice.name) return local;
  }

  ResolvedSource src;
  src.server_name = invoice.name;
  src.offline_number = invoice.tavelo_offline_number;
  // Set for a branch sale that this till does not hold itself.
  if (invoice.branch_only && invoice.tavelo_local_id && !held_here) src.branch_local_id = invoice.tavelo_local_id;
  src.posting_date = invoice.posting_date;
  src.currency = invoice.currency;
  src.taxes_and_charges = invoice.taxes_and_charges;
  src.grand_total = invoice.grand_total;

  // Exactly one key is given to the lookups of earlier returns: the local id for a branch-only
  // invoice that has one, else the server name.
  const bool by_local_id = invoice.branch_only && invoice.tavelo_local_id;
  const std::optional<std::string_view> key_id =
      by_local_id ? std::optional<std::string_view>(*invoice.tavelo_local_id) : std::nullopt;
  const std::optional<std::string_view> key_name =
      by_local_id ? std::nullopt : std::optional<std::string_view>(invoice.name);
  const auto returned = TRY(repo::invoice::local_returned(conn, key_id, key_name));

  for (const auto& it : invoice.items) {
    SourceLine line;
    // A negative index becomes 0 and does not wrap round to a large line number.
    line.line_no = it.idx < 0 ? 0 : static_cast<std::uint32_t>(it.idx);
    line.item_code = it.item_code;
    line.item_name = it.item_name.empty() ? it.item_code : it.item_name;
    line.item_name_ar = it.item_name_ar;
    line.uom = it.uom;
    line.row_name = it.row_name;
    line.item_tax_template = it.item_tax_template;
    line.batch_no = trimmed_or_none(it.batch_no);
    line.batch_expiry = repo::batch::clean_date(it.expiry_date);
    line.tax_code = TRY(item_tax_code(conn, it.item_code));
    line.sold_qty = it.qty.abs();
    // Values the server left out get neutral ones: a factor of 1, the sold rate as the list rate,
    // and no discount.
    line.conversion_factor = it.conversion_factor.value_or(Decimal(1));
    line.price_list_rate = it.price_list_rate.value_or(it.rate);
    line.discount_percentage = it.discount_percentage.value_or(Decimal());
    line.rate = it.rate;
    line.is_free_item = it.is_free_item;
    // The line number is the key into the local returns, so it must be set before this.
    line.returned_qty = combine(returned_of(returned, line.line_no), it.returned_qty.abs());
    src.lines.push_back(std::move(line));
  }

  std::optional<repo::customer::CustomerRow> record;
  // The ERP name is tried first, and the local id just when that finds no record.
  if (!invoice.customer.empty()) record = TRY(repo::customer::get_by_erp_name(conn, invoice.customer));
  if (!record && invoice.customer_local_id) record = TRY(repo::customer::get(conn, *invoice.customer_local_id));
  src.customer = !invoice.customer.empty() ? std::optional<std::string>(invoice.customer)
                                           : (record ? record->erp_name : std::nullopt);
  src.customer_local_id = record ? std::optional<std::string>(record->local_id) : invoice.customer_local_id;
  src.customer_name = invoice.customer_name && !invoice.customer_name->empty()
                          ? *invoice.customer_name
                          : (record ? record->customer_name : invoice.customer);
  if (!src.customer) src.customer_local_id_for_server = src.customer_local_id;
  if (record) src.customer_tax_id = record->tax_id;

  // Rounded before the test, so 0.004 at two decimals is dropped and not listed as a payment of
  // 0.00.
  for (const auto& pay : invoice.payments)
    if (!money::round(pay.amount, precision).is_zero())
      src.payments.push_back({pay.mode_of_payment, money::fmt(pay.amount, precision)});

  std::int64_t credited = invoice.credited ? TRY(minor_of(*invoice.credited, precision)) : 0;
  credited = std::max(credited, TRY(repo::invoice::credited_by_returns(conn, key_id, key_name)));
  src.credited_minor = std::max<std::int64_t>(credited, 0);
  // Left empty when the server does not say. `credit_split` treats that as unknown, which differs
  // from a known zero.
  if (invoice.on_account) src.on_account_minor = TRY(minor_of(*invoice.on_account, precision));
  src.server_source = true;
  src.server_confirmed = !invoice.branch_only && !invoice.credit_settled;
  return src;
}

// Quantities are written plainly and money at the given precision. The returnable quantity is
// worked out here from the line, so it follows the same rule that `plan_return` enforces.
types::ReturnSource ResolvedSource::view(std::uint32_t precision) const {
  types::ReturnSource v;
  v.local_id = local_id;
  v.erp_name = server_name;
  v.offline_number = offline_number;
  v.customer = customer;
  v.customer_local_id = customer_local_id;
  v.customer_name = customer_name;
  v.currency = currency;
  v.posting_date = posting_date;
  v.grand_total = money::fmt(grand_total, precision);
  for (const auto& l : lines) {
    types::ReturnSourceLine out;
    out.line_no = l.line_no;
    out.item_code = l.item_code;
    out.item_name = l.item_name;
    out.item_name_ar = l.item_name_ar;
    out.uom = l.uom;
    out.qty = money::fmt_plain(l.sold_qty);
    out.returned_qty = money::fmt_plain(l.returned_qty);
    out.returnable_qty = money::fmt_plain(l.returnable());
    out.rate = money::fmt(l.rate, precision);
    out.batch_no = l.batch_no;
    out.batch_expiry = l.batch_expiry;
    out.row_name = l.row_name;
    v.lines.push_back(std::move(out));
  }
  v.payments = payments;
  // The credited figure is shown just together with a known on-account figure, as it has no
  // meaning without one.
  if (on_account_minor) {
    v.on_account = money::fmt_minor(*on_account_minor, precision);
    v.credited = money::fmt_minor(credited_minor, precision);
  }
  v.from_server = server_source;
  return v;
}

// Checks stop at the first bad line, and nothing is priced until all of them pass.
Result<ReturnPlan> plan_return(db::Connection& conn, const repo::profile::Profile& profile, const ReturnInput& input,
                               const std::optional<ServerInvoice>& cached, bool allow_empty) {
  if (input.lines.size() > kMaxReturnLines) return refuse("Too many return lines");
  const std::uint32_t p = repo::invoice::clamp_precision(profile.bootstrap.profile.currency_precision);
  ReturnPlan plan;
  if (input.server_source) {
    // A server source can be planned only from an invoice looked up beforehand, and the name must
    // match, so that line numbers chosen from one invoice are not applied to another.
    if (!cached) return error::fail(error::offline(std::string(kNotLookedUp)));
    if (!input.source_server_name || *input.source_server_name != cached->name)
      return refuse("Return source does not match the server invoice");
    plan.source = TRY(resolve_server(conn, *cached, p));
  } else {
    if (!input.source_local_id) return refuse("Return source has no local id");
    plan.source = TRY(resolve_local(conn, *input.source_local_id, cached));
  }

  std::unordered_map<std::uint32_t, const SourceLine*> by_no;
  // The map points into `plan.source.lines`, so that vector must not change while the map is in
  // use.
  for (const auto& l : plan.source.lines) by_no[l.line_no] = &l;
  std::set<std::uint32_t> seen;
  for (const auto& in : input.lines) {
    auto it = by_no.find(in.line_no);
    if (it == by_no.end()) return refuse(fmt::format("Line {} is not on the original invoice", in.line_no));
    // Tested before the quantity, so a repeated line is refused even with quantity zero. Two
    // entries of 2 against 3 returnable would otherwise each pass alone.
    if (!seen.insert(in.line_no).second) return refuse(fmt::format("Line {} listed twice", in.line_no));
    const Decimal qty = TRY(money::parse(in.qty, "qty"));
    if (qty.is_zero()) continue;
    // Trailing zeros are removed before decimals are counted: 1.5000000 is accepted as 1.5, while
    // 0.1234567 has seven decimals and is refused.
    if (qty.is_negative() || qty.normalize().scale() > 6)
      return refuse(fmt::format("Line {}: invalid return quantity", in.line_no));
    const SourceLine& line = *it->second;
    if (auto whole = TRY(repo::catalog::whole_number_error(conn, line.uom, qty)))
      return refuse(fmt::format("Line {} ({}): {}", in.line_no, line.item_code, *whole));
    // With 5 sold and 2 already returned, 3 pass and 4 are refused with the remaining 3 in the
    // message.
    if (qty > line.returnable())
      return refuse(fmt::format("Line {} ({}): only {} can be returned", in.line_no, line.item_code,
                                money::fmt_plain(line.returnable())));
    plan.lines.emplace_back(line, qty);
  }
  // Lines with quantity zero were skipped above, so a request made up of those alone counts as
  // empty.
  if (plan.lines.empty() && !allow_empty) return refuse("Select at least one line to return");

  // The original invoice's tax template is used, so the return is taxed as the sale was; the
  // profile's default steps in where that cannot be had.
  repo::profile::TaxTemplate tmpl = profile.tax_template_or_default(
      plan.source.taxes_and_charges ? std::optional<std::string_view>(*plan.source.taxes_and_charges) : std::nullopt);
  plan.tax_template = tmpl.name;
  plan.tax_rules = tmpl.rules;
  const domain::PricingConfig config = profile.pricing_with(tmpl.rules);
  std::vector<domain::LineInput> priced;
  priced.reserve(plan.lines.size());
  // Quantities are negated for pricing, while the plan keeps them positive. The rate is the one on
  // the original line, not one looked up today.
  for (const auto& [line, qty] : plan.lines)
    priced.push_back({line.item_tax_template, -qty, line.price_list_rate, Decimal(), line.rate});
  plan.pricing = config.calculate(priced);
  return plan;
}

// Expects the return total as a positive amount. A blank credit text asks for the default split,
// while an explicit "0" is a choice and goes through the checks further down.
Result<CreditSplit> credit_split(const ResolvedSource& source, const std::optional<std::string>& credit_text,
                                 const Decimal& return_total, std::uint32_t precision, bool cash_allowed) {
  const bool known = source.on_account_minor.has_value();
  const Decimal on_account = known ? Decimal::from_minor(*source.on_account_minor, precision) : Decimal();
  // What this invoice still has on the account: 100.00 put on account less 30.00 credited leaves
  // 70.00. More credited than was on account counts as nothing left.
  Decimal left = on_account - Decimal::from_minor(source.credited_minor, precision);
  if (left.is_negative()) left = Decimal();

  CreditSplit out;
  // By default a sale with something on account is credited in full, even past what is left: a
  // return of 90.00 with 70.00 left credits 90.00 and reports 20.00 as over. With nothing on
  // account, or an unknown figure, no credit is proposed.
  if (!credit_text || text::is_blank(*credit_text)) {
    if (known && on_account.is_positive()) {
      out.credited = return_total;
      const Decimal over = return_total - left;
      out.over_on_account = over.is_positive() ? over : Decimal();
      out.by_default = true;
    }
    return out;
  }
  const Decimal credit = TRY(money::parse_money(*credit_text, "Credit to account", precision));
  if (credit.is_negative()) return refuse("Credit to account must not be negative");
  if (credit > return_total) return refuse("Credit to account is more than the return");
  // The part still owed cannot be paid out. With 70.00 left, a return of 90.00 needs at least
  // 70.00 credited, and a return of 50.00 needs all 50.00.
  if (!cash_allowed && known) {
    const Decimal limit = std::min(left, return_total);
    if (credit < limit)
      return refuse(fmt::format("Credit to account is less than the part of this invoice still on the customer's "
                                "account ({}): that part cannot go back in cash",
                                money::fmt(limit, precision)));
  }
  if (credit.is_positive()) {
    // Comes before the comparison with what is left, so that a fully paid invoice gets its own
    // message and not a limit of zero.
    if (known && on_account.is_zero())
      return refuse("This invoice was paid in full: nothing of it is on the customer's account");
    if (!source.customer && !source.customer_local_id) return refuse("Crediting an account needs a named customer");
    // An explicit credit may not go past what is left, unlike the default above. When the
    // on-account figure is unknown there is nothing to compare it with, and the return total is
    // the one upper limit.
    if (known && credit > left)
      return refuse(fmt::format("Credit to account is more than is left of this invoice on the customer's account ({})",
                                money::fmt(left, precision)));
  } else if (known && on_account.is_positive() && !source.server_confirmed) {
    // Reached with a credit of zero. Until the server has confirmed the invoice, a sale with
    // something on account may not be returned without any credit.
    return refuse("A return of a sale on account is credited to the account until the server confirms what is owed");
  }
  // The over-account figure keeps its default here, since a known limit has already been enforced.
  out.credited = credit;
  return out;
}

}  // namespace pos_core::service::returns
