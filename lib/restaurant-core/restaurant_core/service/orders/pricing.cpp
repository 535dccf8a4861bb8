// Order pricing and menu prices of the restaurant service (see
// restaurant.hpp).
#include <algorithm>
#include <array>

#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/pricing/pricing.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/hub/approvals.hpp"
#include "restaurant_core/service/live/route.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;
using values::trimmed_text;

namespace {

// The comparison is exact, with no trimming or change of letter case. The text in bad_order_type
// repeats these words and has to be changed together with them.
constexpr std::array<std::string_view, 4> kOrderTypes = {"dine_in", "takeaway", "delivery", "quick_sale"};
// Used on a paired till in place of kPricePinNeeded, because there the hub checks the manager.
constexpr std::string_view kHubGrantForPrices =
    "Enter the manager's PIN again: the outlet hub has to check it for this price change";

bool is_order_type(std::string_view type) {
  return std::find(kOrderTypes.begin(), kOrderTypes.end(), type) != kOrderTypes.end();
}

RestError bad_order_type() {
  return RestError(ErrorCode::Validation, "order type must be one of dine_in, takeaway, delivery, quick_sale");
}

// The view borrows from the given string, so that string must outlive every use of the result.
std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// Whether the payload brings lines a channel rate goes into: a create's
// items, an update's added lines (of a named order).
bool brings_lines(std::string_view operation, const json::Value& payload) {
  if (!payload.is_object()) return false;
  if (operation == "create") {
    const json::Value* items = payload.find("items");
    return items && items->is_array() && !items->as_array().empty();
  }
  // A blank local_id counts as no order, because the order's type and provider could not be looked
  // up to choose a price.
  if (operation != "update" || !trimmed_text(payload.find("local_id"))) return false;
  const json::Value* listed = payload.find("ops");
  return listed && listed->is_array() &&
         std::any_of(listed->as_array().begin(), listed->as_array().end(), [](const json::Value& op) {
           const json::Value* kind = op.is_object() ? op.find("op") : nullptr;
           return kind && kind->is_string() && kind->as_string() == "add";
         });
}

// Loads the price set-up for the context's current day. The callers build it once and use it for
// all lines of a change, so these are priced from the same tables.
RestResult<pricing::Resolver> resolver_for(Connection& conn, const env::Ctx& ctx) {
  return pricing::Resolver::load(conn, ctx.profile, ctx.settings, ctx.today);
}

// The update event that reprices a stored order for its new type and
// provider; none when nothing changes. Reads only. A check before the PIN
// (`before_pin`) leaves the printed bill's approver to the PIN it asks.
RestResult<std::optional<json::Value>> pricing_event(Connection& conn, const env::Ctx& ctx, std::string_view local_id,
                                                     const std::optional<std::string>& order_type,
                                                     const ProviderChange& provider,
                                                     const std::optional<std::string>& approver,
                                                     bool before_pin = false) {
  auto row = TRY(store::load_order(conn, local_id));
  if (!row) return error::fail(RestError(ErrorCode::NotFound, "Order " + std::string(local_id) + " not found"));
  const engine::model::OrderState& s = row->state;
  // Draft, paid, closed and void orders are refused before anything else is worked out. A billed
  // order passes this point and meets the approver check further down.
  if (s.status == "void" || s.status == "paid" || s.status == "draft" || s.status == "closed")
    return error::fail(error::conflict("order " + s.local_id + " is " + s.status + "; its prices cannot change"));
  // A payment can show in several places: on the order as invoiced, prepaid or settled, on single
  // lines as paid shares, or in a bill still in progress. One sign is enough to refuse.
  bool has_payment = s.invoiced || s.invoiced_total.is_positive() || s.prepaid || !s.settled_invoices.empty();
  for (const auto& line : s.lines) has_payment = has_payment || !line.paid_shares.empty();
  // The standing bill is read from the store when the order itself shows no payment. It covers a
  // bill that has taken some money while the order's state does not say so yet.
  if (!has_payment)
    if (auto progress = TRY(store::standing_bill(conn, local_id)); progress && !progress->paid.empty()) has_payment = true;
  if (has_payment)
    return error::fail(RestError(ErrorCode::Conflict,
                                 "This order already has a payment. Changing its prices would change what the guests "
                                 "paid; refund and re-ring instead"));
  // A printed bill needs an approver who holds at least one of the void approver roles. This
  // checks the named person's role and not their PIN, which order_set_pricing does afterwards. A
  // name that is not among the staff has no roles and is refused.
  if (s.status == "billed" && !before_pin) {
    if (!approver)
      return error::fail(
          RestError(ErrorCode::Permission, "The bill is printed: a manager's PIN is needed to change the order's prices"));
    auto roles = ctx.staff_roles.find(*approver);
    const bool may = roles != ctx.staff_roles.end() &&
                     std::any_of(roles->second.begin(), roles->second.end(), [&](const std::string& r) {
                       return std::find(ctx.void_approver_roles.begin(), ctx.void_approver_roles.end(), r) !=
                              ctx.void_approver_roles.end();
                     });
    if (!may) {
      std::string joined;
      for (const auto& r : ctx.void_approver_roles) joined += (joined.empty() ? "" : " or ") + r;
      return error::fail(RestError(ErrorCode::Permission,
                                   *approver + " may not approve price changes (needs the " + joined + " role)"));
    }
  }
  // A missing or blank type keeps the order's current one, so a caller can change the provider
  // alone.
  std::string new_type = s.order_type;
  if (order_type)
    if (std::string_view t = pos_core::text::trim(*order_type); !t.empty()) new_type = std::string(t);
  if (!is_order_type(new_type)) return error::fail(bad_order_type());
  std::optional<std::string> new_provider = s.source_platform;
  // The `given` flag separates leaving the provider as it is from removing it: not given keeps it,
  // and given with no name or a blank one clears it.
  if (provider.given) {
    new_provider.reset();
    if (provider.name)
      if (std::string_view t = pos_core::text::trim(*provider.name); !t.empty()) new_provider = std::string(t);
  }
  const pricing::Resolver resolver = TRY(resolver_for(conn, ctx));

  json::Value header = json::Value::object();
  header.push_member("op", "header");
  // The header takes up just the values that differ, so asking for what the order already has adds
  // nothing to it.
  if (new_type != s.order_type) header.push_member("order_type", new_type);
  if (new_provider != s.source_platform) {
    // Provider names can be checked only where there is a pricing configuration. Without one any
    // name is accepted. Clearing the provider needs no check.
    if (new_provider && resolver.config()) {
      const pricing::ServiceProviderView* p = resolver.provider(*new_provider);
      if (!p || !p->enabled)
        return error::fail(RestError(ErrorCode::Validation, "unknown service provider " + *new_provider));
    }
    // An explicit null tells the receiver to remove the provider; leaving the member out would
    // mean no change.
    header.push_member("source_platform", new_provider ? json::Value(*new_provider) : json::Value());
  }
  json::Value ops = json::Value::array();
  // The header object always holds its "op" member, so a size of 1 means that neither type nor
  // provider changed. When present it goes in ahead of the price ops.
  if (header.as_object().size() > 1) ops.push(std::move(header));
  for (const auto& line : s.lines) {
    // Cancelled lines keep the rate they had.
    if (line.status == "cancelled") continue;
    auto rate = TRY(resolver.rate(line.item_code, view_of(line.uom), new_type, view_of(new_provider)));
    // A line for which the resolver finds no rate keeps its own. Rates compare as numbers and not
    // as text, so 10.000 against 10.00 yields no op.
    if (!rate || *rate == line.rate) continue;
    json::Value op = json::Value::object();
    op.push_member("op", "price");
    op.push_member("line_id", line.line_id);
    op.push_member("rate", rate->to_string());
    // The approver travels on the price ops alone. A change that consists of just the header
    // carries no name, which is why order_set_pricing has a fallback.
    if (approver) op.push_member("approved_by", *approver);
    ops.push(std::move(op));
  }
  if (ops.as_array().empty()) return std::optional<json::Value>{};
  json::Value event = json::Value::object();
  event.push_member("local_id", s.local_id);
  event.push_member("ops", std::move(ops));
  return std::optional<json::Value>(std::move(event));
}

}  // namespace

// Puts the channel rate on each line that a create or update brings, and hands the payload back
// unchanged in every other case. The lambda holds the payload by reference and moves it out on
// return, so it can deliver it only once.
RestResult<json::Value> Restaurant::price_new_lines(std::string_view operation, json::Value payload) const {
  const auto acting = app_->session_snapshot().second;
  return db([&](Connection& conn) -> RestResult<json::Value> {
    // A change without new lines takes no price: the till's set-up is
    // checked as for any change, and neither the context nor the price
    // tables are read.
    if (!brings_lines(operation, payload)) {
      TRY(env::Ctx::check(conn));
      return std::move(payload);
    }
    const env::Ctx ctx = TRY(env::Ctx::load(conn, acting, clock()));
    const pricing::Resolver resolver = TRY(resolver_for(conn, ctx));
    // Without a pricing configuration the rates that came with the lines stand.
    if (!resolver.config() || (operation != "create" && operation != "update") || !payload.is_object())
      return std::move(payload);
    if (operation == "create") {
      // A create with no order type, or a blank one, is priced as dine_in.
      const std::string type = trimmed_text(payload.find("order_type")).value_or("dine_in");
      const auto provider = trimmed_text(payload.find("source_platform"));
      if (json::Value* items = payload.find("items"); items && items->is_array())
        for (json::Value& line : items->as_array()) TRY(pricing::price_event(resolver, line, type, view_of(provider)));
      return std::move(payload);
    }
    const auto local_id = trimmed_text(payload.find("local_id"));
    if (!local_id) return std::move(payload);
    auto row = TRY(store::load_order(conn, *local_id, &order_cache_, store::CacheUse::Copy));
    // An unknown order is no error here; its lines go back with the rates they came with.
    if (!row) return std::move(payload);
    // Pricing starts from the type and provider the order has in the store, before any op of this
    // update.
    std::string type = row->state.order_type;
    std::optional<std::string> provider = row->state.source_platform;
    // The ops are walked in order and a header affects the adds after it. On a dine-in order, the
    // list add, header takeaway, add prices the first line as dine_in and the second as takeaway,
    // so reordering the ops would change the rates.
    if (json::Value* ops = payload.find("ops"); ops && ops->is_array()) {
      for (json::Value& op : ops->as_array()) {
        auto kind = op.is_object() ? op.find("op") : nullptr;
        if (!kind || !kind->is_string()) continue;
        if (kind->as_string() == "header") {
          // A blank or missing type leaves the current one, but a source_platform member that is
          // present and null or blank clears the provider. Hence the separate test for presence on
          // the next line.
          if (auto t = trimmed_text(op.find("order_type"))) type = *t;
          if (op.find("source_platform")) provider = trimmed_text(op.find("source_platform"));
        } else if (kind->as_string() == "add") {
          // The line is priced in place inside the payload. An add without a line passes through
          // untouched.
          if (json::Value* line = op.find("line")) TRY(pricing::price_event(resolver, *line, type, view_of(provider)));
        }
      }
    }
    return std::move(payload);
  });
}

// Changes an order's type or provider and reprices its lines as one update event. A dry run stops
// after the refusals and returns the stored order. The real run fetches the order, takes its turn,
// works out the event, has the approver confirmed and then sends the event.
RestResult<record::OrderRecord> Restaurant::order_set_pricing(std::string_view local_id,
                                                              const std::optional<std::string>& order_type,
                                                              const ProviderChange& provider,
                                                              const std::optional<std::string>& approver,
                                                              const std::optional<std::string>& approver_pin,
                                                              bool dry_run) const {
  auto actor_user = TRY(actor());
  if (dry_run) {
    // Asked before any PIN: the order's refusals of the change, this
    // till's copy read as it is, nothing checked of a manager, nothing
    // written or sent.
    record::OrderRecord stored = TRY(get_order_local(local_id));
    const auto acting = app_->session_snapshot().second;
    auto event = TRY(db([&](Connection& conn) -> RestResult<std::optional<json::Value>> {
      const env::Ctx ctx = TRY(env::Ctx::load(conn, acting, clock()));
      // No approver is passed and before_pin is set, so a billed order is not refused for lacking
      // a manager while all other refusals still apply.
      return pricing_event(conn, ctx, local_id, order_type, provider, std::nullopt, true);
    }));
    // These checks matter just on a paired till, and they need an event to look at; a change that
    // alters nothing skips them.
    if (event && observer_->role() == pos_core::types::TillRole::Terminal) {
      TRY(shares_held_here(actor_user, "update", *event));
      TRY(live::refused_earlier(*this, "update", *event));
    }
    return stored;
  }
  // This copy is returned as it stands if there turns out to be nothing to change. The prices are
  // not worked out from it: pricing_event loads the order again once the turn is held.
  record::OrderRecord current = TRY(get_order(local_id));
  // The order's prices are worked out and changed in its turn.
  const OrderTurns::Turn turn = order_turn({std::string(local_id)});
  // A blank approver counts as none, so spaces alone cannot pass for a manager's name.
  std::optional<std::string> approved_by;
  if (approver)
    if (std::string_view t = pos_core::text::trim(*approver); !t.empty()) approved_by = std::string(t);
  const auto acting = app_->session_snapshot().second;
  auto event = TRY(db([&](Connection& conn) -> RestResult<std::optional<json::Value>> {
    const env::Ctx ctx = TRY(env::Ctx::load(conn, acting, clock()));
    return pricing_event(conn, ctx, local_id, order_type, provider, approved_by);
  }));
  if (!event) return current;
  // A named approver stands behind the change on every till: a PIN, the
  // signed-in manager or a grant, never the name alone. The approver the
  // change's price ops carry is the one the hub looks for.
  const bool paired = observer_->role() == pos_core::types::TillRole::Terminal;
  const std::optional<std::string> named = approvals::approver_of("update", *event);
  // The name on the price ops comes first, and the caller's approver is used when the event has
  // none, as with a change of the header alone. `named` owns its text, so the reference stays good
  // after the event is moved into order_event.
  const std::optional<std::string>& approver_named = named ? named : approved_by;
  bool grant = false;
  // With no approver named, nothing is checked here and `grant` stays false. That can happen only
  // while the bill is not printed, since pricing_event has refused the other case.
  if (approver_named)
    grant = TRY(manager_approves(*approver_named, approver_pin, kPricingAction, local_id,
                                 paired ? kHubGrantForPrices : kPricePinNeeded));
  // Must stay a named local: it lives until order_event has returned and is destroyed after that,
  // so the grant is tied to the outcome of the change.
  const TakenGrant taken(*this, grant, approver_named.value_or(""), kPricingAction, local_id);
  return first(TRY(order_event(std::move(actor_user), "update", std::move(*event))));
}

// Gives the price of every enabled item for one order type and, if named, one provider. The type
// must match exactly, and a blank provider counts as none.
RestResult<std::map<std::string, std::optional<std::string>>> Restaurant::menu_prices(
    std::string_view order_type, const std::optional<std::string>& provider) const {
  if (!is_order_type(order_type)) return error::fail(bad_order_type());
  std::optional<std::string> name;
  if (provider && !pos_core::text::trim(*provider).empty()) name = provider;
  const auto acting = app_->session_snapshot().second;
  return db([&](Connection& conn) -> RestResult<std::map<std::string, std::optional<std::string>>> {
    const env::Ctx ctx = TRY(env::Ctx::load(conn, acting, clock()));
    const pricing::Resolver resolver = TRY(resolver_for(conn, ctx));
    auto st = conn.prepare("SELECT item_code FROM item WHERE disabled = 0");
    if (!st) return error::fail(RestError(st.error()));
    // All item codes are collected before the first rate is looked up, so the pricing work does
    // not run between two steps of this statement.
    std::vector<std::string> codes;
    while (true) {
      auto more = st->step();
      if (!more) return error::fail(RestError(more.error()));
      if (!*more) break;
      codes.push_back(st->text(0));
    }
    std::map<std::string, std::optional<std::string>> out;
    for (const std::string& code : codes) {
      auto rate = TRY(resolver.rate(code, std::nullopt, order_type, view_of(name)));
      // An item without a rate stays in the map with an empty value, so a caller can tell "no
      // price" from "no such item".
      out.emplace(code, rate ? std::optional<std::string>(rate->to_string()) : std::nullopt);
    }
    return out;
  });
}

RestResult<std::vector<sizes::SizeOption>> Restaurant::admin_size_options(const std::vector<sizes::SizeInput>& list,
                                                                          std::string_view default_price) const {
  const auto acting = app_->session_snapshot().second;
  return db([&](Connection& conn) -> RestResult<std::vector<sizes::SizeOption>> {
    const env::Ctx ctx = TRY(env::Ctx::load(conn, acting, clock()));
    // The currency's precision is capped at 6 decimals: 2 stays 2, and 9 would be passed on as 6.
    return sizes::size_options(list, default_price, std::min<std::uint32_t>(ctx.currency_precision, 6));
  });
}

}  // namespace restaurant_core::service
