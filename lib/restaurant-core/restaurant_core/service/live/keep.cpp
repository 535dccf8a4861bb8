#include "restaurant_core/service/live/keep.hpp"

#include <algorithm>

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/bill/charges.hpp"
#include "restaurant_core/engine/statuses.hpp"
#include "restaurant_core/service/live/bill_refresh.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/events.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::service::live {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::live"};

// Equal in every field but the invoices a settlement recorded.
bool same_but_settled(engine::model::OrderState stored, const engine::model::OrderState& copy) {
  stored.settled_invoices = copy.settled_invoices;
  return stored == copy;
}

// A live copy that the hub's copy ends (closed, void) while its bill went
// with it (bill_goes_with) or the hub's copy was invoiced: the last change
// of its bill may be on no page this till followed (the hub stopped before
// this till read it), and a bill that is not live is never read again.
RestResult<bool> ends_with_bill(Connection& conn, const engine::model::OrderState& stored,
                                const engine::model::OrderState& copy) {
  if (!store::is_live_status(stored.status) || store::is_live_status(copy.status)) return false;
  if (copy.invoiced) return true;
  return bill_goes_with(conn, stored);
}

// This till's copy stands over the hub's record of the order: the order
// has unsent events here, or the stored copy has invoiced more than the
// hub's while an invoice of the order is on its way.
RestResult<bool> stands_over(Connection& conn, const std::optional<store::OrderRow>& row,
                             const engine::model::OrderState& copy) {
  // This till's own changes stand until the hub has them.
  if (TRY(store::unsent_events(conn, copy.local_id)) > 0) return true;
  return row && row->state.invoiced_total > copy.invoiced_total && TRY(store::invoice_in_flight(conn, copy.local_id));
}

// The orders of `records` whose bill is read with them: those whose bill
// goes with their copy as they will be kept (the hub's copy, or the stored
// one where that stands over it), unless `unchanged_too` is false and the record
// changes nothing here (equal to the stored copy but for its settled
// invoices). A record that does not read reads no bill; a failing database
// step reads none.
std::vector<std::string> bill_candidates(const Restaurant& restaurant, const std::vector<record::OrderRecord>& records,
                                         bool unchanged_too) {
  auto picked = restaurant.db([&](Connection& conn) -> RestResult<std::vector<std::string>> {
    auto profile = pos_core::repo::profile::load(conn);
    if (!profile) return error::fail(RestError(profile.error()));
    std::optional<std::string> outlet;
    if (*profile) outlet = (*profile)->bootstrap.profile.name;
    std::vector<std::string> out;
    for (const record::OrderRecord& rec : records) {
      auto copy = record::state_from_record(rec, outlet);
      if (!copy) continue;
      const auto row = TRY(store::load_order(conn, rec.local_id));
      if (!unchanged_too && row && same_but_settled(row->state, *copy)) continue;
      const engine::model::OrderState& kept = row && TRY(stands_over(conn, row, *copy)) ? row->state : *copy;
      if (TRY(bill_goes_with(conn, kept)) && std::ranges::find(out, rec.local_id) == out.end())
        out.push_back(rec.local_id);
    }
    return out;
  });
  return picked ? std::move(*picked) : std::vector<std::string>{};
}

// The bills of `ids`, read between two reads of their records: when the
// hub's record of each is the same after the bills as before, each bill was
// read while its order stood as its record says; otherwise the newer
// records replace those in `records` and the bills are read again (three
// times at most, then kept as last read: the hub's next page follows).
std::vector<HubBill> bills_with_records(const Restaurant& restaurant, const HubRead& read,
                                        std::vector<record::OrderRecord>& records,
                                        const std::vector<std::string>& ids) {
  constexpr int kReadsAtMost = 3;
  std::vector<HubBill> bills;
  if (ids.empty()) return bills;
  for (int attempt = 0; attempt < kReadsAtMost; ++attempt) {
    bills.clear();
    for (const std::string& id : ids)
      if (auto bill = read_hub_bill(restaurant, read, id)) bills.push_back(std::move(*bill));
    auto again = hub_records(restaurant, read, ids);
    if (!again) break;
    bool same = true;
    for (record::OrderRecord& newer : *again) {
      auto before = std::ranges::find(records, newer.local_id, &record::OrderRecord::local_id);
      if (before == records.end() || *before == newer) continue;
      same = false;
      *before = std::move(newer);
    }
    if (same) break;
  }
  return bills;
}

}  // namespace

RestResult<bool> bill_goes_with(Connection& conn, const engine::model::OrderState& kept) {
  if (!store::is_live_status(kept.status)) return false;
  if (kept.invoiced) return true;
  return store::keeps_bill(conn, kept.local_id);
}

RestResult<std::vector<std::string>> keep_hub_records(Connection& conn, const std::vector<record::OrderRecord>& records,
                                                      pos_core::clock::Instant now,
                                                      std::vector<std::string>* ended) {
  auto profile = pos_core::repo::profile::load(conn);
  if (!profile) return error::fail(RestError(profile.error()));
  std::optional<std::string> outlet;
  if (*profile) outlet = (*profile)->bootstrap.profile.name;
  std::vector<std::string> kept;
  for (const record::OrderRecord& rec : records) {
    // This till's own changes stand until the hub has them.
    if (TRY(store::unsent_events(conn, rec.local_id)) > 0) continue;
    const engine::model::OrderState copy = TRY(record::state_from_record(rec, outlet));
    const auto row = TRY(store::load_order(conn, rec.local_id));
    if (row) {
      if (TRY(stands_over(conn, row, copy))) continue;
      (void)TRY(charges::check(conn, copy, now));
      if (same_but_settled(row->state, copy)) continue;
      if (ended && TRY(ends_with_bill(conn, row->state, copy))) ended->push_back(rec.local_id);
    }
    (void)TRY(store::save_order(conn, copy, now));
    const std::optional<std::string_view> erp_name =
        rec.name != rec.local_id ? std::optional<std::string_view>(rec.name) : std::nullopt;
    TRY(store::set_order_sync(conn, rec.local_id, kAtHub, std::nullopt, erp_name, now));
    kept.push_back(rec.local_id);
  }
  return kept;
}

RestResult<KeptWithBills> keep_with_bills(const Restaurant& restaurant, const HubRead& read,
                                          std::vector<record::OrderRecord> records, bool unchanged_too) {
  KeptWithBills out;
  std::vector<std::string>* ended = &out.ended;
  std::vector<std::string>* billed = &out.billed;
  out.bills = bills_with_records(restaurant, read, records, bill_candidates(restaurant, records, unchanged_too));
  const std::vector<HubBill>& bills = out.bills;
  const pos_core::clock::Instant now = restaurant.clock().now();
  // The orders' copies and their bills in one transaction: no reader here
  // sees an order's status without the bill it stands with.
  auto together = restaurant.db([&](Connection& conn) -> RestResult<std::vector<std::string>> {
    ended->clear();
    billed->clear();
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    auto kept = TRY(keep_hub_records(conn, records, now, ended));
    for (const HubBill& bill : bills) {
      const auto row = TRY(store::load_order(conn, bill.order_local_id));
      if (!row || !TRY(bill_goes_with(conn, row->state))) continue;
      (void)TRY(keep_hub_bill(conn, bill, now));
      billed->push_back(bill.order_local_id);
    }
    TRY(tx.commit());
    return kept;
  });
  if (!together) {
    // The copies alone, as far as they go, as before the bills were read
    // with them; the callers read the bills on their own.
    kLog.warn("hub orders and bills not kept together: " + together.error().message);
    billed->clear();
    out.kept = TRY(restaurant.db([&](Connection& conn) {
      ended->clear();
      return keep_hub_records(conn, records, now, ended);
    }));
    return out;
  }
  out.kept = std::move(*together);
  for (const HubBill& bill : bills)
    if (std::ranges::find(*billed, bill.order_local_id) != billed->end()) tell_of_shares(restaurant, bill);
  return out;
}

RestResult<std::vector<std::string>> keep(const Restaurant& restaurant,
                                          const std::vector<record::OrderRecord>& records) {
  if (records.empty()) return std::vector<std::string>{};
  const KeptWithBills together = TRY(keep_with_bills(
      restaurant,
      [&restaurant](std::string_view method, const json::Value& args) { return restaurant.call_hub(method, args); },
      records));
  const std::vector<std::string>& kept = together.kept;
  const std::vector<std::string>& ended = together.ended;
  const std::vector<std::string>& billed = together.billed;
  if (!kept.empty()) restaurant.observer().sink().orders_changed(kept);
  restaurant.count_charges();
  // A bill this till took from its copy of an order the hub's copy has
  // voided stays unchecked here: whether the hub took that sale after the
  // void is the hub's word, asked of it (Restaurant::keep_taken_after).
  if (restaurant.role() == pos_core::types::TillRole::Terminal) {
    auto unchecked = restaurant.db([&](Connection& conn) -> RestResult<bool> {
      for (const record::OrderRecord& rec : records) {
        auto n = TRY(conn.query_int64("SELECT COUNT(*) FROM rest_charge_check c JOIN rest_order o ON o.local_id = "
                                      "c.order_local_id WHERE c.order_local_id = ?1 AND c.state = 'open' AND "
                                      "o.status = 'void'",
                                      rec.local_id));
        if (n.value_or(0) > 0) return true;
      }
      return false;
    });
    if (unchecked && *unchecked) (void)restaurant.relay_refusals_here();
  }
  // An order settled or voided elsewhere while this till holds shares of its
  // bill: its bill is read from the hub, so that a share the bill's invoice
  // carries leaves this till's bill, counted in its drawer still
  // (store/drawer_shares.hpp; a void's is given back here). So is the bill
  // of a live copy that the hub's ends.
  for (const std::string& id : kept) {
    if (std::ranges::find(ended, id) != ended.end()) {
      refresh_ended_bill(restaurant,
                            [&restaurant](std::string_view method, const json::Value& args) {
                              return restaurant.call_hub(method, args);
                            },
                            id);
      continue;
    }
    // A bill read with its order is not read again.
    if (std::ranges::find(billed, id) != billed.end()) continue;
    auto held = restaurant.db([&](Connection& conn) -> RestResult<bool> {
      auto n = TRY(conn.query_int64(
          "SELECT COUNT(*) FROM rest_bill b JOIN rest_order o ON o.local_id = b.order_local_id WHERE "
          "b.order_local_id = ?1 AND b.payments_json <> '[]' AND o.status NOT IN (" + std::string(engine::kUnsettledStatuses) + ")",
          id));
      return n.value_or(0) > 0;
    });
    if (held && *held)
      refresh_bill_from_hub(restaurant,
                            [&restaurant](std::string_view method, const json::Value& args) {
                              return restaurant.call_hub(method, args);
                            },
                            id);
  }
  return kept;
}

FireResult merge_fire(std::optional<FireResult> so_far, FireResult next) {
  return service::merge_fire(std::move(so_far), std::move(next));
}

}  // namespace restaurant_core::service::live
