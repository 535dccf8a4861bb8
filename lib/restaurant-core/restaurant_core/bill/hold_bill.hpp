// The bill hold: billing, closing or voiding a whole order waits while the
// device that opened it (a paired till or waiter device) is offline or still
// has changes to it that the outlet hub has not received, unless a manager
// overrode the hold for the device that bills.
//
// - `bills_or_closes`: "void" unless its "line_ids" is a non-empty array;
//   "close"; an "update" with an op "bill"; a "transfer" that merges
//   (`merge_target`: "merge_into" trimmed, none when blank or not text).
// - `hold_of`: whether another device holds the order for the acting
//   device: no order, no device on it, the acting device itself, a device
//   that is not paired here or whose confirmed type is neither
//   "restaurant_pos" nor "waiter": none. Otherwise held with `unsent` when
//   its last queue report lists the order. A till ("restaurant_pos") is
//   otherwise held with `ask`: whether it is taking money for the order on
//   its own copy is asked of it now (till_answers.hpp), never read from how
//   recently it was heard; `taken` is what it had taken for the order that
//   had not reached the hub when last heard (its queue report or its last
//   answer; none when never). With `ask_tills` false (where nobody can be
//   asked: a listing, a change that arrives queued) a till is held as a
//   waiter device is. A waiter device is held offline when its
//   report is older than 45 s or it has no readable contact time
//   (`last_seen_at`, RFC 3339) at or after now minus 45 s; else none.
// - `clean_reason`: the words joined by single spaces, the first 200
//   characters kept; blank: Validation "Give the reason for billing this
//   order now".
// - `HoldState`: the queue reports of paired devices and the managers'
//   overrides (grants, 900 s), in memory only. Device ids are keys trimmed
//   and ASCII-lower-cased; order ids are kept as given. A report may carry
//   what the device took per order on its copy (`taken`, amounts' texts),
//   which replaces what was heard of it before; `heard` keeps one order's
//   amount from a till's answer. `unanswered` keeps that a question to a
//   till about an order went unanswered (`unanswered_since` gives when);
//   the till's next answer or queue report forgets every such question of
//   it. `granted` first drops
//   every grant whose expiry is not after now, then answers a copy of the
//   grant's override; a grant is not used up.
//
// JSON of an override: {"devices", "approved_by", "reason"}; read from an
// object (other keys skipped) or an array of the three values; null reads
// as no override (`read_override`).
//
// Thread safety: `HoldState` may be used from any thread; its maps have
// their own mutexes (the reports and unanswered questions one, the grants
// another), each held for one lookup or change only and never both at once. `hold_of` runs inside a database step (the connection's lock
// held) and takes the reports mutex briefly: the lock order is connection,
// reports, grants.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::hold_bill {

inline constexpr std::chrono::seconds kPresentWindow{45};
inline constexpr std::chrono::seconds kOverrideLife{900};
inline constexpr std::size_t kReasonChars = 200;
inline constexpr std::string_view kReasonNeeded = "Give the reason for billing this order now";

struct Held {
  std::string device_id;
  std::string device_name;
  bool unsent = false;
  bool ask = false;
  std::optional<std::string> taken;
  bool operator==(const Held&) const = default;
};

struct QueueReport {
  std::vector<std::string> unsent;
  pos_core::clock::Instant at{};
  std::map<std::string, std::string, std::less<>> taken;
};

struct HoldOverride {
  std::vector<std::string> devices;
  std::string approved_by;
  std::string reason;
  bool operator==(const HoldOverride&) const = default;
};

struct Grant {
  HoldOverride override_;
  pos_core::clock::Instant until{};
};

class HoldState {
 public:
  void report(std::string_view device_id, std::vector<std::string> unsent, pos_core::clock::Instant now,
              std::map<std::string, std::string, std::less<>> taken = {});
  void heard(std::string_view device_id, std::string_view order_local_id, std::string taken,
             pos_core::clock::Instant now);
  std::optional<QueueReport> report_of(std::string_view device_id) const;
  void unanswered(std::string_view device_id, std::string_view order_local_id, pos_core::clock::Instant now);
  std::optional<pos_core::clock::Instant> unanswered_since(std::string_view device_id,
                                                           std::string_view order_local_id) const;

  void grant(std::string_view order_local_id, std::string_view device_id, HoldOverride override_,
             pos_core::clock::Instant now);
  std::optional<HoldOverride> granted(std::string_view order_local_id, std::string_view device_id,
                                      pos_core::clock::Instant now);

 private:
  mutable std::mutex reports_mu_;
  std::map<std::string, QueueReport, std::less<>> reports_;
  // (device key, order) -> when a question about the order went unanswered.
  std::map<std::pair<std::string, std::string>, pos_core::clock::Instant> unanswered_;
  std::mutex grants_mu_;
  std::map<std::pair<std::string, std::string>, Grant> grants_;
};

// The key a device id is kept under.
std::string device_key(std::string_view device_id);

bool bills_or_closes(std::string_view operation, const pos_core::json::Value& payload);
std::optional<std::string> merge_target(const pos_core::json::Value& payload);

RestResult<std::string> clean_reason(std::string_view reason);

RestResult<std::optional<Held>> hold_of(pos_core::db::Connection& conn, std::string_view order_local_id,
                                        const std::optional<std::string>& acting_device, pos_core::clock::Instant now,
                                        const HoldState& state, bool ask_tills = true);

pos_core::json::Value to_json(const std::optional<HoldOverride>& override_);
pos_core::json::ReadResult<std::optional<HoldOverride>> read_override(const pos_core::json::Value& value);

}  // namespace restaurant_core::hold_bill

namespace pos_core::json {

template <>
struct Record<restaurant_core::hold_bill::HoldOverride> {
  using T = restaurant_core::hold_bill::HoldOverride;
  static constexpr std::string_view name = "HoldOverride";
  static constexpr auto fields = std::tuple{
      field("devices", &T::devices, Need::Required),
      field("approved_by", &T::approved_by, Need::Required),
      field("reason", &T::reason, Need::Required),
  };
};

}  // namespace pos_core::json
