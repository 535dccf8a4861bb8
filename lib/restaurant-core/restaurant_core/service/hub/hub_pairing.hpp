// This till and the outlet hub, from the set-up and settings screens.
//
// - `pair_with_hub(r, address, code, fingerprint, name)`: the name checked
//   (devices::device_name) before the core's pairing (app/hub_link.hpp);
//   answers the status view.
// - `probe_hub(r, address)` / `discover_hubs(r)`: who answers at an address,
//   the hubs announced on the LAN.
// - `unpair_from_hub(r)`: a manager (`require_manager`), then the core's
//   unpairing (a paired till only), the outlet data cleared, "unpaired from
//   the outlet hub" logged with the manager, the settings grant dropped.
// - `reset_to_pair(r)`: a manager; a till on its own only ("Only a till set
//   up on its own is reset to pair with the outlet hub"); the device reset
//   (`Restaurant::reset_device`), the grant dropped.
// - `repair_hub_link(r, code)`: the core's re-admission; no manager needed.
//
// Core errors pass kind by kind (RestError). Any thread.
#pragma once

#include <string_view>
#include <vector>

#include "pos_core/types/status.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

RestResult<views::AppStatus> pair_with_hub(const Restaurant& r, std::string_view address, std::string_view code,
                                           std::string_view fingerprint, std::string_view device_name);
RestResult<pos_core::types::HubInfo> probe_hub(const Restaurant& r, std::string_view address);
RestResult<std::vector<pos_core::types::HubInfo>> discover_hubs(const Restaurant& r);
RestResult<views::AppStatus> unpair_from_hub(const Restaurant& r);
RestResult<views::AppStatus> reset_to_pair(const Restaurant& r);
RestResult<views::AppStatus> repair_hub_link(const Restaurant& r, std::string_view code);

}  // namespace restaurant_core::service
