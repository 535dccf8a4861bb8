// The shares of an equal split that a paired till took, as its outlet hub
// keeps them, so that every device of the outlet shows them paid.
//
// A paired till that takes a share before the bill's invoice keeps its
// payment rows in its own bill progress (its drawer holds the money) and
// tells the hub (hub method "bill_share"). The hub keeps them under the
// till's device in the progress's `elsewhere` rows (store/bill.hpp): the
// part is paid there, the hub's own drawer does not count them, and the
// bill's one invoice, whichever device makes it, carries them; each drawer
// keeps counting its own shares then (store/drawer_shares.hpp).
//
// - `record_elsewhere(conn, share, now)`: the share recorded on the order's
//   progress as it stands (under the share's request when nothing stands
//   paid): the part marked paid with no invoice yet, its amount added, what
//   it pays for kept, its rows tagged with the device. Answers false when
//   that device's share of the part is already there (nothing written).
//   Refusals, nothing written: NotFound "Order <id> not found"; Conflict
//   "order <id> is <status>" for an order no longer open (the money stays
//   on the till, which gives it back by the void's road); Conflict "<part>
//   is already paid" when another payment holds the part.
// - `return_elsewhere(conn, order, device, now)`: the device gave its
//   shares back (its void's refund): its rows leave the progress; a
//   progress left with nothing paid and nothing held is deleted. Answers
//   whether anything changed.
// - `carry_shares(progress)`: the bill's one invoice is made and carries
//   every share taken before it: each share row of `payments` and
//   `elsewhere` (by its "part_id") moves, as it stands, to its part's
//   `carried` (the part recorded with the rows' money when it was not), and
//   both lists are left empty. A row of no part leaves with them.
// - `as_seen_by(progress, device, hub_device, hub_name)`: the hub's progress
//   as `device` keeps it: that device's own rows as its `payments` (without
//   the device tags), every other device's rows, the hub's own included
//   (tagged with `hub_device` and `hub_name`), as `elsewhere`; the rows a
//   part carries likewise (that device's untagged, the others tagged).
// - `carries_share(progress, part, rows)`: whether `progress`, as this
//   device keeps it, holds this device's share `part` taken with `rows`:
//   paid with no invoice yet and its own rows of that part in `payments`,
//   or paid by an invoice whose part carries its own rows; the same rows by
//   mode and money, in any order. No rows carry nothing.
// - `rows_of_part(rows, part)`: the rows tagged with `part`.
// - `held_elsewhere(progress)`: the shares of `elsewhere` by device, in the
//   order first seen: the device, its name, their money and the modes it
//   took them in (first seen first; "House Account" for a row put on an
//   account).
// - `keep_refused(conn, share, reason, now)`: the hub refused `share`
//   (the part paid by another payment, the order no longer open): the
//   money stays on that device, and the hub keeps the share named until
//   that device gives it back. One audit row "bill_share_refused" of the
//   order ({"device_id", "device_name", "part_id", "amount", "payments",
//   "reason"}), none while the same device's refusal of the same part and
//   amount stands. Answers whether it wrote.
// - `refused_given_back(conn, order, device, now)`: that device gave its
//   shares of the order back (its void's refund): one audit row
//   "bill_share_refused_given_back" ({"device_id"}) when a refusal of its
//   stands, which ends them all. Answers whether it wrote.
// - `refused_standing(conn)`: the refusals that stand, oldest first, each
//   as the share the device sent (its device and name set) and the time.
// - `held_by(conn, device)`: what that device holds of the bills this hub
//   keeps: one entry an order whose progress has its rows (open or void
//   orders alike, oldest bill first), with the order's status, their money
//   and modes as `held_elsewhere` gives them.
//
// Free functions over the caller's connection or open transaction (they
// never begin or commit); pure helpers otherwise. One thread at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/store/bill.hpp"

namespace restaurant_core::store {

struct ElsewhereShare {
  std::string order_local_id;
  pos_core::json::Value request;
  std::string part_id;
  std::string amount;  // decimal text
  std::vector<pos_core::json::Value> payments;
  std::vector<PaidLine> lines;
  std::string device_id;
  std::string device_name;
};

RestResult<bool> record_elsewhere(pos_core::db::Connection& conn, const ElsewhereShare& share,
                                  pos_core::clock::Instant now);
RestResult<bool> return_elsewhere(pos_core::db::Connection& conn, std::string_view order_local_id,
                                  std::string_view device_id, pos_core::clock::Instant now);
void carry_shares(BillProgress& progress);
BillProgress as_seen_by(BillProgress progress, std::string_view device_id, std::string_view hub_device_id,
                        std::string_view hub_device_name);
bool carries_share(const BillProgress& progress, std::string_view part_id,
                   const std::vector<pos_core::json::Value>& rows);
std::vector<pos_core::json::Value> rows_of_part(const std::vector<pos_core::json::Value>& rows,
                                                std::string_view part_id);

inline constexpr std::string_view kShareRefused = "bill_share_refused";
inline constexpr std::string_view kRefusedGivenBack = "bill_share_refused_given_back";

RestResult<bool> keep_refused(pos_core::db::Connection& conn, const ElsewhereShare& share, std::string_view reason,
                              pos_core::clock::Instant now);
RestResult<bool> refused_given_back(pos_core::db::Connection& conn, std::string_view order_local_id,
                                    std::string_view device_id, pos_core::clock::Instant now);
struct RefusedShare {
  ElsewhereShare share;
  std::string at;  // when the hub refused it (clock::iso text)
};
RestResult<std::vector<RefusedShare>> refused_standing(pos_core::db::Connection& conn);

struct HeldBy {
  std::string device_id;
  std::string device_name;
  pos_core::Decimal amount;
  std::vector<std::string> modes;
  bool operator==(const HeldBy&) const = default;
};
std::vector<HeldBy> held_elsewhere(const BillProgress& progress);

struct HeldOn {
  std::string order_local_id;
  std::string status;
  HeldBy held;
  bool operator==(const HeldOn&) const = default;
};
RestResult<std::vector<HeldOn>> held_by(pos_core::db::Connection& conn, std::string_view device_id);

}  // namespace restaurant_core::store

namespace pos_core::json {

// The arguments of the hub method "bill_share" (the device is the caller's).
template <>
struct Record<restaurant_core::store::ElsewhereShare> {
  using T = restaurant_core::store::ElsewhereShare;
  static constexpr std::string_view name = "ElsewhereShare";
  static constexpr auto fields = std::tuple{
      field("local_id", &T::order_local_id, Need::Required),
      field("request", &T::request, Need::Required),
      field("part_id", &T::part_id, Need::Required),
      field("amount", &T::amount, Need::Required),
      field("payments", &T::payments, Need::Required),
      field("lines", &T::lines, Need::Default),
  };
};

}  // namespace pos_core::json
