// The outlet hub as the settings screens show it: this till's place in the
// outlet (`OutletHubView`: its role, the hub service it runs or the hub it
// is paired with, and what waits to be sent), one paired device
// (`PairedDevice`) and a code shown once (`pairing_code_json`).
//
// - `outlet_hub_view` reads the branch status and the sync counts; the
//   service part only on the hub, the hub part only on a paired till.
// - `paired_device` carries the core's view of a paired device; its
//   suggested type follows `hub::suggested_type`. Its "sharesShortWith"
//   lists the other devices whose short id is the same (`paired_devices_json`:
//   devices not removed, short ids compared trimmed and ignoring ASCII case,
//   names in list order); two such devices would number their tickets and
//   bills alike. Its "holds" lists what the device holds of the hub's bills
//   (`HeldShare`: the order's local id, its label, its status, the money at
//   the currency's places and the modes it was taken in): a removal asks
//   to confirm while there is any (Restaurant::revoke_device).
//
// Each JSON object has its keys in the declared order, absent values null.
// Pure functions over plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/types/sync_status.hpp"
#include "pos_core/types/status.hpp"

namespace restaurant_core::views {

struct OutletHubView {
  pos_core::types::TillRole role = pos_core::types::TillRole::Standalone;
  std::optional<pos_core::types::BranchService> service;
  std::optional<pos_core::types::BranchHubLink> hub;
  std::int64_t pending = 0;
  std::int64_t blocked = 0;
  bool operator==(const OutletHubView&) const = default;
};

OutletHubView outlet_hub_view(const pos_core::types::BranchStatus& branch, const pos_core::types::SyncStatus& sync);
pos_core::json::Value to_json(const OutletHubView& view);

struct HeldShare {
  std::string order_local_id;
  std::string order;
  std::string status;
  std::string amount;
  std::vector<std::string> modes;
  bool operator==(const HeldShare&) const = default;
};
// What each device holds, by device id.
using DeviceHolds = std::map<std::string, std::vector<HeldShare>, std::less<>>;

pos_core::json::Value paired_device_json(const pos_core::types::PairedTerminalView& device,
                                         const std::vector<std::string>& shares_short_with = {},
                                         const std::vector<HeldShare>& holds = {});
pos_core::json::Value paired_devices_json(const std::vector<pos_core::types::PairedTerminalView>& devices,
                                          const DeviceHolds& holds = {});
pos_core::json::Value pairing_code_json(const pos_core::types::PairingCode& code);
pos_core::json::Value screen_code_json(const pos_core::types::ScreenCode& code);
pos_core::json::Value paired_screen_json(const pos_core::types::PairedScreen& screen);

// What those write.
pos_core::json::schema::Schema outlet_hub_schema();
pos_core::json::schema::Schema paired_device_schema();
pos_core::json::schema::Schema pairing_code_schema();
pos_core::json::schema::Schema screen_code_schema();
pos_core::json::schema::Schema paired_screen_schema();

}  // namespace restaurant_core::views
