// The branch status of this device (PosApp::branch_status, defined here):
// its role and, on a paired till, its link to the outlet hub (the hub's
// name and address stored at pairing, reachable when the server side last
// answered, refused when the sync status asks for credentials); on the hub,
// the stored hub configuration (port, certificate fingerprint in display
// form) and the paired tills (not revoked; online when seen within the last
// 120 s). A hub whose server does not run reports listening false and no
// addresses; its port is the stored one, 8456 without a configuration.
//
// `display_fingerprint` is tls::display_fingerprint. Pure; safe from any
// thread.
#pragma once

#include <cstdint>

#include "pos_core/hub/tls.hpp"

namespace pos_core::hub::admin {

inline constexpr std::uint16_t kDefaultHubPort = 8456;
inline constexpr int kOnlineWithinSeconds = 120;

using tls::display_fingerprint;

}  // namespace pos_core::hub::admin
