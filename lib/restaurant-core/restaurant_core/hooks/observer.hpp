// The restaurant's observer of the POS core: it hears of every sync status,
// session and branch (outlet hub) status change and turns them into
// interface events through the event sink, with the follow-up work they
// call for.
//
// - `on_status`: keeps the status; hands the link status to
//   `status_changed` (every time);
//   sends "qr://changed" when guest-QR requests changed (on the outlet hub
//   also published to the paired devices); sends the orders
//   changed since the last notice as "orders://changed" (on the outlet hub
//   they are also published to the paired tills); on a paired till, starts
//   the fetch of the orders marked for a refresh from the hub; when the
//   report is online with the phase Idle, starts the day-open record's
//   re-queue and the bill photo upload in the background.
// - `on_session`: sends "session://changed" with `session(view)`.
// - `on_branch`: keeps the branch status (its role is the till role every
//   order path tests) and hands the rebuilt link status to
//   `status_changed`; on the outlet hub, when the number of its paired
//   devices or of those connected differs from the branch status kept
//   before (a device paired, let back in, removed, connected or gone
//   quiet), sends "hub://devices" after it.
// - `status_changed`: sends "hub://status"; on the outlet hub, once linked
//   to the restaurant service, has the service publish the status to the
//   paired tills (the service alone decides whether it changed since the
//   last publication).
// - `set_branch`: the start-up sets the role from the device row before the
//   first branch event, so a paired till or hub is never taken for a
//   stand-alone till meanwhile; the till-status paths set it again.
// - `link`: set once by the start-up; until then (and after the service is
//   gone) only interface events are sent and no task is started.
//
// Thread safety: called from any thread. Each cell has its own mutex, held
// only to copy or store; the sink and the service are called with no lock
// held.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pos_core/sync/shared.hpp"
#include "restaurant_core/entities/shared.hpp"
#include "restaurant_core/hooks/event_sink.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::service {
class Restaurant;
}

namespace restaurant_core::hooks {

class RestaurantObserver final : public pos_core::sync::SyncObserver {
 public:
  RestaurantObserver(std::shared_ptr<const EventSink> sink, std::shared_ptr<entities::Shared> shared);

  void on_status(const pos_core::sync::SyncStatus& status) const override;
  void on_session(const pos_core::types::SessionView& view) const override;
  void on_branch(const pos_core::types::BranchStatus& branch) const override;

  void set_branch(const pos_core::types::BranchStatus& branch) const;
  pos_core::types::BranchStatus branch() const;
  pos_core::types::TillRole role() const;
  pos_core::sync::SyncStatus last_status() const;

  views::SessionView session(const pos_core::types::SessionView& view) const;
  // The staff's server roles and the outlet's approver roles, which name
  // the signed-in member's staff role in the session view.
  void set_staff_roles(views::StaffRoles roles, std::vector<std::string> approver_roles) const;

  void flush_qr() const;
  void status_again() const;
  void status_changed(const views::HubStatus& status) const;
  // Has the linked service fetch the orders marked for a refresh.
  void flush_orders() const;

  // Set once; a second link is ignored.
  void link(const std::shared_ptr<service::Restaurant>& restaurant) const;
  std::shared_ptr<service::Restaurant> restaurant() const;
  const EventSink& sink() const { return *sink_; }

 private:
  std::shared_ptr<const EventSink> sink_;
  std::shared_ptr<entities::Shared> shared_;
  mutable std::mutex branch_mu_;
  mutable pos_core::types::BranchStatus branch_;
  mutable std::mutex status_mu_;
  mutable pos_core::sync::SyncStatus status_;
  mutable std::mutex roles_mu_;
  mutable views::StaffRoles staff_roles_;
  mutable std::vector<std::string> approver_roles_{"Restaurant Manager"};
  mutable std::mutex link_mu_;
  mutable std::weak_ptr<service::Restaurant> link_;
  mutable bool linked_ = false;
};

}  // namespace restaurant_core::hooks
