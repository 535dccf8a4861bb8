// The state the restaurant's pulled entities, aggregate handler, observer
// and service share for the life of the process.
//
// - changed: the order local ids changed since the interface was last told
//   ("orders://changed"). `mark_changed` adds an id only when it is not
//   listed yet; `append_changed` (the order pull) appends ids as they come,
//   repeats included; `take_changed` empties the list and gives it in order.
// - refresh: the order local ids whose copies a paired till must fetch again
//   from its outlet hub, without repeats (`mark_refresh`, `take_refresh`).
// - live: the ids of the order events the outlet hub is applying at this
//   moment for a paired till (`set_live`, `is_live`).
// - asking: the sale ids this paired till is asking its outlet hub to
//   accept at this moment, from its question to the payment's end
//   (`set_asking`, `is_asking`; store/asked_sales.hpp).
// - open_charges: the count of open charge checks, shown in the hub status.
// - qr_changed: set when guest-QR requests change, cleared by the observer
//   when it tells the interface (`take_qr_changed`).
// - kitchen_stations: the names of the enabled kitchen stations, replaced
//   whole by the kitchen-station pull (none until the first such page).
// - skip_kitchen_printers: the pull stores no kitchen-printer pages.
// - sites: the server site names used to hide addresses in shown texts.
// - holds: the bill hold's queue reports and managers' overrides
//   (hold_bill.hpp), one per process.
// - questions / copy_road: the hub's open questions to its paired tills and
//   this till's payments on its own copy of an order (till_answers.hpp).
// - admin: the outlet editor's grant and direct-call settings
//   (admin/state.hpp), created empty.
//
// Thread safety: every member may be used from any thread; each list has
// its own mutex, held for one change or copy, never across a call out; the
// counters and flags are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant_core/admin/state.hpp"
#include "restaurant_core/bill/hold_bill.hpp"
#include "restaurant_core/bill/till_answers.hpp"
#include "restaurant_core/site/sites.hpp"

namespace restaurant_core::entities {

class Shared {
 public:
  void mark_changed(const std::vector<std::string>& ids);
  void append_changed(const std::vector<std::string>& ids);
  std::vector<std::string> take_changed();

  void mark_refresh(std::string_view order_local_id);
  std::vector<std::string> take_refresh();

  void set_live(std::string_view event_id, bool live);
  bool is_live(std::string_view event_id) const;

  void set_asking(std::string_view sale_id, bool asking);
  bool is_asking(std::string_view sale_id) const;

  std::int64_t open_charges() const { return open_charges_.load(); }
  std::int64_t set_open_charges(std::int64_t count) { return open_charges_.exchange(count); }

  void mark_qr_changed() { qr_changed_.store(true); }
  bool take_qr_changed() { return qr_changed_.exchange(false); }

  void set_kitchen_stations(std::set<std::string> names);
  std::optional<std::set<std::string>> kitchen_stations() const;

  bool skip_kitchen_printers() const { return skip_kitchen_printers_.load(); }
  void set_skip_kitchen_printers(bool skip) { skip_kitchen_printers_.store(skip); }

  sites::SiteNames& sites() { return sites_; }
  const sites::SiteNames& sites() const { return sites_; }

  hold_bill::HoldState& holds() { return holds_; }
  till_answers::Questions& questions() { return questions_; }
  till_answers::CopyRoad& copy_road() { return copy_road_; }

  // The outlet editor's grant and the settings of its direct server calls.
  admin::AdminState& admin() { return admin_; }

 private:
  admin::AdminState admin_;
  mutable std::mutex changed_mu_;
  std::vector<std::string> changed_;
  mutable std::mutex refresh_mu_;
  std::vector<std::string> refresh_;
  mutable std::mutex live_mu_;
  std::set<std::string, std::less<>> live_;
  mutable std::mutex asking_mu_;
  std::set<std::string, std::less<>> asking_;
  std::atomic<std::int64_t> open_charges_{0};
  std::atomic<bool> qr_changed_{false};
  mutable std::mutex stations_mu_;
  std::optional<std::set<std::string>> stations_;
  std::atomic<bool> skip_kitchen_printers_{false};
  sites::SiteNames sites_;
  hold_bill::HoldState holds_;
  till_answers::Questions questions_;
  till_answers::CopyRoad copy_road_;
};

}  // namespace restaurant_core::entities
