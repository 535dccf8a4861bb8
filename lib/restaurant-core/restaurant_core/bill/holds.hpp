// Payment holds: which device is taking payment for which part of an
// order's bill (table `rest_bill_hold`, one row per order and part).
//
// On the outlet hub the holds decide between every till of the outlet; a
// paired till keeps its own reservations and copies of the hub's holds; a
// stand-alone till keeps none. Times are clock::iso text (fixed width), so
// the store compares them as text.
//
// - `whole_bill`: "all" and "equal" hold the whole bill (byte for byte).
// - `hold_part`: the part a bill part is held under: "equal" for any part
//   of an equal split, else the part id unchanged. `is_equal_split`: a bill
//   request (JSON) whose "split" is an object whose "mode" is the text
//   "equal".
// - `check_part_id`: the bill's part ids are short ("all", "seat-2",
//   "part-3"); one longer than 64 bytes is refused (Validation "A bill part
//   id has at most 64 bytes") before it is held or sent on.
// - `prune` deletes the lapsed holds of every order (an `expires_at` not
//   after now); holds without expiry stay. `get` and `list` prune first,
//   then read one part or the order's holds by created_at, then part_id.
//   `standing` reads the order's holds as `list` does, the lapsed ones
//   left out and nothing deleted (for a question that writes nothing).
// - `release` deletes one hold and answers it; with a device id given it
//   deletes only that device's hold (another device's: none, nothing
//   deleted). It does not prune. `release_order` deletes every hold of an
//   order (its bill asks for nothing more, or its holds are copied anew).
//   `release_paid` deletes the holds a payment of one part ends: that
//   part's, and the split's "equal" hold when `equal`. `release_device`
//   deletes every hold of one device on the order (its money left the
//   bill, or it pays nothing more here). Neither prunes.
// - `save` writes a hold, replacing the row of the same order and part.
//   `keep_copies` replaces every hold of an order with those of `list`
//   that are of that order (a paired till's copies of the hub's holds).
// - `reserve` is the reservation rule: another device's hold refuses with
//   Conflict (its `busy_message`) when either part is a whole-bill id or
//   both name the same part, the first such hold in list order deciding;
//   the device's own hold of the part is renewed (created_at kept, 300 s
//   from now) unless the request says `started` or the hold has no expiry,
//   which leave it without expiry.
// - `view` is a hold as the bill view shows it, `mine` when its device is
//   the given one.
// - The split a part is held in: a hold names the split of the bill request
//   it was taken with (`split`; none from a device that named none). While
//   a hold stands, its part is those dishes, so the bill keeps that split:
//   `split_in_the_way` is the first hold (in list order) that a request
//   for another split meets, one whose split differs from the request's
//   and that is another device's, or the requesting device's own that
//   does not lapse (its payment started, or a sale accepted on it); none
//   when either names no split. `split_refusal` is the words of that
//   refusal for the order's holds as they stand (`split_stays_words`;
//   none when the request may go). `reserve` refuses such a request with
//   Conflict and those words, and deletes the device's own lapsing
//   holds of another split (its screen split the bill again since): a
//   hold saved by `reserve` names the request's split.
// - `split_keeper` is the hold whose split the bill keeps for a device, as
//   its bill screen shows it: the first hold (in list order) that names a
//   split and is another device's, or that device's own that does not
//   lapse; none without. `split_stays_words` is the refusal a request for
//   another split would meet at that hold (`split_stays_message` with the
//   hold's `accepted_amount`): built from the hold alone, so the hub and a
//   paired till reading its copy of the hold say the same.
// - `status_refusal`: a part is held only on an order whose status is
//   "open", "billed" or "draft"; any other answers "order {id} is
//   {status}" (the refusal a Conflict carries), none for those three.
// - `accept` marks a device's hold of a part (saved as given, without
//   expiry) as taken by one sale the outlet hub accepted (`Acceptance`):
//   the sale's id, the bill part it pays ("bill-2", "part-1"), its amount
//   and modes. A hold holds one acceptance: the same device's next one
//   replaces it (that device stored or withdrew the one before). A hold
//   saved or renewed by `save` / `reserve` keeps its acceptance; a hold
//   deleted loses it. `acceptance` reads it (none without). A hold read
//   from the store carries its acceptance's amount (`accepted_amount`),
//   and so do the copies of it the hub sends; `save` of a hold on a row
//   without an acceptance (a paired till's copy) keeps the amount the
//   hold names. `withdraw`
//   clears the acceptance of that sale id on that device's hold and lets
//   the hold lapse again from now (`keep_started`: it stays without
//   expiry, an equal split whose shares that device took); false when no
//   such acceptance stands. `settle_acceptance` clears the acceptance of
//   one bill part on that device's hold once its money reached the hub (an
//   equal split's share); the hold stays as it is. `accepted_list` reads
//   every hold that holds an acceptance, with it, oldest acceptance first
//   (then by order and part); it does not prune (such a hold never lapses).
// - `shares_taken` is the hold of an order's equal split once its shares
//   are being taken (part "equal" without expiry): its device holds the
//   shares taken before the bill's invoice. It reads without pruning (a
//   hold without expiry never lapses).
//
// JSON: a `Hold` has the camelCase keys "orderLocalId", "partId",
// "deviceId", "deviceName", "cashier", "cashierName", "createdAt",
// "expiresAt", "split", "acceptedAmount" (all written, absent values as
// null; the optional ones may be left out when read, as a hub before
// "acceptedAmount" sends them, and a reader before it skips that key as
// unknown); a `HoldRequest` the snake_case keys "order_local_id",
// "part_id", "device_id", "device_name", "cashier", "cashier_name",
// "started", "split" ("started" required; "split" may be left out, as by a
// device that names none). Both read from an object (unknown keys skipped,
// a key twice refused) or an array of their values in order.
//
// Free functions over the caller's connection; none begins a transaction.
// Failures: Internal "database error: " + the database's text. One thread
// at a time, like the connection.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::holds {

inline constexpr std::chrono::seconds kHoldLife{300};
inline constexpr std::string_view kWholeBill = "all";
inline constexpr std::string_view kEqualSplit = "equal";
inline constexpr std::size_t kMaxPartIdBytes = 64;

struct Hold {
  std::string order_local_id;
  std::string part_id;
  std::string device_id;
  std::string device_name;
  std::optional<std::string> cashier;
  std::optional<std::string> cashier_name;
  std::string created_at;
  std::optional<std::string> expires_at;
  // The split the part was held in; none when the device named none.
  std::optional<bill::SplitRequest> split{};
  // The amount of the sale the outlet hub accepted on the hold, as the
  // hub's words about the hold name it; none without such a sale.
  std::optional<std::string> accepted_amount{};
  bool operator==(const Hold&) const = default;

  // The refusal text another device reads: "This bill is being paid on
  // {device}{ by who}" for a whole-bill part, "{part} is being paid on
  // {device}{ by who}" otherwise (who: the cashier's name, else the
  // cashier's id, else nothing).
  std::string busy_message() const;
};

struct HoldRequest {
  std::string order_local_id;
  std::string part_id;
  std::string device_id;
  std::string device_name;
  std::optional<std::string> cashier;
  std::optional<std::string> cashier_name;
  bool started = false;
  std::optional<bill::SplitRequest> split{};
  bool operator==(const HoldRequest&) const = default;
};

// The sale the hub accepted on a hold, before the till stored it.
struct Acceptance {
  std::string sale_id;
  std::string part_id;
  std::string amount;
  std::string modes;
  std::string accepted_at;
  bool operator==(const Acceptance&) const = default;
};

// A hold and the sale the hub accepted on it.
struct AcceptedHold {
  Hold hold;
  Acceptance sale;
  bool operator==(const AcceptedHold&) const = default;
};

// One hold as the bill view shows it.
using BillHoldView = bill::HoldView;

bool whole_bill(std::string_view part_id);
std::string hold_part(bool equal, std::string_view part_id);
RestResult<void> check_part_id(std::string_view part_id);
const Hold* split_in_the_way(const std::vector<Hold>& held, const HoldRequest& request);
// "<part> is being paid on <device>[ by <who>]: the split cannot change
// until it is paid or released", the part's amount in brackets after it
// when known ("bill-2 (125.35) is being paid on Till A: ...").
std::string split_stays_message(const Hold& hold, const std::optional<std::string>& amount);
RestResult<std::optional<std::string>> split_refusal(pos_core::db::Connection& conn, const HoldRequest& request,
                                                     pos_core::clock::Instant now);
const Hold* split_keeper(const std::vector<Hold>& held, std::string_view device_id);
std::string split_stays_words(const Hold& hold);
std::optional<std::string> status_refusal(std::string_view order_local_id, std::string_view status);
bool is_equal_split(const pos_core::json::Value& request);

BillHoldView view(const Hold& hold, std::string_view my_device_id);

RestResult<void> prune(pos_core::db::Connection& conn, pos_core::clock::Instant now);
RestResult<void> release_order(pos_core::db::Connection& conn, std::string_view order_local_id);
RestResult<void> release_paid(pos_core::db::Connection& conn, std::string_view order_local_id,
                              std::string_view part_id, bool equal);
RestResult<void> release_device(pos_core::db::Connection& conn, std::string_view order_local_id,
                                std::string_view device_id);
RestResult<std::optional<Hold>> get(pos_core::db::Connection& conn, std::string_view order_local_id,
                                    std::string_view part_id, pos_core::clock::Instant now);
RestResult<std::vector<Hold>> list(pos_core::db::Connection& conn, std::string_view order_local_id,
                                   pos_core::clock::Instant now);
RestResult<std::vector<Hold>> standing(pos_core::db::Connection& conn, std::string_view order_local_id,
                                       pos_core::clock::Instant now);
RestResult<void> settle_acceptance(pos_core::db::Connection& conn, std::string_view order_local_id,
                                   std::string_view part_id, std::string_view device_id,
                                   std::string_view accepted_part);
RestResult<std::optional<Hold>> shares_taken(pos_core::db::Connection& conn, std::string_view order_local_id);
RestResult<std::optional<Hold>> release(pos_core::db::Connection& conn, std::string_view order_local_id,
                                        std::string_view part_id, const std::optional<std::string>& device_id);
RestResult<void> save(pos_core::db::Connection& conn, const Hold& hold);
RestResult<void> keep_copies(pos_core::db::Connection& conn, std::string_view order_local_id,
                             const std::vector<Hold>& list);
RestResult<Hold> reserve(pos_core::db::Connection& conn, const HoldRequest& request, pos_core::clock::Instant now);
RestResult<void> accept(pos_core::db::Connection& conn, const Hold& hold, const Acceptance& acceptance);
RestResult<std::optional<Acceptance>> acceptance(pos_core::db::Connection& conn, std::string_view order_local_id,
                                                 std::string_view part_id);
RestResult<std::vector<AcceptedHold>> accepted_list(pos_core::db::Connection& conn);
RestResult<bool> withdraw(pos_core::db::Connection& conn, std::string_view order_local_id, std::string_view part_id,
                          std::string_view device_id, std::string_view sale_id, bool keep_started,
                          pos_core::clock::Instant now);

// A list of holds as a JSON array.
pos_core::json::Value to_json(const std::vector<Hold>& list);
// A list of holds from a JSON array.
pos_core::json::ReadResult<std::vector<Hold>> read_list(const pos_core::json::Value& value);

}  // namespace restaurant_core::holds

namespace pos_core::json {

template <>
struct Record<restaurant_core::holds::Hold> {
  using T = restaurant_core::holds::Hold;
  static constexpr std::string_view name = "Hold";
  static constexpr auto fields = std::tuple{
      field("orderLocalId", &T::order_local_id, Need::Required),
      field("partId", &T::part_id, Need::Required),
      field("deviceId", &T::device_id, Need::Required),
      field("deviceName", &T::device_name, Need::Required),
      field("cashier", &T::cashier, Need::Optional),
      field("cashierName", &T::cashier_name, Need::Optional),
      field("createdAt", &T::created_at, Need::Required),
      field("expiresAt", &T::expires_at, Need::Optional),
      field("split", &T::split, Need::Optional),
      field("acceptedAmount", &T::accepted_amount, Need::Optional),
  };
};

template <>
struct Record<restaurant_core::holds::HoldRequest> {
  using T = restaurant_core::holds::HoldRequest;
  static constexpr std::string_view name = "HoldRequest";
  static constexpr auto fields = std::tuple{
      field("order_local_id", &T::order_local_id, Need::Required),
      field("part_id", &T::part_id, Need::Required),
      field("device_id", &T::device_id, Need::Required),
      field("device_name", &T::device_name, Need::Required),
      field("cashier", &T::cashier, Need::Optional),
      field("cashier_name", &T::cashier_name, Need::Optional),
      field("started", &T::started, Need::Required),
      field("split", &T::split, Need::Optional),
  };
};

}  // namespace pos_core::json
