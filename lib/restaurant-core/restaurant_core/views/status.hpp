// The status views the screens read and the observer sends: the link status
// (`HubStatus`, the payload of "hub://status"), one member of staff
// (`StaffView`) and the staff session (`SessionView`, the payload of
// "session://changed").
//
// Each is written as one JSON object with its keys in declared order,
// absent values as null (`to_json`).
//
// - `hub_status` builds the link status from the sync status, the branch
//   status and the shared counters: a paired till reports its hub link
//   (reachable, address, removed); a stand-alone till or the hub reports the
//   hub reachable and, on the hub, the devices online and the first address
//   it serves on. The sync error (the last failure, else the text naming the
//   refused changes) has server addresses replaced by site names. The hub
//   problem names what keeps the hub from this till as far as the till can
//   tell: on the hub, a port it cannot open ("port_in_use" when another
//   program holds it, else "port_unavailable", with the port); on a paired
//   till out of reach of its hub, what it saw there ("unreachable": nothing
//   answers at the address, "no_answer": no answer in time, "certificate":
//   what answers is not the hub it paired with); none otherwise.
// - `staff_view` names one cashier: the full name (the user id when blank),
//   the server roles from the map, and the staff role: "manager" for a
//   holder of one of the approver roles (the same rule that decides who
//   approves, so a member called manager can always approve), else
//   "captain" for "Restaurant Captain", else "kitchen" for "Restaurant
//   Kitchen", else "cashier" (whole names, case-sensitive).
//
// Pure functions over plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/sync/shared.hpp"
#include "pos_core/types/status.hpp"
#include "restaurant_core/entities/shared.hpp"

namespace restaurant_core::views {

struct HubProblem {
  std::string kind;
  std::optional<std::uint16_t> port;
  bool operator==(const HubProblem&) const = default;
};

// The kind text of what a paired till saw of its hub ("unreachable",
// "no_answer", "certificate").
std::string_view trouble_kind(pos_core::types::HubTrouble trouble);
// The kind text of a port the hub cannot open ("port_in_use", "port_unavailable").
std::string_view listen_kind(const pos_core::types::ListenProblem& problem);

struct HubStatus {
  std::string role;
  bool hub_reachable = true;
  bool server_reachable = false;
  std::optional<std::string> hub_address;
  std::uint32_t devices_online = 0;
  std::int64_t pending = 0;
  std::int64_t blocked = 0;
  std::optional<std::string> last_synced_at;
  bool revoked = false;
  std::int64_t charges = 0;
  std::optional<std::string> sync_error;
  bool auth_required = false;
  bool stalled = false;
  std::optional<HubProblem> hub_problem;
  bool operator==(const HubStatus&) const = default;
};

struct StaffView {
  std::string user;
  std::string full_name;
  std::vector<std::string> roles;
  std::string role;
  bool has_pin = false;
  bool operator==(const StaffView&) const = default;
};

struct SessionView {
  bool locked = false;
  std::optional<StaffView> staff;
  bool operator==(const SessionView&) const = default;
};

using StaffRoles = std::map<std::string, std::vector<std::string>>;

HubStatus hub_status(const pos_core::sync::SyncStatus& sync, const pos_core::types::BranchStatus& branch,
                     const entities::Shared& shared);
StaffView staff_view(const std::string& user, const std::string& full_name, bool has_pin, const StaffRoles& roles,
                     const std::vector<std::string>& approver_roles);

// A text, or null when absent: how the views write an optional text.
pos_core::json::Value text_or_null(const std::optional<std::string>& text);
// A list of texts as a JSON array, in order.
pos_core::json::Value texts(const std::vector<std::string>& list);

pos_core::json::Value to_json(const HubStatus& status);
pos_core::json::Value to_json(const StaffView& staff);
pos_core::json::Value to_json(const SessionView& session);

// What those write (pos_core/json/schema.hpp).
pos_core::json::schema::Schema hub_status_schema();
pos_core::json::schema::Schema staff_view_schema();
pos_core::json::schema::Schema session_view_schema();

}  // namespace restaurant_core::views
