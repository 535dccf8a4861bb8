// The equal shares a paired till took, as the outlet hub learns of them
// (see restaurant.hpp and store/elsewhere.hpp).
#include <algorithm>

#include "pos_core/logging/log.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/elsewhere.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::bill"};

}  // namespace

RestResult<json::Value> Restaurant::hub_bill_share(const payments::Caller& caller, const json::Value& args) const {
  auto share = json::read<store::ElsewhereShare>(args);
  if (!share) return error::fail(RestError(ErrorCode::Validation, "bad share: " + share.error()));
  TRY(holds::check_part_id(share->part_id));
  if (!pos_core::Decimal::from_text(share->amount))
    return error::fail(RestError(ErrorCode::Validation, "bad share: amount is not an amount"));
  // The share is the calling till's, whatever device the request names.
  share->device_id = caller.device_id;
  share->device_name = caller.device_name;
  const OrderTurns::Turn turn = order_turn({share->order_local_id});
  const auto now = clock().now();
  auto taken = db([&](Connection& conn) -> RestResult<bool> {
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    const bool done = TRY(store::record_elsewhere(conn, *share, now));
    // The share the hub accepted that till to take has reached it.
    TRY(holds::settle_acceptance(conn, share->order_local_id, holds::kEqualSplit, caller.device_id, share->part_id));
    TRY(tx.commit());
    return done;
  });
  if (!taken) {
    // The till took that money and keeps it: the refusal stays named here
    // until the till gives the share back.
    if (taken.error().kind == ErrorCode::Conflict) {
      auto kept = db([&](Connection& conn) -> RestResult<bool> {
        auto tx = TRY(pos_core::db::Tx::begin(conn));
        const bool wrote = TRY(store::keep_refused(conn, *share, taken.error().message, now));
        TRY(tx.commit());
        return wrote;
      });
      if (!kept)
        kLog.warn("refused share not kept: " + kept.error().message,
                  {pos_core::logging::text("order", share->order_local_id)});
      else if (*kept)
        kLog.warn("share refused: " + taken.error().message,
                  {pos_core::logging::text("order", share->order_local_id),
                   pos_core::logging::text("device", share->device_name)});
    }
    return error::fail(std::move(taken).error());
  }
  const bool recorded = *taken;
  if (recorded) bill_changed(share->order_local_id);
  json::Value out = json::Value::object();
  out.push_member("recorded", recorded);
  return out;
}

RestResult<void> Restaurant::hub_bill_share_returned(const payments::Caller& caller, const json::Value& args) const {
  const auto order = values::trimmed_text(values::member(args, "local_id"));
  if (!order) return error::fail(RestError(ErrorCode::Validation, "local_id is required"));
  const OrderTurns::Turn turn = order_turn({*order});
  const auto now = clock().now();
  const bool changed_here = TRY(db([&](Connection& conn) -> RestResult<bool> {
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    const bool changed = TRY(ledger::gave_back(conn, *order, caller.device_id, now));
    TRY(tx.commit());
    return changed;
  }));
  if (changed_here) bill_changed(*order);
  return {};
}

RestResult<ledger::BillSeen> Restaurant::hub_bill_for(std::string_view order_local_id,
                                                      std::string_view device_id) const {
  const auto [hub_id, hub_name] = TRY(device_ident());
  const pos_core::clock::Instant now = clock().now();
  return db([&](Connection& conn) { return ledger::seen_by(conn, order_local_id, device_id, hub_id, hub_name, now); });
}

void Restaurant::tell_hub_of_shares(std::string_view order_local_id,
                                    const std::optional<store::BillProgress>& hub) const {
  if (role() != TillRole::Terminal) return;
  // The shares of an order still open here, or paid or closed without
  // them: a till that finds its order void or settled elsewhere while it
  // holds shares of it gives them back by the void's road, and the hub,
  // refusing a share of a bill paid without it, names it until then.
  auto stored = db([&](Connection& conn) -> RestResult<std::optional<store::BillProgress>> {
    const auto row = TRY(store::load_order(conn, order_local_id));
    if (!row) return std::optional<store::BillProgress>{};
    const std::string& status = row->state.status;
    if (status != "open" && status != "billed" && status != "draft" && status != "paid" && status != "closed")
      return std::optional<store::BillProgress>{};
    return store::load_stored_bill(conn, order_local_id);
  });
  if (!stored) {
    kLog.warn("held shares not read: " + stored.error().message);
    return;
  }
  if (!*stored) return;
  const store::BillProgress& mine = **stored;
  for (const store::PaidPart& part : mine.parts) {
    auto paid = mine.paid.find(part.part_id);
    if (paid == mine.paid.end() || !paid->second.empty()) continue;
    const auto rows = store::rows_of_part(mine.payments, part.part_id);
    if (rows.empty()) continue;
    // Known to the hub as taken here; a part the hub holds paid otherwise
    // is sent all the same, for the hub to name the share it refuses.
    if (hub && store::carries_share(*hub, part.part_id, rows)) continue;
    json::Value args = json::Value::object();
    args.push_member("local_id", std::string(order_local_id));
    args.push_member("request", mine.request);
    args.push_member("part_id", part.part_id);
    args.push_member("amount", part.amount);
    args.push_member("payments", json::Value(json::Array(rows)));
    args.push_member("lines", json::Codec<std::vector<store::PaidLine>>::write(part.lines));
    auto told = hub_->call("bill_share", args);
    if (!told)
      kLog.warn("share not known to the outlet hub: " + told.error().message,
                {pos_core::logging::text("order", std::string(order_local_id)),
                 pos_core::logging::text("part", part.part_id)});
    else if (!*told)
      kLog.info("share kept on this till: the outlet hub is not reachable",
                {pos_core::logging::text("order", std::string(order_local_id))});
  }
}

}  // namespace restaurant_core::service
