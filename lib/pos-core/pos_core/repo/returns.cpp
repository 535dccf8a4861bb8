#include "pos_core/repo/returns.hpp"

#include <algorithm>

#include "pos_core/repo/invoice.hpp"

namespace pos_core::repo::invoice {

namespace {

// ?1 the sale's local id, ?2 its server name; a NULL key matches nothing.
constexpr std::string_view kBelongs =
    "((?1 IS NOT NULL AND (si.return_against_local_id = ?1 OR si.return_against_branch_id = ?1)) "
    "OR (?2 IS NOT NULL AND si.return_against_erp = ?2))";

Decimal add(const Decimal& a, const Decimal& b) {
  auto s = Decimal::checked_add(a, b);
  return s ? *s : a;
}

Decimal mul(const Decimal& a, const Decimal& b) {
  auto p = Decimal::checked_mul(a, b);
  return p ? *p : Decimal{};
}

}  // namespace

Result<std::map<std::uint32_t, ReturnedQty>> local_returned(db::Connection& conn,
                                                            std::optional<std::string_view> local_id,
                                                            std::optional<std::string_view> erp_name) {
  std::map<std::uint32_t, ReturnedQty> out;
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
    if (line < 0 || line > static_cast<std::int64_t>(UINT32_MAX)) continue;
    const Decimal returned = -dec(st.text(1));
    auto& e = out[static_cast<std::uint32_t>(line)];
    e.total = add(e.total, returned);
    if (st.text(2) != "synced") e.unsynced = add(e.unsynced, returned);
  }
  return out;
}

Result<std::int64_t> credited_by_returns(db::Connection& conn, std::optional<std::string_view> local_id,
                                         std::optional<std::string_view> erp_name) {
  if (!local_id && !erp_name) return 0;
  static const std::string sql = std::string(
      "SELECT COALESCE(SUM(si.on_account_minor), 0) FROM sales_invoice si "
      "WHERE si.is_return = 1 AND si.sync_state <> 'refused' AND ") + std::string(kBelongs);
  auto v = TRY(conn.query_int64(sql, local_id, erp_name));
  return v.value_or(0);
}

Result<std::optional<LeftOfSale>> left_of_sale(db::Connection& conn, std::string_view local_id) {
  std::optional<std::string> erp_name;
  LeftOfSale out;
  {
    auto st = TRY(conn.prepare(
        "SELECT erp_name, currency_precision, rounded_total_minor, on_account_minor FROM sales_invoice "
        "WHERE local_id = ?1 AND is_return = 0"));
    TRY(st.bind(1, local_id));
    if (!TRY(st.step())) return std::optional<LeftOfSale>{};
    if (!st.is_null(0)) erp_name = st.text(0);
    out.precision = clamp_precision(st.int64(1));
    out.total = Decimal::from_minor(st.int64(2), out.precision);
    out.on_account = Decimal::from_minor(st.int64(3), out.precision);
  }
  {
    auto st = TRY(conn.prepare(
        "SELECT mode_of_payment, payment_type, amount_minor, reference FROM sales_invoice_payment "
        "WHERE invoice_local_id = ?1 ORDER BY idx"));
    TRY(st.bind(1, local_id));
    while (TRY(st.step())) {
      const Decimal paid = Decimal::from_minor(st.int64(2), out.precision);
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
  const std::optional<std::string_view> name =
      erp_name ? std::optional<std::string_view>(*erp_name) : std::nullopt;
  {
    auto st = TRY(conn.prepare(returns_sql));
    TRY(st.bind(1, local_id));
    TRY(st.bind(2, name));
    while (TRY(st.step())) {
      const auto p = clamp_precision(st.int64(1));
      // Returns carry negative totals; what they credited is positive.
      out.total = add(out.total, Decimal::from_minor(st.int64(2), p));
      out.on_account = add(out.on_account, -Decimal::from_minor(st.int64(3), p));
    }
  }
  {
    auto st = TRY(conn.prepare(refunds_sql));
    TRY(st.bind(1, local_id));
    TRY(st.bind(2, name));
    while (TRY(st.step())) {
      const std::string mode = st.text(0);
      Decimal back = -Decimal::from_minor(st.int64(1), clamp_precision(st.int64(2)));
      for (LeftPayment& row : out.payments) {
        if (!back.is_positive()) break;
        if (row.mode != mode || !row.left.is_positive()) continue;
        const Decimal taken = std::min(row.left, back);
        row.left -= taken;
        back -= taken;
      }
    }
  }
  const Decimal none = Decimal::from_minor(0, out.precision);
  if (out.total.is_negative()) out.total = none;
  if (out.on_account.is_negative()) out.on_account = none;
  return std::optional<LeftOfSale>(std::move(out));
}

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
