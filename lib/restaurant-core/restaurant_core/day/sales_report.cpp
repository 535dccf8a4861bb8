/*
 * Adds up the stored sales of a range of business dates into one report. `build` reads the invoice
 * heads into a list, then their orders and payments, filed by each invoice's place in that list. A
 * pass over the list fills days, providers, payment rows and cashiers; a pass over the lines then
 * adds items, gross, service charge and tips to the days already made. Voids and refunds of voided
 * bills come next and may add days of their own. Sums stay decimals until the end, when they are
 * sorted and written as text.
 */
#include "restaurant_core/day/sales_report.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/cashier.hpp"
#include "restaurant_core/day/business_day.hpp"
#include "restaurant_core/day/day_report.hpp"
#include "restaurant_core/day/money_taken.hpp"
#include "restaurant_core/pricing/pricing.hpp"
#include "restaurant_core/bill/shares.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/receipts.hpp"

namespace restaurant_core::sales_report {

namespace {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;
using pos_core::db::Statement;

constexpr std::string_view kAfterLast = "The first business date is after the last";

RestError validation(std::string text) { return RestError(ErrorCode::Validation, std::move(text)); }

// Adds in 64 bits, so a count that passes the 32-bit limit stops there instead of starting again
// near zero: 4294967290 plus 10 gives 4294967295.
std::uint32_t plus(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

std::string money_text(const Decimal& d, std::uint32_t precision) { return pos_core::money::fmt(d, precision); }

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = pos_core::text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Unlike `trimmed`, this keeps the text as stored, outer spaces included; only a wholly blank one
// becomes none.
std::optional<std::string> unless_blank(std::optional<std::string> text) {
  if (!text || pos_core::text::is_blank(*text)) return std::nullopt;
  return text;
}

// A text setting at settings[outer][inner].
std::optional<std::string> nested_text(const json::Value& settings, std::string_view outer, std::string_view inner) {
  const auto* o = settings.find(outer);
  if (!o) return std::nullopt;
  const auto* i = o->find(inner);
  if (!i || !i->is_string()) return std::nullopt;
  return i->as_string();
}

// A count in a void's detail: a whole JSON number that is not negative.
std::optional<std::uint64_t> whole_count(const json::Value* v) {
  if (!v) return std::nullopt;
  switch (v->kind()) {
    case json::Kind::U64: return v->as_u64();
    case json::Kind::I64:
      if (v->as_i64() >= 0) return static_cast<std::uint64_t>(v->as_i64());
      return std::nullopt;
    case json::Kind::Double: {
      const double d = v->as_double();
      // The range is tested before the cast, because casting a double that does not fit the
      // integer type is undefined. The cast back finds fractions: 3.0 passes, 2.5 becomes 2 and is
      // refused.
      if (d >= 0 && d <= 4294967295.0 && d == static_cast<double>(static_cast<std::uint64_t>(d)))
        return static_cast<std::uint64_t>(d);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::uint32_t clamp_precision(std::int64_t p) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(p, 0, 6)); }

Decimal minor(std::int64_t m, std::uint32_t precision) { return Decimal::from_minor(m, precision); }

// Amounts are minor units at this invoice's own `precision`, so they must go through `minor`
// before they are added to another invoice's. `on_account` carries no sign for a return;
// `money_taken::on_account` gives it one.
struct Invoice {
  std::string local_id;
  bool is_return = false;
  std::int64_t net_total = 0, taxes = 0, rounding = 0, rounded_total = 0, bill_discount = 0, on_account = 0;
  std::uint32_t precision = 2;
  std::string cashier;
  std::string business_date;
};

// Reads through a memory map of the file while it lives; the connection's own
// setting comes back after. A failing pragma only leaves reads as they were.
class MappedReads {
 public:
  explicit MappedReads(Connection& conn) : conn_(conn) {
    auto before = conn.query_text("PRAGMA mmap_size");
    if (!before || !*before || (*before)->empty() ||
        !std::all_of((*before)->begin(), (*before)->end(), [](char c) { return c >= '0' && c <= '9'; }))
      return;
    // `before_` is set only once the new size was accepted, and the destructor restores nothing
    // unless it is set.
    if (conn.exec("PRAGMA mmap_size = 268435456")) before_ = std::move(**before);
  }
  ~MappedReads() {
    if (before_) (void)conn_.exec("PRAGMA mmap_size = " + *before_);
  }
  MappedReads(const MappedReads&) = delete;
  MappedReads& operator=(const MappedReads&) = delete;

 private:
  Connection& conn_;
  std::optional<std::string> before_;
};

// Sums of one item code over the range. `first` remembers which line the name came from, so that
// an earlier line read later can replace it.
struct Sold {
  std::pair<std::size_t, std::int64_t> first;  // invoice place and line number the name came from
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<std::string> item_group;
  Decimal qty, amount;
};

// One row per channel key. `platform` is taken from the first invoice met with that key, while
// `order_types` gathers each distinct type in the order met.
struct Provider {
  std::string key;
  std::optional<std::string> platform;
  std::vector<std::string> order_types;
  Decimal amount;
  std::uint32_t bills = 0, refunds = 0;
};

// A row is identified by `key`, `service_provider` and `on_account` together. `amount` is what was
// kept, with returns taken off; `refunded` is positive and also holds refunds of voided bills,
// which `amount` does not.
struct Payment {
  std::string key;
  std::optional<std::string> service_provider;
  std::uint32_t bills = 0;
  Decimal amount, refunded;
  bool on_account = false;
};

// `refunds` is negative, as returns are stored, so a cashier's net is `sales + refunds`.
// `bill_refunds` is positive and stays out of that net.
struct Cashier {
  Decimal sales, refunds, bill_refunds;
  std::uint32_t bills = 0, refunds_count = 0, bill_refunds_count = 0;
};

struct Category {
  std::uint32_t items = 0;
  Decimal qty, amount;
};

RestResult<Statement> prepared(Connection& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  if (!st) return error::fail(RestError(st.error()));
  return std::move(*st);
}

template <class... A>
RestResult<void> bind_args(Statement& st, const A&... args) {
  // SQLite refuses to bind to a statement that is still on a row, so it is reset first; this also
  // lets one prepared statement serve every bill.
  st.reset();
  if (auto b = st.bind_all(args...); !b) return error::fail(RestError(b.error()));
  return {};
}

RestResult<bool> next(Statement& st) {
  auto row = st.step();
  if (!row) return error::fail(RestError(row.error()));
  return *row;
}

// The one text of a single-row query, none when there is no row or it is NULL.
template <class... A>
RestResult<std::optional<std::string>> one_text(Statement& st, const A&... args) {
  TRY(bind_args(st, args...));
  if (!TRY(next(st))) return std::optional<std::string>();
  // The text is taken before the reset, which ends the row it is read from.
  auto out = st.opt_text(0);
  st.reset();
  return out;
}

// The columns of an invoice line, as both ways of reading lines select them.
constexpr std::string_view kLineColumns =
    "invoice_local_id, line_no, item_code, item_name, item_name_ar, qty, price_list_rate_minor, rate_minor, "
    "amount_minor, discount_percentage, bill_discount_minor";
// The values are column indexes into `kLineColumns`, so both lists must keep the same order; a
// column added to one alone would shift the reads after it.
enum LineColumn : int {
  kLineBill,
  kLineNo,
  kLineCode,
  kLineName,
  kLineNameAr,
  kLineQty,
  kLineListRate,
  kLineRate,
  kLineAmount,
  kLineDiscount,
  kLineBillShare
};

// A read through the whole tables pays once the range holds this share (one
// in N) of the stored invoices; below it, a lookup per bill reads less.
constexpr std::int64_t kWholeTableShare = 4;

// `is_transparent`, here and in `std::equal_to<>`, lets the map be searched with a string view, so
// a scan of a whole table builds no string per row just to look it up.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// The mode is kept as an index rather than as text, since a few modes repeat over many payments.
struct PaidRow {
  std::int64_t idx = 0;
  std::uint32_t mode = 0;  // in BillRows::modes
  std::int64_t amount = 0;
};

// What the report reads of each invoice besides its head, by the invoice's
// place in the report's list.
struct BillRows {
  std::vector<std::optional<std::string>> order_of;  // the order it settled
  std::vector<std::vector<PaidRow>> payments;        // in row order
  std::vector<std::string> modes;                    // each payment mode once
  TextMap<std::size_t> place;                        // local id -> place (whole-table reads)

  explicit BillRows(std::size_t bills) : order_of(bills), payments(bills) {}
  // Modes are only ever appended, so an index given out stays valid: Cash, Card, Cash gives 0, 1,
  // 0. The search is linear, which suits a short list.
  std::uint32_t mode_of(std::string_view mode) {
    auto it = std::find(modes.begin(), modes.end(), mode);
    if (it == modes.end()) it = modes.insert(modes.end(), std::string(mode));
    return static_cast<std::uint32_t>(it - modes.begin());
  }
};

// Whether to read whole tables for `bills` invoices: by the highest row
// number of the invoices, so that rows gone only tip it towards lookups.
RestResult<bool> whole_tables_pay(Connection& conn, std::size_t bills) {
  if (bills == 0) return false;
  auto st = TRY(prepared(conn, "SELECT max(rowid) FROM sales_invoice"));
  if (!TRY(next(st))) return false;
  // With a highest row number of 1000, 250 bills (250 × 4 = 1000) read whole tables and 249 (996)
  // use lookups.
  return static_cast<std::int64_t>(bills) * kWholeTableShare >= st.int64(0);
}

// One lookup per invoice for its order and one for its payments. `place` stays empty here, so the
// result cannot serve `each_line_by_table`.
RestResult<BillRows> read_by_bill(Connection& conn, const std::vector<Invoice>& invoices) {
  BillRows rows(invoices.size());
  auto link_st = TRY(prepared(conn, "SELECT order_local_id FROM rest_invoice_lines WHERE invoice_local_id = ?1"));
  auto pay_st = TRY(prepared(conn,
                             "SELECT idx, mode_of_payment, amount_minor FROM sales_invoice_payment "
                             "WHERE invoice_local_id = ?1 ORDER BY idx"));
  for (std::size_t bill = 0; bill < invoices.size(); ++bill) {
    const auto& inv = invoices[bill];
    // The order it settled; a return without its own link: the order of the
    // sale it returns.
    auto order = TRY(one_text(link_st, inv.local_id));
    if (!order && inv.is_return) order = TRY(store::returned_order(conn, inv.local_id));
    rows.order_of[bill] = std::move(order);
    TRY(bind_args(pay_st, inv.local_id));
    while (TRY(next(pay_st)))
      rows.payments[bill].push_back(PaidRow{pay_st.int64(0), rows.mode_of(pay_st.text_view(1)), pay_st.int64(2)});
    pay_st.reset();
  }
  return rows;
}

// Scans each table once and keeps the rows whose invoice is in the list. It must give the same
// orders and payments as `read_by_bill`, whichever order the rows come in.
RestResult<BillRows> read_by_table(Connection& conn, const std::vector<Invoice>& invoices) {
  BillRows rows(invoices.size());
  rows.place.reserve(invoices.size());
  for (std::size_t bill = 0; bill < invoices.size(); ++bill) rows.place.emplace(invoices[bill].local_id, bill);

  auto link_st = TRY(prepared(conn, "SELECT invoice_local_id, order_local_id FROM rest_invoice_lines"));
  while (TRY(next(link_st))) {
    // A link without an order counts as no link, so a return can still take the order of its sale
    // below.
    if (link_st.is_null(1)) continue;
    if (auto at = rows.place.find(link_st.text_view(0)); at != rows.place.end())
      rows.order_of[at->second] = link_st.text(1);
  }
  link_st.reset();
  // A return without its own link: the order of the sale it returns.
  for (std::size_t bill = 0; bill < invoices.size(); ++bill)
    if (!rows.order_of[bill] && invoices[bill].is_return)
      rows.order_of[bill] = TRY(store::returned_order(conn, invoices[bill].local_id));

  auto pay_st =
      TRY(prepared(conn, "SELECT invoice_local_id, idx, mode_of_payment, amount_minor FROM sales_invoice_payment"));
  while (TRY(next(pay_st))) {
    auto at = rows.place.find(pay_st.text_view(0));
    if (at == rows.place.end()) continue;
    rows.payments[at->second].push_back(PaidRow{pay_st.int64(1), rows.mode_of(pay_st.text_view(2)), pay_st.int64(3)});
  }
  pay_st.reset();
  // The scan has no ORDER BY, so each invoice's payments are put in `idx` order here, as the other
  // way of reading gets them from SQL.
  for (auto& paid : rows.payments)
    std::sort(paid.begin(), paid.end(), [](const PaidRow& a, const PaidRow& b) { return a.idx < b.idx; });
  return rows;
}

// Hands `take` the invoice's place and the statement standing on a line. `take` may read columns
// but must not step or reset that statement, as the loop is still walking it.
template <class Take>
RestResult<void> each_line_by_bill(Connection& conn, const std::vector<Invoice>& invoices, const Take& take) {
  auto st = TRY(prepared(conn, "SELECT " + std::string(kLineColumns) +
                                   " FROM sales_invoice_item WHERE invoice_local_id = ?1 ORDER BY line_no"));
  for (std::size_t bill = 0; bill < invoices.size(); ++bill) {
    TRY(bind_args(st, invoices[bill].local_id));
    while (TRY(next(st))) TRY(take(bill, st));
    st.reset();
  }
  return {};
}

// Needs `rows` from `read_by_table`: the lines are matched through `place`, and with an empty map
// none would be taken. Lines arrive in no promised order, so `take` must not rely on one.
template <class Take>
RestResult<void> each_line_by_table(Connection& conn, const BillRows& rows, const Take& take) {
  auto st = TRY(prepared(conn, "SELECT " + std::string(kLineColumns) + " FROM sales_invoice_item"));
  while (TRY(next(st))) {
    auto at = rows.place.find(st.text_view(kLineBill));
    if (at != rows.place.end()) TRY(take(at->second, st));
  }
  st.reset();
  return {};
}

// Counts in days since an epoch, so month ends come out right, and `n` may be negative: 2024-03-01
// with -1 gives 2024-02-29.
std::string day_after(date::year_month_day d, int n) {
  return business_day::date_text(date::year_month_day(date::sys_days(d) + date::days(n)));
}

// `key` is a comparison that tells whether `a` goes before `b`, not a value to sort on. Elements
// it holds equal keep the order they had.
template <class T, class Key>
void sort_by(std::vector<T>& v, Key key) {
  std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a, b); });
}

}  // namespace

// Adds decimals, not their texts, so the grand total carries no rounding from the single days.
void Day::add(const Day& o) {
  gross += o.gross;
  discounts += o.discounts;
  service_charge += o.service_charge;
  tips += o.tips;
  net_sales += o.net_sales;
  tax += o.tax;
  rounding += o.rounding;
  sales_total += o.sales_total;
  refunds_total += o.refunds_total;
  voids_amount += o.voids_amount;
  bill_refunds_total += o.bill_refunds_total;
  bills = plus(bills, o.bills);
  refunds = plus(refunds, o.refunds);
  voids = plus(voids, o.voids);
  bill_refunds = plus(bill_refunds, o.bill_refunds);
}

DaySales Day::view(std::string date, std::uint32_t precision) const {
  DaySales v;
  v.date = std::move(date);
  v.bills = bills;
  v.gross = money_text(gross, precision);
  v.discounts = money_text(discounts, precision);
  v.service_charge = money_text(service_charge, precision);
  v.tips = money_text(tips, precision);
  v.net_sales = money_text(net_sales, precision);
  v.tax_total = money_text(tax, precision);
  v.rounding = money_text(rounding, precision);
  v.sales_total = money_text(sales_total, precision);
  v.refunds_count = refunds;
  v.refunds_total = money_text(refunds_total, precision);
  // Refunds are negative, so the net total is a sum: 115.00 and -23.00 give 92.00. Refunds of
  // voided bills have their own figures and are not taken off here.
  v.net_total = money_text(sales_total + refunds_total, precision);
  v.voids_count = voids;
  v.voids_amount = money_text(voids_amount, precision);
  v.bill_refunds = bill_refunds;
  v.bill_refunds_total = money_text(bill_refunds_total, precision);
  return v;
}

// A platform name wins over the source; only a source of exactly "qr" stands in for a missing one.
std::optional<std::string> platform_of(const std::optional<std::string>& source_platform,
                                       const std::optional<std::string>& source) {
  if (auto p = trimmed(source_platform)) return p;
  if (source && *source == "qr") return std::string("QR");
  return std::nullopt;
}

Channel provider_of(const std::optional<std::string>& order_type, const std::optional<std::string>& source_platform,
                    const std::optional<std::string>& source) {
  Channel c;
  c.platform = platform_of(source_platform, source);
  c.order_type = trimmed(order_type);
  // The platform comes first, then the order type, then the empty key. An order from "qr" of type
  // "Dine In" is filed under "QR", with "Dine In" kept as its order type.
  c.key = c.platform ? *c.platform : c.order_type ? *c.order_type : std::string();
  return c;
}

// Missing or blank text means no date was chosen and is no error; text that is there but is not a
// date gives a validation error.
RestResult<std::optional<date::year_month_day>> parse_date(const std::optional<std::string>& text) {
  if (!text) return std::optional<date::year_month_day>();
  const auto t = pos_core::text::trim(*text);
  if (t.empty()) return std::optional<date::year_month_day>();
  if (auto d = business_day::read_date(t)) return d;
  return error::fail(validation(std::string(t) + ": not a date (YYYY-MM-DD)"));
}

// `reads` selects only the way rows are fetched, not what is counted. A reversed or too long range
// is refused before any invoice is read.
RestResult<SalesReport> build(Connection& conn, const Device& device, const pos_core::repo::profile::Profile& profile,
                              const pos_core::clock::Clock& clock, std::optional<date::year_month_day> first_date,
                              std::optional<date::year_month_day> last_date, Reads reads) {
  // One read transaction for the whole build: every figure from one state
  // of the store, and one shared lock instead of one per statement. A report
  // of months reads much of the file: while it runs the file is read through
  // a memory map rather than copied page by page (about a quarter of the
  // time on a busy quarter).
  std::optional<pos_core::db::Tx> reading;
  std::optional<MappedReads> mapped;
  // SQLite does not nest BEGIN, so a caller's open transaction is used as it stands, and the
  // memory map setting is then left alone too.
  if (!conn.in_transaction()) {
    mapped.emplace(conn);
    auto tx = pos_core::db::Tx::begin(conn);
    if (!tx) return error::fail(RestError(tx.error()));
    reading.emplace(std::move(*tx));
  }
  const auto& prof = profile.bootstrap.profile;
  const std::uint32_t precision = clamp_precision(prof.currency_precision);

  const json::Value settings = TRY(store::restaurant_settings(conn)).value_or(json::Value());
  const auto start = business_day::start_of(settings);

  const auto now = clock.now();
  const auto today = business_day::of_instant(profile, clock, now, start);

  // One date alone gives a report of that single day, whichever end it was given for; with
  // neither, the report covers today's business date.
  const auto first = first_date ? *first_date : last_date ? *last_date : today;
  const auto last = last_date ? *last_date : first;
  if (date::sys_days(last) < date::sys_days(first)) return error::fail(validation(std::string(kAfterLast)));
  // A difference of n days covers n + 1 dates, so a difference equal to `kMaxDays` is already one
  // date too many.
  if ((date::sys_days(last) - date::sys_days(first)).count() >= kMaxDays)
    return error::fail(validation("A report covers at most " + std::to_string(kMaxDays) + " business dates"));

  const auto service_item = nested_text(settings, "service_charge", "item");
  const auto tips_item = nested_text(settings, "tips", "item");
  const auto provider_mode = provider_sales::provider_mode(settings);

  const std::string first_text = business_day::date_text(first);
  const std::string last_text = business_day::date_text(last);

  // Invoices of the range, read whole before any other statement runs.
  auto invoices_st = TRY(prepared(conn,
                                  "SELECT local_id, is_return, posting_date, posting_time, net_total_minor, "
                                  "total_taxes_minor, rounding_adjustment_minor, rounded_total_minor, "
                                  "bill_discount_minor, currency_precision, cashier, on_account_minor "
                                  "FROM sales_invoice WHERE posting_date >= ?1 AND posting_date <= ?2 "
                                  "AND sync_state != 'refused' "
                                  "ORDER BY posting_date, posting_time, created_at, offline_number"));
  // Posting dates run one day past the last, as a business day may go on after midnight: with a
  // 06:00 start, a sale posted on the 11th at 02:00 belongs to the 10th.
  TRY(bind_args(invoices_st, first_text, day_after(last, 1)));
  std::vector<Invoice> invoices;
  while (TRY(next(invoices_st))) {
    // The SQL range is only a rough cut. A sale posted before the day start on the first date
    // belongs to the day before and is dropped here, as is a posting that gives no date.
    auto date = business_day::of_posting(invoices_st.text(2), invoices_st.text(3), start);
    if (!date || date::sys_days(*date) < date::sys_days(first) || date::sys_days(last) < date::sys_days(*date))
      continue;
    Invoice inv;
    inv.local_id = invoices_st.text(0);
    inv.is_return = invoices_st.int64(1) != 0;
    inv.net_total = invoices_st.int64(4);
    inv.taxes = invoices_st.int64(5);
    inv.rounding = invoices_st.int64(6);
    inv.rounded_total = invoices_st.int64(7);
    inv.bill_discount = invoices_st.int64(8);
    inv.precision = clamp_precision(invoices_st.int64(9));
    inv.cashier = invoices_st.text(10);
    inv.on_account = invoices_st.int64(11);
    inv.business_date = business_day::date_text(*date);
    invoices.push_back(std::move(inv));
  }
  invoices_st.reset();

  // From here on `reads` is never Auto, and the same choice must serve the lines further down,
  // which rely on what this read filled.
  if (reads == Reads::Auto) reads = TRY(whole_tables_pay(conn, invoices.size())) ? Reads::ByTable : Reads::ByBill;
  const BillRows rows = reads == Reads::ByTable ? TRY(read_by_table(conn, invoices)) : TRY(read_by_bill(conn, invoices));

  std::map<std::string, std::string> group_ar;
  for (auto& g : TRY(store::item_groups(conn)))
    if (g.name_ar) group_ar.emplace(g.name, *g.name_ar);

  auto group_st = TRY(prepared(conn, "SELECT item_group FROM item WHERE item_code = ?1"));

  std::map<std::string, Day> days;
  std::map<std::string, Sold, std::less<>> sold;
  std::vector<Provider> providers;
  std::vector<Payment> payments;
  std::map<std::string, Cashier> cashiers;
  provider_sales::Tally tally;
  // Orders met so far (none: no stored row); the store does not change
  // while the report is built.
  std::map<std::string, std::optional<store::OrderHead>> orders;
  // The day of each invoice, by its place in `invoices` (map nodes stay put).
  std::vector<Day*> day_of(invoices.size(), nullptr);
  // The row key of a provider's payments: its label, looked up once per provider.
  std::map<std::string, std::string, std::less<>> provider_keys;
  // A blank provider keeps its text as the key. Otherwise the key is the label found, or the
  // trimmed provider text when there is none, remembered so that later payments need no query.
  auto provider_key = [&](const std::string& provider) -> RestResult<std::string> {
    if (pos_core::text::is_blank(provider)) return provider;
    if (auto known = provider_keys.find(provider); known != provider_keys.end()) return known->second;
    auto label = TRY(pricing::provider_label(conn, provider));
    std::string key = label ? label->label : std::string(pos_core::text::trim(provider));
    return provider_keys.emplace(provider, std::move(key)).first->second;
  };

  // The row of a key (a mode, a provider's label, the House Account line)
  // and provider, made when first met.
  auto payment_row = [&](const std::string& key, const std::optional<std::string>& service_provider,
                         bool on_account) -> Payment& {
    // All three parts must match, so a payment mode that happens to bear the House Account line's
    // name keeps a row apart from it, as do two providers with the same label.
    auto row = std::find_if(payments.begin(), payments.end(), [&](const Payment& p) {
      return p.key == key && p.service_provider == service_provider && p.on_account == on_account;
    });
    if (row != payments.end()) return *row;
    // The reference holds only until another row is added, since a growing vector moves its
    // elements. Use it before calling `payment_row` again.
    return payments.emplace_back(Payment{key, service_provider, 0, Decimal(), Decimal(), on_account});
  };

  for (std::size_t bill = 0; bill < invoices.size(); ++bill) {
    const auto& inv = invoices[bill];
    const Decimal total = minor(inv.rounded_total, inv.precision);
    const Decimal net = minor(inv.net_total, inv.precision);
    Day& day = days[inv.business_date];
    day_of[bill] = &day;
    if (inv.is_return) {
      day.refunds = plus(day.refunds, 1);
      day.refunds_total += total;
    } else {
      day.bills = plus(day.bills, 1);
      day.sales_total += total;
      // The bill discount is taken from the head, for sales only; the lines add just their own
      // discounts later, so it is not counted twice.
      day.discounts += minor(inv.bill_discount, inv.precision);
    }
    day.net_sales += net;
    day.tax += minor(inv.taxes, inv.precision);
    day.rounding += minor(inv.rounding, inv.precision);

    const auto& order_id = rows.order_of[bill];
    const store::OrderHead* order = nullptr;
    if (order_id) {
      auto known = orders.find(*order_id);
      // An order without a stored row is remembered as none, so it is not queried again. Pointers
      // into the map stay valid, since adding entries does not move the others.
      if (known == orders.end()) known = orders.emplace(*order_id, TRY(store::load_order_head(conn, *order_id))).first;
      if (known->second) order = &*known->second;
    }

    // An invoice without a stored order has neither platform nor type and falls under the empty
    // key.
    const auto channel = order ? provider_of(order->order_type, order->source_platform, order->source)
                               : provider_of(std::nullopt, std::nullopt, std::nullopt);
    auto prov = std::find_if(providers.begin(), providers.end(), [&](const Provider& p) { return p.key == channel.key; });
    if (prov == providers.end()) {
      providers.push_back(Provider{channel.key, channel.platform, {}, Decimal(), 0, 0});
      prov = std::prev(providers.end());
    }
    if (channel.order_type &&
        std::find(prov->order_types.begin(), prov->order_types.end(), *channel.order_type) == prov->order_types.end())
      prov->order_types.push_back(*channel.order_type);
    if (inv.is_return)
      prov->refunds = plus(prov->refunds, 1);
    else
      prov->bills = plus(prov->bills, 1);
    prov->amount += total;

    const std::string provider_text = order && order->source_platform ? *order->source_platform : std::string();
    std::vector<std::uint32_t> modes_met;  // each mode counts a bill once
    bool provider_paid = false;
    for (const auto& paid : rows.payments[bill]) {
      const std::string& mode = rows.modes[paid.mode];
      const Decimal amount = minor(paid.amount, inv.precision);
      std::string key = mode;
      std::optional<std::string> service_provider;
      // Payments in the provider mode are split by provider: the row takes the provider's key in
      // place of the mode's name, and `service_provider` is set even when its text is empty.
      if (provider_mode && mode == *provider_mode) {
        provider_paid = true;
        service_provider = provider_text;
        key = TRY(provider_key(provider_text));
      }
      Payment& row = payment_row(key, service_provider, false);
      // Two Cash payments of 50 and 30 on one bill add 80 to the amount but 1 to the bills. A
      // return's payment is counted among the bills here as well.
      if (std::ranges::find(modes_met, paid.mode) == modes_met.end()) {
        modes_met.push_back(paid.mode);
        row.bills = plus(row.bills, 1);
      }
      row.amount += amount;
      row.refunded += money_taken::given_back(amount, inv.is_return);
    }
    if (inv.on_account != 0) {
      Payment& row = payment_row(std::string(kOnAccountLine), std::nullopt, true);
      // The part is signed before it reaches the row, so a return's credit lowers `amount` while
      // `given_back` turns the same figure into a positive refund.
      const Decimal part = money_taken::on_account(inv.is_return, inv.on_account, inv.precision);
      if (money_taken::on_account_bill(inv.is_return, inv.on_account)) row.bills = plus(row.bills, 1);
      row.amount += part;
      row.refunded += money_taken::given_back(part, inv.is_return);
    }
    // Added once per invoice with its whole total and net, even if only part was paid in the
    // provider mode. Without a stored order the invoice's own id takes its place, so a fixed
    // commission still counts it.
    if (provider_paid) tally.add(provider_text, inv.is_return, total, net, order ? *order_id : inv.local_id);

    // Trimmed, so that one member stored with and without outer spaces gets a single row.
    Cashier& cashier = cashiers[std::string(pos_core::text::trim(inv.cashier))];
    if (inv.is_return) {
      cashier.refunds_count = plus(cashier.refunds_count, 1);
      cashier.refunds += total;
    } else {
      cashier.bills = plus(cashier.bills, 1);
      cashier.sales += total;
    }
  }

  // The lines, in whatever order they were read: every figure is a sum, and an
  // item keeps the name of its first line in report order.
  auto take_line = [&](std::size_t bill, Statement& st) -> RestResult<void> {
    const auto& inv = invoices[bill];
    Day& day = *day_of[bill];
    const std::string_view code = st.text_view(kLineCode);
    const Decimal amount = minor(st.int64(kLineAmount), inv.precision);
    // Service charge and tips are ordinary invoice lines told apart only by their item code.
    // Returning early keeps them out of gross, discounts, items and categories.
    if (service_item && code == *service_item) {
      day.service_charge += amount;
      return {};
    }
    if (tips_item && code == *tips_item) {
      day.tips += amount;
      return {};
    }
    const Decimal qty = day_report::dec(st.text(kLineQty));
    // The line's share of the bill discount is passed along because the stored amount is already
    // lowered by it.
    const day_report::LineFigures figures = day_report::line_figures(
        inv.is_return, qty, minor(st.int64(kLineListRate), inv.precision), amount,
        minor(st.int64(kLineBillShare), inv.precision), st.text(kLineDiscount));
    day.discounts += figures.discount;
    day.gross += figures.gross;

    // Pairs compare by invoice first and line number second, which is report order.
    const std::pair<std::size_t, std::int64_t> place{bill, st.int64(kLineNo)};
    auto it = sold.find(code);
    if (it == sold.end()) {
      Sold s;
      s.first = place;
      s.name = st.text(kLineName);
      s.name_ar = unless_blank(st.opt_text(kLineNameAr));
      // The group is looked up only when a code is first met, so there is one query per item and
      // not one per line. An item without a row or group has none.
      s.item_group = unless_blank(TRY(one_text(group_st, code)));
      it = sold.emplace(std::string(code), std::move(s)).first;
    } else if (place < it->second.first) {
      it->second.first = place;
      it->second.name = st.text(kLineName);
      it->second.name_ar = unless_blank(st.opt_text(kLineNameAr));
    }
    it->second.qty += qty;
    it->second.amount += amount;
    return {};
  };
  TRY(reads == Reads::ByTable ? each_line_by_table(conn, rows, take_line)
                              : each_line_by_bill(conn, invoices, take_line));


  // Voids: the audit rows of a wider window of UTC stamps, each placed by its
  // own business date.
  auto voids_st = TRY(prepared(conn,
                               "SELECT detail_json, created_at FROM audit_event "
                               "WHERE event_type = ?1 AND created_at >= ?2 AND created_at < ?3"));
  // UTC stamps can fall on another calendar date than the business date. For the 10th alone the
  // window runs from the 9th up to, not including, the 12th; at UTC+03:00, 02:00 local on the 11th
  // is still 23:00 on the 10th.
  TRY(bind_args(voids_st, std::string_view("order_voided"), day_after(first, -1), day_after(last, 2)));
  while (TRY(next(voids_st))) {
    const auto date = business_day::of_iso(profile, clock, voids_st.text(1), start);
    if (!date || date::sys_days(*date) < date::sys_days(first) || date::sys_days(last) < date::sys_days(*date))
      continue;
    // Taking the day here creates it when it has no invoice, even if the detail below turns out to
    // be unreadable.
    Day& day = days[business_day::date_text(*date)];
    const auto detail_text = voids_st.opt_text(0);
    if (!detail_text) continue;
    auto detail = json::parse(*detail_text);
    if (!detail || !detail->is_object()) continue;
    // The line count and the amount are read independently, so a detail that lacks one still adds
    // the other.
    if (auto n = whole_count(detail->find("lines"))) day.voids = plus(day.voids, *n);
    if (const auto* amount = detail->find("amount"); amount && amount->is_string())
      day.voids_amount += day_report::dec(amount->as_string());
  }
  voids_st.reset();

  // Refunds of voided bills, each placed by the business date it was given
  // back on, counted for the member who gave it back and in its modes.
  for (const auto& refund :
       TRY(money_taken::bill_refunds_before(conn, day_after(first, -1), day_after(last, 2)))) {
    const auto date = business_day::of_iso(profile, clock, refund.at, start);
    if (!date || date::sys_days(*date) < date::sys_days(first) || date::sys_days(last) < date::sys_days(*date))
      continue;
    Day& day = days[business_day::date_text(*date)];
    day.bill_refunds = plus(day.bill_refunds, 1);
    day.bill_refunds_total += refund.total;
    // A refund without an actor goes to the empty user. A member who only gave money back gets a
    // row here with no bills.
    Cashier& cashier = cashiers[std::string(pos_core::text::trim(refund.actor.value_or("")))];
    cashier.bill_refunds_count = plus(cashier.bill_refunds_count, 1);
    cashier.bill_refunds += refund.total;
    // Only `refunded` grows: the money was in no invoice, so the mode's amount and bill count stay
    // as they are. A mode met only here gets a row with an amount of 0.
    for (const auto& [mode, amount] : refund.by_mode) payment_row(mode, std::nullopt, false).refunded += amount;
  }

  Day grand;
  for (const auto& [_, d] : days) grand.add(d);

  // Built from the finished items, so `items` counts distinct item codes, not lines. Items without
  // a group share the empty key.
  std::map<std::string, Category> categories;
  for (const auto& [_, s] : sold) {
    auto& c = categories[s.item_group.value_or(std::string())];
    c.items = plus(c.items, 1);
    c.qty += s.qty;
    c.amount += s.amount;
  }

  SalesReport r;
  r.business_date_from = first_text;
  r.business_date_to = last_text;
  r.business_day_start = business_day::start_text(start);
  r.today = business_day::date_text(today);
  {
    // Uses the same instant that gave `today`, in the profile's time zone, cut to the minute:
    // 14:05:59 prints as 14:05.
    const auto local = clock.local_at(now, profile.time_zone()).local;
    r.printed_at = date::format("%Y-%m-%d %H:%M", date::floor<std::chrono::minutes>(local));
  }
  r.profile_name = prof.name;
  r.device_name = device.name;
  r.device_short = device.short_code;
  r.currency = prof.currency;
  r.precision = precision;
  // Taxed when the default template has rules, or when the range holds tax in spite of an empty
  // template, as with sales made under earlier rules.
  r.taxed = !profile.tax_template_or_default(std::nullopt).rules.empty() || !grand.tax.is_zero();
  // Date texts sort as dates, so the map gives the days in order. A date with no invoice, void or
  // refund has no entry.
  for (const auto& [date, d] : days) r.days.push_back(d.view(date, precision));
  r.total = grand.view(std::string(), precision);

  {
    // Sorts pointers rather than copies; they stay valid because `sold` is not changed any more.
    std::vector<std::pair<std::string, const Sold*>> list;
    for (const auto& [code, s] : sold) list.emplace_back(code, &s);
    sort_by(list, [](const auto& a, const auto& b) {
      // Amount first, then quantity, both descending; the unique item code settles the rest, so
      // the order is fully determined.
      if (a.second->amount != b.second->amount) return a.second->amount > b.second->amount;
      if (a.second->qty != b.second->qty) return a.second->qty > b.second->qty;
      return a.first < b.first;
    });
    for (const auto& [code, s] : list)
      r.items.push_back(ItemSales{code, s->name, s->name_ar, s->item_group, shares::plain(s->qty),
                                  money_text(s->amount, precision)});
  }
  {
    std::vector<std::pair<std::string, const Category*>> list;
    for (const auto& [key, c] : categories) list.emplace_back(key, &c);
    sort_by(list, [](const auto& a, const auto& b) {
      if (a.second->amount != b.second->amount) return a.second->amount > b.second->amount;
      return a.first < b.first;
    });
    for (const auto& [key, c] : list) {
      auto ar = group_ar.find(key);
      r.categories.push_back(CategorySales{key, ar == group_ar.end() ? std::nullopt : std::optional(ar->second),
                                           c->items, shares::plain(c->qty), money_text(c->amount, precision)});
    }
  }
  sort_by(providers, [](const Provider& a, const Provider& b) {
    if (a.amount != b.amount) return a.amount > b.amount;
    return a.key < b.key;
  });
  for (auto& p : providers)
    r.providers.push_back(ProviderSales{p.key, p.platform, std::move(p.order_types), p.bills, p.refunds,
                                        money_text(p.amount, precision)});
  // Rows equal in both amount and key, such as two providers sharing a label, keep the order in
  // which they were met.
  sort_by(payments, [](const Payment& a, const Payment& b) {
    if (a.amount != b.amount) return a.amount > b.amount;
    return a.key < b.key;
  });
  for (auto& p : payments)
    r.payments.push_back(PaymentSales{p.key, p.service_provider, p.bills, money_text(p.amount, precision),
                                      money_text(p.refunded, precision), p.on_account});
  {
    std::vector<std::pair<std::string, const Cashier*>> list;
    for (const auto& [user, c] : cashiers) list.emplace_back(user, &c);
    sort_by(list, [](const auto& a, const auto& b) {
      // Ranks by net takings: sales of 500 with refunds of -100 come after sales of 450 with none.
      const Decimal na = a.second->sales + a.second->refunds, nb = b.second->sales + b.second->refunds;
      if (na != nb) return na > nb;
      return a.first < b.first;
    });
    for (const auto& [user, c] : list) {
      auto staff = pos_core::repo::cashier::get(conn, user);
      if (!staff) return error::fail(RestError(staff.error()));
      // The user's id stands in for the name when there is no staff record or its full name is
      // blank, so the row is still shown.
      std::string name = *staff && !pos_core::text::is_blank((*staff)->full_name) ? (*staff)->full_name : user;
      r.cashiers.push_back(CashierSales{user, std::move(name), c->bills, money_text(c->sales, precision),
                                        c->refunds_count, money_text(c->refunds, precision),
                                        money_text(c->sales + c->refunds, precision), c->bill_refunds_count,
                                        money_text(c->bill_refunds, precision)});
    }
  }
  // The tally is moved from here, so nothing may be added to it afterwards.
  r.provider_sales = TRY(provider_sales::finish(std::move(tally), conn, precision));
  return r;
}

}  // namespace restaurant_core::sales_report
