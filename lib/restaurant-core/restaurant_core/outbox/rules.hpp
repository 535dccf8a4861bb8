// The restaurant's outbox rules: triggers on `sync_outbox` that keep every
// unsent restaurant event behind exactly one predecessor, so the server gets
// the till's restaurant events in the order they were made.
//
// Restaurant events are the order changes ("Tavelo Order"), the outlet edits
// ("Tavelo Table", "Tavelo Menu Item", "Tavelo Service Provider") and the
// bills of orders (a "Sales Invoice" whose payload names
// $.extensions.tavelo_restaurant.order_local_id). While unsent, each has a
// row in `rest_chain` with its order key (the order it belongs to; for an
// outlet edit its document, "<type>: <local id>"), its
// target key (the order a merge moves it into) and a stuck flag (refused, or
// put off by the server for `kPutOffSecs` or more). Two events touch when
// one's order or target key equals one of the other's. An event held behind
// a stuck event of its own orders (directly or through other held events)
// depends on the nearest earlier stuck or held event that touches it; every
// other waiting event depends on the nearest earlier chain event that is
// neither stuck nor held, so a refused change stops only the later events of
// its orders. A bill is never held behind a change refused for good as a
// conflict with its order's state (`held_sales`): the money it took always
// reaches the server. A dependency the core set on an event outside the chain (a
// customer record) is kept until that event is done.
//
// The triggers, in installation order: `rest_chain_on_insert` (a new
// pending restaurant event joins the chain), `rest_chain_on_done` (an event
// finished: it leaves the chain, its waiters move on), `rest_chain_on_refused`
// (blocked: stuck), `rest_chain_on_retried` (back in the queue after a
// refusal or a lease: no longer stuck unless put off too long, and placed
// again itself), `rest_chain_on_put_off` (a 200 answer asking to try later:
// counted in `rest_outbox_put_off`, the next try pulled in to at most
// `kPutOffSecs` after the first such answer, stuck once past it); the rows
// waiting for an event are found through the core's idx_outbox_dependents
// on sync_outbox(depends_on_event_id). After a
// change only the events whose dependency can change are placed again (the
// stuck and held events, the events that follow the changed one, and the
// first free event after each of them), never the whole queue, so a
// refusal costs the same with 50 or 5,000 queued events; while no event is
// stuck (the usual case, found through the partial index rest_chain_stuck)
// a new event only moves the one event queued after it.
//
// `ensure` runs once per start inside its own transaction: it drops retired
// triggers and indexes, re-creates every rule whose stored definition differs from the
// text built here (byte for byte), rebuilds `rest_chain` from the outbox,
// forgets put-off rows of events that left it and places every waiting
// event. It gives the number of rules it created and, when that is above 0,
// logs "restaurant outbox rules created" with `made`. A failure rolls back
// and is the core's database error.
//
// Thread safety: the texts are pure; `ensure` uses the caller's connection
// (one thread at a time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"

namespace restaurant_core::outbox {

inline constexpr std::int64_t kPutOffSecs = 180;

// One rule as `ensure` installs it.
struct Rule {
  std::string name;
  std::string type;  // "trigger" or "index"
  std::string sql;   // the CREATE statement, as sqlite_master keeps it
};

// The five rules in installation order.
const std::vector<Rule>& rules();

// The triggers and indexes of earlier designs, dropped at every start.
const std::vector<std::string_view>& retired_triggers();
const std::vector<std::string_view>& retired_indexes();

pos_core::Result<int> ensure(pos_core::db::Connection& conn);

// ---- the SQL pieces the rules are built from (also used by the queries) ----

// Conditions and expressions over one sync_outbox row named `row`.
std::string restaurant_event(std::string_view row);
std::string order_key(std::string_view row);
std::string target_key(std::string_view row);
// The event named by the expression `event_id` was put off past the cap.
std::string put_off_past_cap(std::string_view event_id);
// The dependency the rules give the sync_outbox row in scope (named
// sync_outbox) from the chain as it stands.
std::string dependency();
// The event ids of the stuck chain rows and, recursively, of every later
// chain row touching one in the set; `filter` over the column `via` (0 for
// the stuck rows, 1 for those reached through them): "1" keeps all.
std::string stopped(std::string_view filter);
// The event ids of the chain rows held behind a stuck event, as
// `stopped("via = 1")` reaches them, but from the stuck rows that are not
// a change refused as a conflict with the order's state there (voided,
// paid or closed while this till was cut off: the error code "conflict",
// the outlet hub's kind of the refusal; its words decide nothing), nor one
// blocked only behind an earlier refusal ("dependency_blocked"). A bill is
// held only from those other stuck rows:
// a conflict is refused for good, the money the bill took would never be
// booked behind it, so the bill goes on and the server keeps it as it
// keeps any money taken on a finished order.
std::string held_sales();

}  // namespace restaurant_core::outbox
