/*
 * Gathers what one order's bill is computed from into a `BillCtx`, prices the bill part by part,
 * and reduces the result to views, totals or growth figures. The usual path loads the till
 * context, the order and its standing progress, fills the context in `ctx_of`, cuts it with
 * `bill::build_parts`, then quotes the carts in `price_parts`. `extras_for` sits inside that loop
 * and decides a part's service charge and tip, so a refusal there ends the pricing. Orders that
 * are not stored, or stored orders in a changed state, enter through `lines_quote` and
 * `bill_growth` and share the same steps. The small functions at the end check amounts, payment
 * references and account payments typed or stored as text.
 */
#include "restaurant_core/service/bill/bills.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/service/sales/price_cart.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/standing.hpp"
#include "restaurant_core/values.hpp"
#include "restaurant_core/views/outlet.hpp"

namespace restaurant_core::service::bills {

namespace json = pos_core::json;
using pos_core::Decimal;
using values::member;
using values::trimmed_text;

namespace {

RestError validation(std::string_view text) { return RestError(ErrorCode::Validation, std::string(text)); }

// A catalogue read that fails counts like an unknown item: the code stands in for the name, so a
// dish missing from the catalogue still appears on the bill. The unit is the line's own, else the
// item's stock unit, else empty. `whole` needs a successful read that says true.
bill::CatalogEntry look_up(pos_core::db::Connection& conn, std::string_view code, std::optional<std::string_view> uom) {
  auto read = pos_core::repo::catalog::get_item(conn, code);
  // Points into `read`, so `read` has to stay alive and unmoved until the entry is filled.
  const pos_core::repo::catalog::ItemRow* item = read && *read ? &**read : nullptr;
  bill::CatalogEntry e;
  e.item_name = item && !item->item_name.empty() ? item->item_name : std::string(code);
  e.uom = uom ? std::string(*uom) : item ? item->stock_uom : std::string();
  auto whole = pos_core::repo::catalog::must_be_whole_number(conn, e.uom);
  e.whole = whole && *whole;
  return e;
}

// A check field of the outlet: on only when it reads as on.
bool is_true(const json::Value* v) { return values::check(v).value_or(false); }

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): C3 A9 is two bytes but one
// character.
std::size_t chars(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

namespace {

// What stands paid on the order of `ctx`.
RestResult<pos_core::Decimal> paid_of(pos_core::db::Connection& conn, const BillCtx& ctx) {
  // Needs a context already filled by `ctx_of`: its progress decides between the two sources, and
  // its order is what the invoices are looked up for.
  if (ctx.progress) return bill::dec(ctx.progress->paid_amount);
  return store::standing_invoiced(conn, ctx.order);
}

// The context of `state` for `request`, with the bill progress given (none for an order not
// stored): the sources, the tax templates' flags and names, the payment methods, the settings and
// the precisions.
BillCtx ctx_of(pos_core::db::Connection& conn, const env::Ctx& ctx, engine::model::OrderState state,
               const bill::BillRequest& request, std::optional<store::BillProgress> progress) {
  BillCtx out;
  out.progress = std::move(progress);
  out.request = request;
  // The stored request takes over only when a part is paid and the stored text reads. With a
  // progress but no paid part, the incoming request still decides the split.
  if (out.progress && !out.progress->paid.empty()) {
    if (auto stored = json::read<bill::BillRequest>(out.progress->request)) {
      out.request = std::move(*stored);
      // Tips come from the incoming request even then, so a tip can still be given for a part
      // while the split stays as it was when the first part was paid.
      out.request.tips = request.tips;
    }
  }
  // An order repeats its dishes: each item and unit is read once per bill.
  std::map<std::pair<std::string, std::optional<std::string>>, bill::CatalogEntry, std::less<>> entries;
  out.sources = bill::sources(state.lines, [&](std::string_view code, std::optional<std::string_view> uom) {
    // A line without a unit has its own key, apart from the same item with an explicit unit,
    // because its unit comes from the catalogue.
    std::pair<std::string, std::optional<std::string>> key{code, uom};
    auto it = entries.find(key);
    if (it == entries.end()) it = entries.emplace(std::move(key), look_up(conn, code, uom)).first;
    return it->second;
  });
  // Moved only now, since the sources above are built from `state.lines`.
  out.order = std::move(state);

  const json::Value profile = views::profile_view(ctx);
  if (const json::Value* templates = member(profile, "taxTemplates"); templates && templates->is_array()) {
    for (const json::Value& t : templates->as_array()) {
      const json::Value* rows = member(t, "rows");
      const json::Value* name = member(t, "name");
      // A template skipped here gets no entry in `inclusive`, and `price_parts` then prices with
      // no inclusive flags for it.
      if (!rows || !rows->is_array() || rows->as_array().empty() || !name || !name->is_string()) continue;
      auto& flags = out.inclusive[name->as_string()];
      for (const json::Value& r : rows->as_array()) {
        const json::Value* head = member(r, "accountHead");
        if (!head || !head->is_string()) continue;
        // Inclusive flags are kept per template, and a later row with the same account overwrites
        // the earlier one. The Arabic labels and service heads below are shared by all templates,
        // and the first label found for an account stays.
        flags[head->as_string()] = is_true(member(r, "inclusive"));
        if (auto ar = trimmed_text(member(r, "descriptionAr"))) out.tax_labels_ar.emplace(head->as_string(), std::move(*ar));
        if (is_true(member(r, "serviceCharge"))) out.service_heads.insert(head->as_string());
      }
    }
    // A template named by the profile wins over the templates' own default marks. Without one, the
    // first template marked as default decides and the search stops there, even if its name is not
    // text.
    if (auto named = trimmed_text(member(profile, "taxesAndCharges"))) {
      out.default_template = std::move(named);
    } else {
      for (const json::Value& t : templates->as_array())
        if (is_true(member(t, "isDefault"))) {
          if (const json::Value* name = member(t, "name"); name && name->is_string()) out.default_template = name->as_string();
          break;
        }
    }
  }
  if (const json::Value* methods = member(profile, "paymentMethods"); methods && methods->is_array())
    out.payment_methods = methods->as_array();
  out.settings = ctx.settings;
  out.precisions = bill::Precisions{ctx.currency_precision, ctx.rate_precision, ctx.qty_precision};
  out.complete = true;
  return out;
}

}  // namespace

// Reads in a fixed order, because each step feeds the next: till context, order, progress, then
// the combined context. A missing order is a NotFound error rather than an empty bill.
RestResult<BillCtx> bill_ctx(pos_core::db::Connection& conn, const bill::BillRequest& request,
                             std::optional<std::string> acting_user, const pos_core::clock::Clock& clock,
                             store::OrderCache* orders) {
  const env::Ctx ctx = TRY(env::Ctx::load(conn, std::move(acting_user), clock));
  // The state is moved out of the row below, so this asks the cache for a copy and leaves the kept
  // state intact.
  auto row = TRY(store::load_order(conn, request.order_local_id, orders, store::CacheUse::Copy));
  if (!row) return error::fail(RestError(ErrorCode::NotFound, "Order " + request.order_local_id + " not found"));
  auto progress = TRY(store::standing_bill(conn, request.order_local_id));
  BillCtx out = ctx_of(conn, ctx, std::move(row->state), request, std::move(progress));
  // Comes last because `paid_of` reads the progress and order that `ctx_of` has just placed in
  // `out`.
  out.paid = TRY(paid_of(conn, out));
  return out;
}

// Unlike `ctx_of`, this does not ask whether a part is paid: any progress with a readable request
// yields its split. The view can therefore show a kept split while the bill itself is priced by
// the incoming request.
std::optional<bill::SplitRequest> BillCtx::kept_split() const {
  if (!progress) return std::nullopt;
  auto stored = json::read<bill::BillRequest>(progress->request);
  if (!stored) return std::nullopt;
  return std::move(stored->split);
}

namespace {

// Prices a part's cart on this connection with no cashier.
auto carts_priced_on(pos_core::db::Connection& conn, const pos_core::clock::Clock& clock) {
  // Holds the connection and clock by reference, so the returned function must not outlive either
  // of them.
  return [&conn, &clock](const pos_core::types::CartInput& cart) -> RestResult<pos_core::service::sales::CartTotals> {
    auto totals = pos_core::service::sales::quote_cart_with(conn, clock, cart, std::nullopt, {});
    if (!totals) return error::fail(RestError(totals.error()));
    return std::move(*totals);
  };
}

}  // namespace

// Runs the stored order's pricing path with no progress and a fresh request that has the service
// charge on and no tips. `paid` is not filled in, as no payment is looked up for such an order.
RestResult<bill::BillQuote> lines_quote(pos_core::db::Connection& conn, engine::model::OrderState order,
                                        const pos_core::clock::Clock& clock) {
  const env::Ctx ctx = TRY(env::Ctx::load(conn, std::nullopt, clock));
  bill::BillRequest request;
  // Copied before `order` is moved into the context below.
  request.order_local_id = order.local_id;
  request.service_charge = true;
  const BillCtx lines = ctx_of(conn, ctx, std::move(order), request, std::nullopt);
  const bill::BuiltParts built = bill::build_parts(lines.sources, lines.request.split, lines.precisions, nullptr);
  const auto priced = TRY(price_parts(lines, built, carts_priced_on(conn, clock)));
  // No parts to price gives the empty quote at the currency's places, so `front` is reached only
  // on a non-empty list.
  if (priced.empty()) return bill::empty_quote(lines.precisions.money);
  return priced.front().second;
}

// Works out one part's service charge and tip independently. The charge depends on the request,
// the settings and the order type, and the tip on the part's id. Neither being due gives empty
// extras, not an error.
RestResult<bill::Extras> BillCtx::extras_for(std::string_view part_id) const {
  bill::Extras extras;
  const json::Value* sc = member(settings, "service_charge");
  Decimal percent;
  if (sc && sc->is_object()) percent = values::decimal_setting(sc->find("percent")).value_or(Decimal());
  // A missing or unreadable value means dine-in only. With percent 10 and no such setting, a
  // "dine_in" order is charged and an order of another type is not.
  const bool dine_in_only = values::check(sc ? member(*sc, "dine_in_only") : nullptr).value_or(true);
  const bool applies =
      request.service_charge && percent.is_positive() && (!dine_in_only || order.order_type == "dine_in");
  // A positive percent can only have come from an object, so `sc` may be dereferenced in this
  // block.
  if (applies) {
    const json::Value* mode = sc->find("mode");
    if (mode && mode->is_string() && mode->as_string() == "tax_row") {
      // In this mode the charge becomes a row of a tax template instead of a cart line. If no
      // template is named, the part gets no charge, whereas the item mode below refuses a missing
      // item.
      if (auto tpl = trimmed_text(sc->find("taxes_and_charges"))) {
        extras.tax_row_template = std::move(tpl);
        extras.tax_row_percent = percent;
      }
    } else {
      auto item = trimmed_text(sc->find("item"));
      if (!item) return error::fail(validation(kServiceItemMissing));
      extras.service_charge = bill::ServiceChargeLine{*item, percent, values::check(sc->find("taxable")).value_or(false)};
    }
  }
  // The part's own tip comes first. An equal split is sold as one bill, so its tip may also stand
  // under "all"; in the other modes that key is not a fallback.
  auto tip = request.tips.find(std::string(part_id));
  if (tip == request.tips.end() && request.split.mode == bill::SplitMode::Equal) tip = request.tips.find("all");
  if (tip != request.tips.end()) {
    const Decimal amount = TRY(money(tip->second, "Tip", precisions.money));
    if (amount.is_negative()) return error::fail(validation(kNegativeTip));
    // Zero passes without looking at the settings, so a tip of "0" is accepted even where tips are
    // off.
    if (amount.is_positive()) {
      const json::Value* tips = member(settings, "tips");
      auto item = tips ? trimmed_text(member(*tips, "item")) : std::nullopt;
      // The item is tested first: having one proves that `tips` exists before it is dereferenced
      // for the enabled flag.
      if (!item || !is_true(member(*tips, "enabled"))) return error::fail(validation(kTipsOff));
      extras.tip = bill::TipLine{*item, amount};
    }
  }
  return extras;
}

// The results keep the order of `built.parts`, one pair per part, including parts with empty
// carts. The quoting function is passed in, so the caller chooses how a cart is priced.
RestResult<std::vector<std::pair<bill::BillPart, bill::BillQuote>>> price_parts(const BillCtx& ctx,
                                                                                const bill::BuiltParts& built,
                                                                                const QuotePart& quote) {
  // Static, so that `inclusive` below has a map to point at when the template is absent or
  // unknown; accounts then have no inclusive flag.
  static const std::map<std::string, bool> kNoFlags;
  const bill::Precisions& p = ctx.precisions;
  std::vector<std::pair<bill::BillPart, bill::BillQuote>> priced;
  priced.reserve(built.parts.size());
  for (const bill::BillPart& part : built.parts) {
    const bill::Extras extras = TRY(ctx.extras_for(part.id));
    const bill::PartCart cart = bill::part_cart(part.lines, ctx.sources, extras, p.money, p.rate);
    if (cart.cart.lines.empty()) {
      priced.emplace_back(part, bill::empty_quote(p.money));
      continue;
    }
    // A template on the cart itself goes before the outlet's default. The flags must match the
    // template the cart is taxed by, or included tax would be read as added tax.
    const std::optional<std::string>& tpl = cart.cart.tax_template ? cart.cart.tax_template : ctx.default_template;
    const std::map<std::string, bool>* inclusive = &kNoFlags;
    if (tpl)
      if (auto it = ctx.inclusive.find(*tpl); it != ctx.inclusive.end()) inclusive = &it->second;
    const auto totals = TRY(quote(cart.cart));
    // Checked before the totals are turned into a quote, so an unsellable cart ends in its line
    // errors and not in a bill.
    TRY(check_cart(totals));
    bill::BillQuote q = bill::bill_quote(totals, cart.keys, cart.item_lines, extras, *inclusive, ctx.service_heads, p.money);
    // The labels are laid on after the quote is built, matched by account head; a tax without an
    // Arabic label keeps its description as quoted.
    for (auto& tax : q.totals.taxes)
      if (auto ar = ctx.tax_labels_ar.find(tax.account_head); ar != ctx.tax_labels_ar.end()) tax.description_ar = ar->second;
    priced.emplace_back(part, std::move(q));
  }
  return priced;
}

// Builds the parts, extras and cart by the same calls as `price_parts`, so the cart sold matches
// the one quoted for the same context. It quotes nothing itself.
RestResult<std::optional<PartToSell>> part_to_sell(const BillCtx& ctx, std::string_view part_id, bool equal) {
  const store::BillProgress* progress = ctx.progress ? &*ctx.progress : nullptr;
  bill::BuiltParts built = bill::build_parts(ctx.sources, ctx.request.split, ctx.precisions, progress);
  // For an equal split the first part matches whatever `part_id` says, because the split is one
  // bill. The extras below therefore use the found part's id, not the argument.
  auto part = std::find_if(built.parts.begin(), built.parts.end(),
                           [&](const bill::BillPart& p) { return equal || p.id == part_id; });
  if (part == built.parts.end()) return std::optional<PartToSell>{};
  bill::Extras extras = TRY(ctx.extras_for(part->id));
  bill::PartCart cart = bill::part_cart(part->lines, ctx.sources, extras, ctx.precisions.money, ctx.precisions.rate);
  // The part is moved out last, after its id and lines have been used for the extras and the cart.
  return std::optional<PartToSell>(PartToSell{std::move(*part), std::move(extras), std::move(cart)});
}

// An order without a progress is shown with no paid parts, yet `ctx.paid` may still be above zero
// from its standing invoices.
RestResult<bill::BillView> priced_view(pos_core::db::Connection& conn, const BillCtx& ctx,
                                       const pos_core::clock::Clock& clock) {
  const store::BillProgress* progress = ctx.progress ? &*ctx.progress : nullptr;
  const bill::BuiltParts built = bill::build_parts(ctx.sources, ctx.request.split, ctx.precisions, progress);
  const auto priced = TRY(price_parts(ctx, built, carts_priced_on(conn, clock)));
  bill::BillView view = bill::bill_view(ctx.request.order_local_id, ctx.request.split, priced, ctx.sources,
                                        built.problems, progress ? progress->paid : std::map<std::string, std::string>{},
                                        ctx.paid, ctx.precisions.money,
                                        progress ? progress->parts : std::vector<store::PaidPart>{});
  view.kept_split = ctx.kept_split();
  return view;
}

namespace {

// The bill `request` asks for, priced on this connection with no cashier.
RestResult<BillTotals> priced_totals(pos_core::db::Connection& conn, const bill::BillRequest& request,
                                     const pos_core::clock::Clock& clock) {
  // Loads the whole context anew, with no acting user and no order cache.
  const BillCtx ctx = TRY(bill_ctx(conn, request, std::nullopt, clock));
  const bill::BillView view = TRY(priced_view(conn, ctx, clock));
  return BillTotals{bill::dec(view.total), bill::dec(view.paid)};
}

// The request of the order's bill progress, none without one.
std::optional<bill::BillRequest> stored_request(const std::optional<store::BillProgress>& progress,
                                                std::string_view order_local_id) {
  // A progress whose request does not read counts as having none, which lets callers fall back to
  // the whole bill.
  if (!progress) return std::nullopt;
  auto request = json::read<bill::BillRequest>(progress->request);
  if (!request) return std::nullopt;
  // The id asked for replaces the one in the stored text, so the bill is loaded for this order.
  request->order_local_id = std::string(order_local_id);
  return std::move(*request);
}

// The bill the order screen shows of an order without a stored request.
bill::BillRequest whole_bill(std::string_view order_local_id) {
  bill::BillRequest whole;
  whole.order_local_id = std::string(order_local_id);
  whole.service_charge = true;
  return whole;
}

// The bill `order_totals` takes of a stored order, for the state `order` of it.
RestResult<bill::BillView> order_bill_in(pos_core::db::Connection& conn, const env::Ctx& ctx,
                                         engine::model::OrderState order, const pos_core::clock::Clock& clock) {
  // The progress is found by the id inside the state, not by a separate argument. Both it and the
  // request are taken before `order` and `progress` are moved below.
  auto progress = TRY(store::standing_bill(conn, order.local_id));
  bill::BillRequest request = stored_request(progress, order.local_id).value_or(whole_bill(order.local_id));
  BillCtx bill = ctx_of(conn, ctx, std::move(order), request, std::move(progress));
  bill.paid = TRY(paid_of(conn, bill));
  return priced_view(conn, bill, clock);
}

}  // namespace

RestResult<std::optional<BillTotals>> bill_totals(pos_core::db::Connection& conn, std::string_view order_local_id,
                                                  const pos_core::clock::Clock& clock) {
  // The stored request is passed on as the incoming one, so its own tips count in the total.
  auto request = stored_request(TRY(store::standing_bill(conn, order_local_id)), order_local_id);
  if (!request) return std::optional<BillTotals>{};
  return std::optional<BillTotals>(TRY(priced_totals(conn, *request, clock)));
}

RestResult<BillTotals> order_totals(pos_core::db::Connection& conn, std::string_view order_local_id,
                                    const pos_core::clock::Clock& clock) {
  // Only a missing stored request leads to the whole bill. An error while pricing the stored one
  // is returned as it is.
  if (auto stored = TRY(bill_totals(conn, order_local_id, clock))) return *stored;
  return priced_totals(conn, whole_bill(order_local_id), clock);
}

// Prices the whole bill twice and subtracts, instead of pricing the change. `changed` must carry
// the same `local_id` as `stored`, since each side looks up its request and payments by that id.
RestResult<BillGrowth> bill_growth(pos_core::db::Connection& conn, const engine::model::OrderState& stored,
                                   engine::model::OrderState changed, const pos_core::clock::Clock& clock) {
  // One till context serves both bills, so the settings, templates and precisions are the same on
  // both sides of the subtraction.
  const env::Ctx ctx = TRY(env::Ctx::load(conn, std::nullopt, clock));
  const bill::BillView before = TRY(order_bill_in(conn, ctx, stored, clock));
  const bill::BillView after = TRY(order_bill_in(conn, ctx, std::move(changed), clock));
  const std::uint32_t places = ctx.currency_precision;
  // New less old: a payable going from 115.00 to 138.00 gives 23.00 at two places. A change that
  // lowers the bill gives a negative figure.
  const auto grown = [&](const std::string& was, const std::string& is) {
    return pos_core::money::fmt(bill::dec(is) - bill::dec(was), places);
  };
  return BillGrowth{grown(before.whole.items_total, after.whole.items_total),
                    grown(before.whole.totals.total_taxes, after.whole.totals.total_taxes),
                    grown(before.whole.payable, after.whole.payable)};
}

// The cart's `sellable` flag alone decides; line errors are read only once it is false. Lines Tea
// with "no price" and Cake with "disabled" give "Tea: no price; Cake: disabled".
RestResult<void> check_cart(const pos_core::service::sales::CartTotals& priced) {
  if (priced.sellable) return {};
  std::string text;
  for (const auto& line : priced.lines) {
    if (!line.error) continue;
    if (!text.empty()) text += "; ";
    text += line.item_name + ": " + *line.error;
  }
  return error::fail(validation(text.empty() ? std::string(kCannotPrice) : text));
}

// Entries without both an amount and a customer as text are skipped as other kinds of payment, and
// none left gives an empty result. Payments of 20.00 and 15.50 for one customer add up to 35.50; a
// second customer is refused, even with an amount of zero.
RestResult<std::optional<std::pair<std::string, Decimal>>> earlier_credit(const std::vector<json::Value>& payments) {
  std::optional<std::pair<std::string, Decimal>> out;
  for (const json::Value& p : payments) {
    const json::Value* amount = member(p, "on_account");
    const json::Value* customer = member(p, "customer_local_id");
    if (!amount || !amount->is_string() || !customer || !customer->is_string()) continue;
    const Decimal value = TRY(dec(amount->as_string(), "House Account"));
    if (!out) {
      out.emplace(customer->as_string(), value);
    } else if (out->first == customer->as_string()) {
      out->second += value;
    } else {
      return error::fail(validation(kTwoCustomers));
    }
  }
  return out;
}

RestResult<Decimal> dec(std::string_view text, std::string_view label) {
  const std::string_view trimmed = pos_core::text::trim(text);
  auto read = pos_core::money::parse(trimmed, label);
  // Blank text is refused here whatever the parser makes of it, so an empty field cannot pass as
  // an amount.
  if (read && !trimmed.empty()) return *read;
  std::string quoted;
  // Quotes the text as typed, before trimming, and escapes it as a JSON string. An empty tip
  // reads: Tip is not a valid amount: "".
  json::write_string(text, quoted);
  return error::fail(validation(std::string(label) + " is not a valid amount: " + quoted));
}

std::string too_precise(std::uint32_t places) {
  return places == 1 ? std::string("Use at most 1 decimal") : "Use at most " + std::to_string(places) + " decimals";
}

// Refuses extra decimals instead of rounding them: at two places 10.005 has a scale of 3 and
// fails. Negative amounts are not ruled out by this function, which is why `extras_for` tests the
// sign itself.
RestResult<Decimal> money(std::string_view text, std::string_view label, std::uint32_t places) {
  const Decimal amount = TRY(dec(text, label));
  if (amount.scale() > places) return error::fail(validation(too_precise(places)));
  if (auto bound = pos_core::money::check_bound(amount, label, places); !bound)
    return error::fail(RestError(bound.error()));
  return amount;
}

// No reference and a blank one both come back as none, so callers need not tell them apart.
// Otherwise the trimmed text is returned, or refused whole; nothing is stripped from its middle.
RestResult<std::optional<std::string>> reference(const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>{};
  const std::string_view trimmed = pos_core::text::trim(*text);
  if (trimmed.empty()) return std::optional<std::string>{};
  bool control = false;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const auto c = static_cast<unsigned char>(trimmed[i]);
    // Works byte by byte: the bytes of multi-byte UTF-8 characters are 0x80 or above, so none of
    // them is mistaken for an ASCII control.
    if (c < 32 || c == 127) control = true;
    // U+0080 to U+009F: C2 80 .. C2 9F.
    if (c == 0xC2 && i + 1 < trimmed.size()) {
      // C2 85 is refused as a control character, while C2 A0, the no-break space, passes.
      const auto n = static_cast<unsigned char>(trimmed[i + 1]);
      if (n >= 0x80 && n <= 0x9F) control = true;
    }
  }
  // The limit is in characters, not bytes: 140 Arabic letters take 280 bytes and still fit.
  if (control || chars(trimmed) > kMaxReferenceChars) return error::fail(validation(kBadReference));
  return std::optional<std::string>(std::string(trimmed));
}

}  // namespace restaurant_core::service::bills
