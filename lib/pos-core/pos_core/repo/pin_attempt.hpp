// Wrong-PIN counters and lock-outs kept in the database, measured on the
// boot clock so that changing the computer's date neither ends a lock-out
// nor forgets wrong PINs.
//
// Three counters share the arithmetic: one per user at this till
// (`pin_attempt`), one per paired device sending manager PINs to the outlet
// hub (`pin_remote_attempt`), and one for the whole till (`pin_device_guard`).
// Five wrong PINs in a row start a lock-out of 60 s, then 120, 240, 480 and
// 900 s for every later one; a wrong PIN 24 hours after the previous one
// starts afresh. Each look at a lock-out re-anchors it on the current boot
// reading and writes it back.
//
// Free functions over the caller's connection; one look or count is a read
// followed by an upsert of the same row, so callers serialise them (the
// application's database mutex does). Unreadable stored values never fail a
// read: counts are clamped, negative lengths read as 0, bad times as absent.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::repo::pin_attempt {

using clock::Instant;
using clock::Moment;

struct Lock {
  std::optional<std::int64_t> lock_left_ms;
  std::optional<std::int64_t> boot_anchor_ms;
  std::int64_t lockout_secs = 0;
  std::optional<Instant> locked_until;

  // Starts a lock-out of `secs` seconds at `now`.
  void start(std::int64_t secs, const Moment& now);
  // Whether the lock-out is still on at `now` and the milliseconds left;
  // re-anchors the lock on `now`, or clears it once it ran out.
  std::pair<bool, std::int64_t> left(const Moment& now);
  bool operator==(const Lock&) const = default;
};

struct AttemptRow {
  Lock lock;
  std::optional<std::int64_t> failure_boot_ms;
  std::optional<Instant> last_failure_at;
  std::uint32_t failures = 0;
  std::uint32_t lockouts = 0;
  bool operator==(const AttemptRow&) const = default;
};

struct GuardRow {
  std::optional<std::int64_t> window_boot_ms;
  Lock lock;
  std::optional<std::int64_t> failure_boot_ms;
  std::uint32_t failures = 0;
  std::optional<Instant> window_at;
  std::uint32_t lockouts = 0;
  std::optional<Instant> last_failure_at;
  bool operator==(const GuardRow&) const = default;
};

struct KeyedTable {
  std::string_view table;
  std::string_view key_column;
};
inline constexpr KeyedTable kUsers{"pin_attempt", "user"};
inline constexpr KeyedTable kRemoteCallers{"pin_remote_attempt", "caller"};

struct FailureOutcome {
  bool locked = false;
  std::int64_t lockout_secs = 0;  // when locked
  std::uint32_t lockouts = 0;     // when locked: lock-outs in a row
  bool operator==(const FailureOutcome&) const = default;
};

// The lock-out length after `lockouts` lock-outs in a row (1 for the first).
std::int64_t lockout_seconds(std::uint32_t lockouts);

Result<std::optional<AttemptRow>> load(db::Connection& conn, const KeyedTable& table, std::string_view key);
Result<void> store(db::Connection& conn, const KeyedTable& table, std::string_view key, const AttemptRow& row,
                   const Moment& now);
// Whole seconds (rounded up) left of the key's lock-out, or none.
Result<std::optional<std::int64_t>> keyed_locked_for(db::Connection& conn, const KeyedTable& table,
                                                     std::string_view key, const Moment& now);
// Counts one wrong PIN for the key and starts a lock-out at the fifth.
Result<FailureOutcome> keyed_failure(db::Connection& conn, const KeyedTable& table, std::string_view key,
                                     const Moment& now);
// Forgets a user's count and lock-out history (after a right PIN).
Result<void> clear(db::Connection& conn, std::string_view user);

Result<GuardRow> load_device(db::Connection& conn);
Result<void> store_device(db::Connection& conn, const GuardRow& guard);
Result<std::optional<std::int64_t>> device_locked_for(db::Connection& conn, const Moment& now);
// Counts one wrong PIN typed on this till against the device-wide limit of
// `limit` wrong PINs within `window` of the window's first: the count
// starts a new window once the old one is over; reaching the limit clears
// the window and starts a lock-out (60, 120, 240, 480, then 900 s in a row;
// the row's lock-outs start again after 24 hours without a wrong PIN).
Result<FailureOutcome> device_failure(db::Connection& conn, std::chrono::nanoseconds window, std::uint32_t limit,
                                      const Moment& now);

// An RFC 3339 date-time as a UTC instant; none for any other text.
std::optional<Instant> parse(std::string_view text);

}  // namespace pos_core::repo::pin_attempt
