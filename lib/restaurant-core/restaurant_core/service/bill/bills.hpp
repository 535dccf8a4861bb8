// The bill context of one order and the small rules of bill computation.
//
// `bill_ctx` reads, in the caller's database step, everything a bill is
// computed from: the till context, the order (NotFound "Order <id> not
// found"), its bill progress, the request that applies (once a part is paid
// the stored request holds, with the incoming tips), the billable lines
// (bill/parts.hpp, names and units from the catalogue), the tax templates'
// inclusive flags and service-charge account heads (from the profile view),
// the default template, the payment methods, the restaurant settings and the
// three precisions, and what stands paid on the order (`paid`: its bill
// progress's paid amount, or without a progress what its invoices took that
// stands, store::standing_invoiced: so a closed order, which keeps no
// progress, reads paid). `complete` is true when built; the computation
// sets it. `kept_split` is the split of the progress's request (none
// without a progress, or one that does not read), for the bill view.
// `lines_quote` prices an order that is not stored the same way, as one bill;
// `bill_growth` prices a stored order's bill for a state of it that is not
// stored (the dishes an approval would add).
// With the service's order cache the order's state kept by its last change
// is copied instead of parsing its stored text (store/order_cache.hpp).
//
// `extras_for` gives a part's service charge and tip from the settings:
//   service_charge {percent (decimal text above 0), dine_in_only (true
//   unless the boolean false), mode ("tax_row": a row of the template
//   taxes_and_charges; otherwise an item line of `item`, taxable)}
//   tips {enabled (only the boolean true), item}
// Refusals (Validation): "The outlet's Service Charge Item is not set in
// ERPNext", "Tips are off for this outlet", "Tip is not a valid amount:
// "<text>"". `check_cart` refuses a priced part that is not sellable (the
// lines' errors joined with "; ", else "The bill cannot be priced").
// `earlier_credit` adds up the House Account payments of an equal split's
// earlier parts (refusing two customers). `dec` reads an amount typed by
// staff; `money` reads one that must fit the currency: written with at most
// the currency's decimals ("Use at most 2 decimals", as the screens say),
// so that what is checked is what is stored, and within the till's bound
// (`pos_core::money::check_bound`). `reference` cleans a payment
// reference (at most 140 characters, no control characters). A tip below
// zero is refused (kNegativeTip); zero is no tip.
//
// Free functions over the caller's connection; one thread at a time.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/service/sales/priced.hpp"
#include "restaurant_core/bill/parts.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/order_cache.hpp"

namespace restaurant_core::service::bills {

inline constexpr std::string_view kServiceItemMissing = "The outlet's Service Charge Item is not set in ERPNext";
inline constexpr std::string_view kTipsOff = "Tips are off for this outlet";
inline constexpr std::string_view kCannotPrice = "The bill cannot be priced";
inline constexpr std::string_view kTwoCustomers =
    "An equal split is one bill: it goes on one customer's House Account only";
inline constexpr std::string_view kBadReference = "A payment reference is at most 140 characters of text";
inline constexpr std::size_t kMaxReferenceChars = 140;
inline constexpr std::string_view kNegativeTip = "A tip cannot be less than zero";

// "Use at most N decimals" ("1 decimal" for one).
std::string too_precise(std::uint32_t places);

struct BillCtx {
  engine::model::OrderState order;
  bill::BillRequest request;
  std::vector<bill::SplitSource> sources;
  std::vector<pos_core::json::Value> payment_methods;
  std::optional<store::BillProgress> progress;
  pos_core::Decimal paid;
  std::optional<std::string> default_template;
  pos_core::json::Value settings;
  std::map<std::string, std::map<std::string, bool>> inclusive;
  // The tax rows' Arabic descriptions by account head (the profile view's "descriptionAr").
  std::map<std::string, std::string> tax_labels_ar;
  std::set<std::string> service_heads;
  bill::Precisions precisions;
  bool complete = true;

  RestResult<bill::Extras> extras_for(std::string_view part_id) const;
  std::optional<bill::SplitRequest> kept_split() const;
};

// Prices every part of `built` in order: its extras, its cart, an empty
// quote for a cart without lines (never priced), else `quote` of the cart,
// checked and read back with the inclusive flags of the cart's template (or
// the default template). The first error ends it.
using QuotePart = std::function<RestResult<pos_core::service::sales::CartTotals>(const pos_core::types::CartInput&)>;
RestResult<std::vector<std::pair<bill::BillPart, bill::BillQuote>>> price_parts(const BillCtx& ctx,
                                                                                const bill::BuiltParts& built,
                                                                                const QuotePart& quote);

// The part a payment of `part_id` sells, as `ctx` builds it: its lines,
// extras and cart (for an equal split, the whole bill). None when the bill
// has no such part. A settlement prices the part by it, and checks at its
// commit that the bill as it stands then still makes the same cart.
struct PartToSell {
  bill::BillPart part;
  bill::Extras extras;
  bill::PartCart cart;
};
RestResult<std::optional<PartToSell>> part_to_sell(const BillCtx& ctx, std::string_view part_id, bool equal);

// The bill view of `ctx`, priced on this connection with no cashier (what
// a quote of it shows, without the holds and the void's refund rows).
RestResult<bill::BillView> priced_view(pos_core::db::Connection& conn, const BillCtx& ctx,
                                       const pos_core::clock::Clock& clock);

RestResult<BillCtx> bill_ctx(pos_core::db::Connection& conn, const bill::BillRequest& request,
                             std::optional<std::string> acting_user, const pos_core::clock::Clock& clock,
                             store::OrderCache* orders = nullptr);

RestResult<void> check_cart(const pos_core::service::sales::CartTotals& priced);

// The quote of an order that is not stored (the dishes a QR approval would add, as their order
// prices them) as one bill: every line not "cancelled", the outlet's service charge where it
// applies to the order's type, no tip, priced on this connection with no cashier, so rounded
// as the order's own bill rounds it.
RestResult<bill::BillQuote> lines_quote(pos_core::db::Connection& conn, engine::model::OrderState order,
                                        const pos_core::clock::Clock& clock);

// The bill of an order with paid parts as its stored request splits it, priced
// on this connection (no cashier): its total and what is paid, both as the
// bill view shows them (taxes included). None without a stored request.
struct BillTotals {
  pos_core::Decimal total;
  pos_core::Decimal paid;
};
RestResult<std::optional<BillTotals>> bill_totals(pos_core::db::Connection& conn, std::string_view order_local_id,
                                                  const pos_core::clock::Clock& clock);

// What the guest pays for the order, taxes included: the stored request's bill
// when there is one, else the whole bill as the order screen quotes it (not
// split, the outlet's service charge applied where it applies, no tip).
RestResult<BillTotals> order_totals(pos_core::db::Connection& conn, std::string_view order_local_id,
                                    const pos_core::clock::Clock& clock);

// What a change not stored yet adds to a stored order's bill: the bill
// `order_totals` takes (the stored request of its bill progress, else the
// whole bill), priced on this connection with no cashier, of the order's
// state `changed` less that of `stored`, by its whole figures (items total,
// taxes, payable) as money text at the currency's places. The bill rounds
// the tax of each of its parts, not of the change alone: this is what the
// guest's bill grows by, to the minor unit.
struct BillGrowth {
  std::string items_total, taxes, total;
  bool operator==(const BillGrowth&) const = default;
};
RestResult<BillGrowth> bill_growth(pos_core::db::Connection& conn, const engine::model::OrderState& stored,
                                   engine::model::OrderState changed, const pos_core::clock::Clock& clock);

RestResult<std::optional<std::pair<std::string, pos_core::Decimal>>> earlier_credit(
    const std::vector<pos_core::json::Value>& payments);

RestResult<pos_core::Decimal> dec(std::string_view text, std::string_view label);
RestResult<pos_core::Decimal> money(std::string_view text, std::string_view label, std::uint32_t places);

RestResult<std::optional<std::string>> reference(const std::optional<std::string>& text);

}  // namespace restaurant_core::service::bills
