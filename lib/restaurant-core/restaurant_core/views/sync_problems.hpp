// The manager's list of the till's stuck changes (`SyncProblem`, one entry
// of the "sync_problems" answer) and the answer of the retries
// (`RetryOutcome`, {"retried": [...]}).
//
// `outbox_problems` turns outbox rows into entries: a row is listed when it
// is blocked, put off (its id in `put_off`, with the last answer's text) or
// held behind a stuck event of its order chain (`held`); the others are
// skipped. Flags: "heldBack" = code "dependency_blocked"; "dismissible" =
// blocked and an order, table or menu item change; "putOff" = in the
// put-off map; "waitsForOrder" = neither blocked nor put off, and held;
// a blocked row with a code of its own is refused: retryable here, or on a
// paired till "refusedByHub" instead (except a House Account enable the hub
// did not know, "hub_unsupported", which stays retryable). The kind follows
// the aggregate type ("sale", "order", "shift", "customer", or the type).
//
// Each entry is written with the keys in this order: "eventId", "kind",
// "localId", "label", "error" (null when none), "heldBack", "dismissible",
// "putOff", "waitsForOrder", "createdAt", then "charge" only for a charge
// gap, "held" only for shares held on a void order's bill, "accepted" only
// for a sale the outlet hub accepted and never received, "retryable",
// "refusedByHub", "cancelRefused", "facilityRefused".
//
// Pure functions over plain values; safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/outbox.hpp"

namespace restaurant_core::views {

struct SyncProblem {
  std::string event_id;
  std::string kind;
  std::string local_id;
  std::string label;
  std::optional<std::string> error;
  bool held_back = false;
  bool dismissible = false;
  bool put_off = false;
  bool waits_for_order = false;
  std::string created_at;
  std::optional<pos_core::json::Value> charge;
  // Kind "held": money of an equal split's shares one device holds on the
  // bill of an order voided elsewhere ({"deviceName", "amount", "modes",
  // "here", then "paidElsewhere": true when the bill was paid without that
  // money rather than voided}: `here` when this device holds it and gives it
  // back; then "refused" for a sale of that device the hub's relay refused
  // as the part was paid there: {"invoice", "receiptNo", "deviceName",
  // "amount", "modes"} of the sale that paid it; or "unsent": {"receiptNo"}
  // for a sale of this till the hub removed it before it received).
  std::optional<pos_core::json::Value> held;
  // Kind "accepted": a sale the outlet hub accepted from a paired till that
  // is no longer connected, and never received ({"deviceName", "partId",
  // "amount", "modes", "saleId"}: the till, the bill part, the amount and
  // the modes it asked to take).
  std::optional<pos_core::json::Value> accepted;
  bool retryable = false;
  bool refused_by_hub = false;
  bool cancel_refused = false;
  bool facility_refused = false;
  bool operator==(const SyncProblem&) const = default;
};

struct RetryOutcome {
  std::vector<std::string> retried;
  bool operator==(const RetryOutcome&) const = default;
};

// The problem kind of an outbox aggregate type.
std::string problem_kind(std::string_view aggregate_type);

// Event id -> the put-off record's last error.
using PutOffMap = std::map<std::string, std::optional<std::string>, std::less<>>;

std::vector<SyncProblem> outbox_problems(const std::vector<pos_core::repo::outbox::OutboxRow>& rows,
                                         const PutOffMap& put_off, const std::set<std::string, std::less<>>& held,
                                         bool paired);

pos_core::json::Value to_json(const SyncProblem& problem);
pos_core::json::Value to_json(const std::vector<SyncProblem>& problems);
pos_core::json::Value to_json(const RetryOutcome& outcome);

// What those write (one problem; the retries' answer).
pos_core::json::schema::Schema sync_problem_schema();
pos_core::json::schema::Schema retry_outcome_schema();

}  // namespace restaurant_core::views
