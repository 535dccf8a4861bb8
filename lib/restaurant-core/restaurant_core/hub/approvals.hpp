// The outlet hub's one-use manager approvals for its paired tills, and the
// approver an order change names.
//
// A paired till never checks a manager's PIN itself: the hub checks it and
// issues an approval token (`issue`) for that till and manager, valid
// kTokenLife. The till's later step that names the manager spends exactly
// one open token of that till and manager (`take_token`; for an order change
// `approve_change` takes the oldest). Tokens live in `rest_hub_approval`;
// times are stored as `pos_core::clock::iso` text so that text comparison
// orders them, and every comparison is against the current time written the
// same way: a token at its `expires_at` is no longer open.
//
// - `approver_of(operation, payload)`: the trimmed "approved_by" of a
//   "void", or of the first "price" op of an "update" that has one; none for
//   anything else or a blank name.
// - `new_token`: a random version-4 UUID as 32 lower-case hex digits.
// - `issue`: deletes every row whose `expires_at` is at or before now (used
//   or not), then inserts the open token; a failed insert leaves the
//   deletion done (the caller's transaction, if any, decides).
// - `take_token`: marks the token used (`used_at` now, `used_for`) when it
//   belongs to that device and approver, is unused and not expired; true
//   when exactly one row changed.
// - `oldest_open`: the device's oldest open token of that approver (by
//   `created_at`, then `token`).
// - `approve_change`: the approval a paired till's order change needs on the
//   hub: nothing when the change names no approver; otherwise the oldest
//   open token of that device and approver is taken for `used_for`, or
//   Validation kChangeNotApproved followed by " (" approver ")".
//
// Free functions over the caller's connection; none begins or ends a
// transaction. Database failures: Internal "database error: " + SQLite's
// text. One thread at a time, like the connection.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::approvals {

inline constexpr std::chrono::seconds kTokenLife{43200};
inline constexpr std::string_view kChangeNotApproved =
    "The outlet hub did not check this manager's PIN for this till: void it again with the manager's PIN";

// The hub's answer to a paired till's request for a manager's approval.
struct HubApproval {
  std::string token;
  std::string user;
  std::string full_name;
  bool operator==(const HubApproval&) const = default;
};

std::optional<std::string> approver_of(std::string_view operation, const pos_core::json::Value& payload);

std::string new_token();

RestResult<void> issue(pos_core::db::Connection& conn, std::string_view token, std::string_view device_id,
                       std::string_view approver, pos_core::clock::Instant now);
RestResult<bool> take_token(pos_core::db::Connection& conn, std::string_view token, std::string_view device_id,
                            std::string_view approver, std::string_view used_for, pos_core::clock::Instant now);
RestResult<std::optional<std::string>> oldest_open(pos_core::db::Connection& conn, std::string_view device_id,
                                                   std::string_view approver, pos_core::clock::Instant now);
// The approver whose token the change used, or none when it names none.
RestResult<std::optional<std::string>> approve_change(pos_core::db::Connection& conn, std::string_view device_id,
                                                      std::string_view local_id, std::string_view operation,
                                                      const pos_core::json::Value& payload, std::string_view used_for,
                                                      pos_core::clock::Instant now);

}  // namespace restaurant_core::approvals

namespace pos_core::json {

template <>
struct Record<restaurant_core::approvals::HubApproval> {
  using T = restaurant_core::approvals::HubApproval;
  static constexpr std::string_view name = "HubApproval";
  static constexpr auto fields = std::tuple{
      field("token", &T::token, Need::Required),
      field("user", &T::user, Need::Required),
      field("fullName", &T::full_name, Need::Required),
  };
};

}  // namespace pos_core::json
