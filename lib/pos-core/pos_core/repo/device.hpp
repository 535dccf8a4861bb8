// What the till knows about itself: the single row (id 1) of `device_profile`
// with its own device id, the server and user it connects as, its
// registration, and its role in the outlet network with the hub link.
//
// The device id is a random UUID version 4 made once by `ensure` and never
// changed, not even by `clear`. A missing row is an ordinary answer (none,
// standalone); the writers other than `save_connection` change nothing when
// it is missing.
//
// Free functions over the caller's connection or open transaction; they begin
// no transaction. The connection's thread rules apply.
#pragma once

#include <optional>
#include <string>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/answers.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/types/device_view.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::repo::device {

struct DeviceRow {
  std::string device_id;
  std::optional<std::string> server_url;
  std::optional<std::string> erp_user;
  std::optional<std::string> server_version;
  bool fawtara = false;
  std::optional<std::string> device_short;
  std::optional<std::string> device_name;
  std::optional<std::string> pos_profile;
  std::optional<std::string> offline_prefix;
  std::optional<std::string> registered_at;
  bool verify_page = false;
  types::TillRole role = types::TillRole::Standalone;
  std::optional<std::string> hub_address;
  std::optional<std::string> hub_fingerprint;
  std::optional<std::string> hub_name;
  std::optional<std::string> erp_url;

  // The status view's device block; none until the till is connected and
  // registered (server, short code, profile and offline prefix all known).
  std::optional<types::DeviceView> view() const;
  bool operator==(const DeviceRow&) const = default;
};

// The outlet hub a terminal is paired with.
struct HubLink {
  std::string address;
  std::string fingerprint;  // SHA-256 of the hub's certificate, hexadecimal
  std::string name;
  std::optional<std::string> erp_url;  // none: the same as the server address
};

// The settings key of the set-up workspace, which `clear` removes.
inline constexpr std::string_view kWorkspaceKey = "setup_workspace";

Result<std::optional<DeviceRow>> load(db::Connection& conn);
Result<DeviceRow> ensure(db::Connection& conn, clock::Instant now);
Result<types::TillRole> role(db::Connection& conn);
Result<void> save_connection(db::Connection& conn, std::string_view server_url, std::string_view erp_user,
                             std::string_view server_version, bool fawtara, bool verify_page,
                             clock::Instant now);
Result<void> save_registration(db::Connection& conn, const erp::RegisterResult& registration,
                               std::string_view device_name, clock::Instant now);
Result<void> save_hub_link(db::Connection& conn, const HubLink& link, clock::Instant now);
Result<void> set_role(db::Connection& conn, bool hub, clock::Instant now);
Result<void> clear(db::Connection& conn, clock::Instant now);

// A random UUID version 4 in lowercase hyphenated text.
std::string new_uuid_v4();

}  // namespace pos_core::repo::device
