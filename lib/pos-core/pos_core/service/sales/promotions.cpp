/*
 * Loads the enabled pricing rules with the data they need and applies them to the lines of a cart.
 * The plain loader reads the database, and the overload with a memo wraps it so that later carts
 * can share one result. `apply_item_promotions` copies the priced lines into engine lines, has the
 * engine match every line, and only then works out prices and free items; `free_line` finally
 * turns each free item into a line or a note. Engine lines, match lists and priced lines share one
 * index, so nothing may be added to or removed from `priced` before the free lines are appended.
 */
#include "pos_core/service/sales/promotions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/batch.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/promotion.hpp"

namespace pos_core::service::sales {

namespace {

using promotions::Candidate;
using promotions::FreeItem;
using promotions::RateOrDiscount;
using promotions::Rule;

// What the rules of one line come to before anything is written to the line. `price_applied` tells
// a line with no Price rule from one whose Price rules changed nothing; without it a price set by
// hand would be overwritten with an empty rate and a zero discount.
struct Effect {
  std::vector<std::string> names;
  std::vector<types::AppliedPromotion> promotions;
  Decimal percent;  // u
  Decimal amount;  // a, per unit
  std::optional<Decimal> rate;  // r
  bool price_applied = false;
};

// Zero and negative settings count as 1, which also keeps the division by `recurse_for` below from
// dividing by zero.
Decimal positive_or_one(const Decimal& d) { return d.is_positive() ? d : Decimal(1); }

bool has_rule(const std::vector<Candidate>& applied, std::string_view name) {
  return std::any_of(applied.begin(), applied.end(), [&](const Candidate& c) { return c.rule->name == name; });
}

}  // namespace

Result<std::optional<promotions::LoadedPromotions>> load_promotions(db::Connection& conn,
                                                                    const repo::profile::Profile& profile,
                                                                    std::string_view date, const PromoParty& party) {
  const std::uint32_t p = precision_of(profile);
  auto rules = TRY(repo::promotion::enabled_rules(conn, p));
  if (rules.empty()) return std::optional<promotions::LoadedPromotions>{};
  promotions::LoadedPromotions loaded;
  // The group tree is read only when at least one enabled rule matches by item group.
  if (std::any_of(rules.begin(), rules.end(), [](const Rule& r) { return r.apply_on == promotions::ApplyOn::ItemGroup; }))
    loaded.groups = TRY(repo::promotion::load_item_groups(conn));
  loaded.currency = profile.currency_view();
  for (const Rule& rule : rules) {
    // Only Product rules that name a free item get a price here. An unknown item or a missing
    // price just leaves the rule without an entry and does not fail the load.
    if (!rule.is_product() || !rule.free_item) continue;
    auto item = TRY(repo::catalog::get_item(conn, *rule.free_item));
    if (!item) continue;
    const std::string uom = rule.free_item_uom ? *rule.free_item_uom : item->stock_uom;
    if (auto price = TRY(repo::catalog::price_for(conn, *item, uom, loaded.currency.code, p, date)))
      loaded.free_prices.insert_or_assign(rule.name, *price);
  }
  loaded.date = std::string(date);
  loaded.price_list = profile.bootstrap.profile.selling_price_list;
  loaded.warehouse = profile.bootstrap.profile.warehouse;
  loaded.customer = party.customer;
  loaded.customer_group = party.customer_group;
  loaded.precision = p;
  loaded.rules = std::move(rules);
  return std::optional<promotions::LoadedPromotions>{std::move(loaded)};
}

namespace {

// Each part with its length in front, so that no two lists of parts give
// one key; an absent part is "-".
void add_key_part(std::string& key, std::string_view part) {
  // The parts "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc".
  key += std::to_string(part.size());
  key += ':';
  key.append(part);
}

// An empty text becomes "0:", so it stays distinct from an absent one.
void add_optional_key_part(std::string& key, const std::optional<std::string>& part) {
  if (part)
    add_key_part(key, std::string_view(*part));
  else
    key += '-';
}

// Everything the loaded rules depend on besides the database's content.
std::string promotions_key(const repo::profile::Profile& profile, std::string_view date, const PromoParty& party) {
  // A profile setting that `load_promotions` starts to read must be added here as well, or a cart
  // could be given rules loaded under another profile's settings.
  const types::CurrencyView currency = profile.currency_view();
  std::string key = "sales.promotions";
  add_key_part(key, date);
  add_optional_key_part(key, party.customer);
  add_optional_key_part(key, party.customer_group);
  add_key_part(key, std::to_string(precision_of(profile)));
  add_key_part(key, currency.code);
  add_optional_key_part(key, currency.symbol);
  add_key_part(key, currency.symbol_on_right ? "right" : "left");
  add_key_part(key, std::to_string(currency.precision));
  add_key_part(key, currency.number_format);
  add_key_part(key, profile.bootstrap.profile.selling_price_list);
  add_key_part(key, profile.bootstrap.profile.warehouse);
  return key;
}

}  // namespace

Result<std::shared_ptr<const promotions::LoadedPromotions>> load_promotions(db::Connection& conn,
                                                                           const repo::profile::Profile& profile,
                                                                           std::string_view date,
                                                                           const PromoParty& party,
                                                                           const std::optional<db::MemoAt>& memo) {
  using Held = std::optional<promotions::LoadedPromotions>;
  std::string key;
  if (memo) {
    key = promotions_key(profile, date, party);
    // A held entry may itself be empty, which records that no rule was enabled and saves reading
    // the rules again. The returned pointer shares ownership of the whole held value, so the rules
    // stay alive for the caller even after the memo drops the entry.
    if (const std::shared_ptr<Held> held = memo->find<Held>(key))
      return held->has_value() ? std::shared_ptr<const promotions::LoadedPromotions>(held, &**held) : nullptr;
  }
  // TRY returns on a failed load before anything reaches the memo, so an error is never kept and
  // the next cart tries again.
  auto held = std::make_shared<Held>(TRY(load_promotions(conn, profile, date, party)));
  if (memo) memo->keep(std::move(key), held);
  if (!held->has_value()) return std::shared_ptr<const promotions::LoadedPromotions>();
  return std::shared_ptr<const promotions::LoadedPromotions>(held, &**held);
}

// An item that cannot be given is a successful result holding a text; only a failed read is
// returned as an error. The caller relies on this to go on with the other free items after a
// refusal.
Result<FreeLine> free_line(db::Connection& conn, const repo::profile::Profile& profile,
                           const promotions::LoadedPromotions& loaded, const FreeItem& free, std::uint32_t n,
                           std::string_view date) {
  const std::uint32_t p = precision_of(profile);
  auto item = TRY(repo::catalog::get_item(conn, free.item_code));
  if (!item || item->disabled) return FreeLine{fmt::format("Free item {} is not available", free.item_code)};
  const std::string uom = free.uom ? *free.uom : item->stock_uom;
  const auto factor = TRY(repo::catalog::conversion_factor(conn, *item, uom));
  if (!factor) return FreeLine{fmt::format("Free item {}: unknown UOM {}", free.item_code, uom)};
  if (auto whole = TRY(repo::catalog::whole_number_error(conn, uom, free.qty)))
    return FreeLine{fmt::format("Free item {}: {}", free.item_code, *whole)};
  const auto price = TRY(repo::catalog::price_for(conn, *item, uom, profile.currency_view().code, p, date));
  bool tracked = false;
  // This has to stay above the move of `item` into the line, as do all other reads of it.
  if (item->is_stock_item && item->has_batch) tracked = TRY(repo::batch::supported(conn));
  PricedLine line;
  line.item = std::move(*item);
  line.uom = uom;
  line.pricing_rules = {free.rule};
  line.promotions = loaded.describe(free.rule);
  line.qty = free.qty;
  line.conversion_factor = *factor;
  line.price_list_rate = money::round(free.rate, p);
  // The customer is charged the rule's rate while the list price is kept beside it: an item listed
  // at 5.00 and given at 0 has a `price_list_rate` of 0 and a `value_rate` of 5.00. Without a list
  // price the rule's rate serves for both.
  line.value_rate = price ? *price : free.rate;
  line.line_no = n;
  line.is_free_item = true;
  line.batch_tracked = tracked;
  return FreeLine{std::move(line)};
}

Result<FreeItemNotes> apply_item_promotions(db::Connection& conn, const repo::profile::Profile& profile,
                                            const promotions::LoadedPromotions& loaded,
                                            std::vector<PricedLine>& priced, std::uint32_t first_free_no,
                                            std::string_view date) {
  const std::uint32_t p = loaded.precision;
  std::vector<promotions::CartLine> lines;
  lines.reserve(priced.size());
  for (const PricedLine& pl : priced) {
    promotions::CartLine cl;
    cl.item_code = pl.item.item_code;
    cl.uom = pl.uom;
    cl.item_group = pl.item.item_group;
    cl.brand = pl.item.brand;
    // The engine reads a factor only for a candidate matched in the line's
    // own UOM, whose factor the line already holds (the stock UOM's is 1),
    // so the item's other units are not looked up.
    cl.uom_factors.emplace(pl.uom, pl.conversion_factor);
    cl.conversion_factor = pl.conversion_factor;
    cl.qty = pl.qty;
    cl.rate = pl.price_list_rate;
    // Read before the loop below writes promotion prices into the same fields. A line that already
    // went through with a promotion rate or percentage would count as priced by hand on a second
    // pass.
    cl.priced_by_hand = pl.fixed_rate || pl.manual_rate || !pl.discount_percentage.is_zero();
    lines.push_back(std::move(cl));
  }
  const promotions::Engine engine(loaded);
  std::vector<std::vector<Candidate>> applied;
  applied.reserve(lines.size());
  // Every line is matched before any effect is worked out, because a recursive rule looks at the
  // match lists of the other lines too.
  for (std::size_t i = 0; i < lines.size(); ++i) applied.push_back(engine.applied(i, lines));

  std::vector<FreeItem> free_items;
  // A rule applied to many lines is described once.
  std::unordered_map<const Rule*, types::AppliedPromotion> described;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const promotions::CartLine& line = lines[i];
    Effect e;
    e.names.reserve(applied[i].size());
    e.promotions.reserve(applied[i].size());
    // Reached only after the `continue` checks, so a line does not list a Product rule that gave
    // nothing or a Price rule skipped for a hand-set price.
    auto record = [&](const Rule& rule) {
      e.names.push_back(rule.name);
      auto known = described.find(&rule);
      if (known == described.end()) known = described.emplace(&rule, promotions::describe(rule, loaded.currency)).first;
      e.promotions.push_back(known->second);
    };
    for (const Candidate& c : applied[i]) {
      const Rule& rule = *c.rule;
      if (rule.is_product()) {
        const std::optional<std::string> code = rule.same_item ? std::optional(line.item_code) : rule.free_item;
        if (!code) continue;
        Decimal q = positive_or_one(rule.free_qty);
        // A recursive rule counts the quantity of all lines of this item that it applied to. With
        // lines of 4 and 6, `apply_recursion_over` 2, `recurse_for` 3 and `free_qty` 1, the excess
        // is 8, which holds 2 full steps and gives 2 free. When nothing exceeds the threshold, the
        // plain `free_qty` stands.
        if (rule.is_recursive) {
          Decimal bought;
          for (std::size_t j = 0; j < lines.size(); ++j)
            if (lines[j].item_code == line.item_code && has_rule(applied[j], rule.name)) bought += lines[j].qty;
          const Decimal excess = bought - rule.apply_recursion_over;
          if (excess.is_positive())
            q = money::round((excess / positive_or_one(rule.recurse_for)).floor() * positive_or_one(rule.free_qty), 6);
        }
        // Drops a recursive rule whose excess is less than one step, such as 2 over the threshold
        // with a step of 3.
        if (!q.is_positive()) continue;
        FreeItem fi{i, rule.name, *code, rule.free_item_uom, q, rule.free_item_rate};
        // The same rule and item replace the earlier entry instead of adding to it. Each line
        // under a recursive rule already computes the total of all its lines, so adding would
        // count it twice. The entry keeps its place in the order but now names the later line,
        // which is where a note would go.
        auto same = std::find_if(free_items.begin(), free_items.end(), [&](const FreeItem& f) {
          return f.item_code == fi.item_code && f.rule == fi.rule;
        });
        if (same != free_items.end())
          *same = std::move(fi);
        else
          free_items.push_back(std::move(fi));
        record(rule);
        continue;
      }
      if (line.priced_by_hand) continue;
      e.price_applied = true;
      if (rule.rate_or_discount) {
        switch (*rule.rate_or_discount) {
          case RateOrDiscount::Rate:
            if (rule.rate.is_positive()) e.rate = money::round(promotions::Engine::rate_rule_base(c, line), p);
            break;
          case RateOrDiscount::DiscountPercentage: {
            // After an earlier 10, a rule of 20 brings the total to 30. With
            // `apply_discount_on_rate` it takes 20 percent of the remaining 90, which is 18, for a
            // total of 28.
            Decimal d = rule.discount_percentage;
            if (rule.apply_discount_on_rate && e.percent.is_positive())
              d = (Decimal(100) - e.percent) * d / Decimal(100);
            e.percent = std::clamp(e.percent + d, Decimal(), Decimal(100));
            break;
          }
          case RateOrDiscount::DiscountAmount:
            e.amount += std::max(rule.discount_amount, Decimal());
            break;
        }
      }
      record(rule);
    }
    PricedLine& pl = priced[i];
    pl.pricing_rules = std::move(e.names);
    pl.promotions = std::move(e.promotions);
    if (e.price_applied) {
      // An amount cannot be passed on beside a percentage, so both are folded into one rate, the
      // percentage first. A base of 10.00 with 10 percent and an amount of 1.50 gives 7.50, and
      // the result stops at zero. The discount is then cleared so that it is not taken off again.
      if (!e.amount.is_zero()) {
        const Decimal base = e.rate ? *e.rate : pl.price_list_rate;
        pl.manual_rate = std::max(
            money::round(base * (Decimal(1) - e.percent / Decimal(100)) - e.amount, p), Decimal());
        pl.discount_percentage = Decimal();
      } else {
        // Without an amount the percentage stays separate and `PricedLine::input` hands both on.
        // An empty rate here means that no Rate rule set one.
        pl.manual_rate = e.rate;
        pl.discount_percentage = e.percent;
      }
      pl.promotion_priced = true;
    }
  }

  FreeItemNotes notes;
  // Free items refer to lines by their index before any free line was appended, so the size is
  // taken now.
  const std::size_t earned_by = priced.size();
  std::uint32_t next = first_free_no;
  for (const FreeItem& fi : free_items) {
    auto made = TRY(free_line(conn, profile, loaded, fi, next, date));
    if (auto* note = std::get_if<std::string>(&made)) {
      if (fi.line && *fi.line < earned_by) notes.try_emplace(priced[*fi.line].line_no, std::move(*note));
      continue;
    }
    priced.push_back(std::move(std::get<PricedLine>(made)));
    // Moves on only when a line was made, so a refused item leaves no gap: if the first of two is
    // refused and numbering starts at 4, the second gets 4.
    ++next;
  }
  return notes;
}

}  // namespace pos_core::service::sales
