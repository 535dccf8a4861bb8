// Whether the outlet hub counts a paired device connected: the one rule
// that the device list, the branch status and the hub's refusals ("… is
// still connected") all follow, so that no two of them disagree.
//
// - `connected`: the device's last contact (`last_seen_at`, the fixed-width
//   `clock::iso` text the hub stores, compared as text) is not earlier than
//   now minus `kConnectedSeconds` (exactly that long ago still counts); no
//   contact counts as gone.
// - `seconds_until_gone`: the whole seconds, rounded up, from now until the
//   hub counts the device gone if it is not heard from again: 1 or more
//   while it counts connected, 0 once it does not (or when the stored text
//   is not the stored form).
//
// Pure functions; safe from any thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "pos_core/base/clock.hpp"

namespace pos_core::hub::presence {

inline constexpr int kConnectedSeconds = 120;

inline bool connected(const std::optional<std::string>& last_seen_at, clock::Instant now) {
  return last_seen_at && *last_seen_at >= clock::iso(now - std::chrono::seconds(kConnectedSeconds));
}

inline std::int64_t seconds_until_gone(const std::optional<std::string>& last_seen_at, clock::Instant now) {
  if (!connected(last_seen_at, now)) return 0;
  const auto seen = clock::parse_iso(*last_seen_at);
  if (!seen) return 0;
  const auto left = *seen + std::chrono::seconds(kConnectedSeconds) - now;
  const std::int64_t ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return std::max<std::int64_t>(1, (ms + 999) / 1000);
}

}  // namespace pos_core::hub::presence
