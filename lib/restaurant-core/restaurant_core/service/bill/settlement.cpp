// The settlement of one bill part (see restaurant.hpp): the checks, the
// reservation, an equal split's share or the sale with the restaurant's
// settlement data, then the receipt or the cash drawer.
#include <fmt/format.h>

#include "pos_core/base/text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <thread>

#include "pos_core/json/schema.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/bill/till_answers.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/sales/submit.hpp"
#include "pos_core/service/shifts/open.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/sale.hpp"
#include "restaurant_core/bill/charges.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/engine/statuses.hpp"
#include "restaurant_core/entities/shared.hpp"
#include "restaurant_core/store/asked_sales.hpp"
#include "restaurant_core/store/mode_list.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/hooks/pause.hpp"
#include "restaurant_core/orders/order_name.hpp"
#include "restaurant_core/printing/bill_docs.hpp"
#include "restaurant_core/printing/money_slips.hpp"
#include "restaurant_core/service/bill/settle_credit.hpp"
#include "restaurant_core/service/credit/gates.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/bill/shares.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/elsewhere.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/store/standing.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::settlement"};

// The profile's modes of payment, each with whether it is cash, and the
// outlet's provider mode: the settings' "service_provider_mode" when the
// profile has it as a mode that is not cash.
struct OutletModes {
  std::map<std::string, bool, std::less<>> modes;
  std::optional<std::string> provider_mode;

  tender::ModeLookup lookup() const {
    return [this](std::string_view mode) -> std::optional<bool> {
      auto it = modes.find(mode);
      if (it == modes.end()) return std::nullopt;
      return it->second;
    };
  }
};

RestResult<OutletModes> outlet_modes(Connection& conn, const pos_core::clock::Clock& clock) {
  const env::Ctx ctx = TRY(env::Ctx::load(conn, std::nullopt, clock));
  OutletModes out;
  for (const auto& m : ctx.profile.bootstrap.payment_methods)
    out.modes.emplace(m.mode_of_payment, m.type == "Cash");
  const json::Value* mode = ctx.settings.is_object() ? ctx.settings.find("service_provider_mode") : nullptr;
  if (mode && mode->is_string()) {
    const std::string text(pos_core::text::trim(mode->as_string()));
    auto it = out.modes.find(text);
    if (!text.empty() && it != out.modes.end() && !it->second) out.provider_mode = text;
  }
  return out;
}

// A share count per shared dish of an item or seat split that the order
// does not have yet.
json::Value split_ops(const bills::BillCtx& ctx) {
  json::Value ops = json::Value::array();
  if (ctx.request.split.mode != bill::SplitMode::Item && ctx.request.split.mode != bill::SplitMode::Seat) return ops;
  for (const auto& [line_id, numbers] : ctx.request.split.shares) {
    const std::set<std::int64_t> distinct(numbers.begin(), numbers.end());
    const auto n = static_cast<std::uint32_t>(distinct.size());
    const auto* line = ctx.order.line(line_id);
    if (!line || n < 2 || line->share_count == n || !line->paid_shares.empty()) continue;
    json::Value op = json::Value::object();
    op.push_member("op", "split");
    op.push_member("line_id", line_id);
    op.push_member("shares", static_cast<std::uint64_t>(n));
    ops.push(std::move(op));
  }
  return ops;
}

// The bill progress row of an equal split's share put on the account.
json::Value house_row(const std::string& customer_local_id, const Decimal& amount) {
  json::Value row = json::Value::object();
  row.push_member("on_account", amount.to_string());
  row.push_member("customer_local_id", customer_local_id);
  return row;
}

// The cash handed over of each of this payment's rows: on the first cash
// row, its amount and what was handed over beyond the cash; none elsewhere.
std::vector<std::optional<Decimal>> handed_over(const tender::Tender& taken, const tender::ModeLookup& modes) {
  std::vector<std::optional<Decimal>> out(taken.rows.size());
  if (taken.tendered <= taken.cash_total) return out;
  for (std::size_t i = 0; i < taken.rows.size(); ++i)
    if (modes(taken.rows[i].mode).value_or(false)) {
      out[i] = taken.rows[i].amount + (taken.tendered - taken.cash_total);
      break;
    }
  return out;
}

// This payment's rows as a slip shows them, the change beside the cash
// handed over.
std::vector<printing::SlipRow> slip_rows(const tender::Tender& taken, const tender::ModeLookup& modes,
                                         std::uint32_t money) {
  std::vector<printing::SlipRow> out;
  const auto handed = handed_over(taken, modes);
  for (std::size_t i = 0; i < taken.rows.size(); ++i) {
    const auto& row = taken.rows[i];
    printing::SlipRow r{row.mode, shares::round(row.amount, money).to_string(), row.reference,
                        modes(row.mode).value_or(false), std::nullopt, std::nullopt, false, std::nullopt};
    if (handed[i]) {
      r.tendered = shares::round(*handed[i], money).to_string();
      r.change = taken.change;
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The equal share's payment slip on the bill printer, the drawer opened
// first for cash. It names the member who took the share (`cashier`, as the
// shift and the receipt name them), not the table's waiter.
printing::PrintOutcome print_share_slip(const Restaurant& r, const record::OrderRecord& order,
                                        printing::ShareSlip slip, bool kick_drawer, const std::string& cashier) {
  auto setup = r.db([&](Connection& conn) {
    return printing::load_setup(conn, r.clock(), order.table,
                                cashier.empty() ? std::nullopt : std::optional<std::string>(cashier));
  });
  if (!setup) {
    if (kick_drawer) r.open_cash_drawer();
    return printing::failed(std::nullopt, setup.error().message);
  }
  slip.order = order_name::name(order, setup->table_label);
  return r.print_docs_with(setup->printer, {printing::share_slip(slip, *setup)}, kick_drawer);
}

// Whether this share is the last of an equal split: every other share is
// on the bill progress.
bool last_equal_share(const bill::BillView& view, const std::optional<store::BillProgress>& progress,
                      std::string_view part_id) {
  const std::uint64_t parts = bill::equal_parts(view.split);
  std::set<std::uint64_t> paid;
  if (const auto n = bill::share_number(part_id)) paid.insert(*n);
  if (progress)
    for (const auto& [id, invoice] : progress->paid)
      if (const auto n = bill::share_number(id); n && *n >= 1 && *n <= parts) paid.insert(*n);
  return paid.size() >= parts;
}

// Whether a call of the hub reached it: an answer, or a refusal of the
// hub's own (an Offline failure is the link's, as none is).
bool reached(const RestResult<std::optional<json::Value>>& sent) {
  return sent ? sent->has_value() : sent.error().kind != ErrorCode::Offline;
}

// A sale's check asked of the hub, and asked again by the same sale id
// while its answer is lost (see settlement.hpp): at most kAskAgain times
// more, after the pauses below. A hub that ran out the link's time limit
// counts silent and is not asked again (live/route.hpp), so the re-asks
// follow only a link that ended quickly.
constexpr std::array<std::chrono::milliseconds, 3> kAskAgainAfter{std::chrono::milliseconds(100),
                                                                  std::chrono::milliseconds(200),
                                                                  std::chrono::milliseconds(400)};

RestResult<std::optional<json::Value>> check_on_hub(const HubLink& hub, const json::Value& args) {
  auto answer = hub.call("bill_check", args);
  for (std::size_t again = 0; again < kAskAgainAfter.size() && !reached(answer); ++again) {
    std::this_thread::sleep_for(kAskAgainAfter[again]);
    kLog.info("the outlet hub's answer to a sale's check was lost: asked again",
              {pos_core::logging::num("attempt", static_cast<std::int64_t>(again + 1))});
    answer = hub.call("bill_check", args);
  }
  return answer;
}

// A sale this paired till asks its hub to accept, from the question to the
// end of the payment (store/asked_sales.hpp): `ask` marks it in flight and
// writes it down before the question; at the end its row is deleted (the
// transaction that stored the sale or the share deleted it already; a
// payment that ended without one withdrew what the hub may have accepted).
// A command that dies on its way (an exception unwinding, as a killed till
// never ends at all) leaves the row, which the till withdraws once it is
// back (Restaurant::send_withdrawals).
class AskedSale {
 public:
  AskedSale(const Restaurant& r, entities::Shared& shared, std::string sale_id)
      : r_(r), shared_(shared), sale_id_(std::move(sale_id)), exceptions_(std::uncaught_exceptions()) {}
  AskedSale(const AskedSale&) = delete;
  AskedSale& operator=(const AskedSale&) = delete;
  ~AskedSale() {
    if (!asked_) return;
    if (std::uncaught_exceptions() == exceptions_) {
      auto gone = r_.db([&](Connection& conn) { return store::forget(conn, sale_id_); });
      if (!gone) kLog.warn(fmt::format("a sale asked of the outlet hub not forgotten: {}", gone.error().message));
    }
    shared_.set_asking(sale_id_, false);
  }

  RestResult<void> ask(const std::string& order_local_id, json::Value withdrawal, pos_core::clock::Instant now) {
    shared_.set_asking(sale_id_, true);
    asked_ = true;
    return r_.db([&](Connection& conn) {
      return store::ask(conn, store::AskedSale{sale_id_, order_local_id, std::move(withdrawal), pos_core::clock::iso(now)});
    });
  }

 private:
  const Restaurant& r_;
  entities::Shared& shared_;
  const std::string sale_id_;
  const int exceptions_;
  bool asked_ = false;
};

// The part's reservation a settlement holds, released when the settlement
// returns refused: a lapsing hold only (one the hub no longer lets lapse,
// an acceptance's or an equal split's, is not this one's to end), and on a
// paired till only one the hub holds. A release that fails is logged.
class HoldGivenBack {
 public:
  HoldGivenBack(const Restaurant& r, const bill::BillRequest& request, std::string_view part_id)
      : r_(r), request_(request), part_id_(part_id) {}
  ~HoldGivenBack() {
    if (!armed_) return;
    if (auto released = r_.release_bill_part(request_, part_id_, ""); !released)
      kLog.info(fmt::format("reservation of a refused payment not given back: {}", released.error().message),
                {pos_core::logging::text("order", request_.order_local_id)});
  }
  HoldGivenBack(const HoldGivenBack&) = delete;
  HoldGivenBack& operator=(const HoldGivenBack&) = delete;
  void arm(const payments::PaymentHold& hold) {
    armed_ = r_.role() != TillRole::Standalone && hold.until.has_value() && !hold.hub_unreachable;
  }
  void disarm() { armed_ = false; }

 private:
  const Restaurant& r_;
  const bill::BillRequest& request_;
  std::string part_id_;
  bool armed_ = false;
};

RestError sale_error(const pos_core::CoreError& e) {
  if (e.kind == pos_core::ErrorKind::ApprovalRequired) return RestError(ErrorCode::ApprovalRequired, e.message);
  return RestError(e);
}

}  // namespace

// The refusal of a payment whose part the bill, as it stands now, no
// longer makes as it was priced (another screen or till changed the order
// meanwhile): a part gone is not found; a part whose amount moved is
// refused as payments that do not match are, with its amount now; a part
// of the same amount with other dishes is a conflict.
RestError changed_part_refusal(const bill::BillView& now, std::string_view part_id, const Decimal& payments,
                               const Decimal& credit, std::uint32_t money) {
  const auto due = bill::part_amount(now, part_id);
  if (!due) return RestError(ErrorCode::NotFound, fmt::format("Bill part {} not found", part_id));
  if (*due != payments + credit) return tender::mismatch(payments, credit, *due, money);
  return error::conflict(std::string(part_id) + std::string(kPartChanged));
}

bool Restaurant::settlement_running() const { return settling_; }

RestResult<SettleResult> Restaurant::settle_bill(const SettleInput& input) const {
  const SettleLockHeld settling(settle_lock_, settling_);
  const auto acting = TRY(actor());
  TRY(require_day_open());
  const std::string& order_id = input.request.order_local_id;
  // The order's commands run one at a time (order_turns.hpp): from the bill
  // read here to the commit of the sale or the share, nothing else of this
  // process changes the order. Printing comes after the turn is given back.
  OrderTurns::Turn turn = order_turn({order_id});
  // A paired till holds the part on its hub before it prices it, so that
  // no other device changes what the part pays for until its sale reaches
  // the hub.
  std::optional<payments::PaymentHold> held_first;
  // A refused payment gives back the reservation it made or renewed, at
  // once: left to lapse, it would keep its part and its split from every
  // other device for minutes.
  HoldGivenBack give_back(*this, input.request, input.part_id);
  if (role() == TillRole::Terminal) {
    // The hub prices the order as this till does: its changes of the order
    // that wait here go first.
    TRY(hub_->changes_first(order_id));
    held_first = TRY(hold_part(input.request, input.part_id, false));
    give_back.arm(*held_first);
  }
  auto computed = TRY(compute_bill_as(input.request, false));
  hooks::pause_point(hooks::kSettleAfterRead);
  const bill::BillView& view = computed.first;
  const bills::BillCtx& ctx = computed.second;
  const std::uint32_t money = ctx.precisions.money;

  TRY(own_order_while_cut_off(order_id));
  if (auto ended = holds::status_refusal(order_id, ctx.order.status)) return error::fail(error::conflict(*ended));
  if (!view.share_errors.empty()) return error::fail(RestError(ErrorCode::Validation, std::string(kShareRefused)));
  if (ctx.progress && ctx.progress->paid.contains(input.part_id))
    return error::fail(error::conflict(fmt::format("{} is already paid", input.part_id)));
  const auto due = bill::part_amount(view, input.part_id);
  if (!due) return error::fail(RestError(ErrorCode::NotFound, fmt::format("Bill part {} not found", input.part_id)));
  static const std::vector<json::Value> kNoPayments;
  // The shares taken before, on this device and on the outlet's others:
  // the bill's one invoice carries them all.
  std::vector<json::Value> earlier;
  if (ctx.progress) {
    earlier = ctx.progress->payments;
    earlier.insert(earlier.end(), ctx.progress->elsewhere.begin(), ctx.progress->elsewhere.end());
  }
  const auto earlier_credit = ctx.progress ? TRY(bills::earlier_credit(earlier)) : std::nullopt;
  const auto house = TRY(house_tender(*this, input, ctx, earlier_credit));
  const OutletModes modes = TRY(db([&](Connection& conn) { return outlet_modes(conn, clock()); }));
  const auto lookup = modes.lookup();
  std::optional<tender::ProviderCompletion> provider;
  if (input.complete_for_provider)
    provider = TRY(tender::provider_completion(ctx.order.source_platform, modes.provider_mode, lookup));
  if (ctx.progress) TRY(tender::same_way(earlier, modes.provider_mode, input.complete_for_provider));
  if (input.complete_for_provider && earlier_credit)
    return error::fail(RestError(ErrorCode::Validation, std::string(tender::kOneWay)));

  tender::TenderInput tender_in;
  tender_in.payments = input.payments;
  tender_in.tendered = input.tendered;
  tender_in.provider = provider;
  tender_in.provider_mode = modes.provider_mode;
  tender_in.amount_due = *due;
  if (house) tender_in.credit = house->amount;
  tender_in.money = money;
  const tender::Tender taken = TRY(tender::check_tender(tender_in, lookup));
  const bool equal = view.equal_amounts.has_value();
  // The bill's one invoice takes every row an equal split gathers: a share
  // that would make it one the sale refuses is refused before it is taken.
  const auto rows = TRY(tender::invoice_rows(equal ? earlier : kNoPayments, taken.rows,
                                               taken.tendered - taken.cash_total, lookup));
  if (rows.size() > pos_core::service::sales::kMaxPaymentRows)
    return error::fail(RestError(ErrorCode::Validation, std::string(tender::kTooManyRows)));
  if (house) TRY(credit_customer_now(*this, house->profile, house->customer));

  const payments::PaymentHold hold =
      held_first ? std::move(*held_first) : TRY(hold_part(input.request, input.part_id, false));
  give_back.arm(hold);
  bool offline = role() == TillRole::Terminal && (!ctx.complete || hold.hub_unreachable);
  // A payment on this till's copy of the order is under way until the
  // settlement returns: the hub, asking before it bills the order, hears
  // so. One the hub may be taking (this till told it it was not taking
  // money for the order moments ago) is refused.
  std::optional<till_answers::UnderWay> on_copy;
  const auto mark_on_copy = [&]() -> bool {
    if (on_copy) return true;
    if (!shared_->copy_road().begin(order_id, clock().now())) return false;
    on_copy.emplace(shared_->copy_road(), order_id);
    return true;
  };
  if (offline && !mark_on_copy())
    return error::fail(error::conflict(std::string(till_answers::kHubTakes)));

  // What the part sells, as the bill was priced: the sale's transaction
  // checks that the bill as it stands there still makes it.
  auto selling = TRY(bills::part_to_sell(ctx, input.part_id, equal));
  if (!selling)
    return error::fail(RestError(ErrorCode::NotFound, fmt::format("Bill part {} not found", input.part_id)));
  if (json::Value ops = split_ops(ctx); !ops.as_array().empty()) {
    json::Value payload = json::Value::object();
    payload.push_member("local_id", order_id);
    payload.push_member("ops", std::move(ops));
    TRY(order_event(acting, "update", std::move(payload)));
    // The share counts are the order's now: the part is what the bill
    // makes of it with them.
    auto again = TRY(db([&](Connection& conn) {
      return bills::bill_ctx(conn, input.request, app_->session_snapshot().second, clock(), &order_cache_);
    }));
    auto part_now = TRY(bills::part_to_sell(again, input.part_id, equal));
    if (!part_now || part_now->cart.cart != selling->cart.cart) {
      const auto view_now = TRY(compute_bill_as(input.request, false));
      return error::fail(changed_part_refusal(view_now.first, input.part_id, taken.payments_total,
                                              house ? house->amount : Decimal(), money));
    }
    selling = std::move(part_now);
  }
  const bill::BillPart* part = &selling->part;
  const pos_core::types::CartInput priced_cart = selling->cart.cart;
  // The bill as it stands at the commit, on its connection: the same part
  // as priced, else the sale or the share is refused as a payment that
  // does not match is, with the part's amount as it is now.
  const Decimal paid_now = taken.payments_total;
  const Decimal credit_now = house ? house->amount : Decimal();
  const auto as_priced = [this, request = input.request, part_id = input.part_id, equal, priced_cart, paid_now,
                          credit_now, money](Connection& conn) -> RestResult<void> {
    auto now = TRY(bills::bill_ctx(conn, request, std::nullopt, clock(), &order_cache_));
    auto part_now = TRY(bills::part_to_sell(now, part_id, equal));
    if (part_now && part_now->cart.cart == priced_cart) return {};
    const bill::BillView view_now = TRY(bills::priced_view(conn, now, clock()));
    return error::fail(changed_part_refusal(view_now, part_id, paid_now, credit_now, money));
  };
  store::PaidPart paid_part{input.part_id, due->to_string(), bill::paid_lines(*part)};

  // A paired till stores a sale or a share only once its hub accepted it:
  // the hub checks the part in the order's turn there (held by this till
  // or free, the order open, not paid there, the same cart) and keeps it
  // this till's until the money reaches it. A hub that cannot be reached
  // before it answered accepted nothing this till knows of: an order of
  // this till's own is then billed from its copy (the hub-down road);
  // another device's is refused.
  const std::string sale_id = role() == TillRole::Terminal ? pos_core::repo::device::new_uuid_v4() : std::string();
  AskedSale asking(*this, *shared_, sale_id);
  const auto check_args = [&](bool withdraw) {
    json::Value check = json::Value::object();
    check.push_member("local_id", order_id);
    check.push_member("request", json::to_value(input.request));
    check.push_member("part_id", input.part_id);
    check.push_member("cart", json::to_value(priced_cart));
    check.push_member("payments", paid_now.to_string());
    check.push_member("credit", credit_now.to_string());
    check.push_member("sale_id", sale_id);
    std::vector<std::string> names;
    for (const auto& row : taken.rows)
      if (std::ranges::find(names, row.mode) == names.end()) names.push_back(row.mode);
    if (house) names.emplace_back("House Account");
    check.push_member("modes", store::modes_text(names));
    if (withdraw) check.push_member("withdraw", true);
    return check;
  };
  // Whether the hub accepted; false when it could not be reached, after the
  // same sale was asked again (check_on_hub). A hub that took the request
  // and lost every answer may hold an acceptance: a sale refused here is
  // withdrawn there once it is back; one billed from the copy settles it
  // when its invoice arrives.
  const auto accepted_by_hub = [&]() -> RestResult<bool> {
    if (role() != TillRole::Terminal) return false;
    // The hub did not answer the hold, or its order could not be read:
    // nothing was accepted, and only this till's own order is billed from
    // its copy. Another device's waits for the hub.
    if (offline) {
      TRY(own_orders_only_offline(order_id));
      return false;
    }
    // Written down before it is asked: a till stopped before it stored
    // the sale or withdrew it withdraws it once it is back.
    TRY(asking.ask(order_id, check_args(true), clock().now()));
    const auto answer = check_on_hub(*hub_, check_args(false));
    if (reached(answer)) {
      if (!answer) return error::fail(answer.error());
      return true;
    }
    if (auto own = own_orders_only_offline(order_id); !own) {
      withdraw_on_hub(check_args(true));
      return error::fail(std::move(own.error()));
    }
    if (!mark_on_copy()) {
      withdraw_on_hub(check_args(true));
      return error::fail(error::conflict(std::string(till_answers::kHubTakes)));
    }
    offline = true;
    return false;
  };

  // An equal split is one bill: its invoice is made with its last share.
  // Whether the sale pays the order is decided by the sale's own
  // transaction, from the order's lines and bill as they stand there.
  const bool last_share = equal && last_equal_share(view, ctx.progress, input.part_id);

  if (equal && !last_share) {
    std::string cashier;
    hooks::pause_point(hooks::kSettleBeforeShare);
    const bool accepted = TRY(accepted_by_hub());
    if (role() == TillRole::Terminal) hooks::pause_point(hooks::kSettleAccepted);
    auto stored_share = db([&](Connection& conn) -> RestResult<void> {
      auto tx = TRY(pos_core::db::Tx::begin(conn));
      // The share is taken only on an open order whose bill still asks for
      // it as priced.
      const auto row = TRY(store::load_order(conn, order_id, &order_cache_, store::CacheUse::Copy));
      const std::string now_status = row ? row->state.status : std::string("gone");
      if (!engine::is_unsettled_status(now_status))
        return error::fail(error::conflict(fmt::format("order {} is {}", order_id, now_status)));
      auto standing = TRY(store::standing_bill(conn, order_id));
      if (standing && standing->paid.contains(input.part_id))
        return error::fail(error::conflict(fmt::format("{} is already paid", input.part_id)));
      TRY(as_priced(conn));
      // The share this till asked its hub to accept is stored with it.
      if (!sale_id.empty()) TRY(store::forget(conn, sale_id));
      // A share is money in the drawer: it belongs to the open shift, which
      // it opens as a sale would.
      const auto device = TRY(pos_core::service::require_device(conn));
      const auto profile = TRY(pos_core::service::require_profile(conn));
      cashier = pos_core::service::shifts::resolve_cashier(device, acting);
      TRY(pos_core::service::shifts::shift_for_sale(conn, cashier, app_->shift_rule(), device, profile,
                                                    clock().now()));
      // The share is kept under the split it was taken in.
      auto stored = store::progress_for_payment(std::move(standing), json::to_value(input.request));
      stored.paid[input.part_id] = "";
      stored.paid_amount = (bill::dec(stored.paid_amount) + *due).to_string();
      // The cash handed over is kept with its row, for the receipt the last
      // share prints.
      // Each row names its share, so that the outlet hub keeps it under it.
      const auto handed = handed_over(taken, lookup);
      for (std::size_t i = 0; i < taken.rows.size(); ++i) {
        json::Value row = tender::progress_row(taken.rows[i], handed[i]);
        row.set("part_id", input.part_id);
        stored.payments.push_back(std::move(row));
      }
      if (house) {
        json::Value row = house_row(house->customer.local_id, house->amount);
        row.set("part_id", input.part_id);
        stored.payments.push_back(std::move(row));
      }
      stored.parts.push_back(paid_part);
      TRY(store::save_bill(conn, order_id, stored, clock().now()));
      TRY(tx.commit());
      return {};
    });
    if (!stored_share) {
      if (accepted) withdraw_on_hub(check_args(true));
      return error::fail(std::move(stored_share.error()));
    }
    give_back.disarm();
    if (auto kept = hold_part(input.request, input.part_id, true); !kept)
      kLog.warn(fmt::format("equal split not kept on the outlet hub: {}", kept.error().message));
    // Every device of the outlet shows the share paid: the hub keeps it
    // under this till.
    tell_hub_of_shares(order_id, std::nullopt);
    auto order = TRY(get_order_local(order_id));
    turn.release();
    changed({order});
    SettleResult out{"", "", taken.change, false, std::move(order), std::nullopt};
    // The share is taken: printing never turns it into a refusal. The
    // receipt comes with the last share; a share asked to print one gets
    // its payment slip now.
    const bool cash = taken.cash_total.is_positive();
    const auto options = print_options();
    if (!options) {
      kLog.warn(fmt::format("print options not read after a share: {}", options.error().message));
      if (input.print_receipt) out.receipt = printing::failed(std::nullopt, options.error().message);
      if (cash) open_cash_drawer();
    } else if (input.print_receipt && options->receipt_mode != printing::ReceiptMode::Never) {
      printing::ShareSlip slip;
      slip.share = static_cast<std::uint32_t>(bill::share_number(input.part_id).value_or(0));
      slip.shares = bill::equal_parts(view.split);
      slip.payments = slip_rows(taken, lookup, money);
      slip.total = view.total;
      slip.paid = shares::round(bill::dec(view.paid) + *due, money).to_string();
      const Decimal left = bill::dec(view.due) - *due;
      slip.due = shares::round(left.is_negative() ? Decimal() : left, money).to_string();
      out.receipt = print_share_slip(*this, out.order, std::move(slip), cash, cashier);
    } else if (cash) {
      open_cash_drawer();
    }
    return out;
  }

  if (!settle_) return error::fail(RestError(ErrorCode::Internal, "settlement record not set up"));
  const bill::Extras& extras = selling->extras;

  settle::PendingSettle pending;
  pending.order_local_id = order_id;
  pending.part_id = input.part_id;
  if (equal && ctx.progress)
    for (const auto& [id, invoice] : ctx.progress->paid) pending.equal_parts.push_back(id);
  for (const auto& line : part->lines)
    if (line.share) pending.shares.emplace_back(line.line_id, line.share->index);
  // The bill request the part was priced in: its split is the one the
  // bill stands paid in once something is (bills::BillCtx).
  pending.request = json::to_value(ctx.request);
  pending.extension = settle::extension_value(order_id, pending.shares, ctx.order.table, ctx.order.covers,
                                              ctx.order.waiter, charges::bill_line_ids(part->lines));
  if (auto marker = hold_marker(order_id)) pending.extension.push_member("hold_override", json::to_value(*marker));
  if (provider) pending.extension.push_member("service_provider", provider->provider);
  if (extras.service_charge && !part->lines.empty())
    pending.service_charge = settle::ServiceCharge{extras.service_charge->item_code,
                                                   shares::plain(extras.service_charge->percent)};
  pending.amount = *due;
  if (equal && ctx.progress) pending.earlier_amount = bill::dec(ctx.progress->paid_amount);
  pending.paid_part = std::move(paid_part);
  pending.still_as_priced = as_priced;

  pos_core::types::SaleInput sale;
  sale.cart = priced_cart;
  // The bill's one invoice carries what this part and an equal split's
  // earlier shares put on the account.
  std::optional<std::pair<std::string, Decimal>> on_account;
  if (house)
    on_account = {house->customer.local_id, house->amount + (earlier_credit ? earlier_credit->second : Decimal())};
  else if (earlier_credit && equal)
    on_account = earlier_credit;
  if (on_account) {
    const Decimal amount = shares::round(on_account->second, money);
    sale.customer = on_account->first;
    sale.on_account = amount.to_string();
    auto outlet = house ? RestResult<pos_core::repo::profile::Profile>(house->profile) : credit_profile(*this);
    if (outlet) {
      auto block = credit_print(*this, *outlet, on_account->first, amount);
      if (block)
        pending.credit = std::move(*block);
      else
        kLog.warn(fmt::format("House Account print lines: {}", block.error().message));
    }
  }
  for (const auto& row : rows)
    sale.payments.push_back({row.mode, shares::round(row.amount, money).to_string(), std::nullopt, row.reference});
  hooks::pause_point(hooks::kSettleBeforeSale);
  const bool accepted = TRY(accepted_by_hub());
  if (role() == TillRole::Terminal) hooks::pause_point(hooks::kSettleAccepted);
  if (accepted) pending.extension.push_member("accepted_sale", sale_id);
  if (role() == TillRole::Terminal) pending.asked_sale = sale_id;
  if (offline) {
    auto status_now = app_->app_status();
    if (!status_now) {
      if (accepted) withdraw_on_hub(check_args(true));
      return error::fail(RestError(status_now.error()));
    }
    pending.extension.push_member("billed_offline", true);
    if (auto seen = app_->sync().last_contact()) pending.extension.push_member("copy_as_of", *seen);
    kLog.info("bill taken from this till's copy of the order: the outlet hub is not reachable",
              {pos_core::logging::text("order", order_id)});
    pending.copy_lines = charges::copy_lines(ctx.order.lines);
  }
  settle_->stage(std::move(pending));
  auto sold = app_->sell(sale, json::Value::object(), input.approvals);
  settle_->take();
  if (!sold) {
    if (accepted) withdraw_on_hub(check_args(true));
    return error::fail(sale_error(sold.error()));
  }
  give_back.disarm();

  // The sale is stored: from here on no failure turns the answer into a
  // refusal (the invoice would be paid again). A failed read of the order is
  // answered with the order as the bill saw it; printing problems are the
  // receipt's outcome; the rest is logged.
  auto order = get_order_local(order_id);
  turn.release();
  if (!order) {
    kLog.warn(fmt::format("settled order not read back: {}", order.error().message));
    order = record::order_record(ctx.order, money, std::nullopt, "");
  }
  if (order) changed({*order});
  const bool settled = order && order->status == "paid";
  SettleResult result{sold->summary.local_id, sold->summary.offline_number, taken.change, settled,
                      order ? std::move(*order) : record::OrderRecord{}, std::nullopt};
  const auto options = print_options();
  // The drawer opens for the cash this payment takes: the invoice of an
  // equal split also holds the cash of the shares paid before.
  const bool cash = taken.cash_total.is_positive();
  if (!options) {
    kLog.warn(fmt::format("print options not read after a settlement: {}", options.error().message));
    if (input.print_receipt) result.receipt = printing::failed(std::nullopt, options.error().message);
    if (cash) open_cash_drawer();
  } else if (input.print_receipt && options->receipt_mode != printing::ReceiptMode::Never) {
    auto printed = print_receipt_with(result.invoice_local_id, false, cash);
    result.receipt = printed ? std::move(*printed) : printing::failed(std::nullopt, printed.error().message);
  } else if (cash) {
    open_cash_drawer();
  }
  return result;
}

RestResult<void> Restaurant::hub_bill_check(const payments::Caller& caller, const json::Value& args) const {
  const auto order = values::trimmed_text(values::member(args, "local_id"));
  const auto part_id = values::trimmed_text(values::member(args, "part_id"));
  const json::Value* request_value = values::member(args, "request");
  const json::Value* cart = values::member(args, "cart");
  if (!order || !part_id || !request_value || !cart)
    return error::fail(RestError(ErrorCode::Validation, "local_id, request, part_id and cart are required"));
  auto request = json::read<bill::BillRequest>(*request_value);
  if (!request) return error::fail(RestError(ErrorCode::Validation, "bad bill request: " + request.error()));
  request->order_local_id = *order;
  const auto amount = [&](std::string_view key) -> RestResult<Decimal> {
    const auto text = values::trimmed_text(values::member(args, key));
    if (!text) return error::fail(RestError(ErrorCode::Validation, std::string(key) + " is not an amount"));
    auto d = Decimal::from_text(*text);
    if (!d) return error::fail(RestError(ErrorCode::Validation, std::string(key) + " is not an amount"));
    return *d;
  };
  auto read_cart = json::read<pos_core::types::CartInput>(*cart);
  if (!read_cart) return error::fail(RestError(ErrorCode::Validation, "bad cart: " + read_cart.error()));
  const pos_core::types::CartInput sold = std::move(*read_cart);
  const Decimal payments = TRY(amount("payments"));
  const Decimal credit = TRY(amount("credit"));
  const bool equal = TRY(equal_split(*request));
  // A till that sends its sale's id asks the hub to accept that sale: the
  // part is then this till's alone until its money reaches the hub (or
  // the till withdraws it). A till that sends none is only checked.
  const auto sale_id = values::trimmed_text(values::member(args, "sale_id"));
  const auto modes = values::trimmed_text(values::member(args, "modes"));
  const json::Value* withdrawing = values::member(args, "withdraw");
  const std::string hold_key = holds::hold_part(equal, *part_id);
  const OrderTurns::Turn turn = order_turn({*order});
  const auto now = clock().now();
  if (withdrawing && withdrawing->is_bool() && withdrawing->as_bool()) {
    if (!sale_id) return error::fail(RestError(ErrorCode::Validation, "sale_id is required to withdraw a sale"));
    const bool withdrawn = TRY(db([&](Connection& conn) -> RestResult<bool> {
      // An equal split whose shares this till took stays its own.
      bool took_shares = false;
      if (equal)
        if (const auto progress = TRY(store::standing_bill(conn, *order)))
          took_shares = ledger::shares_of(*progress, caller.device_id, "", "").has_value();
      return holds::withdraw(conn, *order, hold_key, caller.device_id, *sale_id, took_shares, now);
    }));
    if (withdrawn) bill_changed(*order);
    return {};
  }
  const bool accepted = TRY(db([&](Connection& conn) -> RestResult<bool> {
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    // The part is this till's to pay: its hold stands, or the part is free.
    const auto hold = TRY(holds::get(conn, *order, hold_key, now));
    if (hold && hold->device_id != caller.device_id) return error::fail(error::conflict(hold->busy_message()));
    // The same sale asked again (its answer was lost on the way): it
    // stands as accepted.
    if (sale_id && hold)
      if (const auto standing = TRY(holds::acceptance(conn, *order, hold_key));
          standing && standing->sale_id == *sale_id && standing->part_id == *part_id)
        return false;
    auto ctx = TRY(bills::bill_ctx(conn, *request, std::nullopt, clock()));
    if (auto ended = holds::status_refusal(*order, ctx.order.status)) return error::fail(error::conflict(*ended));
    // A part paid here (by the hub's own sale, another till's invoice or
    // share) is never paid again, and a part is its dishes: the sale is in
    // the split the bill stands in.
    const holds::HoldRequest asked{*order,       hold_key, caller.device_id, caller.device_name, std::nullopt,
                                   std::nullopt, false,    request->split};
    const ledger::SaleChecked checked = TRY(ledger::sale_refusal(conn, asked, *part_id, now));
    if (checked.refusal) return error::fail(error::conflict(*checked.refusal));
    auto part = TRY(bills::part_to_sell(ctx, *part_id, equal));
    // As the cart travels: the hub's fixed prices are the till's (a fixed
    // rate is the cart's own price either way).
    if (!part || json::to_value(part->cart.cart) != json::to_value(sold)) {
      // The till priced changes it reported still to send: the words for
      // that, not an amount the till never showed.
      if (const auto report = shared_->holds().report_of(caller.device_id);
          report && std::ranges::find(report->unsent, *order) != report->unsent.end())
        return error::fail(error::conflict(owners::unsent_refusal(caller.device_name)));
      const bill::BillView view = TRY(bills::priced_view(conn, ctx, clock()));
      return error::fail(changed_part_refusal(view, *part_id, payments, credit, ctx.precisions.money));
    }
    if (!sale_id) return false;
    TRY(ledger::accept(conn, hold, checked,
                       holds::Acceptance{*sale_id, *part_id, (payments + credit).to_string(),
                                         modes.value_or(std::string()), pos_core::clock::iso(now)},
                       now));
    TRY(tx.commit());
    return true;
  }));
  if (accepted) bill_changed(*order);
  return {};
}

namespace {

constexpr std::string_view kWithdrawals = "hub_withdrawals";
// Past this many withdrawals waiting for the hub, each one more is logged:
// none is dropped, but so many mean the hub has not answered for long.
constexpr std::size_t kManyWithdrawals = 200;

}  // namespace

void Restaurant::withdraw_on_hub(json::Value args) const {
  const auto sent = hub_->call("bill_check", args);
  if (sent && *sent) return;
  if (reached(sent)) {
    // Refused: the hub holds no such acceptance of this till's.
    kLog.info(fmt::format("withdrawal of a sale refused by the outlet hub: {}", sent.error().message));
    return;
  }
  auto kept = db([&](Connection& conn) -> RestResult<void> {
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    json::Value list = json::Value::array();
    if (const auto text = TRY(store::meta(conn, kWithdrawals)))
      if (auto read = json::parse(*text); read && read->is_array()) list = std::move(*read);
    list.push(std::move(args));
    if (list.as_array().size() > kManyWithdrawals)
      kLog.warn(fmt::format("{} withdrawals of sales wait for the outlet hub", list.as_array().size()));
    TRY(store::set_meta(conn, kWithdrawals, json::to_string(list)));
    TRY(tx.commit());
    return {};
  });
  if (!kept) kLog.warn(fmt::format("withdrawal of a sale not kept: {}", kept.error().message));
}

void Restaurant::send_withdrawals() const {
  // The sales asked of the hub by a payment that never ended here (the
  // till stopped between its question and its end): neither stored nor
  // withdrawn, so withdrawn now. One still in flight is its payment's; a
  // row still there once its payment is not in flight (checked in that
  // order: a payment deletes its row before it lets go) is left over.
  if (const auto left = db([](Connection& conn) { return store::asked(conn); })) {
    for (const store::AskedSale& sale : *left) {
      if (shared_->is_asking(sale.sale_id)) continue;
      const auto still = db([&](Connection& conn) { return store::is_asked(conn, sale.sale_id); });
      if (!still || !*still) continue;
      kLog.info("a sale asked of the outlet hub before this till stopped is withdrawn there",
                {pos_core::logging::text("order", sale.order_local_id)});
      withdraw_on_hub(sale.withdrawal);
      if (auto gone = db([&](Connection& conn) { return store::forget(conn, sale.sale_id); }); !gone)
        kLog.warn(fmt::format("a withdrawn sale not forgotten: {}", gone.error().message));
    }
  }
  const auto kept = db([&](Connection& conn) -> RestResult<std::optional<std::string>> {
    return store::meta(conn, kWithdrawals);
  });
  if (!kept || !*kept) return;
  auto list = json::parse(**kept);
  if (!list || !list->is_array()) return;
  // The hub answered these (withdrawn, or none to withdraw there).
  std::set<std::string> answered;
  for (const json::Value& args : list->as_array()) {
    const auto sale = values::trimmed_text(values::member(args, "sale_id"));
    if (sale && reached(hub_->call("bill_check", args))) answered.insert(*sale);
  }
  if (answered.empty()) return;
  // Those kept meanwhile stay.
  auto saved = db([&](Connection& conn) -> RestResult<void> {
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    json::Value left = json::Value::array();
    if (const auto text = TRY(store::meta(conn, kWithdrawals)))
      if (auto read = json::parse(*text); read && read->is_array())
        for (const json::Value& args : read->as_array()) {
          const auto sale = values::trimmed_text(values::member(args, "sale_id"));
          if (!sale || !answered.contains(*sale)) left.push(args);
        }
    TRY(store::set_meta(conn, kWithdrawals,
                        left.as_array().empty() ? std::nullopt : std::optional<std::string>(json::to_string(left))));
    TRY(tx.commit());
    return {};
  });
  if (!saved) kLog.warn(fmt::format("withdrawals of sales not kept: {}", saved.error().message));
}

pos_core::json::schema::Schema settle_result_schema() {
  return pos_core::json::schema::named("SettleResult", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("invoiceLocalId", text()), field("receiptNo", text()), field("change", decimal()),
                   field("settled", boolean()), field("order", of<record::OrderRecord>()),
                   field("receipt", nullable(of<printing::PrintOutcome>()))});
  });
}

json::Value to_json(const SettleResult& result) {
  json::Value out = json::Value::object();
  out.push_member("invoiceLocalId", result.invoice_local_id);
  out.push_member("receiptNo", result.receipt_no);
  out.push_member("change", result.change);
  out.push_member("settled", result.settled);
  out.push_member("order", json::to_value(result.order));
  out.push_member("receipt", result.receipt ? json::to_value(*result.receipt) : json::Value());
  return out;
}

}  // namespace restaurant_core::service
