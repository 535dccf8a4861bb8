// Who may work on this till right now: the session view the screens show and
// the observer receives when it changes.
//
// `staff` is the person working on the till (none when nobody does);
// `lock_enabled` says the till's PIN lock is on; `locked` that it is on and
// no valid cashier is signed in. Two views are equal when every field is.
//
// Plain values; safe to copy between threads.
#pragma once

#include <optional>
#include <string>

namespace pos_core::types {

struct SessionStaff {
  std::string user;
  std::string full_name;
  bool has_pin = false;
  bool operator==(const SessionStaff&) const = default;
};

struct SessionView {
  std::optional<SessionStaff> staff;
  bool lock_enabled = false;
  bool locked = false;
  bool operator==(const SessionView&) const = default;
};

}  // namespace pos_core::types
