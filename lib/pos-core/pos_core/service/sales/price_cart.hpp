// Cart pricing: the one pipeline every quote and every sale goes through.
//
// `price_cart_gated` turns a cart into quoted lines (one per cart line, then
// one per free line), priced lines with their calculations, totals and tax
// rows, in this order: the cart checks (at most 500 lines; parent links that
// point at the line itself, outside the cart, or round in a loop are
// refused), the tax template, each line resolved, item promotions and free
// lines, batches, the calculation, the transaction promotion, the bill
// discount with its approvals and spreading, the discount totals, the notes
// of free items and batches on their lines, and the stock check. A line that
// cannot be priced is no failure of the cart: it carries its error, the
// cart's `refusal` is "Line <n>: <error>" of the first such line, and a
// quote is then not sellable. Nothing is written to the database; the gate
// records the approvals the run relied on.
//
// Batch allocation is a step supplied by the caller (`PricingSteps`): without
// one, batch-tracked lines are priced as one row and carry no batches.
//
// `promo_party` names the customer the rules see: the given customer's
// server name and group (NotFound "Customer not found" for an unknown local
// id), else the profile's default customer with its group, else none.
// `quote_cart_with` prices a cart for display on today's business date,
// inside one read transaction of its own unless the caller holds one; a
// quote needs the same approvals as a sale.
//
// All run on the caller's connection (inside the sale's transaction for a
// sale), synchronously on one thread. Amounts beyond the decimal range end
// the run with Validation "number out of range".
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/price_gate.hpp"
#include "pos_core/service/sales/priced.hpp"
#include "pos_core/service/sales/promotions.hpp"
#include "pos_core/types/cart.hpp"

namespace pos_core::service::sales {

using BatchAllocator = std::function<Result<BatchReport>(db::Connection&, const repo::profile::Profile&,
                                                         std::vector<PricedLine>&, std::string_view date)>;

struct PricingSteps {
  BatchAllocator allocate_batches;  // empty: no batches are allocated
};

Result<PricedCart> price_cart_gated(db::Connection& conn, const repo::profile::Profile& profile,
                                    const types::CartInput& cart, std::string_view date, const PromoParty& party,
                                    approvals::PriceGate& gate, const PricingSteps& steps = {});

Result<PromoParty> promo_party(db::Connection& conn, const repo::profile::Profile& profile,
                               std::optional<std::string_view> customer);

Result<CartTotals> quote_cart_with(db::Connection& conn, const clock::Clock& clock, const types::CartInput& cart,
                                   std::optional<std::string_view> customer,
                                   std::span<const approvals::Approval> approvals, const PricingSteps& steps = {});

}  // namespace pos_core::service::sales
