// The restaurant service's event sink on the shell's `UiEvents`: what the
// change observer and the order paths report reaches the window's page and
// the headless core's event stream as named events.
//
//   orders_changed(ids)    "orders://changed"   {"localIds":[ids in order]}
//   hub_status(status)     "hub://status"       the hub status view's JSON
//   session_changed(view)  "session://changed"  {"locked":…,"staff":…}
//   qr_changed()           "qr://changed"       {}
//   devices_changed()      "hub://devices"      {}
//
// Delivery failures are `UiEvents`' to log; the caller is never told.
//
// Thread safety: holds only the shared `UiEvents`; every method may be
// called from any thread at once and never blocks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "restaurant_core/hooks/event_sink.hpp"
#include "tavelo_restaurant_lib/events.hpp"

namespace tavelo_restaurant_lib {

class UiSink final : public restaurant_core::hooks::EventSink {
 public:
  explicit UiSink(std::shared_ptr<const events::UiEvents> ui) : ui_(std::move(ui)) {}

  void orders_changed(const std::vector<std::string>& ids) const override;
  void hub_status(const restaurant_core::views::HubStatus& status) const override;
  void session_changed(const restaurant_core::views::SessionView& view) const override;
  void qr_changed() const override;
  void devices_changed() const override;

 private:
  std::shared_ptr<const events::UiEvents> ui_;
};

}  // namespace tavelo_restaurant_lib
