// Cart input records: a cart as the pricing and sale operations take it, and
// a held (parked) bill that the outlet hub keeps for all tills of its branch.
//
// Every number the seller entered travels as decimal text, kept exactly as
// received; the sales service parses and checks it when pricing. The compact
// text written for a cart is what the hub stores (and limits in size), so the
// key order, the keys written as null and the keys left out are fixed.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/record.hpp"

namespace pos_core::types {

enum class BillDiscountKind { Percentage, Amount };

struct CartLineInput {
  std::optional<std::string> batch_no;
  std::string item_code;
  std::string qty;
  std::string uom;
  std::optional<std::string> rate;
  std::string discount_percentage;  // blank: no discount
  std::optional<std::string> notes;
  std::optional<std::uint32_t> parent_line_no;  // 1-based position in the same cart
  // The caller fixed the price: `rate` is the line's price, no price-list
  // look-up. Never read from or written to JSON.
  bool fixed_rate = false;
  bool operator==(const CartLineInput&) const = default;
};

struct BillDiscount {
  BillDiscountKind kind = BillDiscountKind::Percentage;
  std::string value;  // blank: no discount
  bool operator==(const BillDiscount&) const = default;
};

struct CartInput {
  std::vector<CartLineInput> lines;
  std::optional<BillDiscount> discount;
  std::optional<std::string> tax_template;
  bool operator==(const CartInput&) const = default;
};

struct HeldBill {
  std::string local_id;
  std::string label;
  std::optional<std::string> customer_local_id;
  std::string customer_name;
  CartInput cart;
  std::uint32_t line_count = 0;
  std::string total;
  std::string held_at;  // UTC time stamp
  std::optional<std::string> till_name;
  bool operator==(const HeldBill&) const = default;
};

// The largest cart text the hub holds.
inline constexpr std::size_t kMaxHeldCartBytes = 0x40000;

}  // namespace pos_core::types

namespace pos_core::json {

TAVELO_ENUM_TEXT(types::BillDiscountKind, "BillDiscountKind",
                 {{E::Percentage, "percentage"}, {E::Amount, "amount"}});

template <>
struct Record<types::CartLineInput> {
  using T = types::CartLineInput;
  static constexpr std::string_view name = "CartLineInput";
  static constexpr auto fields = std::tuple{
      field("batchNo", &T::batch_no, Need::Optional),
      field("itemCode", &T::item_code, Need::Required),
      field("qty", &T::qty, Need::Required),
      field("uom", &T::uom, Need::Required),
      field("rate", &T::rate, Need::Optional),
      field("discountPercentage", &T::discount_percentage, Need::Required),
      field("notes", &T::notes, Need::Default).skip_null(),
      field("parentLineNo", &T::parent_line_no, Need::Default).skip_null(),
  };
};

template <>
struct Record<types::BillDiscount> {
  using T = types::BillDiscount;
  static constexpr std::string_view name = "BillDiscount";
  static constexpr auto fields = std::tuple{
      field("kind", &T::kind, Need::Required),
      field("value", &T::value, Need::Required),
  };
};

template <>
struct Record<types::CartInput> {
  using T = types::CartInput;
  static constexpr std::string_view name = "CartInput";
  static constexpr auto fields = std::tuple{
      field("lines", &T::lines, Need::Required),
      field("discount", &T::discount, Need::Default),
      field("taxTemplate", &T::tax_template, Need::Default),
  };
};

template <>
struct Record<types::HeldBill> {
  using T = types::HeldBill;
  static constexpr std::string_view name = "HeldBill";
  static constexpr auto fields = std::tuple{
      field("localId", &T::local_id, Need::Required),
      field("label", &T::label, Need::Required),
      field("customerLocalId", &T::customer_local_id, Need::Optional),
      field("customerName", &T::customer_name, Need::Required),
      field("cart", &T::cart, Need::Required),
      field("lineCount", &T::line_count, Need::Required),
      field("total", &T::total, Need::Required),
      field("heldAt", &T::held_at, Need::Required),
      field("tillName", &T::till_name, Need::Default),
  };
};

}  // namespace pos_core::json
