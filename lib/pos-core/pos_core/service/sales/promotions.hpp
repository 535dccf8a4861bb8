// The ERP's pricing rules applied to a priced cart: loading the rules of one
// run with their group tree and free-item prices, changing line rates and
// discounts by the rules the engine applies to each line, and turning the
// free items Product rules earn into free lines.
//
// `load_promotions` gives none when no rule is enabled (the run then does no
// promotion work at all). `apply_item_promotions` walks each line's applied
// rules in order: Rate rules set a special price (a later one replaces it),
// percentages add up (or apply to what the earlier ones left, with
// `apply_discount_on_rate`) and stop at 100, amounts add up; a line priced
// by hand (a fixed or typed rate, or its own discount) takes no Price rule
// but still earns free items. Free lines are numbered from `first_free_no`
// in the order earned; a free item that cannot be given leaves a note for
// the line that earned it (the first note wins): "Free item <code> is not
// available", "Free item <code>: unknown UOM <uom>", "Free item <code>:
// <whole-number text>".
//
// Runs on the caller's connection; reads only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/db/read_memo.hpp"
#include "pos_core/promotions/engine.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/sales/priced.hpp"

namespace pos_core::service::sales {

// The promotion party: the customer's server name and its customer group.
struct PromoParty {
  std::optional<std::string> customer;
  std::optional<std::string> customer_group;
  bool operator==(const PromoParty&) const = default;
};

using FreeItemNotes = std::map<std::uint32_t, std::string>;

Result<std::optional<promotions::LoadedPromotions>> load_promotions(db::Connection& conn,
                                                                    const repo::profile::Profile& profile,
                                                                    std::string_view date, const PromoParty& party);
// The same as one shared value, kept in `memo` for later carts of the same
// party, date and profile at the same data version; null when no rule is
// enabled.
Result<std::shared_ptr<const promotions::LoadedPromotions>> load_promotions(db::Connection& conn,
                                                                           const repo::profile::Profile& profile,
                                                                           std::string_view date,
                                                                           const PromoParty& party,
                                                                           const std::optional<db::MemoAt>& memo);

Result<FreeItemNotes> apply_item_promotions(db::Connection& conn, const repo::profile::Profile& profile,
                                            const promotions::LoadedPromotions& loaded,
                                            std::vector<PricedLine>& priced, std::uint32_t first_free_no,
                                            std::string_view date);

// A free line, or the note saying why the item cannot be given.
using FreeLine = std::variant<PricedLine, std::string>;
Result<FreeLine> free_line(db::Connection& conn, const repo::profile::Profile& profile,
                           const promotions::LoadedPromotions& loaded, const promotions::FreeItem& free,
                           std::uint32_t line_no, std::string_view date);

}  // namespace pos_core::service::sales
