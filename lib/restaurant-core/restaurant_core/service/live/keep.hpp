// A paired till's copies of the orders its outlet hub sends back (the
// answer to a change, a refresh, an event page, a bill): stored in
// `rest_order` marked "at_hub", without overwriting what this till has not
// sent yet.
//
// `keep_hub_records(conn, records, now)`, inside the caller's database
// step: for each record in order, skipped while the order still has unsent
// events here (pending, leased, retry); skipped while the stored state has
// invoiced more than the hub's copy and an invoice of the order is on its
// way; skipped when the stored state equals the copy in everything but
// `settled_invoices`. Otherwise the copy is saved (modified and updated_at
// the time of keeping) and marked "at_hub" with no error, its server name
// taken when the record's `name` differs from its local id. Before
// comparing, the order's open charge checks are compared with the copy.
// Answers the local ids written, in order; `ended`, when given, gets those
// of them whose stored copy was live (draft, open, billed, paid) and whose
// kept copy is not (closed, void) while the order was invoiced or this till
// keeps a bill of it. The records are not one
// transaction: a failure returns the error and the copies written before it
// stay.
//
// `keep_with_bills(restaurant, read, records, unchanged_too)`:
// the records kept with the bills that go with them, so that an order's
// status and what its bill shows paid are stored together, never one
// before the other. The hub's bill ("get_bill", bill_refresh.hpp
// `read_hub_bill`) of each order whose copy as it will be kept (the hub's,
// or the stored one where that stands over it) is live and either
// invoiced or has a bill kept here, and that the records change (or any
// such order, `unchanged_too`: a bill can change at the hub while its
// order does not), is read first, and the records of those
// orders read again after it: a record that changed meanwhile replaces the
// one read before and the bills are read again (three reads at most). Then
// one transaction at the clock's now: `keep_hub_records` (`ended` as there)
// and, for each order whose copy kept is so, its bill
// (`keep_hub_bill`); `billed` names those orders, whose shares are then
// sent as `refresh_bill_from_hub` sends them. A failure of that transaction
// (WARN "hub orders and bills not kept together: " + text) writes nothing
// of it, and the records alone are kept as `keep_hub_records` keeps them,
// `billed` empty. Answers the ids written, `ended`, `billed` and the bills
// read; nothing is told to the interface.
//
// `keep(restaurant, records)`: nothing at all for an empty list; else
// `keep_with_bills` through the restaurant's hub link, "orders://changed"
// with the ids written (when any), and a recount of the open charge checks
// (its failure only logged there). Each other order written that is no
// longer open while this till holds shares of its bill (payment rows of
// its own) has its bill read from the hub (bill_refresh.hpp): a share the
// bill's invoice carries, made on another device, leaves this till's
// drawer. So has each one `ended` names, once (`refresh_ended_bill`): a
// bill whose last change this till missed (the hub stopped before this
// till followed it) is not read again once the order is no longer live,
// and the closed copy shows its bill.
//
// `merge_fire(so_far, next)`: the answers of one fire sent as several
// events: the newest order, every ticket and print result in order, and
// "alreadyPrinted" when any answer said so.
//
// Any thread; the database work runs under the connection lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/service/live/bill_refresh.hpp"
#include "restaurant_core/service/live/refresh.hpp"
#include "restaurant_core/service/orders/fire_result.hpp"

namespace restaurant_core::service {
class Restaurant;
}

namespace restaurant_core::service::live {

inline constexpr std::string_view kAtHub = "at_hub";

RestResult<std::vector<std::string>> keep_hub_records(pos_core::db::Connection& conn,
                                                      const std::vector<record::OrderRecord>& records,
                                                      pos_core::clock::Instant now,
                                                      std::vector<std::string>* ended = nullptr);

struct KeptWithBills {
  std::vector<std::string> kept;    // the ids written
  std::vector<std::string> ended;   // as keep_hub_records's
  std::vector<std::string> billed;  // the orders whose bill was kept with them
  std::vector<HubBill> bills;       // the bills read
};

RestResult<KeptWithBills> keep_with_bills(const Restaurant& restaurant, const HubRead& read,
                                          std::vector<record::OrderRecord> records, bool unchanged_too = false);

RestResult<std::vector<std::string>> keep(const Restaurant& restaurant, const std::vector<record::OrderRecord>& records);

FireResult merge_fire(std::optional<FireResult> so_far, FireResult next);

// Whether the bill of an order kept as `kept` goes with its copy: the copy
// is live and an invoice paid a part of its bill, or this till keeps a bill
// of it (one its invoices paid before they were given back).
RestResult<bool> bill_goes_with(pos_core::db::Connection& conn, const engine::model::OrderState& kept);

}  // namespace restaurant_core::service::live
