/*
 * Joins this till to an outlet hub and takes it off again, by wrapping the core's hub calls in the
 * restaurant's own checks and error type. Each core result goes through `rest`, and `TRY` leaves
 * at the first failure, so later steps run only after the earlier ones succeeded. The steps that
 * drop a pairing or reset the device ask for a manager first and clear the settings grant last.
 * Most functions end with a freshly read status, so the screen shows the state after the change.
 */
#include "restaurant_core/service/hub/hub_pairing.hpp"

#include "pos_core/app/hub_calls.hpp"
#include "pos_core/app/hub_link.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/hub/devices.hpp"

namespace restaurant_core::service {

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::hub_pairing"};
using pos_core::types::TillRole;
namespace core = pos_core::app;

// Turns a core result into a restaurant result, wrapping the error in `RestError`. The `void` case
// needs its own branch because there is no value to move out.
template <class T>
RestResult<T> rest(pos_core::Result<T> r) {
  if (!r) return error::fail(RestError(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

}  // namespace

RestResult<views::AppStatus> pair_with_hub(const Restaurant& r, std::string_view address, std::string_view code,
                                           std::string_view fingerprint, std::string_view device_name) {
  // Checked first, so a bad name is refused before any pairing is attempted.
  const std::string name = TRY(devices::device_name(device_name));
  TRY(rest(core::terminal_pair(r.app(), address, code, fingerprint, name)));
  return r.app_status();
}

RestResult<pos_core::types::HubInfo> probe_hub(const Restaurant&, std::string_view address) {
  return rest(core::probe_hub(address));
}

RestResult<std::vector<pos_core::types::HubInfo>> discover_hubs(const Restaurant& r) {
  return rest(core::discover_hubs(r.app()));
}

RestResult<views::AppStatus> unpair_from_hub(const Restaurant& r) {
  const views::ManagerApproval manager = TRY(r.require_manager());
  TRY(rest(core::terminal_unpair(r.app())));
  // Runs only once the core has unpaired, so a failed unpairing leaves the outlet data in place.
  TRY(r.clear_outlet_data());
  kLog.info("unpaired from the outlet hub", {pos_core::logging::text("by", manager.user)});
  r.clear_settings_grant();
  return r.app_status();
}

RestResult<views::AppStatus> reset_to_pair(const Restaurant& r) {
  const views::ManagerApproval manager = TRY(r.require_manager());
  // Both a paired till and a hub are refused here; a till the hub has removed gets a different
  // text from the others.
  if (TRY(r.till_role()) != TillRole::Standalone) {
    if (r.removed_from_hub())
      return error::fail(RestError(ErrorCode::Validation, std::string(pos_core::app::kRemovedRoad)));
    return error::fail(
        RestError(ErrorCode::Validation, "Only a till set up on its own is reset to pair with the outlet hub"));
  }
  auto status = TRY(r.reset_device());
  kLog.info("reset to pair with the outlet hub", {pos_core::logging::text("by", manager.user)});
  r.clear_settings_grant();
  return status;
}

RestResult<views::AppStatus> repair_hub_link(const Restaurant& r, std::string_view code) {
  TRY(rest(core::terminal_repair(r.app(), code)));
  return r.app_status();
}

}  // namespace restaurant_core::service
