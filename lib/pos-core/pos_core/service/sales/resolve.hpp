// One cart line resolved for pricing: the cashier's item, quantity, unit,
// discount, typed rate, batch and note checked, the list price looked up,
// and typed discounts and rates put to the approval gate.
//
// The outcome is a PricedLine, or a failed line: a QuotedLine carrying the
// first problem's text ("Unknown item", "Item is disabled", "Invalid
// quantity", "Quantity must be greater than zero", "Discount must be between
// 0 and 100", the gate's discount refusal, "Unknown UOM", the unit's
// whole-number text, "Invalid rate", "A fixed-rate line needs a rate", the
// gate's rate refusal, "No price", "Invalid batch"). A failed line never
// stops the other lines. Database failures, a refused line note and a typed
// rate that needs an approval not supplied end the whole run as errors.
// A typed rate has at most the money precision's decimals, a fixed rate (a
// line whose rate the caller decided) at most the profile's rate precision
// (the money precision when it sets none or a smaller one).
//
// Runs on the caller's connection (inside the sale's transaction for a
// sale); reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/db/read_memo.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/price_gate.hpp"
#include "pos_core/service/sales/priced.hpp"
#include "pos_core/types/cart.hpp"

namespace pos_core::service::sales {

// Quantities above this, or with more than kMaxQtyPlaces places, are invalid.
inline constexpr std::int64_t kMaxQty = 1'000'000;
inline constexpr std::uint32_t kMaxQtyPlaces = 6;
inline constexpr std::size_t kMaxCodeBytes = 140;
inline constexpr std::size_t kMaxBatchChars = 140;
inline constexpr std::size_t kMaxNoteChars = 500;

struct FailedLine {
  types::QuotedLine line;
};
using LineOutcome = std::variant<PricedLine, FailedLine>;

// The cart's items and their price rows valid on the date in the profile's
// currency, read with two statements before the lines are resolved. Lines
// resolved with it give what they give without it, read in the same
// transaction; codes it does not hold are looked up one by one.
struct CartCatalog {
  std::unordered_map<std::string, repo::catalog::ItemRow> items;
  repo::catalog::ValidPrices prices;
};
Result<CartCatalog> read_cart_catalog(db::Connection& conn, const repo::profile::Profile& profile,
                                      const types::CartInput& cart, std::string_view date);
// The same, keeping the rows read in `memo` and reading only the codes an
// earlier cart at the same data version did not ask for.
Result<CartCatalog> read_cart_catalog(db::Connection& conn, const repo::profile::Profile& profile,
                                      const types::CartInput& cart, std::string_view date,
                                      const std::optional<db::MemoAt>& memo);

Result<LineOutcome> resolve_line(db::Connection& conn, const repo::profile::Profile& profile,
                                 const types::CartLineInput& input, std::uint32_t line_no, std::uint32_t precision,
                                 std::string_view date, approvals::PriceGate& gate,
                                 const CartCatalog* catalog = nullptr);

}  // namespace pos_core::service::sales
