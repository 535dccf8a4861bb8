// The outlet editor's shared state: the manager's editing grant and the
// settings of the direct server calls.
//
// - `AdminGrant`: a manager's unlock of outlet editing: the manager's user
//   and full name, the PIN as typed (kept only here, in memory, and sent
//   only with direct server calls), the staff user signed in at the unlock
//   (none when nobody was) and the instant it ends (the unlock + 900 s).
// - `AdminState::set` replaces the grant (none ends it); `current(actor,
//   now)` gives a copy while `now` is strictly before the end and `actor` is
//   the user the grant was made for (both none, or equal texts); otherwise a
//   held grant is dropped there and then, so an expired or foreign grant
//   never comes back. `http` gives a copy of the call settings, which
//   `set_http` replaces only while the restaurant starts (tests point it at
//   a loopback server).
//
// Thread safety: the grant and the settings each sit behind their own
// mutex, held only for a copy or a replacement, never both at once.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "pos_core/base/clock.hpp"
#include "restaurant_core/admin/http.hpp"

namespace restaurant_core::admin {

inline constexpr std::chrono::seconds kGrantLife{900};

struct AdminGrant {
  std::string user;
  std::string full_name;
  std::string pin;
  std::optional<std::string> actor;
  pos_core::clock::Instant expires_at{};
  bool operator==(const AdminGrant&) const = default;
};

class AdminState {
 public:
  AdminState();
  explicit AdminState(AdminHttp http);

  void set(std::optional<AdminGrant> grant);
  std::optional<AdminGrant> current(const std::optional<std::string>& actor, pos_core::clock::Instant now);
  AdminHttp http() const;
  void set_http(AdminHttp http);

 private:
  std::mutex grant_mu_;
  std::optional<AdminGrant> grant_;
  mutable std::mutex http_mu_;
  AdminHttp http_;
};

}  // namespace restaurant_core::admin
