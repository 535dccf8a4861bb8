// Close, transfer and void of an order, and the void record of the day
// report. See restaurant.hpp.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/returns/plan.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/day/day_report.hpp"
#include "restaurant_core/engine/validate.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/hooks/pause.hpp"
#include "restaurant_core/hub/approvals.hpp"
#include "restaurant_core/orders/order_name.hpp"
#include "restaurant_core/orders/void_refunds.hpp"
#include "restaurant_core/printing/bill_docs.hpp"
#include "restaurant_core/printing/money_slips.hpp"
#include "restaurant_core/service/credit_cancel/cancel.hpp"
#include "restaurant_core/service/live/route.hpp"
#include "restaurant_core/service/orders/refund.hpp"
#include "restaurant_core/service/orders/void_record.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/events.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service"};
constexpr std::string_view kApproveVoids = "approve voids";
// After "order <id>": a bill of the order was paid on another till, which
// cannot return it either (a paired till returns no receipt with a void);
// the tills are named, as this hub knows them, between the two.
constexpr std::string_view kPaidElsewhere = " has a bill paid on another till";
constexpr std::string_view kPaidElsewhereDo =
    ": void the dishes not yet paid, and refund the paid bill with a return in ERPNext";

std::string paid_elsewhere(const std::string& local_id, const std::vector<std::string>& tills) {
  std::string names;
  for (const std::string& till : tills) names += (names.empty() ? "" : ", ") + till;
  return "order " + local_id + std::string(kPaidElsewhere) + (names.empty() ? "" : " (" + names + ")") +
         std::string(kPaidElsewhereDo);
}

// The text under `key`, taken out of the payload (none when it is not a
// text or not there).
std::optional<std::string> take_text(json::Value& payload, std::string_view key) {
  if (!payload.is_object()) return std::nullopt;
  const json::Value* v = payload.find(key);
  if (!v) return std::nullopt;
  std::optional<std::string> out = v->is_string() ? std::optional<std::string>(v->as_string()) : std::nullopt;
  std::erase_if(payload.as_object(), [&](const json::Member& m) { return m.key == key; });
  return out;
}

// Whether the payload says `key` is true, read as the payload's schema reads
// it (true, 1 or "1"; false, 0, "0", null or none): the member is taken out.
// Any other value is refused, so that a question is never taken for the
// command.
RestResult<bool> take_flag(json::Value& payload, std::string_view key) {
  if (!payload.is_object()) return false;
  auto on = engine::validate::boolean(payload.find(key), key, false);
  if (!on) return error::fail(engine::to_rest(on.error()));
  std::erase_if(payload.as_object(), [&](const json::Member& m) { return m.key == key; });
  return *on;
}

std::optional<std::string> text_of(const json::Value& payload, std::string_view key) {
  const json::Value* v = payload.is_object() ? payload.find(key) : nullptr;
  if (!v || !v->is_string() || pos_core::text::is_blank(v->as_string())) return std::nullopt;
  return std::string(pos_core::text::trim(v->as_string()));
}

std::string local_id_of(const json::Value& payload) {
  const json::Value* v = payload.is_object() ? payload.find("local_id") : nullptr;
  return v && v->is_string() ? v->as_string() : std::string();
}

}  // namespace

RestResult<record::OrderRecord> Restaurant::order_close(json::Value payload, std::optional<std::string> actor) const {
  const OrderTurns::Turn turn = order_turn({local_id_of(payload)});
  // This till may hold shares of the bill the outlet hub has no copy of.
  TRY(taken_holds(local_id_of(payload), false));
  hooks::pause_point(hooks::kCloseBeforeApply);
  return first(TRY(order_event(std::move(actor), "close", std::move(payload))));
}

RestResult<pos_core::Decimal> Restaurant::taken_holds(std::string_view local_id, bool approved) const {
  const auto taken = TRY(db([&](Connection& conn) -> RestResult<Decimal> {
    auto progress = TRY(store::standing_bill(conn, local_id));
    return progress ? store::taken(*progress) + store::taken_elsewhere(*progress) : Decimal();
  }));
  if (!taken.is_positive() || approved) return taken;
  return error::fail(error::conflict("order " + std::string(local_id) + " has " + taken.to_string() +
                                     " taken on its bill: take the rest of the bill, or a manager voids it to "
                                     "refund it"));
}

RestResult<record::OrderRecord> Restaurant::order_transfer(json::Value payload,
                                                           std::optional<std::string> actor) const {
  return first(TRY(order_event(std::move(actor), "transfer", std::move(payload))));
}

RestResult<record::OrderRecord> Restaurant::order_void(json::Value payload, std::optional<std::string> actor) const {
  const std::optional<std::string> pin = take_text(payload, kApproverPinKey);
  const bool dry_run = TRY(take_flag(payload, kVoidDryRunKey));
  // Only this void says that it gives back what a removed till held.
  (void)TRY(take_flag(payload, kGivenBackKey));
  const std::optional<std::string> approver = approvals::approver_of("void", payload);
  const std::string local_id = local_id_of(payload);
  const bool paired = role() == TillRole::Terminal;
  // What goes back is worked out, checked and stored in the order's turn.
  OrderTurns::Turn turn = order_turn({local_id});
  // A dish on the shares this till holds stays before the manager's PIN
  // goes to the hub.
  TRY(shares_held_here(actor, "void", payload));
  bool grant = false;
  if (approver && !dry_run)
    grant = TRY(manager_approves(*approver, pin, kVoidAction, local_id,
                                 paired ? kGrantNeeded : kVoidPinNeeded));
  const TakenGrant taken(*this, grant, approver.value_or(""), kVoidAction, local_id);
  const bool whole = !payload.is_object() || !payload.find("line_ids") || payload.find("line_ids")->is_null();
  // What the void's dialog showed going back; it stays in the payload for
  // the engine (and the outlet hub) to check the shares held on the bill.
  const auto shown = engine::validate::shown_refunds(payload.is_object() ? payload.find("refunds") : nullptr, "refunds");
  if (!shown) return error::fail(engine::to_rest(shown.error()));
  std::optional<record::OrderRecord> before;
  if (auto found = get_order_local(local_id)) before = std::move(*found);

  // A whole-order void with money taken is that money's refund: the held
  // shares are given back and recorded, the order's receipts returned. A
  // paid order is not voided (as the order's own checks answer it).
  refunds::RefundPlan plan;
  std::uint32_t places = 2;
  std::map<std::string, pos_core::erp::wire::ServerInvoice> copies;
  if (whole) {
    // A paired till's share of a bill paid on another device without it:
    // the void of the paid order gives that share back, nothing else.
    if (paired && before && (before->status == "paid" || before->status == "closed"))
      if (auto given = TRY(give_back_kept_shares(*before, approver, actor, payload, dry_run)))
        return std::move(*given);
    // A sale of this till the hub refused as the part was paid there: the
    // void of the order gives that sale back, and only it.
    if (paired && before)
      if (auto given = TRY(give_back_refused_sales(*before, approver, pin, actor, payload, dry_run)))
        return std::move(*given);
    if (before && (before->status == "paid" || before->status == "closed"))
      return error::fail(error::conflict("order " + local_id + " is " + before->status +
                                         "; refund it with a return invoice"));
    // A paired till gives back what its hub holds of the bill; a dry run
    // reads the hub's holds below and keeps nothing of them.
    if (paired && !dry_run) (void)bill_holds(local_id);
    std::tie(plan, places) = TRY(void_plan(local_id, {}));
    if ((plan.total.is_positive() || !plan.receipts.empty()) && !approver && !dry_run)
      return error::fail(error::conflict("order " + local_id + " has " + pos_core::money::fmt(plan.total, places) +
                                         " taken on its bill: take the rest of the bill, or a manager voids it to "
                                         "refund it"));
    if (plan.elsewhere > 0) return error::fail(error::conflict(paid_elsewhere(local_id, plan.elsewhere_tills)));
    // The outlet hub voids a paired till's order, and cannot see this
    // till's returns of its receipts.
    if (paired && !plan.receipts.empty())
      return error::fail(
          error::conflict("order " + local_id + " has invoices; refund them with return invoices instead"));
    // Each receipt is returned by the server's copy of it when that can be
    // had, as the return itself goes by it: what goes back is worked out
    // again by those copies.
    if (!plan.receipts.empty() && !dry_run) {
      copies = server_copies(plan);
      std::tie(plan, places) = TRY(void_plan(local_id, copies));
    }
  }
  // The dry run's last checks, in the void's order: a change of the order
  // the outlet hub refused waits in this till's outbox (the void's road to
  // the hub refuses it so, read here without sending anything), then
  // another device taking payment for the bill holds the order (as the
  // engine refuses the void itself); nothing more is asked before the PIN,
  // and the hub's holds read are not kept.
  if (dry_run) {
    if (paired && !(whole && removed_from_hub())) TRY(live::refused_earlier(*this, "void", payload));
    for (const bill::HoldView& h : TRY(bill_holds(local_id, false)))
      if (!h.mine) {
        holds::Hold held;
        held.part_id = h.part_id;
        held.device_name = h.device_name;
        held.cashier_name = h.cashier_name;
        return error::fail(error::conflict(held.busy_message()));
      }
    if (!before) return get_order_local(local_id);
    return *before;
  }
  // Only what the dialog showed goes back. An order voided since the dialog
  // opened gave its money back with that void: said so, not as a payment.
  if (!orders::void_refunds::same_refunds(*shown, refunds::shown_of(plan.rows()), places))
    return error::fail(error::conflict(before && before->status == "void" ? orders::void_refunds::kVoidedSince
                                                                          : orders::void_refunds::kPaidSince));

  hooks::pause_point(hooks::kVoidBeforeApply);
  const std::optional<std::string> reason = text_of(payload, "reason");
  std::vector<std::string> returned;
  orders::Applied applied;
  if (plan.receipts.empty()) {
    // A till the hub removed gives back what it holds by this void, its
    // manager's PIN checked here: once let back in, the hub takes it as that
    // give-back (its shares leave the hub's bill) and voids nothing there.
    if (paired && !plan.held.empty() && removed_from_hub() && payload.is_object())
      payload.push_member(std::string(kGivenBackKey), true);
    applied = TRY(order_event(actor, "void", std::move(payload)));
  } else {
    TRY(hub_owner_check(std::nullopt, "void", payload));
    // The receipts are returned, each as the plan gives it back, in the
    // void's own transaction: a void refused by any check stores no return.
    std::vector<pos_core::app::ReturnRequest> requests;
    for (const refunds::Receipt& receipt : plan.receipts) {
      const auto copy = copies.find(receipt.local_id);
      requests.push_back(TRY(return_request(
          receipt, copy == copies.end() ? std::nullopt : std::optional(copy->second), *approver, pin, reason)));
    }
    auto [done, numbers] = TRY(void_with_returns(actor, std::move(payload), requests));
    applied = std::move(done);
    returned = std::move(numbers);
  }
  const bool recorded = applied.void_recorded;
  const std::optional<std::vector<std::string>> cancelled_on_hub = applied.cancelled_on_hub;
  const record::OrderRecord after = TRY(first(std::move(applied)));
  // The outlet hub voided its copy; the shares this till took are refunded here.
  if (paired && after.status == "void" && !plan.held.empty()) {
    const auto now = clock().now();
    auto refunded = db([&](Connection& conn) { return store::refund_bill(conn, local_id, *approver, actor, now); });
    if (!refunded) kLog.warn("refund of the bill not recorded: " + refunded.error().message);
    // The hub kept the shares under this till; they are given back now. A
    // till the hub removed is not heard there: its void, queued here, tells
    // the hub once the till is paired again.
    json::Value args = json::Value::object();
    args.push_member("local_id", local_id);
    if (removed_from_hub())
      kLog.info("shares given back on a till the outlet hub removed: the hub hears of it with the void",
                {pos_core::logging::text("order", local_id)});
    else if (auto told = hub_->call("bill_share_returned", args); !told)
      kLog.warn("outlet hub not told of the shares given back: " + told.error().message);
  }
  // A void the outlet hub applied is counted here once it answered, by the
  // lines it cancelled there when the hub says which.
  if (!recorded) record_void(actor, approver, before, after, cancelled_on_hub);
  turn.release();
  if (after.status == "void" && plan.total.is_positive())
    print_refund_slip(after, plan, returned, reason, *approver, actor, places);
  return after;
}

RestResult<std::optional<record::OrderRecord>> Restaurant::give_back_kept_shares(
    const record::OrderRecord& order, const std::optional<std::string>& approver,
    const std::optional<std::string>& actor, const json::Value& payload, bool dry_run) const {
  const std::string& local_id = order.local_id;
  const auto shown =
      engine::validate::shown_refunds(payload.is_object() ? payload.find("refunds") : nullptr, "refunds");
  if (!shown) return error::fail(engine::to_rest(shown.error()));
  // What the hub's bill carries leaves this till's first; a dry run keeps
  // nothing of it and answers by the bill as stored here.
  if (!dry_run) (void)bill_holds(local_id);
  auto [plan, places] = TRY(void_plan(local_id, {}));
  if (plan.held.empty()) return std::optional<record::OrderRecord>{};
  // Only the shares this till holds go back: the order's invoices stand.
  plan.receipts.clear();
  plan.elsewhere = 0;
  plan.elsewhere_tills.clear();
  plan.total = TRY(db([&](Connection& conn) { return ledger::taken_here(conn, local_id); }));
  if (!plan.total.is_positive()) return std::optional<record::OrderRecord>{};
  // A dry run asks no approver and no PIN, and gives nothing back.
  if (dry_run) return std::optional<record::OrderRecord>(order);
  if (!approver)
    return error::fail(error::conflict("order " + local_id + " has " + pos_core::money::fmt(plan.total, places) +
                                       " taken on its bill: take the rest of the bill, or a manager voids it to "
                                       "refund it"));
  if (!orders::void_refunds::same_refunds(*shown, refunds::shown_of(plan.rows()), places))
    return error::fail(error::conflict(orders::void_refunds::kPaidSince));
  const auto now = clock().now();
  TRY(db([&](Connection& conn) -> RestResult<void> {
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    // Decided from the bill as it stands at the commit.
    if (!TRY(ledger::give_back_taken(conn, local_id, plan.total, *approver, actor, now)))
      return error::fail(error::conflict(orders::void_refunds::kPaidSince));
    TRY(tx.commit());
    return {};
  }));
  // The hub named the share this till kept; it is given back now.
  json::Value args = json::Value::object();
  args.push_member("local_id", local_id);
  if (auto told = hub_->call("bill_share_returned", args); !told)
    kLog.warn("outlet hub not told of the shares given back: " + told.error().message);
  bill_changed(local_id);
  print_refund_slip(order, plan, {}, text_of(payload, "reason"), *approver, actor, places);
  return std::optional<record::OrderRecord>(order);
}

RestResult<std::pair<refunds::RefundPlan, std::uint32_t>> Restaurant::void_plan(
    std::string_view local_id, const std::map<std::string, pos_core::erp::wire::ServerInvoice>& copies) const {
  // The copies are kept by the receipt's local id; the plan asks by server name.
  std::map<std::string, const pos_core::erp::wire::ServerInvoice*, std::less<>> by_name;
  for (const auto& [id, copy] : copies) by_name.emplace(copy.name, &copy);
  const refunds::ServerCopies lookup = [&](std::string_view name) -> std::optional<pos_core::erp::wire::ServerInvoice> {
    auto it = by_name.find(name);
    if (it == by_name.end()) return std::nullopt;
    return *it->second;
  };
  return db([&](Connection& conn) -> RestResult<std::pair<refunds::RefundPlan, std::uint32_t>> {
    const std::uint32_t p = TRY(env::Ctx::load(conn, std::nullopt, clock())).currency_precision;
    return std::pair{TRY(refunds::refund_plan(conn, local_id, p, lookup)), p};
  });
}

std::map<std::string, pos_core::erp::wire::ServerInvoice> Restaurant::server_copies(
    const refunds::RefundPlan& plan) const {
  std::map<std::string, pos_core::erp::wire::ServerInvoice> out;
  if (!app_->may_be_online()) return out;
  for (const refunds::Receipt& receipt : plan.receipts) {
    auto name = db([&](Connection& conn) -> RestResult<std::optional<std::string>> {
      auto header = TRY(pos_core::repo::invoice::load_header(conn, receipt.local_id));
      return header ? header->erp_name : std::nullopt;
    });
    if (!name || !*name) continue;
    if (auto got = app_->fetch_server_invoice(**name)) out.emplace(receipt.local_id, std::move(*got));
  }
  return out;
}

RestResult<pos_core::app::ReturnRequest> Restaurant::return_request(
    const refunds::Receipt& receipt, const std::optional<pos_core::erp::wire::ServerInvoice>& copy,
    std::string_view approver, const std::optional<std::string>& pin, const std::optional<std::string>& reason) const {
  struct Read {
    pos_core::repo::profile::Profile profile;
    pos_core::types::ReturnSource source;
  };
  auto read = TRY(db([&](Connection& conn) -> RestResult<Read> {
    auto loaded = TRY(pos_core::repo::profile::load(conn));
    if (!loaded) return error::fail(RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)));
    const std::uint32_t p = pos_core::repo::invoice::clamp_precision(loaded->bootstrap.profile.currency_precision);
    auto source = TRY(pos_core::service::returns::resolve_local(conn, receipt.local_id, copy));
    return Read{std::move(*loaded), source.view(p)};
  }));
  const std::string why = reason ? "Order voided: " + *reason : std::string("Order voided");
  credit_cancel::WholeReturn w = TRY(whole_return(*this, why, read.profile, read.source, std::nullopt));
  const std::uint32_t places = pos_core::repo::invoice::clamp_precision(read.profile.bootstrap.profile.currency_precision);
  pos_core::app::ReturnRequest out{std::move(w.input), std::nullopt};
  auto& in = out.input;
  // What is still on the customer's account goes back to it; each mode
  // gets back what the plan gives it, as the dialog and the slip say.
  if (receipt.credit.is_positive()) in.credit_to_account = pos_core::money::fmt(receipt.credit, places);
  for (const refunds::TakenRow& row : receipt.rows)
    if (!row.on_account) in.refunds.push_back({row.mode, bill::dec(row.amount), row.reference});
  if (!in.refunds.empty()) in.refund_mode = in.refunds.front().mode;

  const auto policy = app_->approval_policy();
  if (!policy) return error::fail(RestError(policy.error()));
  if (policy->needs(pos_core::service::approvals::ApprovalAction::Return)) {
    auto granted = app_->approve_for(pos_core::service::approvals::ApprovalAction::Return,
                                     "invoice " + std::string(pos_core::text::trim(read.source.local_id.value_or(""))),
                                     approver, pin ? std::optional<std::string_view>(*pin) : std::nullopt);
    if (!granted) return error::fail(RestError(granted.error()));
    out.approval = std::move(*granted);
  }
  return out;
}

RestResult<std::pair<orders::Applied, std::vector<std::string>>> Restaurant::void_with_returns(
    std::optional<std::string> actor, json::Value payload,
    const std::vector<pos_core::app::ReturnRequest>& returns) const {
  add_hold_override(payload);
  const std::vector<std::string> voided = lines_a_void_cancels(payload);
  std::optional<RestError> refused;
  std::optional<orders::Applied> applied;
  auto stored = app_->submit_returns_with(
      returns, true,
      [&](pos_core::app::EventTx& events, const std::vector<pos_core::types::InvoiceView>&) -> pos_core::Result<void> {
        auto done = [&]() -> RestResult<orders::Applied> {
          auto ctx = TRY(env::Ctx::load(events.conn(), actor, clock()));
          TRY(require_restaurant(ctx));
          return queue_event(events, ctx, "void", payload, &order_cache_);
        }();
        if (!done) {
          refused = done.error();
          return std::unexpected(error::to_core(done.error()));
        }
        applied = std::move(*done);
        return {};
      });
  if (!stored) return error::fail(refused ? std::move(*refused) : RestError(stored.error()));
  changed(applied->orders);
  if (!voided.empty() && !applied->orders.empty()) print_void_slips(applied->orders.front(), voided);
  std::vector<std::string> numbers;
  for (const pos_core::types::InvoiceView& view : *stored) {
    kLog.info("receipt returned with its order's void",
              {pos_core::logging::text("return", view.summary.local_id),
               pos_core::logging::text("number", view.summary.offline_number)});
    numbers.push_back(view.summary.offline_number);
  }
  return std::pair{std::move(*applied), std::move(numbers)};
}

void Restaurant::print_refund_slip(const record::OrderRecord& order, const refunds::RefundPlan& plan,
                                   const std::vector<std::string>& returned, const std::optional<std::string>& reason,
                                   std::string_view approver, const std::optional<std::string>& actor,
                                   std::uint32_t places) const {
  struct Loaded {
    printing::PrintSetup setup;
    std::optional<std::string> approver_name;
  };
  auto loaded = db([&](Connection& conn) -> RestResult<Loaded> {
    return Loaded{TRY(printing::load_setup(conn, clock(), order.table, actor)),
                  TRY(day_report::name_of(conn, std::string(approver)))};
  });
  if (!loaded) {
    kLog.warn("refund slip not printed: " + loaded.error().message);
    return;
  }
  printing::RefundSlip slip;
  slip.order = order_name::name(order, loaded->setup.table_label);
  slip.reason = reason;
  slip.approver = loaded->approver_name;
  bool held_cash = false;
  for (const auto& row : plan.rows()) {
    slip.refunds.push_back(
        {row.mode, row.amount, row.reference, row.cash, std::nullopt, std::nullopt, row.on_account, row.customer});
    if (row.cash && !row.invoice_local_id) held_cash = true;
  }
  slip.returns = returned;
  slip.total = pos_core::money::fmt(plan.total, places);
  // The returns opened the drawer for the cash of the receipts; the cash of
  // the shares held on the bill comes out with this slip.
  const auto printed = print_docs_with(loaded->setup.printer, {printing::refund_slip(slip, loaded->setup)}, held_cash);
  if (!printed.ok) {
    kLog.warn("refund slip not printed: " + printed.problem.value_or(""));
    if (held_cash) open_cash_drawer();
  }
}

void Restaurant::record_void(const std::optional<std::string>& actor, const std::optional<std::string>& approver,
                             const std::optional<record::OrderRecord>& before, const record::OrderRecord& after,
                             const std::optional<std::vector<std::string>>& cancelled_on_hub) const {
  const auto now = clock().now();
  auto written = db([&](Connection& conn) -> RestResult<void> {
    if (cancelled_on_hub)
      return void_record::write_cancelled(conn, actor, approver, before, after, *cancelled_on_hub, now);
    if (!before) return {};
    return void_record::write(conn, actor, approver, *before, after, now);
  });
  if (!written) kLog.warn("void not recorded for the day report: " + written.error().message);
}

void Restaurant::add_grant(ManagerGrant grant) const {
  std::lock_guard lock(grants_mu_);
  grants_.push_back(std::move(grant));
}

bool Restaurant::has_grant(std::string_view approver, std::string_view action, std::string_view order) const {
  const auto now = clock().now();
  std::lock_guard lock(grants_mu_);
  std::erase_if(grants_, [&](const ManagerGrant& g) { return now >= g.expires; });
  return std::any_of(grants_.begin(), grants_.end(), [&](const ManagerGrant& g) {
    return g.approver == approver && g.action == action && g.order_local_id == order;
  });
}

void Restaurant::use_grant(std::string_view approver, std::string_view action, std::string_view order) const {
  std::lock_guard lock(grants_mu_);
  auto it = std::find_if(grants_.begin(), grants_.end(), [&](const ManagerGrant& g) {
    return g.approver == approver && g.action == action && g.order_local_id == order;
  });
  if (it != grants_.end()) grants_.erase(it);
}

void Restaurant::spend_grant(std::string_view approver, std::string_view action, std::string_view order) const {
  if (role() == TillRole::Terminal)
    use_hub_grant(approver);
  else
    use_grant(approver, action, order);
}

RestResult<bool> Restaurant::manager_approves(std::string_view approver, const std::optional<std::string>& pin,
                                              std::string_view action, std::string_view order,
                                              std::string_view refusal) const {
  if (role() == TillRole::Terminal) {
    // Only the hub checks a PIN for a paired till; the change then uses the
    // hub's approval up there, so the grant it left here goes with it.
    if (pin && !pin->empty()) {
      auto [user, roles] = TRY(manager_pin_input_for(approver, *pin, kApproveVoids));
      auto approval = hub_approval(user, *pin);
      // A till the hub removed checks its manager's PIN itself, for the
      // void that gives back what it holds.
      if (!approval && removed_from_hub() && action == kVoidAction) {
        TRY(manager_pin_here_for(approver, *pin, kApproveVoids));
        return false;
      }
      const HubApproval checked = TRY(std::move(approval));
      if (checked.user != approver) {
        use_hub_grant(checked.user);
        return error::fail(RestError(ErrorCode::Permission, std::string(refusal)));
      }
      return true;
    }
    if (hub_grant(approver)) return true;
    return error::fail(RestError(ErrorCode::Permission, std::string(refusal)));
  }
  if (pin && !pin->empty()) {
    TRY(manager_pin_here_for(approver, *pin, kApproveVoids));
    return false;
  }
  if (has_grant(approver, action, order)) return true;
  // The signed-in manager approves their own action.
  const auto acting = TRY(actor());
  if (acting && *acting == approver && TRY(session_manager(acting))) return false;
  return error::fail(RestError(ErrorCode::Permission, std::string(refusal)));
}

}  // namespace restaurant_core::service
