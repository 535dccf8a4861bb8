// Priced lines and the tax analysis of an invoice, as decimal texts: a
// QuotedLine per sold line with its promotions and batch split, and the tax
// per rate (TaxBreakdownRow) and per tax row and rate (TaxRowTotal).
//
// These records compute nothing; they carry what the sale arithmetic and the
// pricing service produced. Every decimal is a JSON string (money text or
// plain decimal text); readers refuse JSON numbers in their place. Read from
// arrays they need every value, optional ones included.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/record.hpp"

namespace pos_core::types {

enum class PromotionKind { Price, FreeItem };

// Tests fill this by position, so member order matters to them. Two lists of promotions are equal
// only when the same entries stand in the same order.
struct AppliedPromotion {
  std::string rule;
  std::string title;
  // The initial value only serves objects built in code; JSON without "kind" is refused.
  PromotionKind kind = PromotionKind::Price;
  std::string description;
  bool operator==(const AppliedPromotion&) const = default;
};

// One batch's share of a line, held in `QuotedLine::batches`. A batch without an expiry date is
// valid and writes "expiryDate" as null.
struct BatchAllocation {
  std::string batch_no;
  std::optional<std::string> expiry_date;
  std::string qty;  // in the line's unit
  bool near_expiry = false;
  bool operator==(const BatchAllocation&) const = default;
};

// Equality compares the decimals as texts, so "2" and "2.00" are different quantities here; code
// comparing amounts must parse them first. `line_no` is the one JSON number in the record.
struct QuotedLine {
  std::uint32_t line_no = 0;
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::optional<std::string> tax_code;
  std::string qty;
  std::string uom;
  std::string price_list_rate;
  std::string discount_percentage;
  std::string rate;
  std::string amount;
  std::string tax_rate;
  std::string net_amount;
  std::string tax_amount;
  std::string conversion_factor;
  std::string stock_units;
  std::string bill_discount;
  // `error` and `warning` are independent of each other, and both are written as null when empty.
  std::optional<std::string> error;
  std::optional<std::string> warning;
  std::vector<AppliedPromotion> promotions;
  bool is_free_item = false;
  std::vector<BatchAllocation> batches;
  bool operator==(const QuotedLine&) const = default;
};

// Members run label, rate, taxable, tax: a row of "VAT 15%", "15", "8.70", "1.30" means 1.30 tax
// on 8.70. All four are strings, so a swapped pair compiles unnoticed.
struct TaxBreakdownRow {
  std::string label;
  std::string rate;
  std::string taxable;
  std::string tax;
  bool operator==(const TaxBreakdownRow&) const = default;
};

// Like TaxBreakdownRow but with an account in second place, so positional values for one type do
// not fit the other: four values are refused here, where five are needed.
struct TaxRowTotal {
  std::string label;
  std::string account_head;
  std::string rate;
  std::string taxable;
  std::string tax;
  bool operator==(const TaxRowTotal&) const = default;
};

}  // namespace pos_core::types

namespace pos_core::json {

// The JSON uses these texts, not the enumerators' names or numbers: "Price" is refused and
// "free_item" has an underscore. A new enumerator needs a pair here to have a text.
TAVELO_ENUM_TEXT(types::PromotionKind, "PromotionKind",
                 {{E::Price, "price"}, {E::FreeItem, "free_item"}});

template <>
struct Record<types::AppliedPromotion> {
  using T = types::AppliedPromotion;
  static constexpr std::string_view name = "AppliedPromotion";
  // These names and their order form the JSON; renaming a struct member leaves the text unchanged
  // as long as its key here stays.
  static constexpr auto fields = std::tuple{
      field("rule", &T::rule, Need::Required),
      field("title", &T::title, Need::Required),
      field("kind", &T::kind, Need::Required),
      field("description", &T::description, Need::Required),
  };
};

template <>
struct Record<types::BatchAllocation> {
  using T = types::BatchAllocation;
  static constexpr std::string_view name = "BatchAllocation";
  // In array form the order gives the positions: batch, expiry, quantity, flag. The expiry's place
  // must be filled with null when there is none, or the length check fails.
  static constexpr auto fields = std::tuple{
      field("batchNo", &T::batch_no, Need::Required),
      field("expiryDate", &T::expiry_date, Need::Optional),
      field("qty", &T::qty, Need::Required),
      field("nearExpiry", &T::near_expiry, Need::Required),
  };
};

template <>
struct Record<types::QuotedLine> {
  using T = types::QuotedLine;
  static constexpr std::string_view name = "QuotedLine";
  // The four Need::Optional members may be missing from an object. "promotions" and "batches" may
  // not: a line with none carries empty lists. Moving an entry changes the written order, which
  // tests check by looking for neighbouring keys such as "itemNameAr" and "taxCode".
  static constexpr auto fields = std::tuple{
      field("lineNo", &T::line_no, Need::Required),
      field("itemCode", &T::item_code, Need::Required),
      field("itemName", &T::item_name, Need::Required),
      field("itemNameAr", &T::item_name_ar, Need::Optional),
      field("taxCode", &T::tax_code, Need::Optional),
      field("qty", &T::qty, Need::Required),
      field("uom", &T::uom, Need::Required),
      field("priceListRate", &T::price_list_rate, Need::Required),
      field("discountPercentage", &T::discount_percentage, Need::Required),
      field("rate", &T::rate, Need::Required),
      field("amount", &T::amount, Need::Required),
      field("taxRate", &T::tax_rate, Need::Required),
      field("netAmount", &T::net_amount, Need::Required),
      field("taxAmount", &T::tax_amount, Need::Required),
      field("conversionFactor", &T::conversion_factor, Need::Required),
      field("stockUnits", &T::stock_units, Need::Required),
      field("billDiscount", &T::bill_discount, Need::Required),
      field("error", &T::error, Need::Optional),
      field("warning", &T::warning, Need::Optional),
      field("promotions", &T::promotions, Need::Required),
      field("isFreeItem", &T::is_free_item, Need::Required),
      field("batches", &T::batches, Need::Required),
  };
};

template <>
struct Record<types::TaxBreakdownRow> {
  using T = types::TaxBreakdownRow;
  static constexpr std::string_view name = "TaxBreakdownRow";
  // Lists of these rows are also written as compact text and read back, so changing a key makes
  // texts already written in the old form unreadable.
  static constexpr auto fields = std::tuple{
      field("label", &T::label, Need::Required),
      field("rate", &T::rate, Need::Required),
      field("taxable", &T::taxable, Need::Required),
      field("tax", &T::tax, Need::Required),
  };
};

template <>
struct Record<types::TaxRowTotal> {
  using T = types::TaxRowTotal;
  static constexpr std::string_view name = "TaxRowTotal";
  // Positions count when reading an array: ["VAT","2301","15","10.00","1.50"] puts "2301" in
  // `account_head`. A field inserted in the middle would shift the later values.
  static constexpr auto fields = std::tuple{
      field("label", &T::label, Need::Required),
      field("accountHead", &T::account_head, Need::Required),
      field("rate", &T::rate, Need::Required),
      field("taxable", &T::taxable, Need::Required),
      field("tax", &T::tax, Need::Required),
  };
};

}  // namespace pos_core::json
