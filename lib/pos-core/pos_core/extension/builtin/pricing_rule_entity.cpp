// Pulled pricing rules, one flattened row each.
#include "pos_core/erp/wire/pricing_rule.hpp"
#include "pos_core/extension/builtin/entity_parts.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/promotion.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::extension::builtin::parts {

namespace {

using repo::promotion::blank_to_none;

// Parameters are bound by position, so the column list, ?1 to ?42 and the arguments of the execute
// call in pricing_rule must keep one common order; a new column has to be added to all of them and
// to the update list. On a known name each column except the name is overwritten, including
// `disabled`, so a rule that a tombstone switched off takes the server's value again when it is
// next pulled.
constexpr std::string_view kUpsert =
    "INSERT INTO pricing_rule (name, title, disabled, priority, apply_on, items_json, item_groups_json, "
    "brands_json, mixed_conditions, is_cumulative, applicable_for, customer, customer_group, min_qty, max_qty, "
    "min_amt_minor, max_amt_minor, valid_from, valid_upto, price_or_product_discount, rate_or_discount, "
    "rate_minor, discount_percentage, discount_amount_minor, apply_discount_on_rate, apply_multiple_pricing_rules, "
    "for_price_list, warehouse, threshold_percentage, same_item, free_item, free_qty, free_item_uom, "
    "free_item_rate_minor, round_free_qty, is_recursive, recurse_for, apply_recursion_over, promotional_scheme, "
    "rule_description, modified_server, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
    "?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, "
    "?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41, ?42) ON CONFLICT(name) DO UPDATE SET title = excluded.title, "
    "disabled = excluded.disabled, priority = excluded.priority, apply_on = excluded.apply_on, "
    "items_json = excluded.items_json, item_groups_json = excluded.item_groups_json, "
    "brands_json = excluded.brands_json, mixed_conditions = excluded.mixed_conditions, "
    "is_cumulative = excluded.is_cumulative, applicable_for = excluded.applicable_for, "
    "customer = excluded.customer, customer_group = excluded.customer_group, min_qty = excluded.min_qty, "
    "max_qty = excluded.max_qty, min_amt_minor = excluded.min_amt_minor, max_amt_minor = excluded.max_amt_minor, "
    "valid_from = excluded.valid_from, valid_upto = excluded.valid_upto, "
    "price_or_product_discount = excluded.price_or_product_discount, rate_or_discount = excluded.rate_or_discount, "
    "rate_minor = excluded.rate_minor, discount_percentage = excluded.discount_percentage, "
    "discount_amount_minor = excluded.discount_amount_minor, "
    "apply_discount_on_rate = excluded.apply_discount_on_rate, "
    "apply_multiple_pricing_rules = excluded.apply_multiple_pricing_rules, for_price_list = excluded.for_price_list, "
    "warehouse = excluded.warehouse, threshold_percentage = excluded.threshold_percentage, "
    "same_item = excluded.same_item, free_item = excluded.free_item, free_qty = excluded.free_qty, "
    "free_item_uom = excluded.free_item_uom, free_item_rate_minor = excluded.free_item_rate_minor, "
    "round_free_qty = excluded.round_free_qty, is_recursive = excluded.is_recursive, "
    "recurse_for = excluded.recurse_for, apply_recursion_over = excluded.apply_recursion_over, "
    "promotional_scheme = excluded.promotional_scheme, rule_description = excluded.rule_description, "
    "modified_server = excluded.modified_server, updated_at = excluded.updated_at";

// Entries are written in the order they came, without trimming or removing repeats; an empty list
// gives the text [] and not NULL.
std::string names_json(const std::vector<std::string>& names) {
  json::Value a = json::Value::array();
  for (const auto& n : names) a.push(json::Value(n));
  return json::to_string(a);
}

// A row whose item code is blank after trimming is dropped, since it could match no item. For
// example, the rows (" A1 ", "Nos") and ("  ", "Box") give one object with item_code "A1" and uom
// "Nos".
std::string items_json(const std::vector<erp::wire::PricingRuleItemRow>& rows) {
  json::Value a = json::Value::array();
  for (const auto& row : rows) {
    const std::string_view code = text::trim(row.item_code);
    if (code.empty()) continue;
    json::Value o = json::Value::object();
    o.push_member("item_code", json::Value(code));
    // A blank unit is written as an explicit null, so each object has both keys and a reader can
    // tell "no unit given" from a named one.
    auto uom = blank_to_none(row.uom);
    o.push_member("uom", uom ? json::Value(*uom) : json::Value());
    a.push(std::move(o));
  }
  return json::to_string(a);
}

// For the columns that hold an empty string rather than NULL when the server sends blanks. The
// name must go through it too: it is the conflict key, and stray spaces would create a second row
// for the same rule.
std::string trimmed(const std::string& s) { return std::string(text::trim(s)); }

}  // namespace

// Writes the records first and the tombstones after them, so a name found in both ends up
// disabled. The first failure returns at once and leaves the rows already written to the caller's
// transaction.
Result<void> pricing_rule(db::Connection& conn, const Page& page, const PullCtx& ctx) {
  // Taken once, so all rows touched by a page carry the same updated_at.
  const std::string now = clock::iso(ctx.now);
  for (const json::Value& v : page.records) {
    auto r = TRY(read_record<erp::wire::PricingRuleRecord>(ctx.entity, v));
    // The whole page fails instead of skipping the record, because without a name there is no key
    // to store it under.
    if (text::is_blank(r.name)) return error::fail(error::internal("pricing_rule record without name"));
    // Asked for inside the loop, so a page holding only tombstones, or nothing, is applied even
    // when no profile is cached.
    const auto* profile = TRY(ctx.require_profile());
    // Amounts are stored as whole minor units at the profile's currency precision: with 2 decimals
    // 12.5 becomes 1250, with 3 it becomes 12500. Stored amounts therefore only make sense
    // together with the precision they were written at.
    const std::uint32_t dp = repo::invoice::clamp_precision(profile->bootstrap.profile.currency_precision);
    const std::string items = items_json(r.items);
    const std::string groups = names_json(r.item_groups);
    const std::string brands = names_json(r.brands);
    // All amounts are converted before the statement runs, so one that cannot be converted stops
    // the page before this rule's row is touched.
    const std::int64_t min_amt = TRY(money::to_minor(r.min_amt, dp));
    const std::int64_t max_amt = TRY(money::to_minor(r.max_amt, dp));
    const std::int64_t rate = TRY(money::to_minor(r.rate, dp));
    const std::int64_t discount_amount = TRY(money::to_minor(r.discount_amount, dp));
    const std::int64_t free_item_rate = TRY(money::to_minor(r.free_item_rate, dp));
    using money::fmt_plain;
    // Quantities and percentages go through fmt_plain instead of to_minor, because the currency's
    // precision has no bearing on them.
    TRY(conn.execute(kUpsert, trimmed(r.name), blank_to_none(r.title), r.disabled, r.priority, trimmed(r.apply_on),
                     items, groups, brands, r.mixed_conditions, r.is_cumulative, blank_to_none(r.applicable_for),
                     blank_to_none(r.customer), blank_to_none(r.customer_group), fmt_plain(r.min_qty),
                     fmt_plain(r.max_qty), min_amt, max_amt, blank_to_none(r.valid_from), blank_to_none(r.valid_upto),
                     trimmed(r.price_or_product_discount), blank_to_none(r.rate_or_discount), rate,
                     fmt_plain(r.discount_percentage), discount_amount, r.apply_discount_on_rate,
                     r.apply_multiple_pricing_rules, blank_to_none(r.for_price_list), blank_to_none(r.warehouse),
                     fmt_plain(r.threshold_percentage), r.same_item, blank_to_none(r.free_item), fmt_plain(r.free_qty),
                     blank_to_none(r.free_item_uom), free_item_rate, r.round_free_qty, r.is_recursive,
                     fmt_plain(r.recurse_for), fmt_plain(r.apply_recursion_over), blank_to_none(r.promotional_scheme),
                     blank_to_none(r.rule_description), r.modified, now));
  }
  // The row is kept and only disabled, and its other columns stay as last pulled. A name that was
  // never stored matches no row, which is not an error.
  for (const std::string& name : page.tombstones)
    TRY(conn.execute("UPDATE pricing_rule SET disabled = 1, updated_at = ?2 WHERE name = ?1", name, now));
  return {};
}

}  // namespace pos_core::extension::builtin::parts
