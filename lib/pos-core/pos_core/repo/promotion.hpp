// The offline pricing rules and item groups the promotions read (tables
// `pricing_rule`, `item_group`), and the text rule their pulled rows use.
//
// Every reader of rules selects kRuleColumns (the 39 columns of
// promotions::Rule, in its order) and hands each row to `rule_from_row`,
// which gives none for a row whose `apply_on` or `price_or_product_discount`
// is not one of its texts (the caller skips it) and reads money columns as
// minor units at `precision`. A broken JSON column reads as an empty list,
// an unreadable decimal text as 0; a column the database holds in the wrong
// storage class (text in an integer column, say) is Internal "database
// error: ".
//
// `enabled_rules` is the cart pricing's load: the enabled rules by name.
// `load_item_groups` reads the whole group tree. `blank_to_none` gives the
// text trimmed of white space, or none when it is absent or blank. `clear`
// empties both tables. Free functions over the caller's connection;
// database failures are Internal "database error: ".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/promotions/rule.hpp"

namespace pos_core::repo::promotion {

inline constexpr std::string_view kRuleColumns =
    "name, title, disabled, priority, apply_on, items_json, item_groups_json, brands_json, mixed_conditions, "
    "is_cumulative, applicable_for, customer, customer_group, min_qty, max_qty, min_amt_minor, max_amt_minor, "
    "valid_from, valid_upto, price_or_product_discount, rate_or_discount, rate_minor, discount_percentage, "
    "discount_amount_minor, apply_discount_on_rate, apply_multiple_pricing_rules, for_price_list, warehouse, "
    "threshold_percentage, same_item, free_item, free_qty, free_item_uom, free_item_rate_minor, round_free_qty, "
    "is_recursive, recurse_for, apply_recursion_over, promotional_scheme";

Result<std::optional<promotions::Rule>> rule_from_row(const db::Statement& st, std::uint32_t precision);

Result<std::vector<promotions::Rule>> enabled_rules(db::Connection& conn, std::uint32_t precision);

Result<promotions::ItemGroupTree> load_item_groups(db::Connection& conn);

std::optional<std::string> blank_to_none(const std::optional<std::string>& text);

Result<void> clear(db::Connection& conn);

}  // namespace pos_core::repo::promotion
