// The devices paired with this outlet hub as a manager administers them:
// listed, renamed and removed.
#include "pos_core/hub/device_names.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/branch.hpp"
#include "restaurant_core/hub/devices.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::devices"};
// One message for a device that is unknown and one that was removed, shared by renaming and
// confirming.
constexpr std::string_view kGone = "Device not found or already removed";

using pos_core::db::Connection;
namespace json = pos_core::json;
using Devices = std::vector<pos_core::types::PairedTerminalView>;
// The restaurant's hub extension, which kitchen displays follow.
constexpr std::string_view kKitchenScreenExtension = "tavelo_restaurant";

}  // namespace

// The manager check comes before the hub check, and each returns its own error at once. Errors of
// the application are turned into `RestError`, as in the other methods here.
RestResult<Devices> Restaurant::paired_devices() const {
  TRY(manager_may());
  TRY(require_hub());
  auto listed = app_->hub_paired_terminals();
  if (!listed) return error::fail(RestError(listed.error()));
  return std::move(*listed);
}

// Checks the approval, the role and the typed name before it opens the database, then looks up,
// compares and writes within one `db` call. An error returned inside that call ends the method
// before the list is read.
RestResult<Devices> Restaurant::rename_device(std::string_view terminal_id, std::string_view typed) const {
  const views::ManagerApproval manager = TRY(require_manager());
  TRY(require_hub());
  const std::string name = TRY(devices::device_name(typed));
  const std::string id(terminal_id);
  const pos_core::clock::Instant now = clock().now();
  const auto hub_name = TRY(device_ident()).second;
  TRY(db([&](Connection& conn) -> RestResult<void> {
    auto row = TRY(pos_core::repo::branch::get_terminal(conn, id));
    // A removed device keeps its row with `revoked` set, so finding a row is not enough.
    if (!row || row->revoked) return error::fail(RestError(ErrorCode::NotFound, std::string(kGone)));
    // One name, one device: not a name the hub or another of its devices goes by.
    const auto taken = TRY(pos_core::hub::device_names::names_in_use(conn, hub_name, id));
    if (pos_core::hub::device_names::in_use(taken, name))
      return error::fail(RestError(ErrorCode::Validation, pos_core::hub::device_names::name_taken(name, taken)));
    // The rename and its audit entry share one transaction: if the entry cannot be written, the
    // method returns before the commit and the new name is not kept.
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    TRY(pos_core::repo::branch::rename_terminal(conn, id, name, now));
    json::Value detail = json::Value::object();
    // `row` was read before the rename, so it still holds the old name.
    detail.push_member("from", row->name);
    detail.push_member("to", name);
    TRY(pos_core::repo::audit::record(conn, "device_renamed", "Branch Terminal", id, detail, manager.user, now));
    TRY(tx.commit());
    return {};
  }));
  // Read again after the commit, so the caller gets the list with the new name. This passes the
  // manager and hub checks a second time.
  return paired_devices();
}

RestResult<pos_core::types::PairedTerminalView> Restaurant::confirm_device(std::string_view terminal_id,
                                                                         std::string_view device_type) const {
  const views::ManagerApproval manager = TRY(require_manager());
  TRY(require_hub());
  auto confirmed = app_->hub_confirm_terminal(terminal_id, device_type);
  if (!confirmed) {
    RestError e(confirmed.error());
    // Only NotFound gets the wording used for renaming; any other error keeps its kind and
    // message.
    if (e.kind == ErrorCode::NotFound) e = RestError(ErrorCode::NotFound, std::string(kGone));
    return error::fail(std::move(e));
  }
  json::Value detail = json::Value::object();
  detail.push_member("device_type", std::string(device_type));
  detail.push_member("approved_by", manager.user);
  // The audit entry uses the id from the application's answer and names the approving manager both
  // in its detail and as its user.
  TRY(audit_hub("device_confirmed", confirmed->terminal_id, std::move(detail), manager.user));
  kLog.info("paired device confirmed", {pos_core::logging::text("terminal", std::string(terminal_id)),
                                        pos_core::logging::text("device_type", std::string(device_type)),
                                        pos_core::logging::text("by", manager.user)});
  return std::move(*confirmed);
}

RestResult<pos_core::types::ScreenCode> Restaurant::kds_pairing_code(std::string_view station,
                                                                   std::string_view name) const {
  json::Value settings = json::Value::object();
  // The station travels as a setting of the code, for example {"station":"Grill"}, while the
  // display's name is passed on its own.
  settings.push_member("station", std::string(station));
  auto code = app_->hub_client_pairing_code(kKitchenScreenExtension, devices::kKitchenDevice, name, settings);
  if (!code) return error::fail(RestError(code.error()));
  return std::move(*code);
}

RestResult<std::vector<pos_core::types::PairedScreen>> Restaurant::paired_screens() const {
  TRY(manager_may());
  TRY(require_hub());
  auto listed = app_->hub_paired_screens();
  if (!listed) return error::fail(RestError(listed.error()));
  return std::move(*listed);
}

// The removal is logged only once the application has accepted it, and the answer is the list of
// screens read afterwards.
RestResult<std::vector<pos_core::types::PairedScreen>> Restaurant::revoke_screen(std::string_view client_id) const {
  const views::ManagerApproval manager = TRY(require_manager());
  TRY(require_hub());
  if (auto removed = app_->hub_revoke_screen(client_id); !removed) return error::fail(RestError(removed.error()));
  kLog.info("kitchen screen removed", {pos_core::logging::text("screen", std::string(client_id)),
                                       pos_core::logging::text("by", manager.user)});
  return paired_screens();
}

}  // namespace restaurant_core::service
