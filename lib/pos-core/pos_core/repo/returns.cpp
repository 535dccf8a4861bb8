/*
 * Works out what is left of a sale after its returns: quantities per line, money, account credit
 * and how much of each payment can still be paid back. A sale is found by local id or server name,
 * first among this till's own invoices and then among the hub's branch copies, and that source
 * decides which tables are read. Returns may sit in either table, so left_of_sale combines both
 * while taking care not to count this device's own twice. Refused returns are left out everywhere.
 * The file also sums the unsynced stock movement of an item.
 */
#include "pos_core/repo/returns.hpp"

#include <algorithm>

#include "pos_core/json/value.hpp"
#include "pos_core/repo/branch_invoice.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/invoice.hpp"

namespace pos_core::repo::invoice {

namespace {

// ?1 the sale's local id, ?2 its server name; a NULL key matches nothing.
constexpr std::string_view kBelongs =
    "((?1 IS NOT NULL AND (si.return_against_local_id = ?1 OR si.return_against_branch_id = ?1)) "
    "OR (?2 IS NOT NULL AND si.return_against_erp = ?2))";

// On overflow the second amount is dropped and the running sum stays as it was, so a caller gets
// no sign that the figure is incomplete.
Decimal add(const Decimal& a, const Decimal& b) {
  auto s = Decimal::checked_add(a, b);
  return s ? *s : a;
}

// On overflow the product is zero, so in a sum that line adds nothing.
Decimal mul(const Decimal& a, const Decimal& b) {
  auto p = Decimal::checked_mul(a, b);
  return p ? *p : Decimal{};
}

}  // namespace

Result<std::map<std::uint32_t, ReturnedQty>> local_returned(db::Connection& conn,
                                                            std::optional<std::string_view> local_id,
                                                            std::optional<std::string_view> erp_name) {
  std::map<std::uint32_t, ReturnedQty> out;
  // With neither key the condition could match no row, so the query is skipped.
  if (!local_id && !erp_name) return out;
  static const std::string sql = std::string(
      "SELECT it.against_line_no, it.qty, si.sync_state FROM sales_invoice si "
      "JOIN sales_invoice_item it ON it.invoice_local_id = si.local_id "
      "WHERE si.is_return = 1 AND si.sync_state <> 'refused' AND it.against_line_no IS NOT NULL AND ") +
      std::string(kBelongs);
  auto st = TRY(conn.prepare(sql));
  TRY(st.bind(1, local_id));
  TRY(st.bind(2, erp_name));
  while (TRY(st.step())) {
    const std::int64_t line = st.int64(0);
    // Checked before the cast, which would otherwise wrap a bad number onto some other valid line.
    if (line < 0 || line > static_cast<std::int64_t>(UINT32_MAX)) continue;
    const Decimal returned = -dec(st.text(1));
    auto& e = out[static_cast<std::uint32_t>(line)];
    e.total = add(e.total, returned);
    if (st.text(2) != "synced") e.unsynced = add(e.unsynced, returned);
  }
  return out;
}

// The sum is in raw minor units, taken over all matching returns without regard to each one's
// currency precision. It is 0 when there are none.
Result<std::int64_t> credited_by_returns(db::Connection& conn, std::optional<std::string_view> local_id,
                                         std::optional<std::string_view> erp_name) {
  if (!local_id && !erp_name) return 0;
  static const std::string sql = std::string(
      "SELECT COALESCE(SUM(si.on_account_minor), 0) FROM sales_invoice si "
      "WHERE si.is_return = 1 AND si.sync_state <> 'refused' AND ") + std::string(kBelongs);
  auto v = TRY(conn.query_int64(sql, local_id, erp_name));
  return v.value_or(0);
}

bool LeftOfSale::returned_in_full() const {
  // all_of is true for an empty range, so a sale whose lines couldn't be read would otherwise pass
  // as fully returned.
  if (sold.empty()) return false;
  return std::all_of(sold.begin(), sold.end(), [&](const auto& line) {
    auto back = returned.find(line.first);
    return (back == returned.end() ? Decimal() : back->second) >= line.second;
  });
}

namespace {

// ?1 the key: a sale of `table` (this till's sales_invoice, or the hub's
// branch_invoice) by its local id before its server name, with whether any
// return counts against it (this till's, or a branch copy).
std::string sale_sql(std::string_view table) {
  // The comparison in ORDER BY yields 1 for a match on local id and 0 for one on server name, so
  // descending order puts the local id first before LIMIT 1 cuts the rest. Returns themselves are
  // never found as sales.
  return "SELECT s.local_id, s.erp_name, EXISTS (SELECT 1 FROM sales_invoice si WHERE si.is_return = 1 AND "
         "si.sync_state <> 'refused' AND (si.return_against_local_id = s.local_id OR "
         "si.return_against_branch_id = s.local_id OR (s.erp_name IS NOT NULL AND si.return_against_erp = "
         "s.erp_name))) OR EXISTS (SELECT 1 FROM branch_invoice b WHERE b.is_return = 1 AND b.sync_state <> "
         "'refused' AND (b.return_against_local_id = s.local_id OR (s.erp_name IS NOT NULL AND "
         "b.return_against_erp = s.erp_name))) FROM " +
         std::string(table) +
         " s WHERE s.is_return = 0 AND (s.local_id = ?1 OR s.erp_name = ?1) ORDER BY s.local_id = ?1 DESC LIMIT 1";
}

struct FoundSale {
  SaleKeys keys;
  bool any_return = false;
};

Result<std::optional<FoundSale>> lookup(db::Connection& conn, std::string_view sale) {
  static const std::string own = sale_sql("sales_invoice"), copy = sale_sql("branch_invoice");
  // Own invoices are tried first, so a sale present in both tables is treated as this till's own.
  // Comparing the pointer with &copy sets branch_copy.
  for (const std::string* sql : {&own, &copy}) {
    auto st = TRY(conn.prepare(*sql));
    TRY(st.bind(1, sale));
    if (TRY(st.step()))
      return std::optional<FoundSale>(FoundSale{{st.text(0), st.opt_text(1), sql == &copy}, st.int64(2) != 0});
  }
  return std::optional<FoundSale>{};
}

// The view points into the given string, which must outlive every use of it; passing a temporary
// would leave it dangling.
std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// The places of a decimal text ("81.65": 2), at most 28.
std::uint32_t places_of(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return 0;
  // "81.65" has 5 characters with the dot at index 2, so 5 - 2 - 1 = 2 places. Trailing zeros
  // count: "3.00" also gives 2.
  return std::min<std::uint32_t>(static_cast<std::uint32_t>(text.size() - dot - 1), 28);
}

// The returns of this till's own sale: its money and what its rows have
// not paid back; the stored totals of the returns come off `out.total`.
Result<void> own_money(db::Connection& conn, LeftOfSale& out, std::int64_t on_account_minor) {
  out.on_account = Decimal::from_minor(on_account_minor, out.precision);
  {
    auto st = TRY(conn.prepare(
        "SELECT mode_of_payment, payment_type, amount_minor, reference FROM sales_invoice_payment "
        "WHERE invoice_local_id = ?1 ORDER BY idx"));
    TRY(st.bind(1, out.local_id));
    while (TRY(st.step())) {
      const Decimal paid = Decimal::from_minor(st.int64(2), out.precision);
      // Rows with a zero or negative amount can't be refunded from, so they are not offered as
      // payments.
      if (!paid.is_positive()) continue;
      out.payments.push_back({st.text(0), st.text(1), st.opt_text(3), paid, paid});
    }
  }
  static const std::string returns_sql =
      std::string("SELECT si.local_id, si.currency_precision, si.rounded_total_minor, si.on_account_minor "
                  "FROM sales_invoice si WHERE si.is_return = 1 AND si.sync_state <> 'refused' AND ") +
      std::string(kBelongs);
  static const std::string refunds_sql =
      std::string("SELECT p.mode_of_payment, p.amount_minor, si.currency_precision FROM sales_invoice si "
                  "JOIN sales_invoice_payment p ON p.invoice_local_id = si.local_id "
                  "WHERE si.is_return = 1 AND si.sync_state <> 'refused' AND ") +
      std::string(kBelongs) + " ORDER BY si.created_at, si.rowid, p.idx";
  {
    auto st = TRY(conn.prepare(returns_sql));
    TRY(st.bind(1, std::optional<std::string_view>(out.local_id)));
    TRY(st.bind(2, view_of(out.erp_name)));
    while (TRY(st.step())) {
      // Each return is scaled by its own precision, which need not be that of the sale.
      const auto p = clamp_precision(st.int64(1));
      // Returns carry negative totals; what they credited is positive.
      out.total = add(out.total, Decimal::from_minor(st.int64(2), p));
      out.on_account = add(out.on_account, -Decimal::from_minor(st.int64(3), p));
    }
  }
  auto st = TRY(conn.prepare(refunds_sql));
  TRY(st.bind(1, std::optional<std::string_view>(out.local_id)));
  TRY(st.bind(2, view_of(out.erp_name)));
  while (TRY(st.step())) {
    const std::string mode = st.text(0);
    // Refunds are stored negative. Each one is spread over the sale's rows of the same mode in
    // their order: with Cash rows of 50 and 30, a refund of 60 leaves 0 and 20. Whatever exceeds
    // those rows, or has a mode the sale didn't use, is dropped.
    Decimal back = -Decimal::from_minor(st.int64(1), clamp_precision(st.int64(2)));
    for (LeftPayment& row : out.payments) {
      if (!back.is_positive()) break;
      if (row.mode != mode || !row.left.is_positive()) continue;
      const Decimal taken = std::min(row.left, back);
      row.left -= taken;
      back -= taken;
    }
  }
  return {};
}

}  // namespace

Result<std::optional<SaleKeys>> find_sale(db::Connection& conn, std::string_view sale) {
  auto found = TRY(lookup(conn, sale));
  if (!found) return std::optional<SaleKeys>{};
  return std::optional<SaleKeys>(std::move(found->keys));
}

// Gives nothing when no such sale exists. The sold figures are filled first, then returns from
// both tables are taken off, and the clamping to zero comes last so that it sees the final sums.
Result<std::optional<LeftOfSale>> left_of_sale(db::Connection& conn, std::string_view sale) {
  const auto keys = TRY(find_sale(conn, sale));
  if (!keys) return std::optional<LeftOfSale>{};
  LeftOfSale out;
  out.local_id = keys->local_id;
  out.erp_name = keys->erp_name;
  out.branch_copy = keys->branch_copy;
  const std::optional<std::string_view> name = view_of(out.erp_name);
  if (!keys->branch_copy) {
    auto st = TRY(conn.prepare(
        "SELECT currency_precision, rounded_total_minor, on_account_minor FROM sales_invoice WHERE local_id = ?1"));
    TRY(st.bind(1, out.local_id));
    if (!TRY(st.step())) return std::optional<LeftOfSale>{};
    out.precision = clamp_precision(st.int64(0));
    out.sold_total = Decimal::from_minor(st.int64(1), out.precision);
    const std::int64_t on_account = st.int64(2);
    auto items = TRY(conn.prepare("SELECT line_no, qty FROM sales_invoice_item WHERE invoice_local_id = ?1"));
    TRY(items.bind(1, out.local_id));
    while (TRY(items.step())) {
      const std::int64_t line = items.int64(0);
      if (line < 0 || line > static_cast<std::int64_t>(UINT32_MAX)) continue;
      auto& sold = out.sold[static_cast<std::uint32_t>(line)];
      // abs makes the sold quantity positive whatever sign is stored, and rows sharing a line
      // number add up.
      sold = add(sold, dec(items.text(1)).abs());
    }
    // Has to be set before own_money, which takes the returns off it.
    out.total = out.sold_total;
    TRY(own_money(conn, out, on_account));
  } else {
    auto st = TRY(conn.prepare("SELECT rounded_total, payload_json FROM branch_invoice WHERE local_id = ?1"));
    TRY(st.bind(1, out.local_id));
    if (!TRY(st.step())) return std::optional<LeftOfSale>{};
    const std::string rounded = st.text(0);
    // The copy's total is decimal text, so the precision is read from its places. For a branch
    // copy payments and on_account are not filled in.
    out.precision = places_of(rounded);
    out.sold_total = dec(rounded);
    out.total = out.sold_total;
    // A payload that doesn't parse leaves sold empty, and returned_in_full then answers false.
    if (auto payload = json::parse(st.text(1))) out.sold = branch::sold_by_line(*payload);
  }
  for (const auto& [line, qty] : TRY(local_returned(conn, out.local_id, name)))
    out.returned[line] = add(out.returned[line], qty.total);
  // On the hub its own returns are among the branch copies too: only the
  // other tills' are added.
  const auto device = TRY(device::load(conn));
  // Empty when no device is stored; the query below then leaves out no till, because of its ?3 IS
  // NULL branch.
  const std::optional<std::string_view> own =
      device ? std::optional<std::string_view>(device->device_id) : std::nullopt;
  for (const auto& [line, qty] : TRY(branch::returned_by_line(conn, out.local_id, name, own)))
    out.returned[line] = add(out.returned[line], qty);
  {
    auto st = TRY(conn.prepare(
        "SELECT rounded_total FROM branch_invoice WHERE is_return = 1 AND sync_state <> 'refused' "
        "AND (return_against_local_id = ?1 OR (?2 IS NOT NULL AND return_against_erp = ?2)) "
        "AND (?3 IS NULL OR device_id <> ?3)"));
    TRY(st.bind_all(out.local_id, name, own));
    // A return's copy keeps its total negative.
    while (TRY(st.step())) out.total = add(out.total, -dec(st.text(0)).abs());
  }
  // For an own sale own_money has already subtracted these rows, so doing it again would count
  // them twice. For a copy of 100 with another till's return of 30 and this hub's of 20, the loop
  // above leaves 70 and this one 50.
  if (keys->branch_copy) {
    // A branch copy's own returns made on this hub are in sales_invoice.
    static const std::string own_returns = std::string(
        "SELECT si.currency_precision, si.rounded_total_minor FROM sales_invoice si WHERE si.is_return = 1 "
        "AND si.sync_state <> 'refused' AND ") + std::string(kBelongs);
    auto st = TRY(conn.prepare(own_returns));
    TRY(st.bind(1, std::optional<std::string_view>(out.local_id)));
    TRY(st.bind(2, name));
    while (TRY(st.step())) out.total = add(out.total, Decimal::from_minor(st.int64(1), clamp_precision(st.int64(0))));
  }
  const Decimal none = Decimal::from_minor(0, out.precision);
  // More may have been returned than sold; what is left is then reported as zero and not as a
  // negative amount.
  if (out.total.is_negative()) out.total = none;
  if (out.on_account.is_negative()) out.on_account = none;
  return std::optional<LeftOfSale>(std::move(out));
}

Result<std::set<std::string>> returned_in_full(db::Connection& conn, const std::vector<std::string>& sales) {
  std::set<std::string> out;
  for (const std::string& sale : sales) {
    // Blank keys are skipped, as are those already in the result. The set holds each key as the
    // caller wrote it, local id or server name.
    if (sale.empty() || out.contains(sale)) continue;
    const auto found = TRY(lookup(conn, sale));
    // The lookup already tells whether any return exists, which spares untouched sales the many
    // queries of left_of_sale.
    if (!found || !found->any_return) continue;
    const auto left = TRY(left_of_sale(conn, sale));
    if (left && left->returned_in_full()) out.insert(sale);
  }
  return out;
}

// Own invoice lines are converted to stock units first: 2 boxes with a factor of 12 count as 24.
// Negative return lines lower the sum, so it can end below zero. A line without a warehouse counts
// for whichever warehouse is asked about.
Result<Decimal> unsynced_stock_qty(db::Connection& conn, std::string_view item_code, std::string_view warehouse) {
  Decimal total;
  {
    auto st = TRY(conn.prepare(
        "SELECT it.qty, it.conversion_factor FROM sales_invoice_item it "
        "JOIN sales_invoice si ON si.local_id = it.invoice_local_id "
        "WHERE si.sync_state IN ('local', 'queued', 'error', 'blocked') AND it.item_code = ?1 "
        "AND (it.warehouse = ?2 OR it.warehouse IS NULL)"));
    TRY(st.bind_all(item_code, warehouse));
    while (TRY(st.step())) total = add(total, mul(dec(st.text(0)), dec(st.text(1))));
  }
  {
    // Branch lines already hold the stock quantity, so no factor is applied. Here every state
    // except synced and refused counts, 'at_hub' among them.
    auto st = TRY(conn.prepare(
        "SELECT sl.stock_qty FROM branch_stock_line sl "
        "JOIN branch_invoice bi ON bi.local_id = sl.invoice_local_id "
        "WHERE bi.sync_state NOT IN ('synced', 'refused') AND sl.item_code = ?1 "
        "AND (sl.warehouse = ?2 OR sl.warehouse IS NULL)"));
    TRY(st.bind_all(item_code, warehouse));
    while (TRY(st.step())) total = add(total, dec(st.text(0)));
  }
  return total;
}

}  // namespace pos_core::repo::invoice
