// The ERP's pricing rules as the till applies them offline (promotions): the
// rule record, the item group tree the rules are matched against, and the
// readers of a rule's stored parts.
//
// Readers of stored parts never fail: `read_items` and `read_names` give an
// empty list for anything but a JSON list of the right shape (not JSON, a
// member of the wrong type, a key given twice, trailing text); an object
// without "item_code" reads as a row with an empty code, which matches no
// line. `RateOrDiscount` and the kinds read their ERP texts after trimming,
// exactly and case-sensitively.
//
// `ItemGroupTree::ancestors_or_self(group)` lists the group, then its
// parents upward (stopping at a loop, at a group not in the tree, at a root,
// or after 65 names in all), then every root group not listed yet. A group
// whose parent is null, blank or itself is a root; a parent is used as
// stored. Callers only test membership in the list.
//
// Plain values; a tree is read-only after it is built and safe to share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"

namespace pos_core::promotions {

enum class ApplyOn { ItemCode, ItemGroup, Brand, Transaction };
enum class PriceOrProduct { Price, Product };
enum class RateOrDiscount { Rate, DiscountPercentage, DiscountAmount };

std::optional<ApplyOn> parse_apply_on(std::string_view text);
std::optional<PriceOrProduct> parse_price_or_product(std::string_view text);
std::optional<RateOrDiscount> parse_rate_or_discount(std::string_view text);

struct RuleItem {
  std::string item_code;
  std::optional<std::string> uom;
  bool operator==(const RuleItem&) const = default;
};

struct Rule {
  std::string name;
  std::optional<std::string> title;
  bool disabled = false;
  std::int64_t priority = 0;
  ApplyOn apply_on = ApplyOn::ItemCode;
  std::vector<RuleItem> items;
  std::vector<std::string> item_groups;
  std::vector<std::string> brands;
  bool mixed_conditions = false;
  bool is_cumulative = false;
  std::optional<std::string> applicable_for;
  std::optional<std::string> customer;
  std::optional<std::string> customer_group;
  Decimal min_qty;
  Decimal max_qty;
  Decimal min_amt;
  Decimal max_amt;
  std::optional<std::string> valid_from;
  std::optional<std::string> valid_upto;
  PriceOrProduct price_or_product_discount = PriceOrProduct::Price;
  std::optional<RateOrDiscount> rate_or_discount;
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
  Decimal recurse_for;
  Decimal apply_recursion_over;
  std::optional<std::string> promotional_scheme;

  bool is_product() const { return price_or_product_discount == PriceOrProduct::Product; }
  bool operator==(const Rule&) const = default;
};

// A rule's stored item rows (`items_json`).
std::vector<RuleItem> read_items(std::string_view json_text);
// A stored JSON list of texts (`item_groups_json`, `brands_json`).
std::vector<std::string> read_names(std::string_view json_text);

class ItemGroupTree {
 public:
  // The most names the upward walk lists: the group and 64 ancestors.
  static constexpr std::size_t kMaxWalk = 65;

  ItemGroupTree() = default;
  // Adds (or replaces) a group with its stored parent.
  void add(std::string name, const std::optional<std::string>& parent);

  bool empty() const { return parents_.empty(); }
  std::size_t size() const { return parents_.size(); }
  std::vector<std::string> ancestors_or_self(std::string_view group) const;

 private:
  std::map<std::string, std::optional<std::string>, std::less<>> parents_;
};

}  // namespace pos_core::promotions
