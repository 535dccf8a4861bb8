// The local copy of the server's catalogue: items, their barcodes and units,
// the units that must be sold whole, price rows (tables `item`, `item_fts`
// with `item_fts_hold` and `item_fts_pending`, `item_barcode`, `item_uom`, `uom`, `item_price`, `stock_snapshot`).
//
// The server always wins: rows are written only from pulled records (and the
// restaurant's provisional menu edits, through the same `upsert_*`); nothing
// here merges local changes. The readers answer the questions every seller
// asks: find an item, list its barcodes and unit factors, price an item in a
// unit on a date, and refuse a fractional quantity of a whole-number unit.
//
// What callers may rely on:
// - Missing rows are answers (none, an empty list), never errors; stored
//   texts that do not parse (a factor) count as missing.
// - Every database failure is Internal "database error: " + SQLite's text;
//   `upsert_price` also fails with Validation "amount out of range" and then
//   writes nothing.
// - No function begins, commits or rolls back a transaction: run
//   `upsert_item` inside the caller's transaction when the item, its barcodes
//   and its units must change together.
// - A unit's own price row always wins over a price derived from the stock
//   unit's row, whatever their dates.
//
// Thread safety: as the connection (one thread at a time, under its lock).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/wire/catalogue.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::repo::catalog {

// An item as the readers return it.
struct ItemRow {
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::optional<std::string> item_group;
  std::string stock_uom;
  bool is_stock_item = true;
  bool disabled = false;
  std::optional<std::string> item_tax_template;
  std::optional<std::string> brand;
  bool has_batch = false;
  bool has_expiry = false;
  std::optional<std::string> tax_code;

  bool operator==(const ItemRow&) const = default;
};

// The twelve columns of ItemRow, in its order, under the table alias `i`.
inline constexpr std::string_view kItemColumns =
    "i.item_code, i.item_name, i.item_name_ar, i.item_group, i.stock_uom, i.is_stock_item, "
    "i.disabled, i.item_tax_template, i.brand, i.has_batch, i.has_expiry, i.tax_code";

// Reads the kItemColumns of the current row, starting at column `first`.
ItemRow item_from_row(const db::Statement& st, int first = 0);

// A barcode and the unit it stands for.
using Barcode = std::pair<std::string, std::optional<std::string>>;

// Stores the item (insert, or update every other column of its row, keeping
// the row id) and replaces its barcodes and units. A blank name is stored as
// the code; barcodes are trimmed and a blank one skipped; a barcode of another
// item moves to this one; units that are blank or whose factor is not above 0
// are skipped, and a unit listed twice keeps its last factor.
Result<void> upsert_item(db::Connection& conn, const erp::wire::ItemRecord& item, clock::Instant now);

// Stores many items in turn with one set of prepared statements (a pulled
// page): `write` does what upsert_item does, reading the item's stored
// barcodes and units first and rewriting them only when they differ.
//
// With Search::AtFinish, and only inside a transaction (elsewhere it indexes
// at once), the search index is held back: the written items are listed
// (`item_fts_pending`) and `finish` indexes them all at once and lifts the
// hold. Until then the index does not show the written items' new texts; a
// caller that fails before `finish` must roll its transaction back (which
// also lifts the hold). `finish` is needed, and harmless, in either mode.
//
// The writer holds statements of `conn` and must not outlive it; use it on
// the connection's thread only.
class ItemWriter {
 public:
  enum class Search { AtOnce, AtFinish };

  static Result<ItemWriter> open(db::Connection& conn, Search search = Search::AtOnce);
  Result<void> write(const erp::wire::ItemRecord& item, clock::Instant now);
  Result<void> finish();

 private:
  ItemWriter() = default;
  db::Connection* conn_ = nullptr;
  bool held_ = false;
  db::Statement upsert_, barcodes_, delete_barcodes_, upsert_barcode_, uoms_, delete_uoms_, insert_uom_;
};

// Stores a price row with its rate in minor units at `precision` (rounded
// half to even), re-enabling a row of that name that the server had deleted.
Result<void> upsert_price(db::Connection& conn, const erp::wire::ItemPriceRecord& price,
                          std::uint32_t precision, clock::Instant now);

// Empties barcodes, units, prices, stock, batches, items and the unit table
// (and with the items their full-text index). Item groups, pricing rules and
// pull cursors stay.
Result<void> clear_catalogue(db::Connection& conn);

// The item with exactly this code, disabled ones included.
Result<std::optional<ItemRow>> get_item(db::Connection& conn, std::string_view item_code);

// The item's barcodes, ordered by barcode.
Result<std::vector<Barcode>> barcodes(db::Connection& conn, std::string_view item_code);

// Unit name -> stock units per one of it; the stock unit always maps to 1.
Result<std::map<std::string, Decimal>> uom_factors(db::Connection& conn, const ItemRow& item);

// The factor of one unit: 1 for the stock unit (no query), none for a unit
// without a readable factor above 0.
Result<std::optional<Decimal>> conversion_factor(db::Connection& conn, const ItemRow& item,
                                                 std::string_view uom);

// The minor rate of the best enabled price row of the item in `uom` (rows
// without a unit count too when `allow_no_uom`) valid in `currency` on `date`
// ("YYYY-MM-DD"): the unit's own rows first, then the latest valid_from
// (undated rows last), then the name.
Result<std::optional<std::int64_t>> price_minor_exact(db::Connection& conn, std::string_view item_code,
                                                      std::string_view uom, bool allow_no_uom,
                                                      std::string_view currency, std::string_view date);

// The item's rate in `uom` (major units): the unit's own row, else the stock
// unit's rate times the unit's factor rounded half to even at `precision`.
// `precision` is 0 to 28 decimal places.
Result<std::optional<Decimal>> price_for(db::Connection& conn, const ItemRow& item, std::string_view uom,
                                         std::string_view currency, std::uint32_t precision,
                                         std::string_view date);

// The valid price rows of several items in one currency on one date, read
// with one statement, for pricing many lines against the same moment.
// `price_for` with them gives what the one-item form gives for an item whose
// code was among those read (none for any other).
struct PriceRow {
  std::optional<std::string> uom;
  std::int64_t minor = 0;
  std::string valid_from;  // '' when undated
  std::optional<std::string> name;
};
struct ValidPrices {
  std::unordered_map<std::string, std::vector<PriceRow>> by_item;
};
Result<ValidPrices> valid_prices(db::Connection& conn, std::span<const std::string> item_codes,
                                 std::string_view currency, std::string_view date);
Result<std::optional<Decimal>> price_for(db::Connection& conn, const ItemRow& item, std::string_view uom,
                                         std::uint32_t precision, const ValidPrices& prices);

// The items with these codes (disabled ones included), by code; one statement.
Result<std::unordered_map<std::string, ItemRow>> get_items(db::Connection& conn,
                                                           std::span<const std::string> item_codes);

// The items that are not disabled, by item name without regard to case, then
// code, each with the minor rate price_minor_exact gives for its stock unit
// (rows without a unit counting) in `currency` on `date`; one statement.
struct PricedItem {
  ItemRow item;
  std::optional<std::int64_t> stock_price_minor;
};
Result<std::vector<PricedItem>> enabled_items_with_prices(db::Connection& conn, std::string_view currency,
                                                          std::string_view date);

// Whether the unit table marks this exact unit name as whole-number only.
Result<bool> must_be_whole_number(db::Connection& conn, std::string_view uom);

// "Quantity must be a whole number for <uom>" for a fractional quantity of a
// whole-number unit; none otherwise (whole quantities read no table).
Result<std::optional<std::string>> whole_number_error(db::Connection& conn, std::string_view uom,
                                                      const Decimal& qty);

}  // namespace pos_core::repo::catalog
