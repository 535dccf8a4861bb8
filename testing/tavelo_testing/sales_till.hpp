// A till's database set up for pricing carts, for the sales tests, the
// pricing benchmarks and the money cross-check: a migrated database, a
// cached profile (currency SAR at the given precision, one tax row "VAT" of
// 15% added on top of the price unless `included_tax`, cash rounding to
// 0.05, rate and discount changes allowed, no approvals required, no discount
// maximum), and writers of
// catalogue items, units, prices, stock snapshots, pricing rules and item
// groups by plain SQL.
//
// `edit` changes the raw bootstrap before it is cached. Writers abort the
// program on a failed statement (a broken test set-up). One thread at a
// time, like the connection.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/types/cart.hpp"
#include "tavelo_testing/test_db.hpp"

namespace tavelo_testing {

struct TestItem {
  // An item in group "Mains", sold in "Nos", priced at `price` in its stock
  // unit (major units; none: no price row), not a stock item.
  explicit TestItem(std::string code, std::optional<std::string> price = std::nullopt)
      : code(std::move(code)), price(std::move(price)) {}
  TestItem& stocked() { return stock_item = true, *this; }
  TestItem& batched() { return stock_item = has_batch = true, *this; }
  TestItem& off() { return disabled = true, *this; }

  std::string code;
  std::optional<std::string> price;
  std::string group = "Mains";
  std::optional<std::string> brand;
  std::string stock_uom = "Nos";
  bool stock_item = false;
  bool disabled = false;
  bool has_batch = false;
};

struct SalesTillOptions {
  SalesTillOptions() = default;
  explicit SalesTillOptions(std::function<void(pos_core::json::Value&)> edit, std::int64_t precision = 2,
                            bool included_tax = false)
      : precision(precision), included_tax(included_tax), edit(std::move(edit)) {}

  std::int64_t precision = 2;
  bool included_tax = false;
  std::function<void(pos_core::json::Value&)> edit;
};

class SalesTill {
 public:
  explicit SalesTill(SalesTillOptions options = {});

  pos_core::db::Connection& conn() { return db_.conn(); }
  FakeClock& clock() { return db_.clock(); }
  const pos_core::repo::profile::Profile& profile() const { return profile_; }
  // "YYYY-MM-DD" of the fake clock in the site zone.
  std::string today();

  void exec(std::string_view sql);
  void item(const TestItem& item);
  void uom(std::string_view item_code, std::string_view uom, std::string_view factor);
  void whole_number_uom(std::string_view uom);
  // A price row of the item in `uom` (none: no unit on the row).
  void price(std::string_view item_code, std::optional<std::string_view> uom, std::string_view rate);
  void stock(std::string_view item_code, std::string_view actual_qty);
  // A pricing rule: `columns` and `values` are SQL lists added to the name,
  // apply_on 'Item Code' and price_or_product_discount 'Price' (a column
  // named again in `columns` replaces those two).
  void rule(std::string_view name, std::string_view columns = "", std::string_view values = "");
  void group(std::string_view name, std::optional<std::string_view> parent);
  void customer(std::string_view local_id, std::optional<std::string_view> erp_name,
                std::optional<std::string_view> group);

 private:
  TestDb db_;
  pos_core::repo::profile::Profile profile_;
  std::uint32_t precision_ = 2;
  int rows_ = 0;
};

// The pricing set-up of SalesTill on a raw bootstrap: the one VAT template
// and tax row (included in the price or not), no required approvals, rate
// and discount changes allowed.
void sales_profile(pos_core::json::Value& raw, bool included_tax);
// The writers of SalesTill::item and ::price over any connection; `rows`
// numbers the price rows' names.
void insert_item(pos_core::db::Connection& conn, const TestItem& item, std::uint32_t precision, int& rows);
void insert_price(pos_core::db::Connection& conn, std::string_view item_code, std::optional<std::string_view> uom,
                  std::string_view rate, std::uint32_t precision, int& rows);

// Inserts a pricing rule as SalesTill::rule describes.
void insert_rule(pos_core::db::Connection& conn, std::string_view name, std::string_view columns = "",
                 std::string_view values = "");

pos_core::types::CartLineInput cart_line(std::string code, std::string qty, std::string discount = "",
                                         std::optional<std::string> rate = std::nullopt);

}  // namespace tavelo_testing
