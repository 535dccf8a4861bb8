// The sync status every part of the till reads: last sync, last error,
// queued and refused counts, the online flag, the credential and stall flags
// and the worker's phase. `sync::SyncShared` publishes it; the application
// status and the screens carry copies.
//
// Plain value type; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pos_core/types/states.hpp"

namespace pos_core::types {

struct SyncStatus {
  std::optional<std::string> last_synced_at;
  std::optional<std::string> last_error;
  std::int64_t pending = 0;
  std::int64_t blocked = 0;
  // Names the refused changes (blocked with a code of their own, not only
  // held behind another) while there are any: "Refused change <label>:
  // <text>", or "<n> refused changes, the first <label>: <text>".
  std::optional<std::string> refused;
  bool online = false;
  bool auth_required = false;
  bool stalled = false;
  SyncPhase phase = SyncPhase::Idle;
  bool operator==(const SyncStatus&) const = default;
};

}  // namespace pos_core::types
