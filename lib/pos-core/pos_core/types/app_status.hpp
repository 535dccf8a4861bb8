// The application status the screens read: whether the till is registered,
// which device and outlet it is, its sync and hub state, its role and the
// staff session. Built by PosApp::app_status; the restaurant turns it into
// its own status view.
//
// `device` and `profile` are present only for a registered till (server
// address, short device name, POS profile and offline prefix all stored),
// `profile` only when a profile is cached too; `configured` is both.
//
// Plain value; safe to copy between threads.
#pragma once

#include <optional>
#include <string>

#include "pos_core/types/device_view.hpp"
#include "pos_core/types/profile_view.hpp"
#include "pos_core/types/session_view.hpp"
#include "pos_core/types/states.hpp"
#include "pos_core/types/status.hpp"
#include "pos_core/types/sync_status.hpp"

namespace pos_core::types {

struct AppStatus {
  std::optional<DeviceView> device;
  std::optional<ProfileView> profile;
  SyncStatus sync;
  std::string app_version;
  std::optional<std::string> default_server_url;
  SessionView session;
  BranchStatus branch;
  TillRole role = TillRole::Standalone;
  bool configured = false;
};

}  // namespace pos_core::types
