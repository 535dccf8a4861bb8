// Outlet editing on the till: the manager's grant, the editor's local data
// and the direct server call. See restaurant.hpp.
#include "pos_core/device/gateway.hpp"
#include "pos_core/repo/device.hpp"
#include "restaurant_core/admin/local_data.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

RestError needs_manager() {
  return RestError(ErrorCode::Permission, "A manager's PIN is needed to change outlet settings");
}

RestError main_till_only() { return RestError(ErrorCode::Validation, "Change outlet settings on the main till"); }

}  // namespace

// Reports the state instead of refusing: a user with no manager rights gets granted = false, not
// an error. A kept grant is looked up before the session's own manager role, and only the grant
// sets pin_kept. Granted without pin_kept therefore means local data can be read but admin_call
// will still refuse.
RestResult<admin::AdminAccess> Restaurant::admin_access() const {
  const auto user = TRY(reader());
  admin::AdminAccess access;
  if (auto grant = shared_->admin().current(user, clock().now())) {
    access.granted = true;
    access.pin_kept = true;
    access.manager = views::ManagerApproval{grant->user, grant->full_name};
  } else if (auto manager = TRY(session_manager(user))) {
    access.granted = true;
    access.manager = std::move(manager);
  }
  access.online = app_->is_online();
  std::string gateway(pos_core::device::gateway::kGatewayAddress);
  {
    // The lock covers just the copy of the address; the default gateway stays when the sign-in
    // state has none.
    std::lock_guard lock(sign_in_mu_);
    if (sign_in_.gateway) gateway = sign_in_.gateway->url;
  }
  access.staff_page = admin::staff_page(gateway);
  return access;
}

// The PIN is checked before anything is stored, so a failed attempt leaves an earlier grant in
// place.
RestResult<admin::AdminAccess> Restaurant::admin_unlock(std::string_view user, std::string_view pin) const {
  if (pin.empty()) return error::fail(RestError(ErrorCode::Validation, std::string(kChooseManager)));
  auto manager = TRY(manager_pin_here_for(user, pin, "approve voids"));
  const auto for_user = TRY(actor());
  // The PIN is kept because admin_call sends it with each request. The grant is tied to the user
  // signed in now, who may be a cashier, and not to the manager who typed the PIN.
  shared_->admin().set(admin::AdminGrant{std::move(manager.user), std::move(manager.full_name), std::string(pin),
                                         for_user, clock().now() + admin::kGrantLife});
  return admin_access();
}

RestResult<std::string> Restaurant::admin_manager() const {
  const auto user = TRY(actor());
  if (auto grant = shared_->admin().current(user, clock().now())) return std::move(grant->user);
  if (auto manager = TRY(session_manager(user))) return manager->user;
  return error::fail(needs_manager());
}

RestResult<admin::AdminData> Restaurant::admin_data() const {
  // Called only for its refusal; the manager's name is not used.
  TRY(admin_manager());
  return db([&](Connection& conn) { return admin::local_data(conn, clock()); });
}

RestResult<json::Value> Restaurant::admin_call(std::string_view method, const json::Value& args) const {
  const auto user = TRY(actor());
  if (role() == pos_core::types::TillRole::Terminal) return error::fail(main_till_only());
  // A signed-in manager is not enough here, since only a grant holds the PIN the server call
  // needs.
  const auto grant = shared_->admin().current(user, clock().now());
  if (!grant) return error::fail(needs_manager());
  auto endpoint = app_->update_endpoint();
  // Two separate outcomes: the lookup failed, or it succeeded and found no outlet set up.
  if (!endpoint) return error::fail(RestError(endpoint.error()));
  if (!*endpoint) return error::fail(RestError(ErrorCode::NotConfigured, "Set up this till with an outlet first"));
  if ((*endpoint)->pinned_fingerprint) return error::fail(main_till_only());
  const std::string& url = (*endpoint)->url_template;
  const std::string base = url.substr(0, url.find("/api/method/"));
  const std::string device_id = TRY(db([](Connection& conn) -> RestResult<std::string> {
    auto row = pos_core::repo::device::load(conn);
    if (!row) return error::fail(RestError(row.error()));
    // A till with no device row sends an empty device_id rather than failing.
    return *row ? (*row)->device_id : std::string();
  }));
  // Arguments that are no object are dropped. The three keys are set after the copy, so a caller's
  // own approver or pin cannot replace the grant's.
  json::Value body = args.is_object() ? args : json::Value::object();
  body.set("device_id", device_id);
  body.set("approver", grant->user);
  body.set("pin", grant->pin);
  auto answered = shared_->admin().http().call(base, (*endpoint)->authorization, method, body);
  // The error kind is kept, but the message goes through site_names().hide before it reaches the
  // caller.
  if (!answered) return error::fail(RestError(answered.error().kind, site_names().hide(answered.error().message)));
  return answered;
}

}  // namespace restaurant_core::service
