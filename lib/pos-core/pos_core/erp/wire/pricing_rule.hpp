// One pulled pricing rule (entity "pricing_rule") and its item rows.
//
// Only "name" is required; every text, flag, integer and name-list field
// accepts any JSON value, so once "name" is present only the twelve decimal
// fields (de::dec: "invalid decimal: ...") and the "items" list (de::vec_or_null
// of PricingRuleItemRow, objects or two-value arrays) can fail a rule. The
// amounts are kept as the server sent them; the store converts them.
// `PricingRuleItemRow` is also read back from the rule's stored JSON text.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/wire/de.hpp"

namespace pos_core::erp::wire {

// Neither key is required, so `{}` and `[]` both give a row with empty text and no unit. In the
// array form the order of record_fields decides the meaning: ["TEA","Cup"] is item TEA in unit
// Cup, and a third value fails.
struct PricingRuleItemRow {
  // Empty when the key is absent, so users of the row must expect an empty code.
  std::string item_code;
  // Absent and null both give nullopt.
  std::optional<std::string> uom;

  bool operator==(const PricingRuleItemRow&) const = default;

  static constexpr std::string_view record_name = "PricingRuleItemRow";
  // Adding or reordering entries changes how arrays are read, including any in stored text.
  static constexpr auto record_fields() {
    using T = PricingRuleItemRow;
    return std::tuple{
        de::field<de::string>("item_code", &T::item_code),
        de::field<de::opt_string>("uom", &T::uom),
    };
  }
};

// The initial values here are what an absent key gives. A new member also needs an entry in
// record_fields, or it silently keeps its default; that entry also changes the element count in
// the error for a short array.
struct PricingRuleRecord {
  std::string name;
  std::optional<std::string> title;
  bool disabled = false;
  // Lenient: "2" gives 2, 1.9 is cut to 1, and null gives 0.
  std::int64_t priority = 0;
  // Free text that is not checked against a list of known values, so a user of the rule must cope
  // with an unfamiliar one.
  std::string apply_on;
  // One unreadable row fails the whole rule; null gives an empty list.
  std::vector<PricingRuleItemRow> items;
  // Entries may be texts or objects; texts are trimmed and those giving no name are dropped. ["
  // Drinks ",{"name":"x","item_group":"Food"},""] gives Drinks and Food. A value that is not a
  // list gives an empty one.
  std::vector<std::string> item_groups;
  // Read like `item_groups`; an object entry such as {"brand":"Acme"} gives Acme.
  std::vector<std::string> brands;
  bool mixed_conditions = false;
  bool is_cumulative = false;
  std::optional<std::string> applicable_for;
  std::optional<std::string> customer;
  std::optional<std::string> customer_group;
  // Absent, null and empty text all give 0, but text that is no number, such as "five", fails the
  // rule.
  Decimal min_qty;
  // Since an absent key also gives 0, a missing maximum cannot be told from a maximum of 0.
  Decimal max_qty;
  Decimal min_amt;
  Decimal max_amt;
  // Kept as text: reading does not check that it is a date or that it comes before `valid_upto`.
  std::optional<std::string> valid_from;
  std::optional<std::string> valid_upto;
  std::string price_or_product_discount;
  // Reading does not tie this to the amounts below, so a rule may carry a rate, a percentage and
  // an amount at once.
  std::optional<std::string> rate_or_discount;
  Decimal rate;
  Decimal discount_percentage;
  Decimal discount_amount;
  bool apply_discount_on_rate = false;
  bool apply_multiple_pricing_rules = false;
  std::optional<std::string> for_price_list;
  std::optional<std::string> warehouse;
  Decimal threshold_percentage;
  bool same_item = false;
  std::optional<std::string> free_item;
  Decimal free_qty;
  std::optional<std::string> free_item_uom;
  Decimal free_item_rate;
  bool round_free_qty = false;
  bool is_recursive = false;
  // Read whether or not `is_recursive` is set, so a value here does not mean the rule repeats.
  Decimal recurse_for;
  Decimal apply_recursion_over;
  std::optional<std::string> promotional_scheme;
  std::optional<std::string> rule_description;
  std::optional<std::string> modified;

  bool operator==(const PricingRuleRecord&) const = default;

  static constexpr std::string_view record_name = "PricingRuleRecord";
  // The order is that of the array form and should be changed with care; "name" is the only entry
  // marked Required. Each reader sets how forgiving its key is: de::dec and de::vec_or_null can
  // fail the rule, the others fall back to a default.
  static constexpr auto record_fields() {
    using T = PricingRuleRecord;
    return std::tuple{
        de::field<de::string>("name", &T::name, json::Need::Required),
        de::field<de::opt_string>("title", &T::title),
        de::field<de::flag>("disabled", &T::disabled),
        de::field<de::int_>("priority", &T::priority),
        de::field<de::string>("apply_on", &T::apply_on),
        de::field<de::vec_or_null<PricingRuleItemRow>>("items", &T::items),
        de::field<de::name_list>("item_groups", &T::item_groups),
        de::field<de::name_list>("brands", &T::brands),
        de::field<de::flag>("mixed_conditions", &T::mixed_conditions),
        de::field<de::flag>("is_cumulative", &T::is_cumulative),
        de::field<de::opt_string>("applicable_for", &T::applicable_for),
        de::field<de::opt_string>("customer", &T::customer),
        de::field<de::opt_string>("customer_group", &T::customer_group),
        de::field<de::dec>("min_qty", &T::min_qty),
        de::field<de::dec>("max_qty", &T::max_qty),
        de::field<de::dec>("min_amt", &T::min_amt),
        de::field<de::dec>("max_amt", &T::max_amt),
        de::field<de::opt_string>("valid_from", &T::valid_from),
        de::field<de::opt_string>("valid_upto", &T::valid_upto),
        de::field<de::string>("price_or_product_discount", &T::price_or_product_discount),
        de::field<de::opt_string>("rate_or_discount", &T::rate_or_discount),
        de::field<de::dec>("rate", &T::rate),
        de::field<de::dec>("discount_percentage", &T::discount_percentage),
        de::field<de::dec>("discount_amount", &T::discount_amount),
        de::field<de::flag>("apply_discount_on_rate", &T::apply_discount_on_rate),
        de::field<de::flag>("apply_multiple_pricing_rules", &T::apply_multiple_pricing_rules),
        de::field<de::opt_string>("for_price_list", &T::for_price_list),
        de::field<de::opt_string>("warehouse", &T::warehouse),
        de::field<de::dec>("threshold_percentage", &T::threshold_percentage),
        de::field<de::flag>("same_item", &T::same_item),
        de::field<de::opt_string>("free_item", &T::free_item),
        de::field<de::dec>("free_qty", &T::free_qty),
        de::field<de::opt_string>("free_item_uom", &T::free_item_uom),
        de::field<de::dec>("free_item_rate", &T::free_item_rate),
        de::field<de::flag>("round_free_qty", &T::round_free_qty),
        de::field<de::flag>("is_recursive", &T::is_recursive),
        de::field<de::dec>("recurse_for", &T::recurse_for),
        de::field<de::dec>("apply_recursion_over", &T::apply_recursion_over),
        de::field<de::opt_string>("promotional_scheme", &T::promotional_scheme),
        de::field<de::opt_string>("rule_description", &T::rule_description),
        de::field<de::opt_string>("modified", &T::modified),
    };
  }
};

}  // namespace pos_core::erp::wire
