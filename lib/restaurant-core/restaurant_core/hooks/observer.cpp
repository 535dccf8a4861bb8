/*
 * Turns reports from the core into interface events and background work. The link status needs
 * both the sync status and the branch status, so on_status and on_branch each store their own half
 * and join it with the last stored other half. Both then go through status_changed, which tells
 * the interface first and the restaurant service second. The shared object collects marks for
 * changed orders and QR requests, which are taken from it when they are reported.
 */
#include "restaurant_core/hooks/observer.hpp"

#include "restaurant_core/service/restaurant.hpp"

#include <utility>

namespace restaurant_core::hooks {

using pos_core::types::TillRole;

RestaurantObserver::RestaurantObserver(std::shared_ptr<const EventSink> sink, std::shared_ptr<entities::Shared> shared)
    : sink_(std::move(sink)), shared_(std::move(shared)) {}

void RestaurantObserver::on_status(const pos_core::sync::SyncStatus& status) const {
  {
    // The block ends before the sink is called: a sink that asks for last_status() would otherwise
    // lock the same mutex twice.
    std::lock_guard lock(status_mu_);
    status_ = status;
  }
  status_changed(views::hub_status(status, branch(), *shared_));
  auto service = restaurant();
  // QR requests the pull stored: the interface is told, and on the outlet
  // hub the paired devices as well (the guest feed and the decisions tell
  // them as they store theirs).
  if (shared_->take_qr_changed()) {
    sink_->qr_changed();
    if (service && role() == TillRole::Hub) service->publish_qr();
  }
  auto ids = shared_->take_changed();
  if (!ids.empty()) {
    // The sink reads the ids first, because the hub's publication below moves them away.
    sink_->orders_changed(ids);
    if (service && role() == TillRole::Hub) service->publish_pulled(std::move(ids));
  }
  if (service && role() == TillRole::Terminal) flush_orders();
  if (service && status.online && status.phase == pos_core::types::SyncPhase::Idle) {
    service->reconcile_day_open_later();
    service->photos_after_sync_later();
  }
}

void RestaurantObserver::on_session(const pos_core::types::SessionView& view) const {
  sink_->session_changed(session(view));
}

namespace {

// Whether the hub's list of paired devices reads otherwise after `after`.
bool devices_differ(const pos_core::types::BranchStatus& before, const pos_core::types::BranchStatus& after) {
  // Leaving the hub role reports no device change, while becoming a hub reports one even with no
  // devices paired.
  if (after.role != TillRole::Hub || !after.service) return false;
  if (before.role != TillRole::Hub || !before.service) return true;
  return before.service->devices != after.service->devices ||
         before.service->devices_online != after.service->devices_online;
}

}  // namespace

void RestaurantObserver::on_branch(const pos_core::types::BranchStatus& branch) const {
  pos_core::types::BranchStatus before;
  {
    std::lock_guard lock(branch_mu_);
    // Reading the old status and storing the new one under one lock means that concurrent calls
    // each compare with their direct predecessor.
    before = std::exchange(branch_, branch);
  }
  status_changed(views::hub_status(last_status(), branch, *shared_));
  if (devices_differ(before, branch)) sink_->devices_changed();
}

// Sends no event, but the next on_branch compares its devices with what is stored here.
void RestaurantObserver::set_branch(const pos_core::types::BranchStatus& branch) const {
  std::lock_guard lock(branch_mu_);
  branch_ = branch;
}

pos_core::types::BranchStatus RestaurantObserver::branch() const {
  std::lock_guard lock(branch_mu_);
  return branch_;
}

TillRole RestaurantObserver::role() const {
  std::lock_guard lock(branch_mu_);
  return branch_.role;
}

pos_core::sync::SyncStatus RestaurantObserver::last_status() const {
  std::lock_guard lock(status_mu_);
  return status_;
}

views::SessionView RestaurantObserver::session(const pos_core::types::SessionView& view) const {
  views::SessionView out;
  out.locked = view.locked;
  if (view.staff) {
    // One lock covers both lists, so the view cannot mix roles from two calls of set_staff_roles.
    std::lock_guard lock(roles_mu_);
    out.staff =
        views::staff_view(view.staff->user, view.staff->full_name, view.staff->has_pin, staff_roles_, approver_roles_);
  }
  return out;
}

void RestaurantObserver::set_staff_roles(views::StaffRoles roles, std::vector<std::string> approver_roles) const {
  std::lock_guard lock(roles_mu_);
  staff_roles_ = std::move(roles);
  approver_roles_ = std::move(approver_roles);
}

void RestaurantObserver::flush_qr() const {
  // Taking the mark clears the way for on_status to skip it, and unlike there the paired devices
  // are not told.
  if (shared_->take_qr_changed()) sink_->qr_changed();
}

void RestaurantObserver::status_again() const {
  status_changed(views::hub_status(last_status(), branch(), *shared_));
}

void RestaurantObserver::status_changed(const views::HubStatus& status) const {
  sink_->hub_status(status);
  auto service = restaurant();
  if (!service || role() != TillRole::Hub) return;
  service->publish_status(status);
}

void RestaurantObserver::flush_orders() const {
  auto service = restaurant();
  if (!service) return;
  // The task holds the service and the shared object themselves, not this observer, so it can
  // outlive the observer. The ids are taken when the task runs, which includes orders marked after
  // it was started.
  service::spawn(service->app(), "refresh orders from the hub", [service, shared = shared_] {
    auto ids = shared->take_refresh();
    if (!ids.empty()) service->refresh_from_hub(ids);
  });
}

void RestaurantObserver::link(const std::shared_ptr<service::Restaurant>& restaurant) const {
  std::lock_guard lock(link_mu_);
  // A separate flag is needed because an expired weak pointer looks like one that was not set; a
  // second link is refused even after the service is gone.
  if (linked_) return;
  link_ = restaurant;
  linked_ = true;
}

std::shared_ptr<service::Restaurant> RestaurantObserver::restaurant() const {
  std::lock_guard lock(link_mu_);
  // Null before the link and after the service is gone, so callers must test it. Otherwise the
  // result keeps the service alive while it is used.
  return link_.lock();
}

}  // namespace restaurant_core::hooks
