// The promotion engine: which pricing rules apply to each line of a cart and
// in which order, which one transaction rule applies to the sale as a whole,
// and the title and one-line description of any applied rule.
//
// For a line, rules are matched level by level (item code, item group,
// brand), filtered by the rule's own conditions (party, dates, kind) and the
// sale's price list and warehouse, then by their quantity and amount bounds;
// among competing rules the highest priority, then the highest value to the
// customer, then the first name in byte order wins, unless every competing
// rule allows several rules, in which case all that pass their bounds apply
// (lowest priority first). Every sort is stable with the rule name breaking
// ties; every text comparison is exact and case-sensitive.
//
// The engine is pure: it borrows the loaded rules, the group tree and the
// context of one pricing run (which must outlive it), writes nothing and
// keeps no state. All arithmetic is exact decimal arithmetic; nothing here
// rounds. `applied` requires a line index inside the lines.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pos_core/base/currency.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/promotions/rule.hpp"
#include "pos_core/types/quote.hpp"

namespace pos_core::promotions {

// The promotions context of one pricing run.
struct LoadedPromotions {
  types::CurrencyView currency;
  std::string date;  // "YYYY-MM-DD"
  std::string price_list;
  std::string warehouse;
  std::optional<std::string> customer;
  std::optional<std::string> customer_group;
  std::uint32_t precision = 2;
  std::vector<Rule> rules;  // enabled, by name
  ItemGroupTree groups;  // empty unless some rule is matched by item group
  std::map<std::string, Decimal, std::less<>> free_prices;  // rule name -> unit price of its free item

  // `describe` of every loaded rule of exactly this name, in loaded order.
  std::vector<types::AppliedPromotion> describe(std::string_view rule_name) const;
};

// One cart line as the engine sees it.
struct CartLine {
  std::string item_code;
  std::string uom;
  std::optional<std::string> item_group;
  std::optional<std::string> brand;
  std::map<std::string, Decimal, std::less<>> uom_factors;  // at least the line's own UOM
  Decimal conversion_factor;
  Decimal qty;  // in `uom`
  Decimal rate;  // unit price in `uom` before promotions
  bool priced_by_hand = false;  // never read here; the cart pricing skips Price rules
};

struct Candidate {
  std::optional<std::string> uom;  // matched through an item row naming the line's UOM
  const Rule* rule = nullptr;
};

struct FreeItem {
  std::optional<std::size_t> line;  // the line that earned it; none for a transaction rule
  std::string rule;
  std::string item_code;
  std::optional<std::string> uom;
  Decimal qty;
  Decimal rate;
  bool operator==(const FreeItem&) const = default;
};

struct TransactionOutcome {
  enum class DiscountKind { Percentage, Amount };
  std::string rule;
  types::AppliedPromotion promotion;
  std::optional<FreeItem> free_item;  // a Product rule
  DiscountKind discount_kind = DiscountKind::Percentage;  // a Price rule
  Decimal discount;
};

enum class Level { ItemCode, ItemGroup, Brand };

class Engine {
 public:
  explicit Engine(const LoadedPromotions& loaded);

  // The rule's own conditions: enabled, party, dates, and a kind for a Price rule.
  bool applicable(const Rule& rule) const;
  std::vector<Candidate> candidates(const CartLine& line, Level level) const;
  std::optional<Candidate> choose(std::vector<Candidate> list, std::size_t index,
                                  std::span<const CartLine> lines) const;
  Decimal value(const Candidate& candidate, const CartLine& line) const;
  // A Rate rule's price in the line's UOM.
  static Decimal rate_rule_base(const Candidate& candidate, const CartLine& line);
  std::vector<Candidate> applied(std::size_t index, std::span<const CartLine> lines) const;

  std::optional<TransactionOutcome> evaluate_transaction(const Decimal& total_qty, const Decimal& total_amount) const;

 private:
  bool meets_item_condition(const Rule& rule, const CartLine& line) const;
  const std::vector<const Rule*>& group_rules(const std::string& item_group) const;
  bool same_scope(const Rule& rule, const CartLine& a, const CartLine& b) const;
  Decimal free_price(const Rule& rule) const;

  const LoadedPromotions& loaded_;
  // The rules a line can match, in their loaded order: those that apply to
  // this party, date, price list and warehouse (which no line changes), the
  // item-code rules by the codes their rows name and the brand rules by their
  // brands (each rule once per key), the group rules as a list.
  std::unordered_map<std::string_view, std::vector<const Rule*>> by_item_code_;
  std::unordered_map<std::string_view, std::vector<const Rule*>> by_brand_;
  std::vector<const Rule*> group_level_;
  // The group rules that match an item group (its own or an ancestor's),
  // found the first time a line of that group asks: lines share a few groups.
  // An engine serves one pricing on one thread.
  mutable std::unordered_map<std::string, std::vector<const Rule*>> by_item_group_;
};

// The title and description shown for an applied rule.
types::AppliedPromotion describe(const Rule& rule, const types::CurrencyView& currency);

}  // namespace pos_core::promotions
