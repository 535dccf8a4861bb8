#include "restaurant_core/service/live/bill_refresh.hpp"

#include <algorithm>
#include <set>

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/bill/charges.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/service/live/keep.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::service::live {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::live"};
constexpr std::uint32_t kMaxPlaces = 6;
constexpr std::uint32_t kPlacesWithoutProfile = 2;

const json::Value* member(const json::Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

// The hub's "returned": the invoices of the order it knows were returned
// in full (its text entries; none when absent).
std::set<std::string> returned_of(const json::Value& answer) {
  std::set<std::string> out;
  const json::Value* list = member(answer, "returned");
  if (!list || !list->is_array()) return out;
  for (const json::Value& e : list->as_array())
    if (const std::string* id = e.if_string()) out.insert(*id);
  return out;
}

void keep_progress(const Restaurant& restaurant, std::string_view order_local_id, const json::Value& answer) {
  const json::Value* progress = member(answer, "progress");
  if (!progress || progress->is_null()) {
    restaurant.tell_hub_of_shares(order_local_id, store::BillProgress{});
    return;
  }
  auto read = store::read_bill(*progress);
  if (!read) {
    kLog.warn("hub bill unreadable: " + read.error());
    return;
  }
  if (!*read) return;
  const pos_core::clock::Instant now = restaurant.clock().now();
  const std::set<std::string> returned = returned_of(answer);
  auto kept = restaurant.db(
      [&](Connection& conn) { return ledger::keep_hub_progress(conn, order_local_id, **read, now, returned); });
  if (!kept) kLog.warn("hub bill not kept: " + kept.error().message);
  // A share this till took that the hub has not heard of yet goes to it now.
  restaurant.tell_hub_of_shares(order_local_id, **read);
}

RestResult<bool> charges_everything(Connection& conn, const std::string& order_local_id,
                                    const std::optional<record::OrderRecord>& hub_copy) {
  // This till's own create still unsent: the copy here is the order.
  auto queued = conn.query_int64(
      "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND aggregate_local_id = ?1 "
      "AND operation = 'create' AND state IN ('pending', 'leased', 'retry')",
      order_local_id);
  if (!queued) return error::fail(RestError(queued.error()));
  if (queued->value_or(0) > 0) return true;
  if (!hub_copy) return false;
  auto profile = pos_core::repo::profile::load(conn);
  if (!profile) return error::fail(RestError(profile.error()));
  std::optional<std::string> outlet;
  std::uint32_t places = kPlacesWithoutProfile;
  if (*profile) {
    outlet = (*profile)->bootstrap.profile.name;
    places = std::min<std::uint32_t>(
        pos_core::repo::invoice::clamp_precision((*profile)->bootstrap.profile.currency_precision), kMaxPlaces);
  }
  const engine::model::OrderState hub_state = TRY(record::state_from_record(*hub_copy, outlet));
  const auto row = TRY(store::load_order(conn, order_local_id));
  if (!row) return false;
  const charges::ChargeGap gap = charges::gap(charges::copy_lines(row->state.lines), hub_state, places);
  return gap.lines.empty() && !gap.merged_into;
}

// The hub's "get_bill" of the order; none when it was not reached or refused.
std::optional<json::Value> hub_bill(const HubRead& read, std::string_view order_local_id) {
  json::Value args = json::Value::object();
  args.push_member("local_id", std::string(order_local_id));
  auto answer = read(kGetBill, args);
  if (!answer) {
    kLog.debug("hub bill: " + answer.error().message);
    return std::nullopt;
  }
  return std::move(*answer);
}

std::vector<holds::Hold> holds_of(const json::Value& answer) {
  if (const json::Value* listed = member(answer, "holds"))
    if (auto list = holds::read_list(*listed)) return std::move(*list);
  return {};
}

// Whether the hub's "get_bill" answer holds a part paid by an invoice.
bool paid_by_invoice(const json::Value& answer) {
  const json::Value* progress = member(answer, "progress");
  if (!progress || progress->is_null()) return false;
  auto read = store::read_bill(*progress);
  return read && *read &&
         std::ranges::any_of((**read).paid, [](const auto& part) { return !part.second.empty(); });
}

// The bill of an order live here and invoiced (or whose bill is kept here,
// or any order when `any`) read from the hub with the hub's record of the
// order and kept with it (keep.hpp `keep_with_bills`): the holds the hub
// answered with the bill. None when the order is not so, when the record
// or the bill was not read, or when the two were not kept together (the
// bill is then read on its own).
std::optional<std::vector<holds::Hold>> with_its_order(const Restaurant& restaurant, const HubRead& read,
                                                       std::string_view order_local_id, bool any = false) {
  auto invoiced = any ? RestResult<bool>(true) : restaurant.db([&](Connection& conn) -> RestResult<bool> {
    const auto row = TRY(store::load_order(conn, order_local_id));
    return row && TRY(bill_goes_with(conn, row->state));
  });
  if (!invoiced || !*invoiced) return std::nullopt;
  auto records = hub_records(restaurant, read, {std::string(order_local_id)});
  if (!records || std::ranges::none_of(*records, [&](const auto& r) { return r.local_id == order_local_id; }))
    return std::nullopt;
  auto kept = keep_with_bills(restaurant, read, std::move(*records), true);
  if (!kept) {
    kLog.warn("hub orders not kept: " + kept.error().message);
    return std::nullopt;
  }
  if (!kept->kept.empty()) {
    restaurant.observer().sink().orders_changed(kept->kept);
    restaurant.count_charges();
  }
  for (const std::string& id : kept->ended) refresh_ended_bill(restaurant, read, id);
  if (std::ranges::find(kept->billed, order_local_id) == kept->billed.end()) return std::nullopt;
  for (HubBill& bill : kept->bills)
    if (bill.order_local_id == order_local_id) return std::move(bill.holds);
  return std::nullopt;
}

}  // namespace

std::vector<holds::Hold> refresh_bill_from_hub(const Restaurant& restaurant, const HubRead& read,
                                               std::string_view order_local_id) {
  if (!paired(restaurant)) return {};
  // An order paid or not by its bill: its copy is read again and kept with
  // the bill, never the bill alone.
  if (const std::optional<std::vector<holds::Hold>> held = with_its_order(restaurant, read, order_local_id)) return *held;
  const std::optional<json::Value> answer = hub_bill(read, order_local_id);
  if (!answer) return {};
  // An invoice paid a part of it meanwhile (the order's copy here does not
  // know it yet): kept with the hub's copy of the order too.
  if (paid_by_invoice(*answer))
    if (auto held = with_its_order(restaurant, read, order_local_id, true)) return *held;
  std::vector<holds::Hold> held = holds_of(*answer);
  restaurant.keep_holds(order_local_id, held);
  keep_progress(restaurant, order_local_id, *answer);
  return held;
}

std::vector<holds::Hold> refresh_ended_bill(const Restaurant& restaurant, const HubRead& read,
                                            std::string_view order_local_id) {
  if (!paired(restaurant)) return {};
  const std::optional<json::Value> answer = hub_bill(read, order_local_id);
  if (!answer) return {};
  std::vector<holds::Hold> held = holds_of(*answer);
  restaurant.keep_holds(order_local_id, held);
  const json::Value* progress = member(*answer, "progress");
  if (progress && !progress->is_null()) {
    keep_progress(restaurant, order_local_id, *answer);
    return held;
  }
  // The hub ended the order with no bill left: this till's copy goes too,
  // unless it holds money taken on it (this till's or another device's).
  auto dropped = restaurant.db([&](Connection& conn) -> RestResult<void> {
    const auto stored = TRY(store::load_stored_bill(conn, order_local_id));
    if (!stored || (store::taken(*stored) + store::taken_elsewhere(*stored)).is_positive()) return {};
    return store::delete_bill(conn, order_local_id);
  });
  if (!dropped) kLog.warn("hub bill not kept: " + dropped.error().message);
  return held;
}

std::vector<holds::Hold> hub_bill_holds(const Restaurant& restaurant, const HubRead& read,
                                        std::string_view order_local_id) {
  if (!paired(restaurant)) return {};
  const std::optional<json::Value> answer = hub_bill(read, order_local_id);
  return answer ? holds_of(*answer) : std::vector<holds::Hold>{};
}

std::optional<HubBill> read_hub_bill(const Restaurant& restaurant, const HubRead& read,
                                     std::string_view order_local_id) {
  if (!paired(restaurant)) return std::nullopt;
  const std::optional<json::Value> answer = hub_bill(read, order_local_id);
  if (!answer) return std::nullopt;
  HubBill bill{std::string(order_local_id), holds_of(*answer), std::nullopt, false, returned_of(*answer)};
  const json::Value* progress = member(*answer, "progress");
  bill.no_progress = !progress || progress->is_null();
  if (bill.no_progress) return bill;
  if (auto kept = store::read_bill(*progress)) {
    bill.progress = std::move(*kept);
  } else {
    kLog.warn("hub bill unreadable: " + kept.error());
  }
  return bill;
}

RestResult<bool> keep_hub_bill(Connection& conn, const HubBill& bill, pos_core::clock::Instant now) {
  TRY(holds::keep_copies(conn, bill.order_local_id, bill.holds));
  if (!bill.progress) return false;
  return ledger::keep_hub_progress(conn, bill.order_local_id, *bill.progress, now, bill.returned);
}

void tell_of_shares(const Restaurant& restaurant, const HubBill& bill) {
  if (bill.progress) {
    restaurant.tell_hub_of_shares(bill.order_local_id, *bill.progress);
  } else if (bill.no_progress) {
    restaurant.tell_hub_of_shares(bill.order_local_id, store::BillProgress{});
  }
}

bool copy_is_complete(const Restaurant& restaurant, const HubRead& read, const std::string& order_local_id) {
  if (!paired(restaurant)) return true;
  std::optional<record::OrderRecord> hub_copy;
  if (auto records = hub_records(restaurant, read, {order_local_id})) {
    if (auto kept = keep(restaurant, *records); !kept) kLog.warn("hub orders not kept: " + kept.error().message);
    for (record::OrderRecord& rec : *records)
      if (rec.local_id == order_local_id) {
        hub_copy = std::move(rec);
        break;
      }
  }
  auto decided = restaurant.db([&](Connection& conn) { return charges_everything(conn, order_local_id, hub_copy); });
  return decided && *decided;
}

}  // namespace restaurant_core::service::live
