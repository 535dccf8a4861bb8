/*
 * Works out from the stored device and cashier rows whether the PIN lock is on and who is working.
 * The two functions don't call each other: the caller passes the lock state into build_view, so a
 * view can be built from a state settled earlier.
 */
#include "pos_core/staff/session.hpp"

#include "pos_core/base/pin.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/device.hpp"

namespace pos_core::staff::session {

Result<bool> lock_on(db::Connection& conn) {
  const auto device = TRY(repo::device::load(conn));
  if (device && device->role == types::TillRole::Terminal) return true;
  // Until the list is known, having no PINs proves nothing, so the lock stays on. A known but
  // empty list falls through and gives false.
  if (device && device->view() && !TRY(repo::cashier::list_known(conn))) return true;
  return repo::cashier::lock_enabled(conn);
}

Result<types::SessionView> build_view(db::Connection& conn, bool lock_enabled, std::optional<std::string_view> user) {
  types::SessionView view;
  view.lock_enabled = lock_enabled;
  if (lock_enabled) {
    view.locked = true;
    if (!user) return view;
    auto row = TRY(repo::cashier::get(conn, *user));
    // A missing or unfit row is no error; the view stays locked with no staff.
    if (row && row->enabled && staff::pin::is_valid_hash(row->pin_hash)) {
      view.staff = types::SessionStaff{row->user, row->full_name, true};
      view.locked = false;
    }
    return view;
  }
  auto device = TRY(repo::device::load(conn));
  if (!device || !device->erp_user || text::is_blank(*device->erp_user)) return view;
  const std::string& erp_user = *device->erp_user;
  auto row = TRY(repo::cashier::get(conn, erp_user));
  types::SessionStaff staff;
  staff.user = erp_user;
  staff.full_name = row && !text::is_blank(row->full_name) ? row->full_name : erp_user;
  staff.has_pin = row && row->enabled && staff::pin::is_valid_hash(row->pin_hash);
  view.staff = std::move(staff);
  return view;
}

}  // namespace pos_core::staff::session
