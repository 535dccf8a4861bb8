// A paired till's sale the outlet hub's relay refused, kept on the hub as a
// problem until that till gives the money back or a manager ends it.
//
// A till's invoice reaches the hub after the till took its money; when the
// hub's bill already records the part as paid by another sale (the hub's
// own, or another till's), the relay records nothing of it and the guest
// has paid twice. The hub keeps the refusal named: the order and its part,
// the till's sale (its invoice, device, amount and modes) and the sale that
// paid the part there (the same), so that both devices list it.
//
// - `sale_of(conn, invoice)`: what the hub knows of a sale by its local id:
//   a paired till's relayed invoice (branch_invoice: its device, rounded
//   total, modes), else the hub's own (sales_invoice: the device left
//   empty, the hub's own). None when neither holds it.
// - `keep_relay_refusal(conn, refusal, now)`: one audit row
//   "invoice_relay_refused" of the order ({"invoice", "part_id",
//   "device_id", "device_name", "amount", "modes", "receipt_no",
//   "paid_by": {"invoice", "device_id", "amount", "modes"}, "reason"}),
//   none while a refusal of the same invoice stands. Answers whether it
//   wrote.
// - `relay_refusals_standing(conn)`: the refusals with no end after them,
//   oldest first.
// - `end_relay_refusal(conn, invoice, how, by, reason, now)`: one audit row
//   "invoice_relay_refused_ended" ({"invoice", "how", "device_name",
//   "amount", "modes" of the till's sale, "reason"}; `by` as
//   its user) when a refusal of that invoice stands; `how` is "given_back"
//   (the till's return of the invoice reached the hub) or "ended" (a
//   manager's words). Answers the refusal it ended; none otherwise.
// - `to_json(list)` / `refusals_from(value)`: the refusals as the hub
//   answers them to a till ([{"order", "at", "refusal": the audit row's
//   detail}]) and as the till reads them back (entries without an order or
//   an invoice skipped).
//
// Free functions over the caller's connection or open transaction (they
// never begin or commit). One thread at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::store {

inline constexpr std::string_view kRelayRefused = "invoice_relay_refused";
inline constexpr std::string_view kRelayRefusalEnded = "invoice_relay_refused_ended";

struct SaleSeen {
  std::string invoice;    // its local id
  std::string device_id;  // empty: the hub's own
  std::string device_name;
  std::string amount;  // decimal text
  std::vector<std::string> modes;
  bool operator==(const SaleSeen&) const = default;
};

struct RelayRefusal {
  std::string order_local_id;
  std::string part_id;
  SaleSeen sale;     // the till's refused sale
  SaleSeen paid_by;  // the sale that paid the part on the hub
  std::string receipt_no;
  std::string reason;
  std::string at;  // when it was refused (clock::iso text); read back only
  bool operator==(const RelayRefusal&) const = default;
};

pos_core::json::Value to_json(const std::vector<RelayRefusal>& list);
std::vector<RelayRefusal> refusals_from(const pos_core::json::Value& list);

RestResult<std::optional<SaleSeen>> sale_of(pos_core::db::Connection& conn, std::string_view invoice_local_id);

RestResult<bool> keep_relay_refusal(pos_core::db::Connection& conn, const RelayRefusal& refusal,
                                    pos_core::clock::Instant now);

RestResult<std::vector<RelayRefusal>> relay_refusals_standing(pos_core::db::Connection& conn);

RestResult<std::optional<RelayRefusal>> end_relay_refusal(pos_core::db::Connection& conn,
                                                          std::string_view invoice_local_id, std::string_view how,
                                                          const std::optional<std::string>& by,
                                                          std::string_view reason, pos_core::clock::Instant now);

}  // namespace restaurant_core::store
