// The bill computation of the restaurant service (see restaurant.hpp).
#include "pos_core/json/record.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/service/sales/price_cart.hpp"
#include "restaurant_core/service/live/bill_refresh.hpp"
#include "restaurant_core/service/orders/refund.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/bill/shares.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/elsewhere.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::bill"};

// The hub's restaurant methods as the bill reads them: through this
// service's hub link.
live::HubRead hub_reads(const Restaurant& restaurant) {
  // The returned callable keeps a reference to the restaurant, so it must not outlive it. The
  // callers here build one per call and hand it straight on.
  return [&restaurant](std::string_view method, const json::Value& args) { return restaurant.call_hub(method, args); };
}

}  // namespace

// Fails with the app's own error when the status cannot be read, and with NotConfigured when the
// till has no device yet. A device without a name is no failure: the second value is then empty.
RestResult<std::pair<std::string, std::string>> Restaurant::device_ident() const {
  auto status = app_->app_status();
  if (!status) return error::fail(RestError(status.error()));
  if (!status->device) return error::fail(RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)));
  return std::pair{status->device->device_id, status->device->device_name.value_or("")};
}

bool Restaurant::copy_is_complete(const std::string& local_id) const {
  return live::copy_is_complete(*this, hub_reads(*this), local_id);
}

// The role decides who is asked. A standalone till has no holds and asks nobody, and a hub reads
// its own. A terminal goes through the hub link, where `keep` picks the call that also refreshes
// this till's bill from the hub.
RestResult<std::vector<holds::Hold>> Restaurant::order_holds(const std::string& local_id, bool keep) const {
  const TillRole role = observer_->role();
  if (role == TillRole::Standalone) return std::vector<holds::Hold>{};
  if (role == TillRole::Hub) return hub_holds(local_id, keep);
  if (keep) return live::refresh_bill_from_hub(*this, hub_reads(*this), local_id);
  return live::hub_bill_holds(*this, hub_reads(*this), local_id);
}

// A standalone till returns before device_ident, so it needs no device set up for this. Elsewhere
// the device id is required, because each hold is viewed relative to the device that asks.
RestResult<std::vector<bill::HoldView>> Restaurant::bill_holds(const std::string& local_id, bool keep) const {
  if (observer_->role() == TillRole::Standalone) return std::vector<bill::HoldView>{};
  const std::vector<holds::Hold> held = TRY(order_holds(local_id, keep));
  const auto [device_id, device_name] = TRY(device_ident());
  std::vector<bill::HoldView> out;
  out.reserve(held.size());
  for (const holds::Hold& h : held) out.push_back(holds::view(h, device_id));
  return out;
}

// Attended pricing goes through the app, which answers Locked when a till with a PIN has no
// session. Unattended pricing calls the cart quote directly on a connection and so works on a
// locked till.
RestResult<pos_core::service::sales::CartTotals> Restaurant::quote_part(const pos_core::types::CartInput& cart,
                                                                        bool unattended) const {
  if (!unattended) {
    auto totals = app_->quote_cart_approved(cart, std::nullopt, {});
    if (!totals) return error::fail(RestError(totals.error()));
    return std::move(*totals);
  }
  return db([&](Connection& conn) -> RestResult<pos_core::service::sales::CartTotals> {
    auto totals = pos_core::service::sales::quote_cart_with(conn, clock(), cart, std::nullopt, {});
    if (!totals) return error::fail(RestError(totals.error()));
    return std::move(*totals);
  });
}

RestResult<std::pair<bill::BillView, bills::BillCtx>> Restaurant::compute_bill_as(const bill::BillRequest& request,
                                                                                  bool unattended) const {
  // The split is checked before the hub or the database is asked, so a malformed request costs no
  // call.
  if (auto problem = bill::split_problem(request.split))
    return error::fail(RestError(ErrorCode::Validation, std::move(*problem)));
  // Only a terminal can hold an incomplete copy; for the other roles the hub is not asked.
  const bool complete = observer_->role() != TillRole::Terminal || copy_is_complete(request.order_local_id);
  // This must come before bill_ctx. On a terminal the call can store the hub's progress here, and
  // bill_ctx then reads it: a bill the hub split into two item bills is shown that way even if the
  // request said "none".
  const std::vector<holds::Hold> held = TRY(order_holds(request.order_local_id));
  std::string device_id;
  // On a standalone till the id stays empty, which does no harm as `held` is empty there too.
  if (observer_->role() != TillRole::Standalone) device_id = TRY(device_ident()).first;
  const auto acting = app_->session_snapshot().second;
  auto ctx = TRY(db([&](Connection& conn) { return bills::bill_ctx(conn, request, acting, clock(), &order_cache_); }));
  ctx.complete = complete;
  const bill::Precisions& p = ctx.precisions;
  // `progress` and `p` point into ctx, so ctx must stay in place until the return moves it out,
  // and neither may be used after that.
  const store::BillProgress* progress = ctx.progress ? &*ctx.progress : nullptr;
  // Uses the split in ctx.request, not the one in `request`: once a part is paid the stored split
  // replaces the requested one. A "seat" request on a bill begun as "equal" is built as equal.
  const bill::BuiltParts built = bill::build_parts(ctx.sources, ctx.request.split, p, progress);

  // Runs outside any db call because quote_part takes the connection itself. A part with nothing
  // in it is not quoted, so an empty order can be billed without a session.
  const auto priced = TRY(bills::price_parts(
      ctx, built, [&](const pos_core::types::CartInput& cart) { return quote_part(cart, unattended); }));

  bill::BillView view = bill::bill_view(request.order_local_id, ctx.request.split, priced, ctx.sources, built.problems,
                                        progress ? progress->paid : std::map<std::string, std::string>{}, ctx.paid,
                                        p.money, progress ? progress->parts : std::vector<store::PaidPart>{});
  view.kept_split = ctx.kept_split();
  for (const holds::Hold& h : held) view.holds.push_back(holds::view(h, device_id));
  // A part held or accepted on a device keeps its split until it is paid or
  // released: the screen shows that split and offers no other.
  if (const holds::Hold* keeper = view.locked ? nullptr : holds::split_keeper(held, device_id)) {
    view.held_split = keeper->split;
    view.split_stays = holds::split_stays_words(*keeper);
  }
  if (ctx.progress)
    for (const store::HeldBy& h : store::held_elsewhere(*ctx.progress))
      view.held_elsewhere.push_back(
          bill::HeldElsewhere{h.device_name, shares::round(h.amount, p.money).to_string(), h.modes});
  if (ctx.progress) {
    // Adds up what earlier payments put on a customer's account: 20.00 and 15.00 for the same
    // customer show as 35.00.
    if (auto credit = TRY(bills::earlier_credit(ctx.progress->payments))) {
      auto customer = TRY(db([&](Connection& conn) -> RestResult<std::optional<pos_core::repo::customer::CustomerRow>> {
        auto row = pos_core::repo::customer::get(conn, credit->first);
        if (!row) return error::fail(RestError(row.error()));
        return std::move(*row);
      }));
      // A customer no longer stored here leaves credit_so_far unset; the bill is still answered.
      if (customer) {
        json::Value so_far = json::Value::object();
        so_far.push_member("customer", json::to_value(customer->view()));
        so_far.push_member("amount", shares::round(credit->second, p.money).to_string());
        view.credit_so_far = std::move(so_far);
      }
    }
  }
  // What a whole-order void would give back, row by row, for its dialog to
  // show: the receipts by the server's copies this till holds.
  if (ctx.progress) {
    const refunds::ServerCopies held = [this](std::string_view name) { return app_->cached_return(name); };
    // Not wrapped in TRY on purpose: a failed plan leaves `taken` empty and must not stop the bill
    // from being shown or paid.
    auto plan = db([&](Connection& conn) { return refunds::refund_plan(conn, request.order_local_id, p.money, held); });
    if (plan) {
      for (const refunds::TakenRow& row : plan->rows()) view.taken.push(json::to_value(row));
    } else {
      // The void itself says why it cannot give the money back.
      kLog.warn("what a void gives back not worked out: " + plan.error().message);
    }
  }
  return std::pair{std::move(view), std::move(ctx)};
}

// True if the request asks for an equal split, without reading the store, or if the standing bill
// was split equally and has a paid part. Until a part is paid the stored split does not count.
RestResult<bool> Restaurant::equal_split(const bill::BillRequest& request) const {
  if (request.split.mode == bill::SplitMode::Equal) return true;
  auto progress = TRY(db([&](Connection& conn) { return store::standing_bill(conn, request.order_local_id); }));
  if (!progress || progress->paid.empty()) return false;
  // The stored request is free-form JSON, so each step checks the shape first; a missing or odd
  // value ends as false, not as an error.
  const json::Value* split = progress->request.is_object() ? progress->request.find("split") : nullptr;
  const json::Value* mode = split && split->is_object() ? split->find("mode") : nullptr;
  return mode && mode->is_string() && mode->as_string() == "equal";
}

}  // namespace restaurant_core::service
