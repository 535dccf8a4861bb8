/*
 * Turns stored sales invoices back into what a screen or receipt shows: a full view of one
 * invoice, or a filtered page of summaries. load_view drives the first path: it reads the header,
 * then the items, the pricing rules they name, the tax rows and the payments, and formats stored
 * minor units into text at the invoice's own currency precision. Rows pass through RowReader,
 * which keeps the first column error so that one check after filling a row decides whether it is
 * used. Column lists and the positional reads that consume them must stay in the same order. The
 * list path shares the header columns and parser with load_view, but keeps just the summary of a
 * row.
 */
#include "pos_core/repo/invoice_view.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include <fmt/format.h>

#include "pos_core/domain/pricing.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/repo/batch.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/settings.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::repo::invoice {

// header_from_row reads these columns by position, 0 for local_id up to 38 for on_account_minor.
// Inserting or moving one here means renumbering the reads there. Column 4 prefers
// return_against_display and falls back to return_against_erp when that is NULL.
const std::string_view kHeaderColumns =
    "local_id, offline_number, erp_name, is_return, COALESCE(return_against_display, return_against_erp), "
    "customer, customer_local_id, customer_name, customer_tax_id, posting_date, posting_time, currency, "
    "currency_precision, total_qty, net_total_minor, total_taxes_minor, grand_total_minor, "
    "rounding_adjustment_minor, rounded_total_minor, change_amount_minor, tax_breakdown_json, cashier, remarks, "
    "sync_state, sync_error, server_grand_total_minor, server_rounded_total_minor, created_at, shift_local_id, "
    "taxes_and_charges, bill_discount_minor, loyalty_points, loyalty_amount_minor, promotion_discount_minor, "
    "fawtara_status, fawtara_document_id, fawtara_checked_at, tax_rows_json, on_account_minor";

namespace {

// Upper bound on the bound parameters in one rule lookup. saved_promotions splits a longer list of
// names, so 450 names become queries of 200, 200 and 50.
constexpr std::size_t kRuleChunk = 200;

// Column readers that refuse a value of the wrong storage class.
class RowReader {
 public:
  explicit RowReader(const db::Statement& st) : st_(st) {}

  // The check comes before the read on purpose: SQLite leaves sqlite3_column_type undefined once a
  // column's value has been converted to another type. The value is returned even when the check
  // fails, so it must not be used until error() has been tested.
  std::string text(int col) {
    check(col, false, SQLITE_TEXT);
    return st_.text(col);
  }
  std::optional<std::string> opt_text(int col) {
    check(col, true, SQLITE_TEXT);
    return st_.opt_text(col);
  }
  // Refuses text, blob and floating-point storage as well as NULL, so an amount in minor units
  // can't be quietly truncated or parsed out of text.
  std::int64_t int64(int col) {
    check(col, false, SQLITE_INTEGER);
    return st_.int64(col);
  }
  std::optional<std::int64_t> opt_int64(int col) {
    check(col, true, SQLITE_INTEGER);
    return st_.opt_int64(col);
  }
  // Empty as long as the columns read so far were acceptable. Callers test it once, after the last
  // column of the row and before the row is returned or stored.
  const std::optional<CoreError>& error() const { return error_; }

 private:
  void check(int col, bool nullable, int want) {
    // The first failure is kept, so the message names the column where the trouble began and not a
    // later one.
    if (error_) return;
    const int got = sqlite3_column_type(st_.raw(), col);
    if (got == SQLITE_NULL) {
      if (!nullable) error_ = error::database(fmt::format("unexpected NULL in column {}", column_name(col)));
      return;
    }
    // Numbers in a text column are read as their text; text in an integer
    // column is a stored value of the wrong kind.
    if (want == SQLITE_INTEGER && got != SQLITE_INTEGER) {
      error_ = error::database(fmt::format("invalid column type in column {}", column_name(col)));
    }
  }
  // Gives position and name, such as "3 (is_return)", since the readers address columns by number.
  std::string column_name(int col) const {
    const char* n = sqlite3_column_name(st_.raw(), col);
    return fmt::format("{} ({})", col, n ? n : "?");
  }

  const db::Statement& st_;
  std::optional<CoreError> error_;
};

// Places the decimal point in an integer amount: 1250 with dp 2 is 12.50, with dp 3 it is 1.250.
// The dp has to be the precision the amount was stored with.
Decimal at_precision(std::int64_t minor, std::uint32_t dp) { return Decimal::from_minor(minor, dp); }

// Falls back to a default Decimal when the checked product has no result, so a display figure
// can't make loading the invoice fail.
Decimal product_or_zero(const Decimal& a, const Decimal& b) {
  auto p = Decimal::checked_mul(a, b);
  return p ? *p : Decimal{};
}

// When the checked sum has no result, the running total stays as it was and the addend is dropped.
// The accumulations below use this, which is why the total is the left argument.
Decimal sum_or_left(const Decimal& a, const Decimal& b) {
  auto s = Decimal::checked_add(a, b);
  return s ? *s : a;
}

// ---- stored pricing rules, as far as a saved line's description needs them --

enum class ApplyOn { ItemCode, ItemGroup, Brand, Transaction };
// Selects the branch in describe: Price words a reduction, Product words a free item.
enum class DiscountKind { Price, Product };
enum class RateOrDiscount { Rate, DiscountPercentage, DiscountAmount };

// One pricing_rule row, reduced to what describe needs for its wording. No discount is calculated
// from it here; the amounts charged come from the invoice's own rows.
struct StoredRule {
  std::string name;
  std::optional<std::string> title;
  ApplyOn apply_on = ApplyOn::ItemCode;
  DiscountKind kind = DiscountKind::Price;
  std::optional<RateOrDiscount> rate_or_discount;
  Decimal rate;
  Decimal discount_percentage;
  Decimal discount_amount;
  bool same_item = false;
  std::optional<std::string> free_item;
  Decimal free_qty;
  Decimal free_item_rate;
  bool is_recursive = false;
  Decimal recurse_for;
  Decimal min_qty;
  std::optional<std::string> promotional_scheme;
};

// Read by position in rule_from_row, 0 for name to 15 for promotional_scheme, so the order here
// and there must match.
constexpr std::string_view kRuleColumns =
    "name, title, apply_on, price_or_product_discount, rate_or_discount, rate_minor, discount_percentage, "
    "discount_amount_minor, same_item, free_item, free_qty, free_item_rate_minor, is_recursive, recurse_for, "
    "min_qty, promotional_scheme";

// Surrounding blanks are ignored, but case counts. An unknown value gives nullopt, which makes
// rule_from_row drop the whole rule.
std::optional<ApplyOn> parse_apply_on(std::string_view t) {
  t = text::trim(t);
  if (t == "Item Code") return ApplyOn::ItemCode;
  if (t == "Item Group") return ApplyOn::ItemGroup;
  if (t == "Brand") return ApplyOn::Brand;
  if (t == "Transaction") return ApplyOn::Transaction;
  return std::nullopt;
}

std::optional<DiscountKind> parse_kind(std::string_view t) {
  t = text::trim(t);
  if (t == "Price") return DiscountKind::Price;
  if (t == "Product") return DiscountKind::Product;
  return std::nullopt;
}

// Unlike the two parsers above, an unknown text here doesn't discard the rule. It reads the same
// as NULL, and describe then returns a Price promotion with no description from this step.
std::optional<RateOrDiscount> parse_rate_or_discount(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  const std::string_view s = text::trim(*t);
  if (s == "Rate") return RateOrDiscount::Rate;
  if (s == "Discount Percentage") return RateOrDiscount::DiscountPercentage;
  if (s == "Discount Amount") return RateOrDiscount::DiscountAmount;
  return std::nullopt;
}

// Has three outcomes: an error for a column of the wrong kind, an empty optional for a rule whose
// apply_on or kind isn't recognised, and the rule itself. saved_promotions skips the empty case,
// so the invoice still loads and shows such a rule by its bare name.
Result<std::optional<StoredRule>> rule_from_row(const db::Statement& st, std::uint32_t dp) {
  RowReader r(st);
  StoredRule rule;
  rule.name = r.text(0);
  rule.title = r.opt_text(1);
  const std::string apply_on = r.text(2);
  const std::string kind = r.text(3);
  rule.rate_or_discount = parse_rate_or_discount(r.opt_text(4));
  rule.rate = at_precision(r.int64(5), dp);
  rule.discount_percentage = dec(r.text(6));
  rule.discount_amount = at_precision(r.int64(7), dp);
  rule.same_item = r.int64(8) != 0;
  rule.free_item = r.opt_text(9);
  rule.free_qty = dec(r.text(10));
  rule.free_item_rate = at_precision(r.int64(11), dp);
  rule.is_recursive = r.int64(12) != 0;
  rule.recurse_for = dec(r.text(13));
  rule.min_qty = dec(r.text(14));
  rule.promotional_scheme = r.opt_text(15);
  // Tested before the two parses, so a bad column is reported as an error instead of passing for
  // an unrecognised rule.
  if (r.error()) return error::fail(*r.error());
  auto a = parse_apply_on(apply_on);
  auto k = parse_kind(kind);
  if (!a || !k) return std::optional<StoredRule>{};
  rule.apply_on = *a;
  rule.kind = *k;
  return std::optional<StoredRule>(std::move(rule));
}

// Words a rule for display from its current stored row. The title is the rule's own, or else its
// promotional scheme, or else its name.
types::AppliedPromotion describe(const StoredRule& rule, const types::CurrencyView& currency) {
  types::AppliedPromotion out;
  out.rule = rule.name;
  out.title = rule.title ? *rule.title : rule.promotional_scheme ? *rule.promotional_scheme : rule.name;
  const bool transaction = rule.apply_on == ApplyOn::Transaction;
  if (rule.kind == DiscountKind::Price) {
    out.kind = types::PromotionKind::Price;
    if (!rule.rate_or_discount) return out;
    switch (*rule.rate_or_discount) {
      case RateOrDiscount::Rate:
        out.description = fmt::format("Special price {}", money::format_money(rule.rate, currency));
        break;
      case RateOrDiscount::DiscountPercentage:
        out.description =
            fmt::format("{}% off{}", money::fmt_plain(rule.discount_percentage), transaction ? " the bill" : "");
        break;
      case RateOrDiscount::DiscountAmount:
        out.description = fmt::format("{} off {}", money::format_money(rule.discount_amount, currency),
                                      transaction ? "the bill" : "each");
        break;
    }
    return out;
  }
  out.kind = types::PromotionKind::FreeItem;
  // A missing or non-positive free quantity is worded as 1.
  const Decimal free_qty = rule.free_qty.is_positive() ? rule.free_qty : Decimal(1);
  std::string item_part;
  // The free item is named when it differs from the bought one. For a Transaction rule it is named
  // even with same_item set, because the text then mentions no bought item it could refer to.
  if (rule.free_item && (!rule.same_item || transaction)) item_part = " " + *rule.free_item;
  const std::string price_part = rule.free_item_rate.is_positive()
                                     ? " at " + money::format_money(rule.free_item_rate, currency)
                                     : std::string(" free");
  // A recursive rule repeats per recurse_for units, with 1 standing in for a non-positive value;
  // other rules use min_qty. With min_qty 2, free_qty 0, same_item set and no free item rate, the
  // text is "Buy 2 get 1 free". With min_qty 0 it shortens to "Get 1 free".
  const Decimal threshold =
      rule.is_recursive ? (rule.recurse_for.is_positive() ? rule.recurse_for : Decimal(1)) : rule.min_qty;
  if (transaction || !threshold.is_positive()) {
    out.description = fmt::format("Get {}{}{}", money::fmt_plain(free_qty), item_part, price_part);
  } else {
    out.description = fmt::format("Buy {} get {}{}{}", money::fmt_plain(threshold), money::fmt_plain(free_qty),
                                  item_part, price_part);
  }
  return out;
}

// ---- tax rows ----------------------------------------------------------------

struct StoredTax {
  domain::TaxRule rule;
  Decimal amount;
};

// Rows come back in idx order. The number of rows decides how tax_rows_of rebuilds the breakdown,
// and the first row's amount is what its rate groups are made to add up to.
Result<std::vector<StoredTax>> load_taxes(db::Connection& conn, std::string_view local_id, std::uint32_t dp) {
  auto st = TRY(conn.prepare(
      "SELECT account_head, description, rate, included_in_print_rate, tax_amount_minor FROM sales_invoice_tax "
      "WHERE invoice_local_id = ?1 ORDER BY idx"));
  TRY(st.bind(1, local_id));
  std::vector<StoredTax> out;
  while (TRY(st.step())) {
    RowReader r(st);
    StoredTax t;
    t.rule.account_head = r.text(0);
    t.rule.description = r.text(1);
    t.rule.rate = dec(r.text(2));
    t.rule.included_in_print_rate = r.int64(3) != 0;
    t.amount = at_precision(r.int64(4), dp);
    if (r.error()) return error::fail(*r.error());
    out.push_back(std::move(t));
  }
  return out;
}

// Line numbers are stored as 64-bit integers. Without the clamp a cast would wrap, turning -1 into
// 4294967295; here it becomes 0, and values above the 32-bit range become the maximum.
std::uint32_t clamp_u32(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

types::InvoiceSummary InvoiceHeader::summary() const {
  types::InvoiceSummary s;
  s.shift_local_id = shift_local_id;
  s.local_id = local_id;
  s.offline_number = offline_number;
  s.erp_name = erp_name;
  s.is_return = is_return;
  s.return_against = return_against;
  s.customer_name = customer_name;
  s.posting_date = posting_date;
  s.posting_time = posting_time;
  // The summary's grand_total carries the rounded total. The unrounded grand total appears in the
  // totals that load_view fills.
  s.grand_total = money::fmt_minor(rounded_total_minor, currency_precision);
  s.currency = currency;
  s.sync_state = sync_state;
  s.sync_error = sync_error;
  return s;
}

// Works for any statement that selects exactly kHeaderColumns, which is how load_header and list
// share it. The row must be current, meaning step() has just returned true.
Result<InvoiceHeader> header_from_row(const db::Statement& row) {
  RowReader r(row);
  InvoiceHeader h;
  h.local_id = r.text(0);
  h.offline_number = r.text(1);
  h.erp_name = r.opt_text(2);
  h.is_return = r.int64(3) != 0;
  h.return_against = r.opt_text(4);
  h.customer = r.opt_text(5);
  h.customer_local_id = r.opt_text(6);
  h.customer_name = r.text(7);
  h.customer_tax_id = r.opt_text(8);
  h.posting_date = r.text(9);
  h.posting_time = r.text(10);
  h.currency = r.text(11);
  // Taken from the invoice and not from present currency settings; load_view uses this precision
  // for reading and formatting the invoice's own amounts.
  h.currency_precision = clamp_precision(r.int64(12));
  h.total_qty = r.text(13);
  h.net_total_minor = r.int64(14);
  h.total_taxes_minor = r.int64(15);
  h.grand_total_minor = r.int64(16);
  h.rounding_adjustment_minor = r.int64(17);
  h.rounded_total_minor = r.int64(18);
  h.change_amount_minor = r.int64(19);
  h.tax_breakdown_json = r.text(20);
  h.cashier = r.text(21);
  h.remarks = r.opt_text(22);
  h.sync_state = types::parse_doc_sync_state(r.text(23));
  h.sync_error = r.opt_text(24);
  h.server_grand_total_minor = r.opt_int64(25);
  h.server_rounded_total_minor = r.opt_int64(26);
  h.created_at = r.text(27);
  h.shift_local_id = r.opt_text(28);
  h.taxes_and_charges = r.opt_text(29);
  h.bill_discount_minor = r.int64(30);
  h.loyalty_points = r.int64(31);
  h.loyalty_amount_minor = r.int64(32);
  h.promotion_discount_minor = r.int64(33);
  h.fawtara_status = r.opt_text(34);
  h.fawtara_document_id = r.opt_text(35);
  h.fawtara_checked_at = r.opt_text(36);
  h.tax_rows_json = r.opt_text(37);
  h.on_account_minor = r.int64(38);
  if (r.error()) return error::fail(*r.error());
  return h;
}

// An unknown local_id is an empty optional and not an error, so callers can tell a missing invoice
// from a failed read.
Result<std::optional<InvoiceHeader>> load_header(db::Connection& conn, std::string_view local_id) {
  static const std::string sql = fmt::format("SELECT {} FROM sales_invoice WHERE local_id = ?1", kHeaderColumns);
  auto st = TRY(conn.prepare(sql));
  TRY(st.bind(1, local_id));
  if (!TRY(st.step())) return std::optional<InvoiceHeader>{};
  return std::optional<InvoiceHeader>(TRY(header_from_row(st)));
}

// Ordering by line_no matters beyond display: merge_batch_rows joins neighbouring rows only, and
// load_view pairs items with their promotions by index.
Result<std::vector<InvoiceItemRow>> load_items(db::Connection& conn, std::string_view local_id,
                                               std::uint32_t precision) {
  auto st = TRY(conn.prepare(
      "SELECT line_no, item_code, item_name, uom, item_name_ar, item_tax_template, batch_no, batch_expiry, "
      "tax_code, against_line_no, pricing_rules, is_free_item, qty, conversion_factor, discount_percentage, "
      "tax_rate, price_list_rate_minor, rate_minor, amount_minor, net_amount_minor, tax_amount_minor, "
      "bill_discount_minor FROM sales_invoice_item WHERE invoice_local_id = ?1 ORDER BY line_no"));
  TRY(st.bind(1, local_id));
  std::vector<InvoiceItemRow> out;
  while (TRY(st.step())) {
    RowReader r(st);
    InvoiceItemRow it;
    it.line_no = clamp_u32(r.int64(0));
    it.item_code = r.text(1);
    it.item_name = r.text(2);
    it.uom = r.text(3);
    it.item_name_ar = r.opt_text(4);
    it.item_tax_template = r.opt_text(5);
    it.batch_no = r.opt_text(6);
    it.batch_expiry = r.opt_text(7);
    it.tax_code = r.opt_text(8);
    if (auto a = r.opt_int64(9)) it.against_line_no = clamp_u32(*a);
    // Text that doesn't parse as a list of names leaves pricing_rules empty, so the line loads
    // without promotions. A NULL column is still an error, through text().
    if (auto names = json::read_text_as<std::vector<std::string>>(r.text(10))) it.pricing_rules = std::move(*names);
    it.is_free_item = r.int64(11) != 0;
    it.qty = dec(r.text(12));
    it.conversion_factor = dec(r.text(13));
    it.discount_percentage = dec(r.text(14));
    it.tax_rate = dec(r.text(15));
    it.price_list_rate = at_precision(r.int64(16), precision);
    it.rate = at_precision(r.int64(17), precision);
    it.amount = at_precision(r.int64(18), precision);
    it.net_amount = at_precision(r.int64(19), precision);
    it.tax_amount = at_precision(r.int64(20), precision);
    it.bill_discount = at_precision(r.int64(21), precision);
    if (r.error()) return error::fail(*r.error());
    out.push_back(std::move(it));
  }
  return out;
}

// Amounts are formatted here already, unlike item amounts, because nothing is calculated from them
// later. The order is the stored idx; load_view adds its loyalty entry after these.
Result<std::vector<types::InvoicePayment>> load_payments(db::Connection& conn, std::string_view local_id,
                                                         std::uint32_t precision) {
  auto st = TRY(conn.prepare(
      "SELECT mode_of_payment, amount_minor, tendered_minor, reference, card_last4 FROM sales_invoice_payment "
      "WHERE invoice_local_id = ?1 ORDER BY idx"));
  TRY(st.bind(1, local_id));
  std::vector<types::InvoicePayment> out;
  while (TRY(st.step())) {
    RowReader r(st);
    types::InvoicePayment p;
    p.mode_of_payment = r.text(0);
    p.amount = money::fmt_minor(r.int64(1), precision);
    p.tendered = money::fmt_minor(r.int64(2), precision);
    p.reference = r.opt_text(3);
    p.card_last4 = r.opt_text(4);
    if (r.error()) return error::fail(*r.error());
    out.push_back(std::move(p));
  }
  return out;
}

// Finds the tax rows in up to three ways: the rows saved with the invoice, one row per stored tax
// when there are several, or one row per item tax rate when there is a single tax. The last two
// rebuild the breakdown from the tax table and the items.
Result<std::vector<types::TaxRowTotal>> tax_rows_of(db::Connection& conn, std::string_view local_id,
                                                    const std::optional<std::string>& tax_rows_json,
                                                    const std::vector<InvoiceItemRow>& items,
                                                    std::uint32_t precision) {
  if (tax_rows_json) {
    // Saved rows are returned unchanged. Text that doesn't parse falls through to the rebuild.
    if (auto stored = json::read_text_as<std::vector<types::TaxRowTotal>>(*tax_rows_json)) return std::move(*stored);
  }
  const auto taxes = TRY(load_taxes(conn, local_id, precision));
  std::vector<types::TaxRowTotal> out;
  if (taxes.empty()) return out;

  // With several taxes an item's single tax_rate can't tell which tax it belongs to, so there is
  // no split by rate. Each tax reports its own stored amount against the same taxable base, the
  // sum of the items' net amounts.
  if (taxes.size() > 1) {
    Decimal taxable;
    for (const auto& it : items) taxable = sum_or_left(taxable, it.net_amount);
    for (const auto& t : taxes) {
      out.push_back({domain::tax_row_label(t.rule, t.rule.rate), t.rule.account_head, money::fmt_plain(t.rule.rate),
                     money::fmt(taxable, precision), money::fmt(t.amount, precision)});
    }
    return out;
  }

  // Guarantees at least one group below, which groups[largest] relies on.
  if (items.empty()) return out;
  // Totals for one tax rate: the net amounts, the unrounded tax on them, and that tax once rounded
  // and adjusted.
  struct Group {
    Decimal rate, taxable, tax, rounded;
  };
  std::vector<Group> groups;
  for (const auto& it : items) {
    const Decimal rate = it.tax_rate.normalize();
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.rate == rate; });
    if (g == groups.end()) {
      groups.push_back({rate, {}, {}, {}});
      g = groups.end() - 1;
    }
    // Tax is added up unrounded and rounded once per group, so small per-line rounding differences
    // don't pile up.
    g->taxable = sum_or_left(g->taxable, it.net_amount);
    auto share = Decimal::checked_mul(it.net_amount, rate);
    if (share) {
      if (auto q = Decimal::checked_div(*share, Decimal(100))) g->tax = sum_or_left(g->tax, *q);
    }
  }
  // Highest rate first is the order the rows are shown in, and the tie rule in the search for the
  // largest tax depends on it too.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.rate > b.rate; });
  Decimal rounded_sum;
  for (auto& g : groups) {
    g.rounded = money::round(g.tax, precision);
    rounded_sum = sum_or_left(rounded_sum, g.rounded);
  }
  // The stored amount is what was charged: the rounding difference goes to the
  // largest tax (the lowest rate among equals).
  std::size_t largest = 0;
  // Because the rates descend, >= moves a tie on to the later, lower rate. The sizes are compared
  // as absolute values so that the negative taxes of a return work the same way.
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].rounded.abs() >= groups[largest].rounded.abs()) largest = i;
  }
  // Example at precision 2: net 10.03 at 15% gives 1.5045, rounded 1.50, and net 10.07 at 5% gives
  // 0.5035, rounded 0.50. They add up to 2.00; if 2.01 is stored, the 0.01 goes to the 15% row,
  // which becomes 1.51.
  if (auto diff = Decimal::checked_sub(taxes.front().amount, rounded_sum)) {
    groups[largest].rounded = sum_or_left(groups[largest].rounded, *diff);
  }
  const auto& rule = taxes.front().rule;
  for (const auto& g : groups) {
    out.push_back({domain::tax_row_label(rule, g.rate), rule.account_head, money::fmt_plain(g.rate),
                   money::fmt(g.taxable, precision), money::fmt(g.rounded, precision)});
  }
  return out;
}

// Returns one entry per item in the same order, including items without rules, because load_view
// indexes both lists together. The rules are fetched up front for the whole invoice, so a rule
// used on many lines is read once.
Result<std::vector<SavedPromotions>> saved_promotions(db::Connection& conn,
                                                      const std::vector<InvoiceItemRow>& items,
                                                      const types::CurrencyView& currency) {
  std::set<std::string, std::less<>> names;
  for (const auto& it : items) names.insert(it.pricing_rules.begin(), it.pricing_rules.end());

  std::map<std::string, StoredRule, std::less<>> rules;
  // These views point into the strings held by names, so that set has to stay alive and unchanged
  // until the queries are done.
  std::vector<std::string_view> all(names.begin(), names.end());
  for (std::size_t from = 0; from < all.size(); from += kRuleChunk) {
    const std::size_t n = std::min(kRuleChunk, all.size() - from);
    std::string params;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) params += ", ";
      // Parameters are numbered from 1 in each chunk, matching the bind loop, which adds the
      // chunk's offset on the value side.
      params += fmt::format("?{}", i + 1);
    }
    auto st = TRY(conn.prepare(fmt::format("SELECT {} FROM pricing_rule WHERE name IN ({})", kRuleColumns, params)));
    for (std::size_t i = 0; i < n; ++i) TRY(st.bind(static_cast<int>(i + 1), all[from + i]));
    while (TRY(st.step())) {
      auto rule = TRY(rule_from_row(st, currency.precision));
      if (rule) {
        std::string key = rule->name;
        rules.emplace(std::move(key), std::move(*rule));
      }
    }
  }

  std::vector<SavedPromotions> out;
  out.reserve(items.size());
  for (const auto& it : items) {
    SavedPromotions sp;
    for (const auto& name : it.pricing_rules) {
      auto found = rules.find(name);
      // The rule is absent from the table or was skipped as unrecognised. The saved name then
      // serves as both rule and title, and the line's free-item flag decides the kind.
      if (found == rules.end()) {
        sp.promotions.push_back({name, name,
                                 it.is_free_item ? types::PromotionKind::FreeItem : types::PromotionKind::Price, ""});
        continue;
      }
      sp.promotions.push_back(describe(found->second, currency));
      // Marks lines whose own price was set by a rule. load_view keeps those out of the line
      // discount. Transaction rules don't count, as they apply to the bill.
      if (found->second.kind == DiscountKind::Price && found->second.apply_on != ApplyOn::Transaction) {
        sp.price_rule_applied = true;
      }
    }
    out.push_back(std::move(sp));
  }
  return out;
}

// Formats one item for display, with at most one batch. Quantities and rates in percent are
// written plainly, money at the invoice precision; merge_batch_rows later compares these texts, so
// equal values must be formatted alike.
types::QuotedLine item_to_quoted(const InvoiceItemRow& row, const std::vector<types::AppliedPromotion>& promotions,
                                 std::uint32_t precision, std::string_view posting_date,
                                 std::uint32_t near_expiry_days) {
  types::QuotedLine q;
  q.line_no = row.line_no;
  q.item_code = row.item_code;
  q.item_name = row.item_name;
  q.item_name_ar = row.item_name_ar;
  q.tax_code = row.tax_code;
  q.uom = row.uom;
  q.is_free_item = row.is_free_item;
  q.qty = money::fmt_plain(row.qty);
  q.conversion_factor = money::fmt_plain(row.conversion_factor);
  q.discount_percentage = money::fmt_plain(row.discount_percentage);
  q.tax_rate = money::fmt_plain(row.tax_rate);
  q.stock_units = money::fmt_plain(product_or_zero(row.qty, row.conversion_factor));
  q.price_list_rate = money::fmt(row.price_list_rate, precision);
  q.rate = money::fmt(row.rate, precision);
  q.amount = money::fmt(row.amount, precision);
  q.net_amount = money::fmt(row.net_amount, precision);
  q.tax_amount = money::fmt(row.tax_amount, precision);
  q.bill_discount = money::fmt(row.bill_discount, precision);
  q.promotions = promotions;
  // A blank batch number counts as no batch, which also keeps the line out of merging.
  if (row.batch_no && !text::is_blank(*row.batch_no)) {
    types::BatchAllocation b;
    b.batch_no = std::string(text::trim(*row.batch_no));
    b.qty = q.qty;
    b.expiry_date = row.batch_expiry;
    // Nearness to expiry is judged from the posting date handed in, not from today, so viewing an
    // old invoice later doesn't by itself change the flag.
    b.near_expiry = batch::expiry_state(row.batch_expiry, posting_date, near_expiry_days).near_expiry;
    q.batches.push_back(std::move(b));
  }
  return q;
}

// Joins neighbouring rows that differ in batch but were sold on the same terms. Three units from
// batch A followed by two from batch B become one line of 5 that lists A with 3 and B with 2. The
// joined line keeps the line number of its first row.
std::vector<types::QuotedLine> merge_batch_rows(std::vector<types::QuotedLine> lines, std::uint32_t precision) {
  std::vector<types::QuotedLine> out;
  out.reserve(lines.size());
  // Quantity, amounts and batches are left out of the comparison because they are what gets added
  // up or collected. Price, discount, tax rate and promotions must agree, or the joined line would
  // show terms that don't hold for part of it.
  auto same_line = [](const types::QuotedLine& p, const types::QuotedLine& l) {
    return p.item_code == l.item_code && p.uom == l.uom && p.conversion_factor == l.conversion_factor &&
           p.rate == l.rate && p.price_list_rate == l.price_list_rate &&
           p.discount_percentage == l.discount_percentage && p.tax_rate == l.tax_rate &&
           p.is_free_item == l.is_free_item && p.promotions == l.promotions;
  };
  auto plain_sum = [](const std::string& a, const std::string& b) {
    return money::fmt_plain(sum_or_left(dec(a), dec(b)));
  };
  auto money_sum = [precision](const std::string& a, const std::string& b) {
    return money::fmt(sum_or_left(dec(a), dec(b)), precision);
  };
  for (auto& l : lines) {
    // Looks at the last output line alone, so equal rows with another line between them stay
    // apart. A row without a batch is never joined.
    if (l.batches.size() == 1 && !out.empty() && !out.back().batches.empty() && same_line(out.back(), l)) {
      auto& p = out.back();
      const bool known = std::any_of(p.batches.begin(), p.batches.end(),
                                     [&](const types::BatchAllocation& b) { return b.batch_no == l.batches[0].batch_no; });
      // A batch already listed on the previous line starts a new line, so no joined line names the
      // same batch twice.
      if (!known) {
        p.qty = plain_sum(p.qty, l.qty);
        p.stock_units = plain_sum(p.stock_units, l.stock_units);
        p.amount = money_sum(p.amount, l.amount);
        p.net_amount = money_sum(p.net_amount, l.net_amount);
        p.tax_amount = money_sum(p.tax_amount, l.tax_amount);
        p.bill_discount = money_sum(p.bill_discount, l.bill_discount);
        p.batches.push_back(std::move(l.batches[0]));
        continue;
      }
    }
    out.push_back(std::move(l));
  }
  return out;
}

// Builds the complete view, or an empty optional when the invoice doesn't exist. A failed query or
// a badly typed column in any of the parts fails the whole view.
Result<std::optional<types::InvoiceView>> load_view(db::Connection& conn, std::string_view local_id,
                                                    const ViewOptions& options) {
  auto header = TRY(load_header(conn, local_id));
  if (!header) return std::optional<types::InvoiceView>{};
  const InvoiceHeader& h = *header;
  const std::uint32_t dp = h.currency_precision;

  const auto items = TRY(load_items(conn, h.local_id, dp));
  types::CurrencyView currency = types::CurrencyView::code_only(h.currency, dp);
  // The caller's currency wins, then the cached profile's, and the bare currency code is the last
  // resort. This choice affects the promotion texts; the invoice's amounts are formatted with dp.
  if (options.currency) {
    currency = *options.currency;
  } else if (auto cached = TRY(profile::load(conn))) {
    currency = cached->currency_for(h.currency, dp);
  }
  const auto promotions = TRY(saved_promotions(conn, items, currency));
  const auto settings = TRY(settings::get(conn));

  types::InvoiceView v;
  v.summary = h.summary();

  std::vector<types::QuotedLine> lines;
  lines.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    lines.push_back(item_to_quoted(items[i], promotions[i].promotions, dp, h.posting_date,
                                   settings.near_expiry_days));
  }
  // v.lines can end up shorter than items. The totals below therefore walk items, which still
  // match promotions index by index.
  v.lines = merge_batch_rows(std::move(lines), dp);

  auto& t = v.totals;
  t.total_qty = h.total_qty;
  t.net_total = money::fmt_minor(h.net_total_minor, dp);
  t.total_taxes = money::fmt_minor(h.total_taxes_minor, dp);
  t.grand_total = money::fmt_minor(h.grand_total_minor, dp);
  t.rounding_adjustment = money::fmt_minor(h.rounding_adjustment_minor, dp);
  t.rounded_total = money::fmt_minor(h.rounded_total_minor, dp);
  t.bill_discount = money::fmt_minor(h.bill_discount_minor, dp);
  t.promotion_discount = money::fmt_minor(h.promotion_discount_minor, dp);
  Decimal subtotal;
  Decimal line_discount;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& it = items[i];
    // The stored amount is net of the line's share of the bill discount, so the share is added
    // back: 90.00 with a share of 10.00 counts as 100.00 in the subtotal. The bill discount is
    // then shown separately without being deducted twice.
    const Decimal gross = sum_or_left(it.amount, it.bill_discount);
    subtotal = sum_or_left(subtotal, gross);
    // Free lines and lines priced by a rule add nothing here, so this figure doesn't present a
    // promotion as a line discount.
    if (!it.is_free_item && !promotions[i].price_rule_applied) {
      line_discount = sum_or_left(line_discount, domain::line_discount(it.qty, it.price_list_rate, gross, dp));
    }
  }
  t.subtotal = money::fmt(subtotal, dp);
  t.line_discount = money::fmt(line_discount, dp);
  // Unreadable breakdown text leaves tax_breakdown as it was created, and the rest of the view
  // still loads.
  if (auto rows = json::read_text_as<std::vector<types::TaxBreakdownRow>>(h.tax_breakdown_json)) {
    t.tax_breakdown = std::move(*rows);
  }
  t.tax_rows = TRY(tax_rows_of(conn, h.local_id, h.tax_rows_json, items, dp));
  t.tax_template = h.taxes_and_charges;

  v.payments = TRY(load_payments(conn, h.local_id, dp));
  // Redeemed points live in the header and not in the payment table, so they are appended as a
  // payment of their own, with tendered equal to the amount. The test is for non-zero, which lets
  // negative amounts through.
  if (h.loyalty_amount_minor != 0) {
    const std::string amount = money::fmt_minor(h.loyalty_amount_minor, dp);
    v.payments.push_back({"Loyalty points", amount, amount, std::nullopt, std::nullopt});
  }

  v.cashier = h.cashier;
  v.customer_local_id = h.customer_local_id;
  v.customer_tax_id = h.customer_tax_id;
  v.remarks = h.remarks;
  v.created_at = h.created_at;
  v.change_amount = money::fmt_minor(h.change_amount_minor, dp);
  v.on_account = money::fmt_minor(h.on_account_minor, dp);
  // Server totals appear once the server's grand total is stored. If its rounded total is missing,
  // the grand total stands in for both.
  if (h.server_grand_total_minor) {
    const std::int64_t rounded = h.server_rounded_total_minor.value_or(*h.server_grand_total_minor);
    v.server_totals = types::ServerTotals{money::fmt_minor(*h.server_grand_total_minor, dp), money::fmt_minor(rounded, dp)};
  }
  // Either a status or a document id is enough; a check time alone doesn't produce the block.
  if (h.fawtara_status || h.fawtara_document_id) {
    v.fawtara = types::FawtaraInfo{h.fawtara_status, h.fawtara_document_id, h.fawtara_checked_at};
  }
  // Runs last on the finished view, and its return value replaces the view, so nothing set above
  // can overwrite what the hook changes.
  if (options.finish) v = options.finish(std::move(v));
  return std::optional<types::InvoiceView>(std::move(v));
}

namespace {

// Builds a "contains" pattern, or nullopt when the search is absent or blank. The characters
// special to LIKE are escaped to match literally: the search " 50%_A " becomes %50\%\_a%.
std::optional<std::string> list_pattern(const std::optional<std::string>& query) {
  if (!query) return std::nullopt;
  const std::string_view q = text::trim(*query);
  if (q.empty()) return std::nullopt;
  std::string p = "%";
  for (char c : text::ascii_lower(q)) {
    if (c == '\\' || c == '%' || c == '_') p += '\\';
    p += c;
  }
  p += '%';
  return p;
}

}  // namespace

// Must be given the same filter as the binding code in list, since ?1 and ?2 appear only when
// their filter is set. The numbers are fixed, so the limit stays ?3 even if the others are absent.
// With INDEXED BY, SQLite refuses to prepare the statement if that index is missing or can't be
// used.
std::string list_statement(const types::InvoiceFilter& filter) {
  // Newest first along the creation-time index, so a page stops after its
  // last row instead of sorting every match.
  std::string sql =
      fmt::format("SELECT {} FROM sales_invoice INDEXED BY idx_sales_invoice_created WHERE 1 = 1", kHeaderColumns);
  // SQLite's LIKE folds ASCII case itself, the same folding as the pattern's.
  if (list_pattern(filter.query)) {
    // The search covers the offline number, the ERP name and the customer. An empty customer_name
    // is replaced by customer, or by customer_local_id when that is NULL, so invoices without a
    // stored name can still be found.
    sql +=
        " AND (offline_number LIKE ?1 ESCAPE '\\' OR COALESCE(erp_name, '') LIKE ?1 ESCAPE '\\'"
        " OR (CASE WHEN customer_name <> '' THEN customer_name ELSE COALESCE(customer, customer_local_id, '')"
        " END) LIKE ?1 ESCAPE '\\')";
  }
  // Any kind other than these two adds no condition, so sales and returns are listed together.
  if (filter.kind == types::InvoiceKind::Sales) sql += " AND is_return = 0";
  if (filter.kind == types::InvoiceKind::Returns) sql += " AND is_return <> 0";
  if (filter.sync_state) sql += " AND sync_state = ?2";
  // offline_number settles the order of invoices with the same creation time, which keeps it
  // stable between calls.
  sql += " ORDER BY created_at DESC, offline_number DESC LIMIT ?3";
  return sql;
}

Result<std::vector<types::InvoiceSummary>> list(db::Connection& conn, const types::InvoiceFilter& filter) {
  if (filter.query) {
    std::size_t chars = 0;
    // Counts characters and not bytes by skipping UTF-8 continuation bytes, so a two-byte Arabic
    // letter counts as one. The limit applies to the text as typed, before trimming.
    for (unsigned char c : *filter.query) chars += (c & 0xC0) != 0x80;
    if (chars > 140) return error::fail(error::validation("Search text is too long"));
  }
  const auto pattern = list_pattern(filter.query);
  auto st = TRY(conn.prepare(list_statement(filter)));
  // Bound under the same condition that puts ?1 into the statement, as both sides ask
  // list_pattern.
  if (pattern) TRY(st.bind(1, *pattern));
  if (filter.sync_state) TRY(st.bind(2, types::text(*filter.sync_state)));
  TRY(st.bind(3, static_cast<std::int64_t>(filter.limit)));
  // Each row is parsed as a full header before being cut down to its summary, so one badly typed
  // column fails the whole page, even a column the summary doesn't show.
  std::vector<types::InvoiceSummary> out;
  while (TRY(st.step())) out.push_back(TRY(header_from_row(st)).summary());
  return out;
}

}  // namespace pos_core::repo::invoice
