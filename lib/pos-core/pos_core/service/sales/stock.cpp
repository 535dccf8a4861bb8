/*
 * Marks the cart lines that take more than the till believes is in stock. check_stock walks the
 * priced lines in order, asks available() once for each item code and keeps the remaining quantity
 * in a map, so lines sharing an item draw on one figure.
 */
#include "pos_core/service/sales/stock.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/returns.hpp"
#include "pos_core/repo/settings.hpp"

namespace pos_core::service::sales {

namespace {

bool checked(const PricedLine& l) { return l.item.is_stock_item && !l.batch_tracked; }

// Empty means the stock is unknown, which is different from zero: check_stock leaves such lines
// unmarked.
Result<std::optional<Decimal>> available(db::Connection& conn, std::string_view item_code,
                                         std::string_view warehouse) {
  auto snapshot = TRY(conn.query_text(
      "SELECT actual_qty FROM stock_snapshot WHERE item_code = ?1 AND warehouse = ?2 AND disabled = 0\n"
      "         ORDER BY as_of DESC LIMIT 1",
      item_code, warehouse));
  if (!snapshot) return std::optional<Decimal>{};
  auto actual = Decimal::from_text(*snapshot);
  if (!actual) return std::optional<Decimal>{};
  const Decimal sold = TRY(repo::invoice::unsynced_stock_qty(conn, item_code, warehouse));
  return std::optional<Decimal>{TRY(Decimal::checked_sub(*actual, sold))};
}

}  // namespace

Result<void> check_stock(db::Connection& conn, std::string_view warehouse, const std::vector<PricedLine>& priced,
                         std::vector<types::QuotedLine>& lines) {
  if (std::none_of(priced.begin(), priced.end(), checked)) return {};
  const types::Settings settings = TRY(repo::settings::get(conn));
  const bool block = settings.stock_policy == types::StockPolicy::Block;
  std::map<std::string, std::optional<Decimal>, std::less<>> left;
  for (const PricedLine& l : priced) {
    if (!checked(l)) continue;
    auto at = left.find(l.item.item_code);
    if (at == left.end()) at = left.emplace(l.item.item_code, TRY(available(conn, l.item.item_code, warehouse))).first;
    std::optional<Decimal>& a = at->second;
    if (!a) continue;
    // Compared in stock units: 2 of a unit with factor 12 need 24.
    const Decimal need = l.qty * l.conversion_factor;
    // With 10 on hand and three lines of 6, the first leaves 4, the second says "Only 4 in stock"
    // and leaves -2, and the third says "Only 0 in stock". The need is deducted even from a line
    // that is marked.
    if (need > *a) {
      std::string text = fmt::format("Only {} in stock", money::fmt_plain(std::max(*a, Decimal())));
      for (types::QuotedLine& q : lines)
        if (q.line_no == l.line_no) {
          (block ? q.error : q.warning) = std::move(text);
          break;
        }
    }
    *a = TRY(Decimal::checked_sub(*a, need));
  }
  return {};
}

}  // namespace pos_core::service::sales
