/*
 * Computes the figures of a shift's day report from the shift, its invoices and the tables around
 * them. `build` drives it: it loads the invoices and their child rows in bulk, walks them once to
 * fill all sales totals, then adds drawer money, expenses, credit sales, audit counts and business
 * dates. Sums are kept as decimals and become text at the report's precision near the end, while
 * stored minor units are converted with the precision of their own row. The public helpers above
 * it each produce one section, and settle the rules, such as what counts as cash, that several
 * sections must share.
 */
#include "restaurant_core/day/day_report.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>

#include <date/date.h>
#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/expenses/cash.hpp"
#include "pos_core/expenses/masters.hpp"
#include "pos_core/expenses/record.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/pin_attempt.hpp"
#include "pos_core/repo/shift.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "restaurant_core/day/business_day.hpp"
#include "restaurant_core/day/money_taken.hpp"
#include "restaurant_core/expenses/host.hpp"
#include "restaurant_core/pricing/pricing.hpp"
#include "restaurant_core/day/sales_report.hpp"
#include "restaurant_core/bill/shares.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/receipts.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::day_report {

namespace {

using pos_core::Decimal;
namespace json = pos_core::json;
using pos_core::money::fmt;
using pos_core::repo::profile::Profile;
using pos_core::types::ShiftView;

// Clamps before the cast, as a negative value would otherwise turn into a huge unsigned one: -1
// gives 0 and 9 gives 6.
std::uint32_t clamp_precision(std::int64_t p) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(p, 0, 6)); }

Decimal minor(std::int64_t units, std::uint32_t precision) { return Decimal::from_minor(units, precision); }

// Absent text and text that does not parse both become a null value, so one bad row cannot fail
// the report. Callers test for an object before they look up a key.
json::Value parsed_or_null(const std::optional<std::string>& text) {
  if (!text) return json::Value();
  auto v = json::parse(*text);
  return v ? std::move(*v) : json::Value();
}

// Looks up `b` inside `a`. A missing outer key gives a null pointer, which `text_at` accepts, so
// the two can be chained without a check between them.
const json::Value* pointer(const json::Value& v, std::string_view a, std::string_view b) {
  const json::Value* first = v.find(a);
  return first == nullptr ? nullptr : first->find(b);
}

// Takes the pointer of a failed lookup as it is. A value of another kind, such as the number 5,
// counts as no text and is not converted.
std::optional<std::string> text_at(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// A setting that gives no clear yes or no leaves the item list shown; it takes an explicit no to
// hide it.
bool item_sales_shown(const json::Value& settings) {
  return values::check(values::member(settings, "day_close_item_sales")).value_or(true);
}

// Cuts the seconds off and does not round: 10:59:59 prints as 10:59.
std::string local_minutes(const pos_core::clock::LocalDateTime& at) {
  return date::format("%Y-%m-%d %H:%M", std::chrono::floor<std::chrono::minutes>(at.local));
}

// Running sums for one item code. Sales and returns go into the same entry with their stored
// signs, so a returned amount lowers the item's figure.
struct Sold {
  std::string name;
  std::optional<std::string> name_ar;
  Decimal qty;
  Decimal amount;
};

// One row per delivery platform or, for orders without one, per order type. In a platform's row
// the order type is that of the first bill that opened it, since later bills join by platform
// alone.
struct Channel {
  std::string order_type;
  std::optional<std::string> platform;
  std::uint32_t bills = 0;
  Decimal amount;
};

// One invoice's header. The amounts are minor units at this invoice's own `precision`, which may
// differ from the profile's, so convert them with it: 1250 is 12.50 at precision 2 but 1.250 at
// precision 3.
struct InvoiceRow {
  std::string local_id;
  bool is_return = false;
  std::string posting_date;
  std::string posting_time;
  std::int64_t net = 0, taxes = 0, rounding = 0, total = 0, bill_discount = 0, on_account = 0;
  std::uint32_t precision = 0;
  std::string offline_number;
};

std::vector<Amount> amounts(const std::vector<std::pair<std::string, Decimal>>& list, std::uint32_t precision) {
  std::vector<Amount> out;
  out.reserve(list.size());
  for (const auto& [label, value] : list) out.push_back({label, fmt(value, precision)});
  return out;
}

// Keeps the keys in the order they first appear, which is the order the report lists them in. A
// sorted map would lose that; the linear search costs little with a handful of modes or taxes.
void add_to(std::vector<std::pair<std::string, Decimal>>& list, std::string_view key, const Decimal& value) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; });
  if (it == list.end())
    list.emplace_back(std::string(key), value);
  else
    it->second += value;
}

}  // namespace

// Reads text that is no number as zero, so a malformed amount adds nothing to a sum and does not
// stop the report. Spaces around the number are trimmed first.
pos_core::Decimal dec(std::string_view text) {
  auto d = pos_core::Decimal::from_text(pos_core::text::trim(text));
  return d ? *d : pos_core::Decimal();
}

// Works back from the amount charged to the price before discounts. For quantity 2 at a list rate
// of 10.00, charged 16.00 with a bill share of 2.00 and a line discount of 10 percent, the price
// before the bill discount is 18.00, the line's own discount 2.00 and the gross 20.00. The bill
// share is left out of the returned discount because `build` adds the whole bill discount once per
// invoice.
LineFigures line_figures(bool is_return, const Decimal& qty, const Decimal& list_rate, const Decimal& amount,
                         const Decimal& bill_share, std::string_view discount_percentage) {
  // A return has no discount worked out: its gross is the stored amount. `build` skips the bill
  // discount of returns as well, so the two stay in step.
  if (is_return) return {amount, Decimal()};
  const Decimal before_bill = amount + bill_share;
  Decimal own;
  // Without a percentage, a gap between list rate and charged price is not taken for a discount:
  // an item listed at 10.00 and sold at 9.00 has a gross of 9.00.
  if (!dec(discount_percentage).is_zero()) {
    own = list_rate * qty - before_bill;
    // A line charged above its list rate would give a negative discount; it counts as none, and
    // the gross stays at the charged price.
    if (own.is_negative()) own = Decimal();
  }
  return {before_bill + own, own};
}

// Sums the payments already taken on bills that are not invoiced yet. The query has no shift
// filter, so the figures describe the moment of the call, and `build` asks for them just for an
// open shift.
RestResult<HeldPayments> held_payments(pos_core::db::Connection& conn) {
  HeldPayments out;
  auto st = TRY(conn.prepare("SELECT payments_json FROM rest_bill WHERE payments_json <> '[]' ORDER BY order_local_id"));
  while (TRY(st.step())) {
    auto rows = json::parse(st.text(0));
    // A bill counts only if its text parses and at least the helper reports that its rows were
    // added; otherwise it is passed over without an error.
    if (rows && money_taken::add_progress_rows(&*rows, out.by_mode, out.total)) ++out.bills;
  }
  return out;
}

// Works on its own copy, so the shift's stored amounts stay as they were. An expected Cash of
// 100.00 with 25.50 held becomes 125.50, and a mode that was not expected is appended at the end
// with the held amount.
std::vector<ShiftAmount> with_held(std::vector<ShiftAmount> expected, const HeldPayments& held,
                                   std::uint32_t precision) {
  for (const auto& [mode, amount] : held.by_mode) {
    auto it = std::find_if(expected.begin(), expected.end(), [&](const ShiftAmount& e) { return e.mode_of_payment == mode; });
    if (it == expected.end())
      expected.push_back({mode, fmt(amount, precision)});
    else
      it->amount = fmt(dec(it->amount) + amount, precision);
  }
  return expected;
}

// The one cash test for takings, credit and expected amounts. The provider's mode is ruled out
// first, so it is not cash here even if the profile's payment methods would make it so.
bool cash_mode_of(const Profile& profile, const std::optional<std::string>& provider_mode, std::string_view mode) {
  if (provider_mode && *provider_mode == mode) return false;
  return pos_core::service::shifts::is_cash_mode(pos_core::service::shifts::cash_mode(profile.bootstrap.payment_methods),
                                                 &profile, mode);
}

// Both ends of the span are included, and an absent `to` leaves it open, as for a shift still
// running. The bounds are bound as text, so they must have the form in which created_at is stored.
// A row with unreadable detail is still returned, with a null detail, and so still counts where
// rows are counted.
RestResult<std::vector<AuditRow>> audit_rows(pos_core::db::Connection& conn, std::string_view event_type,
                                             std::string_view from, const std::optional<std::string>& to) {
  auto st = TRY(conn.prepare(
      "SELECT detail_json, actor FROM audit_event WHERE event_type = ?1 AND created_at >= ?2 AND (?3 IS NULL OR "
      "created_at <= ?3) ORDER BY created_at"));
  TRY(st.bind_all(event_type, from, to));
  std::vector<AuditRow> rows;
  while (TRY(st.step())) rows.push_back({parsed_or_null(st.opt_text(0)), st.opt_text(1)});
  return rows;
}

namespace {

// The expense's number as the report shows it: the server's name, else
// the local id cut to six characters after its last "-".
std::string expense_no_of(const pos_core::expenses::ExpenseRow& row) {
  // A name that is blank after trimming is treated like no name at all.
  if (row.erp_name) {
    const std::string_view name = pos_core::text::trim(*row.erp_name);
    if (!name.empty()) return std::string(name);
  }
  const auto dash = row.local_id.rfind('-');
  // Cuts tails of seven characters or more: "A-1234567" becomes "A-123456", while "A-123456" and
  // an id without a dash stay whole.
  if (dash != std::string::npos && row.local_id.size() - dash - 1 >= 7)
    return row.local_id.substr(0, dash) + "-" + row.local_id.substr(dash + 1, 6);
  return row.local_id;
}

}  // namespace

// Gives the shift's expenses as printable lines, with their total and a sum per payment mode. The
// modes keep the order in which the expenses were created.
RestResult<ExpenseSection> expense_lines(pos_core::db::Connection& conn, const Profile& profile,
                                         std::string_view shift_local_id, std::uint32_t precision) {
  const ::restaurant_core::expenses::RestaurantExpenseHost host;
  const auto categories = TRY(pos_core::expenses::categories(host, conn));
  std::vector<pos_core::expenses::ExpenseRow> rows;
  {
    // All rows are read and the statement ends with this block before the loop below runs further
    // queries on the same connection.
    auto st = TRY(conn.prepare(fmt::format("SELECT {} FROM {} WHERE shift_local_id = ?1 ORDER BY created_at, rowid",
                                           pos_core::expenses::kColumns, host.table())));
    TRY(st.bind(1, shift_local_id));
    while (TRY(st.step())) rows.push_back(pos_core::expenses::row_of(st));
  }
  ExpenseSection out;
  std::vector<std::pair<std::string, pos_core::Decimal>> by_mode;
  for (const auto& row : rows) {
    // Rows in any other status stay out of the lines and of both sums, so the total matches the
    // listed lines.
    if (row.status != "live") continue;
    // Each expense is converted and printed at its own precision, capped at 6, whereas the sums
    // per mode are printed at the report's.
    const std::uint32_t dp = std::min<std::uint32_t>(row.precision, 6);
    const pos_core::Decimal amount = pos_core::Decimal::from_minor(row.total_minor, dp);
    out.total += amount;
    auto mode = std::find_if(by_mode.begin(), by_mode.end(), [&](const auto& m) { return m.first == row.mode_of_payment; });
    if (mode == by_mode.end()) by_mode.emplace_back(row.mode_of_payment, amount);
    else mode->second += amount;
    ExpenseLine line;
    line.local_id = row.local_id;
    line.expense_no = expense_no_of(row);
    // The payee's name wins, then the title of the supplier's record, then the supplier's bare id.
    // With neither payee nor supplier the field stays unset.
    if (row.payee_name) {
      line.paid_to = row.payee_name;
    } else if (row.supplier) {
      const auto record = TRY(store::master(conn, pos_core::expenses::kSupplierEntity, *row.supplier));
      const pos_core::json::Value* title = record && record->is_object() ? record->find("title") : nullptr;
      line.paid_to = title && title->is_string() ? title->as_string() : *row.supplier;
    }
    line.bill_no = row.bill_no;
    // Names each category once, in order of first use: lines of gas, food and gas give "gas,
    // food". The list is short, so a linear search does.
    std::vector<std::string> seen;
    for (const auto& l : row.lines)
      if (std::find(seen.begin(), seen.end(), l.category) == seen.end()) seen.push_back(l.category);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // The id stands in where a category has no Arabic name, which keeps both lists equal in
      // length and order.
      std::string ar = seen[i];
      for (const auto& c : categories)
        if (c.id == seen[i] && c.name_ar) ar = *c.name_ar;
      line.categories += (i ? ", " : "") + seen[i];
      line.categories_ar += (i ? "، " : "") + ar;
    }
    line.mode_of_payment = row.mode_of_payment;
    line.cash = pos_core::expenses::is_cash(profile.bootstrap.payment_methods, row.mode_of_payment);
    line.amount = fmt(amount, dp);
    line.has_photo = row.photo_state != "none";
    out.lines.push_back(std::move(line));
  }
  for (const auto& [mode, amount] : by_mode) out.by_mode.push_back({mode, fmt(amount, precision)});
  return out;
}

// Counts the shift's returns that undo a credit sale and sums the cash they paid out. Cash is
// judged by `cash_mode_of`, so refunds in other modes raise the count but not the sum.
RestResult<Cancels> cancels_of(pos_core::db::Connection& conn, std::string_view shift_local_id,
                               std::uint32_t precision, const std::optional<std::string>& provider_mode,
                               const Profile& profile) {
  // A return qualifies in one of three ways: it has an on-account amount itself, it is recorded in
  // rest_credit_cancel, or the sale it returns was on account, matched by local id or by server
  // name. The last catches a credit sale whose return carries no on-account amount. EXISTS is used
  // instead of joins so that a return meeting several of them is still listed once.
  std::string sql =
      "SELECT r.local_id FROM sales_invoice r WHERE r.shift_local_id = ?1 AND r.is_return = 1 AND r.sync_state != "
      "'refused' AND (r.on_account_minor <> 0"
      " OR EXISTS (SELECT 1 FROM rest_credit_cancel k WHERE k.return_local_id = r.local_id)"
      " OR EXISTS (SELECT 1 FROM sales_invoice s WHERE s.is_return = 0 AND s.on_account_minor > 0 AND (s.local_id = "
      "r.return_against_local_id OR (r.return_against_erp IS NOT NULL AND s.erp_name = r.return_against_erp))))";
  auto st = TRY(conn.prepare(sql));
  TRY(st.bind_all(shift_local_id));
  std::vector<std::string> ids;
  while (TRY(st.step())) ids.push_back(st.text(0));
  Cancels out;
  out.count = static_cast<std::uint32_t>(ids.size());
  for (const auto& id : ids) {
    auto pay = TRY(conn.prepare("SELECT mode_of_payment, amount_minor FROM sales_invoice_payment WHERE invoice_local_id = ?1"));
    TRY(pay.bind_all(id));
    // Payment rows of a return are negative, so the absolute value is added: -500 at precision 2
    // adds 5.00.
    while (TRY(pay.step()))
      if (cash_mode_of(profile, provider_mode, pay.text(0))) out.refunded += minor(pay.int64(1), precision).abs();
  }
  return out;
}

// Combines the shift's own credit summary with the cancels found by `cancels_of`. A shift without
// a summary still gets a section if it collected money or had cancels; one with nothing to show
// gets none.
std::optional<CreditSection> credit_section(const ShiftView& shift, std::uint32_t precision,
                                            const std::optional<std::string>& provider_mode, const Profile& profile,
                                            const Cancels& cancels) {
  const auto& summary = shift.on_account;
  Decimal sold = summary ? dec(summary->sales_amount) : Decimal();
  Decimal returned = summary ? dec(summary->returned_amount) : Decimal();
  std::uint32_t sold_count = summary ? summary->sales_count : 0;
  std::vector<pos_core::types::ShiftAmount> received;
  for (const auto& r : shift.received)
    if (!dec(r.amount).is_zero()) received.push_back(r);
  // Position of a mode in the shift's expected list. A mode missing there ranks after the last
  // one, and the stable sort keeps such modes in the order they came.
  auto rank = [&](const std::string& mode) {
    auto it = std::find_if(shift.expected.begin(), shift.expected.end(),
                           [&](const auto& e) { return e.mode_of_payment == mode; });
    return static_cast<std::size_t>(it - shift.expected.begin());
  };
  std::stable_sort(received.begin(), received.end(),
                   [&](const auto& a, const auto& b) { return rank(a.mode_of_payment) < rank(b.mode_of_payment); });
  // Every figure must be empty before the section is dropped, so a shift that sold nothing on
  // account but collected an older debt still shows it.
  if (sold_count == 0 && sold.is_zero() && received.empty() && cancels.count == 0 && returned.is_zero())
    return std::nullopt;
  CreditSection c;
  c.sold_count = sold_count;
  c.sold = fmt(sold, precision);
  // Without a summary the number of collections is unknown, and the number of modes with money in
  // them is used instead.
  c.collected_count = summary ? summary->received_count : static_cast<std::uint32_t>(received.size());
  Decimal cash;
  for (const auto& r : received) {
    c.collected.push_back({r.mode_of_payment, fmt(dec(r.amount), precision)});
    if (cash_mode_of(profile, provider_mode, r.mode_of_payment)) cash += dec(r.amount);
  }
  c.collected_cash = fmt(cash, precision);
  c.cancelled_count = cancels.count;
  // Printed without a sign, whichever way the summary stores what was returned.
  c.cancelled_to_account = fmt(returned.abs(), precision);
  c.refunded_cash = fmt(cancels.refunded.abs(), precision);
  return c;
}

// The newest closing event of the shift wins. The result has two levels: no value means there is
// no such event, while a null JSON value means there is one whose detail could not be read.
RestResult<std::optional<json::Value>> close_record(pos_core::db::Connection& conn, std::string_view shift_local_id) {
  auto st = TRY(conn.prepare(
      "SELECT detail_json FROM audit_event WHERE event_type = ?1 AND entity_id = ?2 ORDER BY created_at DESC LIMIT 1"));
  TRY(st.bind_all(std::string_view("day_closed"), shift_local_id));
  if (!TRY(st.step())) return std::optional<json::Value>{};
  return std::optional<json::Value>(parsed_or_null(st.opt_text(0)));
}

// Text that is not a valid instant is returned unchanged, so the report shows the stored text and
// not an empty time.
std::string local_text(const Profile& profile, const pos_core::clock::Clock& clock, std::string_view text) {
  auto at = pos_core::repo::pin_attempt::parse(pos_core::text::trim(text));
  if (!at) return std::string(text);
  return local_minutes(clock.local_at(*at, profile.time_zone()));
}

// An absent or blank id gives no name. An id without a cashier record, or whose record has a blank
// name, is shown itself, so the report still says who acted.
RestResult<std::optional<std::string>> name_of(pos_core::db::Connection& conn, const std::optional<std::string>& id) {
  if (!id || pos_core::text::is_blank(*id)) return std::optional<std::string>{};
  std::string user(pos_core::text::trim(*id));
  auto row = TRY(pos_core::repo::cashier::get(conn, user));
  if (row && !pos_core::text::is_blank(row->full_name)) return std::optional<std::string>(row->full_name);
  return std::optional<std::string>(user);
}

namespace {

// One invoice line, with its amounts in minor units at the invoice's precision. `shift_rows` fills
// it by position, so the order of the fields matters.
struct LineRow {
  std::int64_t line_no = 0;
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::string qty;
  std::int64_t price_list_rate = 0, rate = 0, amount = 0;
  std::string discount_percentage;
  std::int64_t bill_discount = 0;
};

// The rows of one child table for every counted invoice of the shift, read
// in one pass and grouped by invoice (one statement instead of one per bill).
// Each invoice's rows are put in their own order here, so that the database
// need not sort the whole shift's rows.
struct ShiftRows {
  // All four maps are keyed by the invoice's local id. An invoice without rows of a kind has no
  // entry, which is why the vectors are read through `rows_of`.
  std::unordered_map<std::string, store::OrderHead> orders;
  std::unordered_map<std::string, std::vector<std::string>> modes;
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::int64_t>>> taxes;
  std::unordered_map<std::string, std::vector<LineRow>> lines;
};

// The shared end of the child queries. It expects the child table under the alias c and binds the
// shift as ?1. Its filter must match that of `shift_invoices`, or totals and child rows would
// cover different invoices.
constexpr std::string_view kOfShift =
    " JOIN sales_invoice s ON s.local_id = c.invoice_local_id WHERE s.shift_local_id = ?1 AND s.sync_state != "
    "'refused'";

RestResult<ShiftRows> shift_rows(pos_core::db::Connection& conn, std::string_view shift) {
  ShiftRows out;
  {
    // The inner joins leave out an invoice without a linked order, so `build` must cope with a
    // missing head.
    auto st = TRY(conn.prepare(
        "SELECT c.invoice_local_id, c.order_local_id, " + store::order_head_fields("o.state_json") +
        " FROM rest_invoice_lines c JOIN sales_invoice s ON s.local_id = c.invoice_local_id JOIN rest_order o ON "
        "o.local_id = c.order_local_id WHERE s.shift_local_id = ?1 AND s.sync_state != 'refused'"));
    TRY(st.bind_all(shift));
    // One link per invoice: the invoice is the link table's key.
    while (TRY(st.step())) out.orders.emplace(st.text(0), TRY(store::order_head(st.text(1), st.text(2))));
  }
  {
    auto st = TRY(conn.prepare(std::string("SELECT c.invoice_local_id, c.idx, c.mode_of_payment FROM "
                                           "sales_invoice_payment c") +
                               std::string(kOfShift)));
    TRY(st.bind_all(shift));
    std::unordered_map<std::string, std::vector<std::pair<std::int64_t, std::string>>> rows;
    while (TRY(st.step())) rows[st.text(0)].emplace_back(st.int64(1), st.text(2));
    for (auto& [invoice, list] : rows) {
      // The database returns the rows in no set order, so they are sorted by idx before duplicates
      // go. Cash, Card, Cash then becomes Cash, Card, in the order of payment.
      std::ranges::sort(list, {}, &std::pair<std::int64_t, std::string>::first);
      auto& modes = out.modes[invoice];
      for (auto& [idx, mode] : list)
        if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(std::move(mode));
    }
  }
  {
    auto st = TRY(conn.prepare(std::string("SELECT c.invoice_local_id, c.idx, c.description, c.tax_amount_minor "
                                           "FROM sales_invoice_tax c") +
                               std::string(kOfShift)));
    TRY(st.bind_all(shift));
    using TaxRow = std::pair<std::int64_t, std::pair<std::string, std::int64_t>>;
    std::unordered_map<std::string, std::vector<TaxRow>> rows;
    while (TRY(st.step())) rows[st.text(0)].push_back({st.int64(1), {st.text(2), st.int64(3)}});
    for (auto& [invoice, list] : rows) {
      std::ranges::sort(list, {}, &TaxRow::first);
      // The idx has done its work once the rows are sorted, so just description and amount are
      // kept. Equal descriptions are not merged here; `build` does that across invoices.
      auto& taxes = out.taxes[invoice];
      for (auto& row : list) taxes.push_back(std::move(row.second));
    }
  }
  {
    auto st = TRY(conn.prepare(
        std::string("SELECT c.invoice_local_id, c.item_code, c.item_name, c.item_name_ar, c.qty, "
                    "c.price_list_rate_minor, c.rate_minor, c.amount_minor, c.discount_percentage, c.line_no, "
                    "c.bill_discount_minor FROM sales_invoice_item c") +
        std::string(kOfShift)));
    TRY(st.bind_all(shift));
    // The braces follow the field order of `LineRow`, not the column order: line_no is column 9 of
    // the query but comes first. Adding a column means checking these numbers.
    while (TRY(st.step()))
      out.lines[st.text(0)].push_back({st.int64(9), st.text(1), st.text(2), st.opt_text(3), st.text(4), st.int64(5),
                                       st.int64(6), st.int64(7), st.text(8), st.int64(10)});
    for (auto& [invoice, list] : out.lines) std::ranges::sort(list, {}, &LineRow::line_no);
  }
  return out;
}

// Returns a reference to one shared empty list when the invoice has no rows, so callers can loop
// without a test. A found list belongs to the map, so the reference is valid as long as the map
// is.
template <class M>
const typename M::mapped_type& rows_of(const M& map, const std::string& id) {
  static const typename M::mapped_type none{};
  auto it = map.find(id);
  return it == map.end() ? none : it->second;
}

// The order of this list is the order of the bills in the report, and it also decides which bill
// first opens a channel, a tax row or an item. The offline number settles equal creation times.
// Refused invoices are left out here and show up just in the refused and drawer figures.
RestResult<std::vector<InvoiceRow>> shift_invoices(pos_core::db::Connection& conn, std::string_view shift) {
  auto st = TRY(conn.prepare(
      "SELECT local_id, is_return, posting_date, posting_time, net_total_minor, total_taxes_minor, "
      "rounding_adjustment_minor, rounded_total_minor, bill_discount_minor, currency_precision, offline_number, "
      "on_account_minor FROM sales_invoice WHERE shift_local_id = ?1 AND sync_state != 'refused' ORDER BY created_at, offline_number"));
  TRY(st.bind_all(shift));
  std::vector<InvoiceRow> rows;
  while (TRY(st.step())) {
    InvoiceRow r;
    r.local_id = st.text(0);
    r.is_return = st.int64(1) != 0;
    r.posting_date = st.text(2);
    r.posting_time = st.text(3);
    r.net = st.int64(4);
    r.taxes = st.int64(5);
    r.rounding = st.int64(6);
    r.total = st.int64(7);
    r.bill_discount = st.int64(8);
    // Clamped here once, so each later conversion can use the row's precision as it stands.
    r.precision = clamp_precision(st.int64(9));
    r.offline_number = st.text(10);
    r.on_account = st.int64(11);
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace

// Adds up what the shift gave back, per mode, from three sources: payments of return invoices,
// refunds of bill payments, and credits to accounts. The sources are read in that order, which
// fixes the order of the modes. `bills` and `bills_total` cover the second source alone, while
// `by_mode` covers all three.
RestResult<Refunds> refunds_of(pos_core::db::Connection& conn, const ShiftView& shift) {
  Refunds out;
  // Return rows are negative: what they gave back is their negative.
  auto st = TRY(conn.prepare(
      "SELECT p.mode_of_payment, p.amount_minor, s.currency_precision FROM sales_invoice_payment p JOIN sales_invoice "
      "s ON s.local_id = p.invoice_local_id WHERE s.shift_local_id = ?1 AND s.is_return = 1 AND s.sync_state != "
      "'refused' ORDER BY s.created_at, s.offline_number, p.idx"));
  TRY(st.bind_all(shift.local_id));
  while (TRY(st.step()))
    add_to(out.by_mode, st.text(0),
           money_taken::given_back(minor(st.int64(1), clamp_precision(st.int64(2))), true));
  // These refunds are selected by the shift's time span and not by its id. An open shift passes no
  // closing time.
  for (const auto& refund : TRY(money_taken::bill_refunds(conn, shift.opened_at, shift.closed_at))) {
    for (const auto& [mode, amount] : refund.by_mode) add_to(out.by_mode, mode, amount);
    out.bills_total += refund.total;
    ++out.bills;
  }
  // What returns credited back to House Accounts instead of paying it out:
  // refunded too, to the account.
  auto account = TRY(conn.prepare(
      "SELECT on_account_minor, currency_precision FROM sales_invoice WHERE shift_local_id = ?1 AND is_return = 1 "
      "AND sync_state != 'refused' AND on_account_minor != 0 ORDER BY created_at, offline_number"));
  TRY(account.bind_all(shift.local_id));
  while (TRY(account.step()))
    add_to(out.by_mode, money_taken::kAccountMode,
           money_taken::credited_back(true, account.int64(0), clamp_precision(account.int64(1))));
  return out;
}

// Runs many separate statements on one connection, so the figures agree with each other only while
// nothing is written between them. A failing read ends the whole report with its error, whereas
// malformed optional values fall back to zero, null or unset. The invoice loop must finish before
// the sections that use its tally, its days and its items.
RestResult<DayReport> build(pos_core::db::Connection& conn, std::string_view device_name,
                            std::string_view device_short, const Profile& profile, const pos_core::clock::Clock& clock,
                            const ShiftView& shift) {
  // The precision of the printed figures. Rows are converted with their own and meet this one when
  // a sum is formatted.
  const std::uint32_t precision = clamp_precision(profile.currency_view().precision);
  auto stored_settings = TRY(store::restaurant_settings(conn));
  // Missing settings become a null value, so the lookups below take the same path as for a setting
  // that is not filled in.
  const json::Value settings = stored_settings ? std::move(*stored_settings) : json::Value();
  const auto service_item = text_at(pointer(settings, "service_charge", "item"));
  const auto tips_item = text_at(pointer(settings, "tips", "item"));
  const auto day_start = business_day::start_of(settings);
  const auto provider_mode = provider_sales::provider_mode(settings);

  // Tables with a blank label are left out on purpose: the lookup in the bill list then falls back
  // to the table's name.
  std::map<std::string, std::string> table_labels;
  for (const auto& t : TRY(store::masters(conn, "restaurant_table"))) {
    auto name = text_at(t.find("name"));
    auto label = text_at(t.find("table_label"));
    if (name && label && !pos_core::text::is_blank(*label))
      table_labels[*name] = std::string(pos_core::text::trim(*label));
  }

  DayReport r;
  // Totals of returns are added with their negative sign. So refunds_total is zero or below, while
  // sales_total holds sales alone.
  Decimal gross, discounts, service_charge, tips, net_sales, tax_total, rounding, sales_total, refunds_total, on_account;
  std::uint32_t sales = 0, returns = 0, on_account_bills = 0;
  std::vector<std::pair<std::string, Decimal>> tax_rows;
  std::map<std::string, Sold> items;
  std::vector<Channel> channels;
  // Keyed by date text, so the first and last entries serve below as the earliest and latest
  // business date.
  std::map<std::string, std::pair<std::uint32_t, Decimal>> days;
  provider_sales::Tally tally;

  const auto invoices = TRY(shift_invoices(conn, shift.local_id));
  const auto children = TRY(shift_rows(conn, shift.local_id));
  for (const auto& inv : invoices) {
    const Decimal total = minor(inv.total, inv.precision);
    // Points either into `children` or at `returned`, which lives for one pass of the loop, so the
    // pointer must not be kept beyond it. It stays null for an invoice with no known order.
    const store::OrderHead* order = nullptr;
    // A return without a link of its own counts under its sale's order.
    std::optional<store::OrderHead> returned;
    if (auto link = children.orders.find(inv.local_id); link != children.orders.end()) {
      order = &link->second;
    } else if (inv.is_return) {
      if (auto id = TRY(store::returned_order(conn, inv.local_id))) returned = TRY(store::load_order_head(conn, *id));
      if (returned) order = &*returned;
    }
    // Channels count sales alone; a return lowers neither the number of bills nor the amount of
    // its channel.
    if (!inv.is_return) {
      auto platform = order ? sales_report::platform_of(order->source_platform, order->source) : std::nullopt;
      std::string order_type = order ? order->order_type : std::string();
      auto it = std::find_if(channels.begin(), channels.end(), [&](const Channel& c) {
        // With a platform, the platform alone decides. Without one, the order type is compared
        // among the rows that have no platform, so a delivery through a platform and one taken
        // directly stay apart. A sale without an order goes under the empty type.
        return platform ? c.platform == platform : (!c.platform && c.order_type == order_type);
      });
      if (it != channels.end()) {
        ++it->bills;
        it->amount += total;
      } else {
        channels.push_back({order_type, platform, 1, total});
      }
    }
    // A copy, because the provider's mode is replaced in it for display while `children` is
    // constant.
    std::vector<std::string> modes = rows_of(children.modes, inv.local_id);
    // A bill paid in the provider's mode also goes into the provider tally, under an empty name if
    // its order has no platform. On the bill list the mode is then replaced by the provider's
    // label, or by the bare name if there is no label.
    if (provider_mode && std::find(modes.begin(), modes.end(), *provider_mode) != modes.end()) {
      std::string provider = order && order->source_platform ? *order->source_platform : std::string();
      tally.add(provider, inv.is_return, total, minor(inv.net, inv.precision), order ? order->local_id : inv.local_id);
      auto label = TRY(pricing::provider_label(conn, provider));
      std::string shown = label ? label->label : provider;
      std::replace(modes.begin(), modes.end(), *provider_mode, shown);
    }
    BillRow bill;
    bill.invoice_local_id = inv.local_id;
    bill.receipt_no = inv.offline_number;
    // Keeps the hours and minutes: "13:45:10" becomes "13:45". Shorter text is taken whole.
    bill.at = inv.posting_date + " " + inv.posting_time.substr(0, std::min<std::size_t>(5, inv.posting_time.size()));
    // If the posting date and time give no business date, the invoice is missing from the figures
    // per day but still counts in the totals.
    auto business_date = business_day::of_posting(inv.posting_date, inv.posting_time, day_start);
    if (business_date) bill.business_date = business_day::date_text(*business_date);
    if (order) {
      // The order's own table label comes first, then the label of its table or that table's name,
      // and the order number for an order without a table.
      if (order->table_order_label) {
        bill.order = order->table_order_label;
      } else if (order->table) {
        auto it = table_labels.find(*order->table);
        bill.order = it != table_labels.end() ? it->second : *order->table;
      } else {
        bill.order = order->order_number;
      }
      bill.order_type = order->order_type;
    }
    bill.total = fmt(total, precision);
    bill.is_return = inv.is_return;
    bill.modes = std::move(modes);
    bill.on_account = inv.on_account != 0;
    r.bill_list.push_back(std::move(bill));
    on_account += money_taken::on_account(inv.is_return, inv.on_account, inv.precision);
    if (money_taken::on_account_bill(inv.is_return, inv.on_account)) ++on_account_bills;

    if (inv.is_return) {
      ++returns;
      refunds_total += total;
    } else {
      ++sales;
      sales_total += total;
      // Taken once from the invoice. The lines' shares of it are not added again, since
      // `line_figures` returns just each line's own discount.
      discounts += minor(inv.bill_discount, inv.precision);
    }
    // Net, tax and rounding include returns, so they are figures after refunds, unlike
    // sales_total.
    net_sales += minor(inv.net, inv.precision);
    tax_total += minor(inv.taxes, inv.precision);
    rounding += minor(inv.rounding, inv.precision);
    if (business_date) {
      auto& day = days[business_day::date_text(*business_date)];
      // The bill count takes sales alone, the amount takes both: a sale of 100.00 and a return of
      // -30.00 on one day show as one bill and 70.00.
      if (!inv.is_return) ++day.first;
      day.second += total;
    }
    for (const auto& [description, amount] : rows_of(children.taxes, inv.local_id))
      add_to(tax_rows, description, minor(amount, inv.precision));
    {
      for (const auto& line : rows_of(children.lines, inv.local_id)) {
        const std::string& code = line.item_code;
        const Decimal amount = minor(line.amount, inv.precision);
        // Service charge and tips are stored as invoice lines. They go to their own totals and
        // skip the rest of the loop, so they enter neither gross, discounts nor the item list.
        if (service_item && code == *service_item) {
          service_charge += amount;
          continue;
        }
        if (tips_item && code == *tips_item) {
          tips += amount;
          continue;
        }
        const Decimal qty = dec(line.qty);
        const LineFigures figures =
            line_figures(inv.is_return, qty, minor(line.price_list_rate, inv.precision), amount,
                         minor(line.bill_discount, inv.precision), line.discount_percentage);
        discounts += figures.discount;
        gross += figures.gross;
        // The first line seen for a code gives the names. If the item is renamed during the shift,
        // later lines add to the same entry under the first name.
        auto [it, fresh] = items.try_emplace(code);
        if (fresh) {
          it->second.name = line.item_name;
          if (line.item_name_ar && !pos_core::text::is_blank(*line.item_name_ar)) it->second.name_ar = line.item_name_ar;
        }
        it->second.qty += qty;
        it->second.amount += amount;
      }
    }
  }

  // The shift's payments, paid-outs and expected cash.
  const auto activity = TRY(pos_core::repo::shift::activity(conn, shift.local_id));
  auto is_cash = [&](std::string_view mode) { return cash_mode_of(profile, provider_mode, mode); };
  Decimal cash_takings, paid_out_cash, expected_cash;
  // The drawer holds the money of sales the server refused and, while the
  // shift is open, of shares of bills not invoiced yet.
  const bool open_shift = shift.status == pos_core::types::ShiftStatus::Open;
  // A closed shift gets none of this, so reprinting its report does not pick up money now held on
  // bills of a later shift.
  const HeldPayments held = open_shift ? TRY(held_payments(conn)) : HeldPayments{};
  // What this drawer took in its own sales, those the server refused and
  // the shares moved between the outlet's drawers, as the shift's expected
  // amounts count it.
  std::vector<std::pair<std::string, Decimal>> taken = pos_core::repo::shift::drawer_takings(activity);
  for (const auto& [mode, amount] : held.by_mode) add_to(taken, mode, amount);
  for (const auto& [mode, amount] : taken) {
    // The provider's mode is not listed among the payments; its bills are reported in the provider
    // section instead.
    if (provider_mode && mode == *provider_mode) continue;
    r.payments.push_back({mode, fmt(amount, precision)});
    if (is_cash(mode)) cash_takings += amount;
  }
  // The held money raises the expected amounts too, so takings and expected cash include it alike.
  const std::vector<ShiftAmount> expected = with_held(shift.expected, held, precision);
  for (const auto& p : shift.paid_out)
    if (is_cash(p.mode_of_payment)) paid_out_cash += dec(p.amount);
  for (const auto& e : expected)
    if (is_cash(e.mode_of_payment)) expected_cash += dec(e.amount);

  auto expenses = TRY(expense_lines(conn, profile, shift.local_id, precision));

  // Finds the names for the cash label in three steps: cash modes the shift expects, else those in
  // its payments, sorted by name, else the profile's own cash mode. Two modes print joined, as in
  // "Cash + Petty Cash".
  std::vector<std::string> cash_modes;
  for (const auto& e : shift.expected)
    if (is_cash(e.mode_of_payment)) cash_modes.push_back(e.mode_of_payment);
  if (cash_modes.empty()) {
    for (const auto& [mode, amount] : activity.payments)
      if (is_cash(mode)) cash_modes.push_back(mode);
    std::sort(cash_modes.begin(), cash_modes.end());
  }
  const std::string profile_cash = pos_core::service::shifts::cash_mode(profile.bootstrap.payment_methods);
  if (cash_modes.empty()) {
    r.cash_label = profile_cash;
  } else {
    for (std::size_t i = 0; i < cash_modes.size(); ++i) r.cash_label += (i ? " + " : "") + cash_modes[i];
  }

  const auto cancels = TRY(cancels_of(conn, shift.local_id, precision, provider_mode, profile));
  r.credit = credit_section(shift, precision, provider_mode, profile, cancels);
  // Read back from the section's text, so these figures are already rounded as printed. Without a
  // credit section both are zero.
  const Decimal collected_cash = r.credit ? dec(r.credit->collected_cash) : Decimal();
  const Decimal refunded_cash = r.credit ? dec(r.credit->refunded_cash) : Decimal();

  // Voids and manager overrides of the shift's span.
  {
    Decimal qty, amount;
    std::uint32_t lines = 0, approved = 0;
    for (const auto& row : TRY(audit_rows(conn, "order_voided", shift.opened_at, shift.closed_at))) {
      if (!row.detail.is_object()) continue;
      const json::Value* n = row.detail.find("lines");
      // A whole number may arrive as unsigned or signed, so both kinds are read; a negative or any
      // other value adds nothing.
      if (n && n->kind() == json::Kind::U64) lines += static_cast<std::uint32_t>(n->as_u64());
      if (n && n->kind() == json::Kind::I64 && n->as_i64() >= 0) lines += static_cast<std::uint32_t>(n->as_i64());
      if (auto q = text_at(row.detail.find("qty"))) qty += dec(*q);
      if (auto a = text_at(row.detail.find("amount"))) amount += dec(*a);
      // Counts void events with an approver, not lines: one approved event that voided three lines
      // adds 3 to the void count and 1 here.
      if (auto by = text_at(row.detail.find("approved_by")); by && !by->empty()) ++approved;
    }
    r.voids_count = lines;
    r.voids_qty = shares::plain(qty);
    r.voids_amount = fmt(amount, precision);
    r.overrides.push_back({"void_approval", approved});
    // Pairs each audit event with the name the report uses for it. A kind is pushed even when its
    // count is zero, so the list has the same rows in the same order in each report.
    for (auto [event, kind] : {std::pair{"bill_hold_overridden", "hold_bill"},
                               std::pair{"bill_hold_released", "payment_hold"},
                               std::pair{"charge_problem_dismissed", "charge_check"},
                               std::pair{"bill_payments_refunded", "bill_refund"}}) {
      auto rows = TRY(audit_rows(conn, event, shift.opened_at, shift.closed_at));
      r.overrides.push_back({kind, static_cast<std::uint32_t>(rows.size())});
    }
  }

  // Items by amount, then quantity (both descending), then code.
  std::vector<std::pair<std::string, Sold>> sold(items.begin(), items.end());
  std::stable_sort(sold.begin(), sold.end(), [](const auto& a, const auto& b) {
    if (auto c = a.second.amount <=> b.second.amount; c != 0) return c > 0;
    if (auto c = a.second.qty <=> b.second.qty; c != 0) return c > 0;
    return a.first < b.first;
  });
  for (const auto& [code, s] : sold)
    r.items.push_back({s.name, s.name_ar, shares::plain(s.qty), fmt(s.amount, precision), code});

  // Largest amount first, then by order type. The sort is stable, so platforms that tie on both
  // stay in the order their first bills came.
  std::stable_sort(channels.begin(), channels.end(), [](const Channel& a, const Channel& b) {
    if (auto c = a.amount <=> b.amount; c != 0) return c > 0;
    return a.order_type < b.order_type;
  });
  for (const auto& c : channels) r.channels.push_back({c.order_type, c.platform, c.bills, fmt(c.amount, precision)});

  // The business dates the report covers.
  const auto today = business_day::of_instant(profile, clock, clock.now(), day_start);
  // An opening time that cannot be read falls back to today's business date, and so does a closing
  // time below.
  const auto opened = business_day::of_iso(profile, clock, shift.opened_at, day_start).value_or(today);
  const bool open = shift.status == pos_core::types::ShiftStatus::Open;
  date::year_month_day closed = today;
  if (!open && shift.closed_at) closed = business_day::of_iso(profile, clock, *shift.closed_at, day_start).value_or(today);
  std::string from = business_day::date_text(opened), to = business_day::date_text(closed);
  // Narrows the span to the days that have invoices. Opened on the 7th and closed on the 9th with
  // invoices on the 8th alone gives the 8th to the 8th. The outer max keeps the end from falling
  // before the start.
  if (!days.empty()) {
    from = std::max(from, days.begin()->first);
    to = std::max(std::min(to, days.rbegin()->first), from);
  } else {
    // With no dated invoice the span runs from opening to closing, and is held to one day if the
    // closing date comes first.
    to = std::max(to, from);
  }
  r.business_date_from = from;
  r.business_date_to = to;

  // Takes the tally over by move, so it must come after the invoice loop, and nothing may add to
  // it later.
  r.provider_sales = TRY(provider_sales::finish(std::move(tally), conn, precision));
  auto [provider_bills, provider_total] = provider_sales::totals(r.provider_sales);
  r.provider_sales_bills = provider_bills;
  r.provider_sales_total = fmt(provider_total, precision);

  for (const auto& [date, day] : days) r.business_days.push_back({date, day.first, fmt(day.second, precision)});

  // With no readable closing record, who closed or approved stays unset and the carried figures
  // are zero.
  const auto record = TRY(close_record(conn, shift.local_id));
  std::optional<std::string> closed_by, approved_by, carried_amount;
  std::uint32_t carried_orders = 0;
  if (record && record->is_object()) {
    closed_by = text_at(record->find("closed_by"));
    approved_by = text_at(record->find("approved_by"));
    carried_amount = text_at(record->find("carried_amount"));
    const json::Value* n = record->find("carried_orders");
    if (n && n->kind() == json::Kind::U64) carried_orders = static_cast<std::uint32_t>(n->as_u64());
    if (n && n->kind() == json::Kind::I64 && n->as_i64() >= 0)
      carried_orders = static_cast<std::uint32_t>(n->as_i64());
  }

  r.kind = open ? "X" : "Z";
  r.shift_local_id = shift.local_id;
  r.shift_number = shift.shift_number;
  r.notes = shift.notes;
  r.business_day_start = business_day::start_text(day_start);
  r.opened_at = local_text(profile, clock, shift.opened_at);
  if (shift.closed_at) r.closed_at = local_text(profile, clock, *shift.closed_at);
  r.printed_at = local_minutes(clock.local_at(clock.now(), profile.time_zone()));
  r.profile_name = profile.bootstrap.profile.name;
  r.currency = profile.currency_view().code;
  r.device_name = device_name;
  r.device_short = device_short;
  r.opened_by = TRY(name_of(conn, shift.cashier)).value_or("");
  r.closed_by = TRY(name_of(conn, closed_by));
  r.approved_by = TRY(name_of(conn, approved_by));
  // Tax found in the invoices is enough, so a shift that charged tax still shows it after the
  // profile's rules are emptied.
  r.taxed = !profile.tax_template_or_default(std::nullopt).rules.empty() || !tax_total.is_zero();

  r.precision = precision;
  r.bills = sales;
  r.refunds_count = returns;
  r.gross = fmt(gross, precision);
  r.discounts = fmt(discounts, precision);
  r.service_charge = fmt(service_charge, precision);
  r.tips = fmt(tips, precision);
  r.net_sales = fmt(net_sales, precision);
  r.tax_total = fmt(tax_total, precision);
  r.rounding = fmt(rounding, precision);
  r.sales_total = fmt(sales_total, precision);
  r.refunds_total = fmt(refunds_total, precision);
  // The refunds are already negative, so adding them subtracts: 500.00 and -40.00 give 460.00.
  r.net_total = fmt(sales_total + refunds_total, precision);
  r.tax_rows = amounts(tax_rows, precision);
  r.item_sales_shown = item_sales_shown(settings);
  r.cash_mode = profile_cash;
  r.opening_float = shift.opening_float;
  // Applied to expected, counted and difference alike, so the provider's mode does not appear in
  // one of the lists and not in the others.
  const auto without_provider = [&](const std::vector<pos_core::types::ShiftAmount>& list) {
    std::vector<pos_core::types::ShiftAmount> out;
    for (const auto& a : list)
      if (!provider_mode || a.mode_of_payment != *provider_mode) out.push_back(a);
    return out;
  };
  r.expected = without_provider(expected);
  if (shift.counted) r.counted = without_provider(*shift.counted);
  if (shift.difference) r.difference = without_provider(*shift.difference);
  r.carried_orders = carried_orders;
  r.carried_amount = fmt(dec(carried_amount.value_or("0")), precision);
  r.expenses = std::move(expenses.lines);
  r.expenses_total = fmt(expenses.total, precision);
  r.expenses_by_mode = std::move(expenses.by_mode);
  r.expected_cash = fmt(expected_cash, precision);
  // Cash refunded on cancelled credit sales is added back, as the credit section reports it
  // separately: takings of 80.00 with 20.00 refunded print as 100.00.
  r.cash_sales = fmt(cash_takings + refunded_cash, precision);
  r.cash_expenses = fmt(paid_out_cash, precision);
  // The movement of cash without the opening float: takings of 80.00, 30.00 collected on credit
  // and 10.00 paid out give 100.00.
  r.net_cash = fmt(cash_takings + collected_cash - paid_out_cash, precision);
  // Capped before the cast, so a count too large for 32 bits shows the maximum and does not wrap
  // to a small number.
  r.refused_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(activity.refused_count, UINT32_MAX));
  r.refused_total = fmt(activity.refused_total, precision);
  r.open_bills = held.bills;
  r.open_bills_total = fmt(held.total, precision);
  const Refunds refunds = TRY(refunds_of(conn, shift));
  r.refunds_by_mode = amounts(refunds.by_mode, precision);
  r.bill_refunds = refunds.bills;
  r.bill_refunds_total = fmt(refunds.bills_total, precision);
  r.on_account = fmt(on_account, precision);
  r.on_account_bills = on_account_bills;
  return r;
}

}  // namespace restaurant_core::day_report
