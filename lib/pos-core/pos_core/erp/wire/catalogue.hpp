// The pulled catalogue records: items with their barcode and unit rows, price
// rows, stock levels and batches (entities "item", "item_price", "stock" and
// "batch" of a pulled page).
//
// Each record is read from a JSON object (unknown keys skipped, a repeated
// key refused, a missing required key named) or from a JSON array of its
// field values in declared order (a shorter array leaves the trailing fields
// at their defaults unless a required one is among them; a longer one fails).
// Every field goes through one lenient reader of `de`; the only required keys
// are the codes and names that key the rows. Nothing is trimmed and no text is
// tested for emptiness here: the pull entities refuse blank keys and the
// repositories trim where they say so. A record that fails yields no record.
//
// Decimals are written back as text with their own scale (`ser::dec`), so a
// record written with json::to_value reads back the same.
//
// Plain values; safe to copy between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/erp/wire/ser.hpp"

namespace pos_core::erp::wire {

// One barcode of an item.
struct BarcodeRow {
  std::string barcode;
  std::optional<std::string> uom;  // the unit the barcode stands for

  bool operator==(const BarcodeRow&) const = default;

  static constexpr std::string_view record_name = "BarcodeRow";
  static constexpr auto record_fields() {
    using T = BarcodeRow;
    return std::tuple{
        de::field<de::string>("barcode", &T::barcode, json::Need::Required),
        de::field<de::opt_string>("uom", &T::uom),
    };
  }
};

// One unit of an item with its stock units per one of it (0: not stored).
struct UomRow {
  std::string uom;
  Decimal conversion_factor;

  bool operator==(const UomRow&) const = default;

  static constexpr std::string_view record_name = "UomRow";
  static constexpr auto record_fields() {
    using T = UomRow;
    using json::Need;
    return std::tuple{
        de::field<de::string>("uom", &T::uom, Need::Required),
        de::field<de::dec>("conversion_factor", &T::conversion_factor, Need::Default, &ser::dec),
    };
  }
};

// An item of the catalogue.
struct ItemRecord {
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::optional<std::string> item_group;
  std::string stock_uom;
  bool is_stock_item = false;
  bool disabled = false;
  std::optional<std::string> item_tax_template;
  std::optional<std::string> brand;
  std::vector<BarcodeRow> barcodes;
  std::vector<UomRow> uoms;
  std::optional<std::string> modified;
  bool has_batch_no = false;
  bool has_expiry_date = false;
  std::optional<std::string> tax_code;

  bool operator==(const ItemRecord&) const = default;

  static constexpr std::string_view record_name = "ItemRecord";
  static constexpr auto record_fields() {
    using T = ItemRecord;
    using json::Need;
    return std::tuple{
        de::field<de::string>("item_code", &T::item_code, Need::Required),
        de::field<de::string>("item_name", &T::item_name),
        de::field<de::opt_string>("item_name_ar", &T::item_name_ar),
        de::field<de::opt_string>("item_group", &T::item_group),
        de::field<de::string>("stock_uom", &T::stock_uom),
        de::field<de::flag>("is_stock_item", &T::is_stock_item),
        de::field<de::flag>("disabled", &T::disabled),
        de::field<de::opt_string>("item_tax_template", &T::item_tax_template),
        de::field<de::opt_string>("brand", &T::brand),
        de::field<de::vec_or_null<BarcodeRow>>("barcodes", &T::barcodes),
        de::field<de::vec_or_null<UomRow>>("uoms", &T::uoms),
        de::field<de::opt_string>("modified", &T::modified),
        de::field<de::flag>("has_batch_no", &T::has_batch_no),
        de::field<de::flag>("has_expiry_date", &T::has_expiry_date),
        de::field<de::opt_string>("tax_code", &T::tax_code),
    };
  }
};

// A price row of the till's price list. It has no price-list and no disabled
// field: a row is withdrawn only by a page's list of deleted names.
struct ItemPriceRecord {
  std::string name;
  std::string item_code;
  std::optional<std::string> uom;  // none or empty: the stock unit
  Decimal price_list_rate;         // major units
  std::optional<std::string> currency;  // none or empty: any currency
  std::optional<std::string> valid_from;
  std::optional<std::string> valid_upto;
  std::optional<std::string> modified;

  bool operator==(const ItemPriceRecord&) const = default;

  static constexpr std::string_view record_name = "ItemPriceRecord";
  static constexpr auto record_fields() {
    using T = ItemPriceRecord;
    using json::Need;
    return std::tuple{
        de::field<de::string>("name", &T::name, Need::Required),
        de::field<de::string>("item_code", &T::item_code, Need::Required),
        de::field<de::opt_string>("uom", &T::uom),
        de::field<de::dec>("price_list_rate", &T::price_list_rate, Need::Default, &ser::dec),
        de::field<de::opt_string>("currency", &T::currency),
        de::field<de::opt_string>("valid_from", &T::valid_from),
        de::field<de::opt_string>("valid_upto", &T::valid_upto),
        de::field<de::opt_string>("modified", &T::modified),
    };
  }
};

// The stock of an item in a warehouse, in stock units.
struct StockRecord {
  std::string name;
  std::string item_code;
  std::string warehouse;
  Decimal actual_qty;
  Decimal reserved_qty;
  std::optional<std::string> modified;

  bool operator==(const StockRecord&) const = default;

  static constexpr std::string_view record_name = "StockRecord";
  static constexpr auto record_fields() {
    using T = StockRecord;
    using json::Need;
    return std::tuple{
        de::field<de::string>("name", &T::name, Need::Required),
        de::field<de::string>("item_code", &T::item_code, Need::Required),
        de::field<de::string>("warehouse", &T::warehouse),
        de::field<de::dec>("actual_qty", &T::actual_qty, Need::Default, &ser::dec),
        de::field<de::dec>("reserved_qty", &T::reserved_qty, Need::Default, &ser::dec),
        de::field<de::opt_string>("modified", &T::modified),
    };
  }
};

// A batch of an item; dates as the server sent them (cleaned when stored).
struct BatchRecord {
  std::string name;  // the batch number
  std::string item_code;
  std::optional<std::string> expiry_date;
  std::optional<std::string> manufacturing_date;
  bool disabled = false;
  Decimal qty;  // stock in the outlet's warehouse, stock units
  std::optional<std::string> modified;

  bool operator==(const BatchRecord&) const = default;

  static constexpr std::string_view record_name = "BatchRecord";
  static constexpr auto record_fields() {
    using T = BatchRecord;
    using json::Need;
    return std::tuple{
        de::field<de::string>("name", &T::name, Need::Required),
        de::field<de::string>("item_code", &T::item_code, Need::Required),
        de::field<de::opt_string>("expiry_date", &T::expiry_date),
        de::field<de::opt_string>("manufacturing_date", &T::manufacturing_date),
        de::field<de::flag>("disabled", &T::disabled),
        de::field<de::dec>("qty", &T::qty, Need::Default, &ser::dec),
        de::field<de::opt_string>("modified", &T::modified),
    };
  }
};

}  // namespace pos_core::erp::wire
