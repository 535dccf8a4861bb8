/*
 * Turns the stored texts of a rule into enums and lists, and answers which item groups a group
 * falls under. Both list readers go through the same bounded JSON parse and are all-or-nothing:
 * one bad element empties the whole result. The tree reduces each stored parent to a name or
 * nothing when it is added, so the later walk only has to test whether a parent is set.
 */
#include "pos_core/promotions/rule.hpp"

#include <algorithm>

#include "pos_core/base/text.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::promotions {

std::optional<ApplyOn> parse_apply_on(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t == "Item Code") return ApplyOn::ItemCode;
  if (t == "Item Group") return ApplyOn::ItemGroup;
  if (t == "Brand") return ApplyOn::Brand;
  if (t == "Transaction") return ApplyOn::Transaction;
  return std::nullopt;
}

std::optional<PriceOrProduct> parse_price_or_product(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t == "Price") return PriceOrProduct::Price;
  if (t == "Product") return PriceOrProduct::Product;
  return std::nullopt;
}

std::optional<RateOrDiscount> parse_rate_or_discount(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t == "Rate") return RateOrDiscount::Rate;
  if (t == "Discount Percentage") return RateOrDiscount::DiscountPercentage;
  if (t == "Discount Amount") return RateOrDiscount::DiscountAmount;
  return std::nullopt;
}

namespace {

// Stored lists are small; the depth limit keeps a hostile text cheap.
constexpr json::ParseLimits kLimits{.max_depth = 32, .max_bytes = 1 << 20};

// Valid JSON that is not a list at the top, such as an object or a number, gives nothing too.
std::optional<json::Value> parse_list(std::string_view text) {
  auto v = json::parse(text, json::ParseMode::Raw, kLimits);
  if (!v || !v->is_array()) return std::nullopt;
  return std::move(*v);
}

// Unknown keys are skipped. A null UOM reads the same as a missing one, while a number there
// rejects the row.
std::optional<RuleItem> read_item(const json::Value& v) {
  const json::Object* o = v.if_object();
  if (!o) return std::nullopt;
  RuleItem item;
  bool code_seen = false;
  bool uom_seen = false;
  for (const auto& m : *o) {
    if (m.key == "item_code") {
      // A flag records the repeat, because an empty code is a valid first value and could not show
      // that the key was seen.
      if (code_seen || !m.value.is_string()) return std::nullopt;
      code_seen = true;
      item.item_code = m.value.as_string();
    } else if (m.key == "uom") {
      if (uom_seen) return std::nullopt;
      uom_seen = true;
      if (m.value.is_string())
        item.uom = m.value.as_string();
      else if (!m.value.is_null())
        return std::nullopt;
    }
  }
  return item;
}

}  // namespace

std::vector<RuleItem> read_items(std::string_view json_text) {
  auto list = parse_list(json_text);
  if (!list) return {};
  std::vector<RuleItem> items;
  for (const json::Value& v : list->as_array()) {
    auto item = read_item(v);
    // Drops the rows already read as well, so a rule never works with only part of its items.
    if (!item) return {};
    items.push_back(std::move(*item));
  }
  return items;
}

std::vector<std::string> read_names(std::string_view json_text) {
  auto list = parse_list(json_text);
  if (!list) return {};
  std::vector<std::string> names;
  for (const json::Value& v : list->as_array()) {
    if (!v.is_string()) return {};
    names.push_back(v.as_string());
  }
  return names;
}

void ItemGroupTree::add(std::string name, const std::optional<std::string>& parent) {
  std::optional<std::string> p;
  // Must run before the next line, which moves the name away. An unset parent marks a root.
  if (parent && !text::is_blank(*parent) && *parent != name) p = *parent;
  parents_.insert_or_assign(std::move(name), std::move(p));
}

std::vector<std::string> ItemGroupTree::ancestors_or_self(std::string_view group) const {
  std::vector<std::string> out{std::string(group)};
  if (parents_.empty()) return out;
  auto holds = [&out](std::string_view name) { return std::find(out.begin(), out.end(), name) != out.end(); };
  auto at = parents_.find(group);
  while (at != parents_.end() && at->second) {
    const std::string& parent = *at->second;
    // Checked before the push, so a loop A to B to A ends with A and B. A parent that is not in
    // the tree is still listed, and the failed lookup then ends the walk.
    if (holds(parent) || out.size() >= kMaxWalk) break;
    out.push_back(parent);
    at = parents_.find(parent);
  }
  // Roots are added for any group, even an unknown one, so a rule on a root reaches lines of every
  // group. The walk limit does not apply to them.
  for (const auto& [name, parent] : parents_)
    if (!parent && !holds(name)) out.push_back(name);
  return out;
}

}  // namespace pos_core::promotions
