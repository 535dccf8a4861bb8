// The outlet hub's set-up from the till's settings: switching this till to
// the hub and back, the codes new and removed tills pair with, and the view
// the settings page shows.
#include "pos_core/app/event_tx.hpp"
#include "pos_core/hub/lan.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::hub_setup"};
// Entity type of every audit row written here, also for switching the hub on or off, where the
// entity id is the fixed "1".
constexpr std::string_view kTerminalEntity = "Branch Terminal";
constexpr std::string_view kNotTheHub = "This device is not the outlet hub: devices pair with the hub till";

using pos_core::db::Connection;
using pos_core::types::TillRole;
namespace json = pos_core::json;

}  // namespace

// Read from the database on each call rather than kept in a field, so a check made after a role
// change sees the new role.
RestResult<TillRole> Restaurant::till_role() const {
  return db([](Connection& conn) -> RestResult<TillRole> { return TRY(pos_core::repo::device::role(conn)); });
}

RestResult<void> Restaurant::require_hub() const {
  if (TRY(till_role()) != TillRole::Hub) return error::fail(RestError(ErrorCode::Validation, std::string(kNotTheHub)));
  return {};
}

// Writes one audit row in a database step of its own, after the change it records. The time is
// taken before that step starts.
RestResult<void> Restaurant::audit_hub(std::string_view event_type, std::string_view entity_id, json::Value detail,
                                       std::string_view actor) const {
  const pos_core::clock::Instant now = clock().now();
  return db([&](Connection& conn) -> RestResult<void> {
    TRY(pos_core::repo::audit::record(conn, event_type, kTerminalEntity, entity_id, detail, std::string(actor), now));
    return {};
  });
}

RestResult<views::OutletHubView> Restaurant::outlet_hub_view() const {
  auto core = app_->app_status();
  if (!core) return error::fail(RestError(core.error()));
  return views::outlet_hub_view(core->branch, core->sync);
}

// Only a paired till is refused, so a till that is already the hub passes this check and the call
// goes on to the core.
RestResult<views::OutletHubView> Restaurant::hub_enable_with(std::optional<std::uint16_t> port) const {
  const views::ManagerApproval manager = TRY(require_manager());
  if (TRY(till_role()) == TillRole::Terminal)
    return error::fail(
        RestError(ErrorCode::Validation, "This till is paired with the outlet hub; unpair it before making it the hub"));
  // Parsed once, on first use; the literal is a valid address, so the result is dereferenced
  // directly. It serves only when the app's info sets no `hub_listen`.
  static const pos_core::hub::IpAddress kAllInterfaces = *pos_core::hub::IpAddress::parse("0.0.0.0");
  const pos_core::hub::IpAddress bind = app_->info().hub_listen.value_or(kAllInterfaces);
  if (auto on = app_->hub_enable_with(port, bind, true); !on) return error::fail(RestError(on.error()));
  json::Value detail = json::Value::object();
  // The member is present either way: a port of 9000 is recorded as 9000, no port as null.
  detail.push_member("port", port ? json::Value(static_cast<long long>(*port)) : json::Value());
  TRY(audit_hub("outlet_hub_enabled", "1", std::move(detail), manager.user));
  kLog.info("this till is now the outlet hub", {pos_core::logging::text("by", manager.user)});
  // The returned view is dropped, but a failure here still ends the call before the hub view is
  // built.
  TRY(app_status());
  return outlet_hub_view();
}

RestResult<views::OutletHubView> Restaurant::hub_disable() const {
  const views::ManagerApproval manager = TRY(require_manager());
  // The role is checked after the manager, so a caller without approval gets the approval error
  // whatever this till's role is.
  TRY(require_hub());
  if (auto off = app_->hub_disable(); !off) return error::fail(RestError(off.error()));
  TRY(audit_hub("outlet_hub_disabled", "1", json::Value::object(), manager.user));
  kLog.info("this till is no longer the outlet hub", {pos_core::logging::text("by", manager.user)});
  TRY(app_status());
  return outlet_hub_view();
}

RestResult<pos_core::types::PairingCode> Restaurant::device_pairing_code() const {
  TRY(require_manager());
  TRY(require_hub());
  // No terminal id is passed, so the code is not tied to an existing device, unlike the one in
  // `device_repair_code`.
  auto code = app_->issue_code(std::nullopt);
  if (!code) return error::fail(RestError(code.error()));
  return std::move(*code);
}

// Issues a code for a terminal the hub already has a row for. The row must exist and be repairable
// before a code is made, and the code is returned only after its audit row is written.
RestResult<pos_core::types::PairingCode> Restaurant::device_repair_code(std::string_view terminal_id) const {
  const views::ManagerApproval manager = TRY(require_manager());
  TRY(require_hub());
  const std::string untrimmed(terminal_id);
  // Looks the id up exactly as given, before `validate_id` sees it, so an unknown id answers
  // "Device not found" rather than a format error. Both reads share one database step.
  const auto row = TRY(db([&](Connection& conn) -> RestResult<pos_core::repo::branch::TerminalRow> {
    auto found = TRY(pos_core::repo::branch::get_terminal(conn, untrimmed));
    if (!found) return error::fail(RestError(ErrorCode::NotFound, "Device not found"));
    // Two layers of result: `TRY` passes on a failed read, while the inner error is the reason
    // this device may not be repaired and becomes a validation refusal.
    auto answer = TRY(pos_core::repo::branch::repairable(conn, untrimmed));
    if (!answer) return error::fail(RestError(ErrorCode::Validation, answer.error()));
    return std::move(*found);
  }));
  // From here on the validated id is used for the code, the audit row and the log.
  auto id = pos_core::app::validate_id(terminal_id, "terminal id");
  if (!id) return error::fail(RestError(id.error()));
  auto code = app_->issue_code(*id);
  if (!code) return error::fail(RestError(code.error()));
  json::Value detail = json::Value::object();
  detail.push_member("device_id", row.device_id);
  detail.push_member("device_short", row.device_short ? json::Value(*row.device_short) : json::Value());
  TRY(audit_hub("device_repair_code", *id, std::move(detail), manager.user));
  kLog.info("repair code for a removed device",
            {pos_core::logging::text("terminal", *id), pos_core::logging::text("by", manager.user)});
  return std::move(*code);
}

}  // namespace restaurant_core::service
